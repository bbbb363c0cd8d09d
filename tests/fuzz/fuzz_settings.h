// The settings parser's fuzz check, shared by fuzz_ini and the unit test that
// replays kept inputs: the bytes as a settings file read through fgets, then
// every lookup on what was stored and a parse of the text a save would write.
// It has no verdict of its own: a fault shows as a crash or a sanitizer report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cinit.h"

namespace fuzz {

inline void RunSettings(const uint8_t* data, size_t size) {
  if (size == 0) return;  // fmemopen refuses an empty buffer
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) return;
  CInit store(file);
  std::fclose(file);

  // A key is "section=name" in lower case; any split at an "=" gives it back.
  for (const auto& entry : store._values) {
    size_t eq = entry.first.find('=');
    std::string section = entry.first.substr(0, eq), name = entry.first.substr(eq + 1);
    store.Get(section, name, "");
    store.GetFloat(section, name, 0.0f);
    store.GetReal(section, name, 0.0);
    store.GetInteger(section, name, 0);
    store.GetBoolean(section, name, false);
  }

  std::string layout = store.Layout();
  if (!layout.empty()) {
    FILE* again = fmemopen(layout.data(), layout.size(), "r");
    if (again) {
      CInit reread(again);
      std::fclose(again);
    }
  }
}

}  // namespace fuzz
