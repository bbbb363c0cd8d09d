// PDB reader: the bytes as a file, read into a model, saved and read back.
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Check(fuzz::RunInput(FileFormat::pdb, data, size));
  return 0;
}
