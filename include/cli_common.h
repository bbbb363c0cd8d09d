// What the subcommands share: reading the input the way the viewer does.
#pragma once

#include <string>

class CModel;

namespace vorncli {

// Reads `path` in format `fmt` (INPUT_FILE_TYPE_AUTO to tell it) into
// `model`; false with the reason in `why`. Only regular files are read, so a
// FIFO or device named by mistake cannot hang the command.
bool ReadStructure(CModel& model, const std::string& path, int fmt, std::string& why);

}  // namespace vorncli
