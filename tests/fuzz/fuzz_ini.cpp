// Settings parser (fuzz::RunSettings).
#include "fuzz_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunSettings(data, size);
  return 0;
}
