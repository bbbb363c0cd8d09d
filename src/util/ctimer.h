// A stopwatch and the local date text the PDB writer stamps into a
// generated HEADER line.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>  // for time, ctime_r
#include <string>

class CTimer {
public:
  std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point stop_time = start_time;

  void start() { start_time = stop_time = std::chrono::steady_clock::now(); }
  void stop() { stop_time = std::chrono::steady_clock::now(); }
  // Seconds between the last start and the last stop.
  double get_elapsed_time() const { return std::chrono::duration<double>(stop_time - start_time).count(); }
  void show() const { std::printf(" elapsed time: %.6f s\n", get_elapsed_time()); }

  // The current local time in ctime's fixed 24-character form,
  // "Mon Dec 14 11:07:38 2026", without the line end.
  std::string GetDate() const {
    std::time_t now = std::time(nullptr);
    char buffer[256] = {0};
    // ctime_r needs 26 bytes; it fails only for years beyond 9999.
    if (ctime_r(&now, buffer) == nullptr) return std::string();
    std::string date(buffer);
    return date.substr(0, date.find('\n'));
  }
};
