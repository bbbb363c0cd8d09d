// Every input the fuzzers once found a fault with, run through the same
// read, save and read-back path as the fuzz targets, in the ordinary (and the
// sanitized) unit-test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>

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

TEST(FuzzRegressions, KeptInputsReadSaveAndReadBack) {
  struct Target {
    const char* dir;
    FileFormat fmt;
  } targets[] = {{"xyz", FileFormat::xyz}, {"pdb", FileFormat::pdb}, {"vasp", FileFormat::vasp}};
  for (const Target& t : targets) {
    for (const std::string& path : Inputs(kCrashes + t.dir + "/")) {
      std::vector<uint8_t> data = Bytes(path);
      EXPECT_EQ(fuzz::RunInput(t.fmt, data.data(), data.size()), "") << path;
    }
  }
}
