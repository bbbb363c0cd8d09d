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

// The largest frame number --frame takes (eighteen digits).
inline constexpr long long last_frame_option = 999999999999999999LL;

// The usage line of each subcommand from its option table, starting with
// `lead` ("usage: ", or the indentation of the viewer's usage).
std::string ConvertUsageLine(const std::string& lead);
std::string InfoUsageLine(const std::string& lead);
std::string RenderUsageLine(const std::string& lead);

}  // namespace vorncli
