// A stream that never ends: some lines of text, then one byte over and over
// with no line end ever, for readers that must refuse such a line after a
// bounded read. It counts the bytes it has handed out.
#pragma once

#include <algorithm>
#include <iterator>
#include <streambuf>
#include <string>

class EndlessLine : public std::streambuf {
public:
  explicit EndlessLine(std::string start = "", char fill = 'x') : start_(std::move(start)) {
    std::fill(std::begin(buf_), std::end(buf_), fill);
    setg(start_.data(), start_.data(), start_.data() + start_.size());
    given = start_.size();
  }
  size_t given = 0;

protected:
  int_type underflow() override {
    given += sizeof(buf_);
    setg(buf_, buf_, buf_ + sizeof(buf_));
    return traits_type::to_int_type(buf_[0]);
  }

private:
  std::string start_;
  char buf_[1 << 16];
};
