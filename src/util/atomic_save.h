// The one way files are saved: through a temporary file renamed over the
// target, so a failed or interrupted save leaves the old file as it was.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace vornio {

// Writes a file through a temporary file beside `path` and renames it over
// `path` only when `write` returned true and every byte reached the disk, so
// a failed or interrupted save leaves the old file as it was; SIGINT,
// SIGTERM or SIGHUP during the save remove the temporary file before they
// end the process. The temporary file has a short name of its own, so any
// legal file name can be saved. The new file keeps the permissions of the
// file it replaces, and its owner and group as far as the process may set
// them; a symbolic link stays and the file it names is replaced. A file
// with more than one hard link is not saved: the rename would change only
// one of its names. On failure `error` says why, naming `path`.
bool SaveAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write, std::string& error);

// The file a save of `path` writes: `path` itself, or where the chain of
// symbolic links it names ends (relative links taken from their own
// folder). False with a reason for a loop of links or an unreadable one.
bool FollowLinks(const std::string& path, std::string& target, std::string& error);

// The file end of a format's SaveFile: SaveAtomically with a writer that
// leaves its own reason in `error` when it refuses; every exception gives
// false with a reason. `error` is empty after a success.
bool SaveToFile(const std::string& path, const std::function<bool(std::ostream&)>& write, std::string& error);

}  // namespace vornio
