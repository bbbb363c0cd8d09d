// Checked helpers shared by the structure-file readers and writers.
#include "cfile.h"

#include "elements.h"  // for periodic_table_atoms

#include <fcntl.h>  // for open
#include <sys/stat.h>
#include <unistd.h>  // for fsync, close, unlink

#include <cctype>
#include <charconv>  // for from_chars
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vornio {

bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::vector<std::string_view> SplitTokens(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < n && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

bool BlockLines::Next(std::string_view& line) {
  // A first block of 64 KiB holds a small file whole without clearing a
  // megabyte for it; large files are read 1 MiB at a time.
  const size_t block = buf_.empty() ? (1 << 16) : (1 << 20);
  for (;;) {
    const char* start = buf_.data() + pos_;
    const void* nl = pos_ < end_ ? std::memchr(start, '\n', end_ - pos_) : nullptr;
    if (nl || (eof_ && pos_ < end_)) {
      const char* stop = nl ? static_cast<const char*>(nl) : buf_.data() + end_;
      pos_ = static_cast<size_t>(stop - buf_.data()) + (nl ? 1 : 0);
      line = std::string_view(start, static_cast<size_t>(stop - start));
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return true;
    }
    if (eof_) return false;
    // Keep the unfinished line, then append the next block after it.
    if (pos_ > 0 && end_ > pos_) std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (buf_.size() < end_ + block) buf_.resize(end_ + block);
    in_.read(buf_.data() + end_, static_cast<std::streamsize>(block));
    const std::streamsize got = in_.gcount();
    end_ += static_cast<size_t>(got);
    if (got < static_cast<std::streamsize>(block)) eof_ = true;
  }
}

bool ParseDouble(std::string_view token, double& value) {
  if (token.empty()) return false;
  // The exact conversion of from_chars, which takes no leading '+'; the
  // sign handled here must not be followed by another. It reads decimal
  // numbers, "inf" and "nan" (refused below as not finite), never hex.
  std::string_view digits = token;
  if (digits[0] == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
  }
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc() && ptr == digits.data() + digits.size()) {
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
  }
  if (ec != std::errc::result_out_of_range) return false;
  // Decimal numbers only: strtod would also take hex floats, "nan" and "inf".
  for (char ch : token) {
    if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '+' ||
          ch == 'e' || ch == 'E'))
      return false;
  }
  // Out of range: strtod decides, as it always has (huge is refused, tiny
  // comes out as a denormal or zero).
  // strtod needs a terminated string: short tokens are copied to the stack.
  // A long one is still a number: fixed point writes 1e200 as 201 digits.
  char small[128];
  std::string large;
  char* buf = small;
  if (token.size() < sizeof(small)) {
    std::memcpy(small, token.data(), token.size());
    small[token.size()] = '\0';
  } else {
    large.assign(token);
    buf = large.data();
  }
  char* end = nullptr;
  errno = 0;
  v = std::strtod(buf, &end);
  if (end != buf + token.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ParseInteger(std::string_view token, long long& value) {
  char buf[32];
  if (token.empty() || token.size() >= sizeof(buf)) return false;
  std::memcpy(buf, token.data(), token.size());
  buf[token.size()] = '\0';
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(buf, &end, 10);
  if (end != buf + token.size() || errno == ERANGE) return false;
  value = v;
  return true;
}

std::string LineError(unsigned long line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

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
      if (slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    }
    target = next;
  }
  error = "too many levels of symbolic links";
  return false;
}

namespace {

// Writes `path` through a temporary file beside it (links already followed).
bool ReplaceFile(const std::string& path, const std::function<bool(std::ostream&)>& write,
                 std::string& error) {
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    error = std::string("cannot write in the folder of the file: ") + std::strerror(errno);
    return false;
  }
  std::string tmp(name.data());

