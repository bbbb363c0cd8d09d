// Every input the fuzzers once found a fault with, tests/fuzz/crashes/<target>/*
// for every target, run through the same checks as that fuzz target, in the
// ordinary (and the sanitized) unit-test build. A folder of crash inputs with
// no check here fails, so no kept input goes unreplayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>

#include "fuzz_settings.h"
#include "fuzz_structure.h"

namespace {

const std::string kCrashes = std::string(VORN_TEST_DATA) + "/../fuzz/crashes/";

std::vector<std::string> Inputs(const std::string& dir) {
  std::vector<std::string> paths;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name[0] != '.') paths.push_back(dir + name);
    }
    closedir(d);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

namespace {

// The check of each fuzz target, by the name of its crashes folder; "" when
// the input went through.
std::string Replay(const std::string& target, const std::vector<uint8_t>& data) {
  struct Reader {
    const char* target;
    FileFormat fmt;
  } readers[] = {{"xyz", FileFormat::xyz},
                 {"pdb", FileFormat::pdb},
                 {"vasp", FileFormat::vasp},
                 {"cif", FileFormat::cif},
                 {"mmcif", FileFormat::mmcif}};
  for (const Reader& r : readers)
    if (target == r.target) return fuzz::RunInput(r.fmt, data.data(), data.size());
  if (target == "frames") return fuzz::RunFrames(data.data(), data.size());
  if (target == "convert") return fuzz::RunConvert(data.data(), data.size());
  if (target == "ini") {
    fuzz::RunSettings(data.data(), data.size());  // a fault shows as a crash
    return "";
  }
  return "no replay for the crash inputs of " + target;
}

}  // namespace

TEST(FuzzRegressions, EveryKeptInputRunsClean) {
  size_t replayed = 0;
  for (const std::string& folder : Inputs(kCrashes)) {
    const std::string target = folder.substr(kCrashes.size());
    for (const std::string& path : Inputs(folder + "/")) {
      // Named before it runs: a crash ends the program before any message.
      std::printf("replaying %s\n", path.c_str());
      std::fflush(stdout);
      EXPECT_EQ(Replay(target, Bytes(path)), "") << "kept crash input " << path;
      ++replayed;
    }
  }
  // The folders were found at all (a wrong path would replay nothing).
  EXPECT_GT(replayed, 0u) << "no kept crash inputs under " << kCrashes;
}
