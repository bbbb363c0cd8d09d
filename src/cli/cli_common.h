// What the subcommands share: reading the input the way the viewer does.
#pragma once

#include <string>

class CModel;

namespace vorncli {

// Reads `path` in format `fmt` (FileFormat::automatic to tell it) into
// `model`, indexes its frames and shows frame `frame` (counted from 0);
// false with the reason in `why`. Only regular files are read, so a FIFO or
// device named by mistake cannot hang the command.
bool ReadStructure(CModel& model, const std::string& path, FileFormat fmt, size_t frame, std::string& why);

// The value of --frame: a whole number from 0; false for anything else.
bool ParseFrameOption(const std::string& text, size_t& frame);

}  // namespace vorncli
