// The settings store's save: the one atomic save every file goes through.
#include "cinit.h"

#include <ostream>

#include "atomic_save.h"

bool CInit::SaveInit() {
  _save_error.clear();
  if (_init.empty()) return SaveFailed("no settings file name");
  const std::string text = Layout();
  std::string why;
  const bool ok = vornio::SaveAtomically(
      _init,
      [&text](std::ostream& out) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(out);
      },
      why);
  if (!ok) return SaveFailed(_init + ": " + why);
  return true;
}
