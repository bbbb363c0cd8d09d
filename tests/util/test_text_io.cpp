// Whole numbers as users type them: range-checked, never wrapped. Lines
// read to a bound, and the reasons of a refused read.
#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "endless_stream.h"
#include "text_io.h"

TEST(ParseIntegerInRange, WholeDigitsWithinTheRangeOnly) {
  const struct {
    const char* text;
    long long min, max;
    bool ok;
    long long value;
  } cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"007", 0, 10, true, 7},
      {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {"-0", 0, 10, false, 0},  // no sign where negatives are out of range
      {"-5", -9, 9, true, -5},
      {"-10", -9, 9, false, 0},
      {"+1", 0, 10, false, 0},
      {" 1", 0, 10, false, 0},
      {"1 ", 0, 10, false, 0},
      {"1x", 0, 10, false, 0},
      {"", 0, 10, false, 0},
      {"-", -9, 9, false, 0},
      {"9223372036854775807", 0, LLONG_MAX, true, LLONG_MAX},
      {"9223372036854775808", 0, LLONG_MAX, false, 0},   // one past long long
      {"18446744073709551617", 0, LLONG_MAX, false, 0},  // wraps to 1 in 64 bits
      {"4294967297", 1, 100, false, 0},                  // wraps to 1 in 32 bits
  };
  for (const auto& c : cases) {
    long long v = -42;
    EXPECT_EQ(vornio::ParseIntegerInRange(c.text, c.min, c.max, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : -42) << '"' << c.text << '"';
  }
}

TEST(ParseIntegerList, ExactlyTheCountAskedFor) {
  int n[3] = {0, 0, 0};
  ASSERT_TRUE(vornio::ParseIntegerList("2,3,100", ',', 1, 100, n, 3));
  EXPECT_EQ(n[0], 2);
  EXPECT_EQ(n[1], 3);
  EXPECT_EQ(n[2], 100);
  for (const char* bad :
       {"2,3", "2,3,4,", "2,3,4,5", ",2,3", "2,,3", "2,3,101", "0,1,1", "4294967297,1,1", "2, 3,4", "2,3,4\n", ""}) {
    int m[3] = {7, 7, 7};
    EXPECT_FALSE(vornio::ParseIntegerList(bad, ',', 1, 100, m, 3)) << '"' << bad << '"';
    EXPECT_EQ(m[0], 7) << "written although refused: " << bad;
  }
}

namespace {

// A stream whose reading fails after `good` bytes.
class FailsAfter : public std::streambuf {
public:
  explicit FailsAfter(std::string good) : good_(std::move(good)) {
    setg(good_.data(), good_.data(), good_.data() + good_.size());
  }

protected:
  int_type underflow() override { throw std::runtime_error("device gone"); }

private:
  std::string good_;
};

// Every line by ReadLine, or the reason it stopped.
std::string ByReadLine(const std::string& text, size_t max) {
  std::istringstream in(text);
  std::string out, line;
  try {
    for (unsigned long n = 1; vornio::ReadLine(in, line, n, max); ++n) out += "[" + line + "]";
  } catch (const vornio::ReadRefused& e) {
    out += e.what();
  }
  return out;
}

std::string ByBlockLines(const std::string& text, size_t max) {
  std::istringstream in(text);
  vornio::BlockLines lines(in, 1, max);
  std::string out;
  std::string_view line;
  try {
    while (lines.Next(line)) out += "[" + std::string(line) + "]";
  } catch (const vornio::ReadRefused& e) {
    out += e.what();
  }
  return out;
}

}  // namespace