  // Keep the mode of the file being replaced; a new file gets the usual
  // 0666 less the umask instead of mkstemp's 0600.
  struct stat st;
  mode_t mode;
  if (stat(path.c_str(), &st) == 0) {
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
      error = "cannot write " + tmp;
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
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = std::string("cannot replace the file: ") + std::strerror(errno);
    ok = false;
  }
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool SaveAtomically(const std::string& path,
                    const std::function<bool(std::ostream&)>& write,
                    std::string& error) {
  if (path.empty()) {
    error = "no file name to save to";
    return false;
  }
  std::string target;
  if (!FollowLinks(path, target, error)) return false;
  return ReplaceFile(target, write, error);
}

long long RemainingBytes(std::istream& in) {
  if (!in) return -1;
  std::istream::pos_type pos = in.tellg();
  if (pos == std::istream::pos_type(-1)) {
    in.clear();
    return -1;
  }
  in.seekg(0, std::ios::end);
  std::istream::pos_type end = in.tellg();
  in.clear();
  in.seekg(pos);
  if (end == std::istream::pos_type(-1) || !in) {
    in.clear();
    in.seekg(pos);
    return -1;
  }
  return static_cast<long long>(end - pos);
}

bool IsSingularCell(const dmat3& cell) {
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(cell[k][j])) return true;
  double la = glm::length(cell[0]), lb = glm::length(cell[1]), lc = glm::length(cell[2]);
  double scale = la * lb * lc;
  if (!(scale > 0.0) || !std::isfinite(scale)) return true;
  // Relative to the box of the same edge lengths, so the test does not
  // depend on the length unit.
  return std::fabs(glm::determinant(cell)) <= 1e-10 * scale;
}

std::string Quote(std::string_view token) {
  if (token.size() > 24) return "'" + std::string(token.substr(0, 24)) + "...'";
  return "'" + std::string(token) + "'";
}

bool ReadFromFile(const std::string& path, const std::function<bool(std::istream&)>& read,
                  std::string& error) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // The caller names the file; the reason is enough here.
      error = std::strerror(errno);
      return false;
    }
    return read(in);
  } catch (const std::exception& e) {
    error = std::string("reading failed: ") + e.what();
  } catch (...) {
    error = "reading failed";
  }
  return false;
}

bool SaveToFile(const std::string& path, const std::function<bool(std::ostream&)>& write,
                std::string& error) {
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

bool CatchAll(std::string& error, const std::function<bool()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the atoms of the file";
  } catch (const std::exception& e) {
    error = std::string("reading failed: ") + e.what();
  } catch (...) {
    error = "reading failed";
  }
  return false;
}

bool CheckAtomsToWrite(const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                       std::string& error) {
  const size_t n = xyz.size();
  if (n == 0) {
    error = "there are no atoms to save";
    return false;
  }
  if (idx.size() != n) {
    error = "the structure has " + std::to_string(n) + " positions but " +
            std::to_string(idx.size()) + " elements";
    return false;
  }
  for (size_t u = 0; u < n; ++u) {
    if (idx[u] >= periodic_table_atoms) {
      error = "atom " + std::to_string(u + 1) + " has no valid element (number " +
              std::to_string(idx[u]) + ")";
      return false;
    }
    if (!std::isfinite(xyz[u].x) || !std::isfinite(xyz[u].y) || !std::isfinite(xyz[u].z)) {
      error = "atom " + std::to_string(u + 1) + " has a non-finite coordinate";
      return false;
    }
  }
  return true;
}

void AppendFixed(std::string& line, double v, int width, int decimals) {
  char buf[400];  // the widest double in fixed point with 12 decimals fits
  int len = std::snprintf(buf, sizeof(buf), "%.*f", decimals, v);
  if (len < 0) return;
  if (len >= static_cast<int>(sizeof(buf))) len = static_cast<int>(sizeof(buf)) - 1;
  line.append(len < width ? static_cast<size_t>(width - len) : 1, ' ');
  line.append(buf, static_cast<size_t>(len));
}

bool CellSurvivesFixed(const dmat3& cell, int decimals) {
  dmat3 written(0.0);
  char buf[400];  // as in AppendFixed
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) {
      std::snprintf(buf, sizeof(buf), "%.*f", decimals, cell[k][j]);
      written[k][j] = std::strtod(buf, nullptr);
    }
  return !IsSingularCell(written);
}

}  // namespace vornio
