// Conversion: the first byte picks the format the rest is read in; the
// structure is then saved in every other format Save As writes and read
// back (fuzz::RunConvert).
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Check(fuzz::RunConvert(data, size));
  return 0;
}