TEST(ReadLine, LinesUpToTheBoundAndTheFirstLongerOneNamed) {
  const std::string big(100000, 'x');
  const struct {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"abcd\nefgh", 4, "[abcd][efgh]"},
      {"abcd\r\nab\r\n", 4, "[abcd][ab]"},  // the "\r" of a CRLF line end is no part of the line
      {"abcd\r", 4, "[abcd]"},
      {"ab\nabcde\nab\n", 4, "[ab]line 2: longer than 4 bytes, more than any structure file puts on one line"},
      {"abcde", 4, "line 1: longer than 4 bytes, more than any structure file puts on one line"},
      {"\n\n", 4, "[][]"},
      {"", 4, ""},
      // Lines as long as ReadLine's piece (4,095 bytes and its end), and
      // longer than it and than BlockLines's first block.
      {std::string(4095, 'p') + "\n" + std::string(4095, 'q'), 5000,
       "[" + std::string(4095, 'p') + "][" + std::string(4095, 'q') + "]"},
      {std::string(4096, 'p') + "\r\n" + std::string(8190, 'q'), 9000,
       "[" + std::string(4096, 'p') + "][" + std::string(8190, 'q') + "]"},
      {big + "\n" + big, big.size(), "[" + big + "][" + big + "]"},
      {"a\n" + big + "\n", big.size() - 1,
       "[a]line 2: longer than 99999 bytes, more than any structure file puts on one line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(ByReadLine(c.text, c.max), c.want);
    EXPECT_EQ(ByBlockLines(c.text, c.max), c.want);
  }
  EXPECT_EQ(vornio::LineTooLong(7, vornio::kMaxLineBytes),
            "line 7: longer than 64 MiB, more than any structure file puts on one line");
}

TEST(ReadLine, EndlessLineIsRefusedAfterABoundedRead) {
  const size_t max = 1 << 20;
  {
    EndlessLine src;
    std::istream in(&src);
    std::string line;
    EXPECT_THROW(vornio::ReadLine(in, line, 1, max), vornio::ReadRefused);
    EXPECT_LE(src.given, max + (1 << 17));
    EXPECT_LE(line.capacity(), 2 * max);
  }
  {
    EndlessLine src;
    std::istream in(&src);
    vornio::BlockLines lines(in, 1, max);
    std::string_view line;
    EXPECT_THROW(lines.Next(line), vornio::ReadRefused);
    EXPECT_LE(src.given, max + (3 << 20));
  }
}

TEST(ReadLine, FailingStreamIsNoEndOfFile) {
  FailsAfter src("first\nsec");
  std::istream in(&src);
  std::string line;
  ASSERT_TRUE(vornio::ReadLine(in, line, 1));
  EXPECT_EQ(line, "first");
  try {
    vornio::ReadLine(in, line, 2);
    ADD_FAILURE() << "no refusal";
  } catch (const vornio::ReadRefused& e) {
    EXPECT_STREQ(e.what(), "line 2: reading the file failed");
  }
}

TEST(CatchAll, RefusalsAsTheyAreAndMemoryNamed) {
  std::string error;
  EXPECT_FALSE(vornio::CatchAll(error, []() -> bool { throw vornio::ReadRefused("line 3: too long"); }));
  EXPECT_EQ(error, "line 3: too long");
  EXPECT_FALSE(vornio::CatchAll(error, []() -> bool { throw std::bad_alloc(); }));
  EXPECT_EQ(error, "not enough memory to read the file");
}

TEST(TextStream, ReadsInPlaceAndTellsWhatIsLeft) {
  const std::string text = "first\r\nsecond line\nlast";
  vornio::TextStream in(text);
  std::string line;
  ASSERT_TRUE(vornio::ReadLine(in, line, 1));
  EXPECT_EQ(line, "first");
  EXPECT_EQ(vornio::RemainingBytes(in), static_cast<long long>(text.size() - 7));
  ASSERT_TRUE(vornio::ReadLine(in, line, 2));
  EXPECT_EQ(line, "second line");
  ASSERT_TRUE(vornio::ReadLine(in, line, 3));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(vornio::ReadLine(in, line, 4));
  // Seeks outside the text are refused and leave the place as it was.
  vornio::TextStream again(text);
  again.seekg(100);
  EXPECT_TRUE(again.fail());
  again.clear();
  EXPECT_EQ(again.tellg(), 0);
}
