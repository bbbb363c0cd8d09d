// VASP reader with a POTCAR beside the file (see RunInput for how the bytes
// are split): read into a model, saved and read back.
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Check(fuzz::RunInput(FileFormat::vasp, data, size));
  return 0;
}
