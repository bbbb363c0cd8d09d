// Saves that never leave a half-written file: a temporary file beside the
// target, renamed over it once every byte reached the disk.
#include "atomic_save.h"

#include <fcntl.h>    // for open
#include <limits.h>   // for PATH_MAX
#include <pthread.h>  // for pthread_sigmask
#include <sys/stat.h>
#include <unistd.h>  // for fsync, close, unlink, fchown

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace vornio {

bool FollowLinks(const std::string& path, std::string& target, std::string& error) {
  // A save through a symbolic link writes the file the link names and keeps
  // the link; renaming over the link itself would replace it with a copy.
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat ls;
    if (lstat(target.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) return true;
    std::vector<char> buf(static_cast<size_t>(ls.st_size > 0 ? ls.st_size : 255) + 1);
    const ssize_t n = readlink(target.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
      error = "cannot follow the link " + target + ": " + std::strerror(errno);
      return false;
    }
    std::string next(buf.data(), static_cast<size_t>(n));
    if (next.empty()) {
      error = "the link " + target + " names no file";
      return false;
    }
    if (next[0] != '/') {
      const size_t slash = target.rfind('/');
      if (slash != std::string::npos) next.insert(0, target, 0, slash + 1);
    }
    target = next;
  }
  error = "too many levels of symbolic links";
  return false;
}

namespace {

// The temporary file of the save under way, for the signal handler: a save
// stopped by SIGINT, SIGTERM or SIGHUP removes it before the process dies.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = sizeof(kCleanupSignals) / sizeof(kCleanupSignals[0]);
char g_pending[PATH_MAX + 1];
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount];
std::mutex g_pending_lock;

void RemovePendingAndResignal(int sig) {
  // Async-signal-safe only: unlink, sigaction and raise. The signal is
  // blocked while this runs, so the raised one arrives, with the disposition
  // the process had before the save, as soon as the handler returns.
  const int saved_errno = errno;
  if (g_pending[0] != '\0') unlink(g_pending);
  g_pending[0] = '\0';
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kCleanupSignals[i] == sig && g_installed[i]) {
      sigaction(sig, &g_previous[i], nullptr);
      g_installed[i] = false;
    }
  }
  raise(sig);
  errno = saved_errno;
}

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// While it lives, SIGINT, SIGTERM and SIGHUP remove the temporary file it
// was given before they end the process. One save at a time holds it; a
// save in another thread at the same moment goes on without it. A signal
// the process ignores stays ignored.
class PendingFile {
public:
  PendingFile() : lock_(g_pending_lock, std::try_to_lock) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { Release(); }

  // Makes the temporary file from `tmpl` with the signals held back, so
  // none can come between its making and its registration.
  int Make(std::vector<char>& tmpl) {
    if (!lock_.owns_lock()) return mkstemp(tmpl.data());
    sigset_t set = CleanupSignalSet();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    const int fd = mkstemp(tmpl.data());
    if (fd >= 0 && std::strlen(tmpl.data()) < sizeof(g_pending)) {
      std::memcpy(g_pending, tmpl.data(), std::strlen(tmpl.data()) + 1);
      struct sigaction act;
      std::memset(&act, 0, sizeof(act));
      act.sa_handler = RemovePendingAndResignal;
      sigemptyset(&act.sa_mask);
      for (size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction now;
        if (sigaction(kCleanupSignals[i], nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        g_previous[i] = now;
        g_installed[i] = sigaction(kCleanupSignals[i], &act, nullptr) == 0;
      }
      active_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return fd;
  }

  // Runs `finish` (the rename or the removal of the temporary file) with
  // the signals held back, then puts the old handlers back; a signal that
  // came meanwhile arrives after that, with the temporary file gone.
  template <typename F>
  void Finish(F finish) {
    if (!active_) {
      finish();
      return;
    }
    sigset_t set = CleanupSignalSet();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    finish();
    Restore();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

private:
  void Release() {
    if (!active_) return;
    sigset_t set = CleanupSignalSet();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    Restore();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  void Restore() {
    g_pending[0] = '\0';
    for (size_t i = 0; i < kSignalCount; ++i) {
      if (g_installed[i]) sigaction(kCleanupSignals[i], &g_previous[i], nullptr);
      g_installed[i] = false;
    }
    active_ = false;
  }

  std::unique_lock<std::mutex> lock_;
  bool active_ = false;
};

// The folder of `path` with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Writes `path` through a temporary file beside it (links already followed).
bool ReplaceFile(const std::string& path, const std::function<bool(std::ostream&)>& write, std::string& error) {
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISREG(st.st_mode) && st.st_nlink > 1) {
    // A rename would give this one name the new content and leave the
    // file's other names with the old.
    error = "the file has " + std::to_string(st.st_nlink) +
            " hard links, and a save would change only this name (save to a file of its own instead)";
    return false;
  }

  // A short name of its own, so that any legal file name can be saved.
  std::string tmpl = FolderOf(path) + ".vorn-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  PendingFile pending;
  int fd = pending.Make(name);
  if (fd < 0) {
    error = std::string("cannot write in the folder of the file: ") + std::strerror(errno);
    return false;
  }
  std::string tmp(name.data());

  // Keep the owner, group and mode of the file being replaced, the owner
  // and group as far as the process may give them; a new file gets the
  // usual 0666 less the umask instead of mkstemp's 0600. The owner goes
  // first: a change of owner clears the set-user-ID bits.
  mode_t mode;
  if (exists) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && errno == EPERM) {
      (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // a group of the user's own, at least
    }
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  close(fd);

  bool ok = false;
  try {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = std::string("cannot write the new file: ") + std::strerror(errno);
    } else if (!write(out)) {
      if (error.empty()) error = "the structure could not be written";
    } else {
      out.flush();
      if (!out) {
        error = "writing failed (disk full?)";
      } else {
        out.close();
        ok = !out.fail();
        if (!ok) error = "writing failed (disk full?)";
      }
    }
  } catch (const std::exception& e) {
    error = std::string("writing failed: ") + e.what();
    ok = false;
  }

  if (ok) {
    // Make the bytes durable before the rename makes them the file.
    int sfd = open(tmp.c_str(), O_RDONLY);
    if (sfd >= 0) {
      if (fsync(sfd) != 0) {
        ok = false;
        error = std::string("writing failed: ") + std::strerror(errno);
      }
      close(sfd);
    }
  }
  pending.Finish([&] {
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
      error = std::string("cannot replace the file: ") + std::strerror(errno);
      ok = false;
    }
    if (!ok) unlink(tmp.c_str());
  });
  return ok;
}

}  // namespace

bool SaveAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write, std::string& error) {
  if (path.empty()) {
    error = "no file name to save to";
    return false;
  }
  std::string target;
  if (!FollowLinks(path, target, error)) return false;
  return ReplaceFile(target, write, error);
}

bool SaveToFile(const std::string& path, const std::function<bool(std::ostream&)>& write, std::string& error) {
  try {
    error.clear();
    std::string reason;
    if (SaveAtomically(path, write, reason)) {
      error.clear();
      return true;
    }
    // The writer's own reason is the better one when it refused.
    if (error.empty()) error = reason;
  } catch (const std::exception& e) {
    error = std::string("saving failed: ") + e.what();
  } catch (...) {
    error = "saving failed";
  }
  return false;
}

}  // namespace vornio
