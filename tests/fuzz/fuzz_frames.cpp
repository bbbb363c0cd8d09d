// Frames: the first byte picks XYZ, PDB or XDATCAR, the rest is the file
// (fuzz::RunFrames).
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Check(fuzz::RunFrames(data, size));
  return 0;
}
