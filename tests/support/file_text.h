// Files for tests: whole-file reading for byte-for-byte comparisons, and
// scratch folders of their own, so that test runs side by side never clash.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>  // for opendir, readdir
#include <stdlib.h>  // for mkdtemp

#include <algorithm>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A new empty folder under the test temporary directory, named after `prefix`.
inline std::string UniqueTempDir(const std::string& prefix) {
  std::string tmpl = ::testing::TempDir() + prefix + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "cannot create a folder like " << tmpl;
  return tmpl;
}

// Writes `text` to `path`, replacing what was there.
inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The names in `dir`, sorted, without "." and "..".
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string entry = e->d_name;
      if (entry != "." && entry != "..") names.push_back(entry);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
