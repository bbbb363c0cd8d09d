// Pictures of the scene for talks and papers: the sizes a picture may have,
// and the text forms of the size ("1920x1080") the command line takes.
#pragma once

#include <string>

// The widest and tallest picture drawn; beyond it a picture of a large
// structure would need more memory than the machine may have.
constexpr int max_picture_side = 8192;

// True when a picture of w x h pixels can be drawn; otherwise `why` says
// what is wrong with the size.
bool CheckPictureSize(long long w, long long h, std::string& why);

// "WxH" (also "W*H" or "W,H"): two whole numbers within the bounds; false
// with a reason for anything else.
bool ParsePictureSize(const std::string& text, int& w, int& h, std::string& why);
