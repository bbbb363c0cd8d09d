// The command line: the viewer's own options and the subcommands that run
// without a window (`vorn convert`, `vorn info`). Nothing here touches the
// window system, so the subcommands run where there is no display.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "file_format.h"

struct ViewerOptions {
  std::string file;                     // the structure to open at start; empty for none
  FileFormat format = FileFormat::xyz;  // its format (FileFormat::automatic when not given)
  bool has_format = false;
};

// Reads the arguments (argv without the program name). Returns -1 when the
// viewer should start with `options`, otherwise the exit status of what ran:
// 0 for --help, --version and a subcommand that succeeded, 1 for a
// subcommand that failed, 2 for a usage error (usage on `err`).
int VornCommandLine(const std::vector<std::string>& args, ViewerOptions& options, std::ostream& out, std::ostream& err);

// `vorn convert IN OUT [--from FMT] [--to FMT]`: 0, or 1 with the reason on
// `err` and no OUT written; 2 for a usage error.
int VornConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `vorn info FILE [--format FMT] [--atoms]`: one JSON object on `out`.
int VornInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
