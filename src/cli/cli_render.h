// `vorn render`: a picture of a structure file without showing a window. It
// draws with OpenGL, so unlike the other subcommands it needs an X display
// (xvfb-run gives one).
#pragma once

#include <ostream>
#include <string>
#include <vector>

// `vorn render FILE OUT.png [--size WxH] [--images a,b,c] [--view x|y|z]
// [--transparent] [--no-bonds] [--format FMT]`: 0, or 1 with the reason on
// `err` and no OUT written; 2 for a usage error.
int VornRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
