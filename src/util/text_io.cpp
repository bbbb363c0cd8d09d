// Checked reading of text: lines, tokens, numbers, and the reasons readers
// give when they refuse a file.
#include "text_io.h"

#include <algorithm>  // for copy, min, max
#include <cctype>
#include <charconv>  // for from_chars
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>  // for bad_alloc

namespace vornio {

namespace {
// Past this a growing line is given the room of the longest one at once.
const size_t kOnceRoom = size_t(1) << 20;
}  // namespace

std::string LineTooLong(unsigned long line, size_t max) {
  const std::string size =
      max % (size_t(1) << 20) == 0 ? std::to_string(max >> 20) + " MiB" : std::to_string(max) + " bytes";
  const std::string what = "longer than " + size + ", more than any structure file puts on one line";
  return line > 0 ? LineError(line, what) : "a line is " + what;
}

bool ReadLine(std::istream& in, std::string& line, unsigned long line_no, size_t max) {
  line.clear();
  // Read a piece at a time into a buffer of our own, so that the bound is
  // checked before the line grows and a failed allocation reaches the
  // caller as such (std::getline would swallow it into a failed stream).
  char piece[4096];
  for (;;) {
    in.getline(piece, sizeof(piece));
    const size_t got = static_cast<size_t>(in.gcount());
    if (in.bad())
      throw ReadRefused(line_no > 0 ? LineError(line_no, "reading the file failed") : "reading the file failed");
    const bool more = in.fail() && !in.eof();  // the piece filled up before the line end
    if (in.fail() && !more) return false;      // nothing left to read
    // gcount counts the line end when one was taken.
    const size_t kept = more || in.eof() ? got : got - 1;
    // One byte over: a "\r" before the "\n" is not part of the line.
    if (line.size() + kept > max + 1) throw ReadRefused(LineTooLong(line_no, max));
    // A line past 1 MiB gets the room of the longest line at once: doubling
    // on would hold it twice while copying, and overshoot the bound.
    if (line.size() + kept > kOnceRoom && line.capacity() < max + 1) line.reserve(max + 1);
    line.append(piece, kept);
    if (!more) break;
    in.clear(in.rdstate() & ~std::ios::failbit);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > max) throw ReadRefused(LineTooLong(line_no, max));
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
      if (line.size() > max_) throw ReadRefused(LineTooLong(next_line_, max_));
      ++next_line_;
      return true;
    }
    if (eof_) return false;
    // An unfinished line past the bound (and a "\r" that may end it) is
    // refused before another block is read for it.
    if (end_ - pos_ > max_ + 1) throw ReadRefused(LineTooLong(next_line_, max_));
    // Keep the unfinished line, then append the next block after it.
    if (pos_ > 0 && end_ > pos_) std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (buf_.size() < end_ + block) {
      // A line longer than a few blocks gets the room of the longest line
      // at once, as in ReadLine.
      if (end_ + block > 4 * kOnceRoom && buf_.capacity() < max_ + 1 + block) buf_.reserve(max_ + 1 + block);
      buf_.resize(end_ + block);
    }
    in_.read(buf_.data() + end_, static_cast<std::streamsize>(block));
    const std::streamsize got = in_.gcount();
    end_ += static_cast<size_t>(got);
    if (got < static_cast<std::streamsize>(block)) eof_ = true;
  }
}

TextStream::Buf::Buf(std::string_view text) {
  // The get area is only read from: a put-back of another character fails
  // (the default pbackfail) rather than write into the text.
  char* p = const_cast<char*>(text.data());
  setg(p, p, p + text.size());
}

std::streambuf::pos_type TextStream::Buf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                  std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  const off_type size = egptr() - eback();
  const off_type from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : size;
  const off_type at = from + off;
  if (at < 0 || at > size) return pos_type(off_type(-1));
  setg(eback(), eback() + at, egptr());
  return pos_type(at);
}

std::streambuf::pos_type TextStream::Buf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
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
    if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '+' || ch == 'e' ||
          ch == 'E'))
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

bool ParseIntegerInRange(std::string_view text, long long min, long long max, long long& value) {
  const std::string_view digits = min < 0 && !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  long long v = 0;
  if (!ParseInteger(text, v) || v < min || v > max) return false;
  value = v;
  return true;
}

bool ParseIntegerList(std::string_view text, char sep, int min, int max, int* values, size_t count) {
  std::vector<int> got;
  while (got.size() < count) {
    const size_t end = got.size() + 1 < count ? text.find(sep) : text.size();
    if (end == std::string_view::npos) return false;
    long long v = 0;
    if (!ParseIntegerInRange(text.substr(0, end), min, max, v)) return false;
    got.push_back(static_cast<int>(v));
    text.remove_prefix(end < text.size() ? end + 1 : end);
  }
  std::copy(got.begin(), got.end(), values);
  return true;
}

std::string LineError(unsigned long line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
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

std::string Quote(std::string_view token) {
  if (token.size() > 24) return "'" + std::string(token.substr(0, 24)) + "...'";
  return "'" + std::string(token) + "'";
}

bool ReadFromFile(const std::string& path, const std::function<bool(std::istream&)>& read, std::string& error) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // The caller names the file; the reason is enough here.
      error = std::strerror(errno);
      return false;
    }
    return read(in);
  } catch (const ReadRefused& e) {
    error = e.what();
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read the file";
  } catch (const std::exception& e) {
    error = std::string("reading failed: ") + e.what();
  } catch (...) {
    error = "reading failed";
  }
  return false;
}

bool CatchAll(std::string& error, const std::function<bool()>& body) {
  try {
    return body();
  } catch (const ReadRefused& e) {
    error = e.what();
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read the file";
  } catch (const std::exception& e) {
    error = std::string("reading failed: ") + e.what();
  } catch (...) {
    error = "reading failed";
  }
  return false;
}

}  // namespace vornio
