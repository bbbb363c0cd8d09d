// Files for tests: whole-file reading for byte-for-byte comparisons, and
// scratch folders of their own, so that test runs side by side never clash.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>  // for mkdtemp

#include <fstream>
#include <sstream>
#include <string>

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
