// Picture files for talks and papers, with no GL: the sizes a picture may
// have, the text forms of the size ("1920x1080") the command line takes, and
// PNG writing.
#pragma once

#include <string>
#include <vector>

// The widest and tallest picture drawn; beyond it a picture of a large
// structure would need more memory than the machine may have.
constexpr int max_picture_side = 8192;

// True when a picture of w x h pixels can be drawn; otherwise `why` says
// what is wrong with the size.
bool CheckPictureSize(long long w, long long h, std::string& why);

// "WxH" (also "W*H" or "W,H"): two whole numbers within the bounds; false
// with a reason for anything else.
bool ParsePictureSize(const std::string& text, int& w, int& h, std::string& why);

// `rgba` (w x h pixels, rows from the top, 8 bits a channel) written to
// `path` as PNG through a temporary file beside it, so that a failure leaves
// whatever was there; false with the reason in `why`.
bool SavePng(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba, std::string& why);
