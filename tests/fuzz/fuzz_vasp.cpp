// VASP reader with a POTCAR beside the file: the bytes up to a line
// "@@POTCAR@@" are the structure, the rest the POTCAR. Without that line
// there is no POTCAR.
#include <algorithm>
#include <cstring>

#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char mark[] = "\n@@POTCAR@@\n";
  const size_t mark_size = sizeof(mark) - 1;
  const uint8_t* end = data + size;
  const uint8_t* at = std::search(data, end, mark, mark + mark_size);
  if (at == end) {
    fuzz::Check(fuzz::ReadSaveReread(INPUT_FILE_TYPE_VSP, data, size, nullptr, 0));
  } else {
    const uint8_t* potcar = at + mark_size;
    fuzz::Check(fuzz::ReadSaveReread(INPUT_FILE_TYPE_VSP, data, static_cast<size_t>(at + 1 - data), potcar,
                         static_cast<size_t>(end - potcar)));
  }
  return 0;
}
