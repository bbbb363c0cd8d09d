// Checked reading of text: lines read in blocks, tokens, whole-token number
// parsing, and the "line N: ..." reasons every reader gives.
#pragma once

#include <cstdint>  // for uintptr_t
#include <functional>
#include <istream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>  // for madvise
#endif

namespace vornio {

// The longest line the readers take, line end excluded. Far beyond any line
// a structure file has (an extended XYZ comment with many properties runs to
// some kilobytes), yet a file without line ends is refused after reading this
// much rather than after filling memory with it.
constexpr size_t kMaxLineBytes = size_t(64) << 20;

// A reason complete in itself ("line 3: longer than 64 MiB"), thrown where a
// read cannot go on; CatchAll and ReadFromFile give it as it is.
class ReadRefused : public std::runtime_error {
public:
  explicit ReadRefused(const std::string& why) : std::runtime_error(why) {}
};

// "line N: longer than 64 MiB ...": the reason for a line past `max` bytes
// (N = 0 when the line's number is not known).
std::string LineTooLong(unsigned long line, size_t max);

// Reads one line without its line end; a "\r" before the "\n" (CRLF files)
// is dropped too. False at the end of the stream with nothing read. A line
// longer than `max` bytes throws ReadRefused naming line `line_no` once
// `max` bytes are read (so never holds more than that); so does a stream
// that fails on the way, rather than passing for the end of the file.
bool ReadLine(std::istream& in, std::string& line, unsigned long line_no = 0, size_t max = kMaxLineBytes);

// Splits at blanks and tabs (and any other white space).
std::vector<std::string_view> SplitTokens(std::string_view text);

// Lines of a stream read in blocks of 1 MiB rather than one by one: each
// line as a view into the block, without its line end (and without a "\r"
// before the "\n"), valid until the next call. Same lines as ReadLine, with
// the same bound: a line longer than `max` throws ReadRefused with its
// number (the first line handed out is line `first_line`).
class BlockLines {
public:
  explicit BlockLines(std::istream& in, unsigned long first_line = 1, size_t max = kMaxLineBytes)
      : in_(in), next_line_(first_line), max_(max) {}
  bool Next(std::string_view& line);
  // True when the stream failed for another reason than its end.
  bool Failed() const { return in_.bad(); }

private:
  std::istream& in_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  unsigned long next_line_;
  size_t max_;
};

// An input stream over text held elsewhere, read where it lies (a
// std::istringstream would copy it first); seekable, so RemainingBytes
// works on it. The text must outlive the stream.
class TextStream : public std::istream {
public:
  explicit TextStream(std::string_view text) : std::istream(nullptr), buf_(text) { rdbuf(&buf_); }

private:
  class Buf : public std::streambuf {
  public:
    explicit Buf(std::string_view text);

  protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  } buf_;
};

// The whole token must be a finite decimal number ("1.5", "-2e3"); "nan",
// "inf", "1.5x" and "" are refused.
bool ParseDouble(std::string_view token, double& value);

// The whole token must be a decimal integer that fits a long long.
bool ParseInteger(std::string_view token, long long& value);

// A whole number from `min` to `max` as a user types one (options,
// environment variables): decimal digits alone, with a minus sign in front
// only where `min` is negative; no blanks, no plus sign, nothing after the
// digits. A number beyond long long is refused, never wrapped.
bool ParseIntegerInRange(std::string_view text, long long min, long long max, long long& value);

// `count` such numbers from `min` to `max` separated by `sep` ("2,2,1");
// `values` is only written when all of them are good.
bool ParseIntegerList(std::string_view text, char sep, int min, int max, int* values, size_t count);

// "line N: what" — the reason format every reader uses.
std::string LineError(unsigned long line, const std::string& what);

// Asks the kernel to back a large array with huge pages: an array filled
// in one sweep (atoms of a large file, bonds of a large structure) then
// takes a few hundred page faults instead of hundreds of thousands.
template <typename T>
void PreferHugePages(const std::vector<T>& v) {
#ifdef __linux__
  const std::uintptr_t page = 2u << 20;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t end = begin + v.capacity() * sizeof(T);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = end & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)v;
#endif
}

// Bytes left between the read position and the end of the stream, or -1 when
// the stream cannot tell (not seekable). Lets a reader refuse an announced
// atom count the file cannot hold before allocating for it.
long long RemainingBytes(std::istream& in);

// A token quoted for a message, cut to 24 characters so a huge token cannot
// flood the message.
std::string Quote(std::string_view token);

// The file ends of a format's ReadFile: opens `path` and hands the stream
// to `read`, which leaves its own reason in `error` when it refuses. A file
// that cannot be opened and every exception give false with a reason.
bool ReadFromFile(const std::string& path, const std::function<bool(std::istream&)>& read, std::string& error);

// Runs a reader's body and turns every exception into false with a reason
// in `error`; the stream entry points are called without the file wrappers
// (by tests and fuzzers) and must never throw either.
bool CatchAll(std::string& error, const std::function<bool()>& body);

}  // namespace vornio
