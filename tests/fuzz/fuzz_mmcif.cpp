// mmCIF reader (_atom_site of the first model): the bytes as a file, read into a
// model, edited, saved and read back.
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Check(fuzz::RunInput(FileFormat::mmcif, data, size));
  return 0;
}
