// Frames: the first byte picks XYZ, PDB or XDATCAR, the rest is the file.
// Every frame the index finds must read, or be refused with a reason that
// leaves the frame on screen as it was.
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const FileFormat formats[3] = {FileFormat::xyz, FileFormat::pdb, FileFormat::xdatcar};
  const std::string& dir = fuzz::Scratch();
  const std::string input = dir + "/input";
  fuzz::WriteBytes(input, data + 1, size - 1);
  CModel model;
  if (!model.ReadStructureFile(dir, input, formats[data[0] % 3])) return 0;
  model.trajectory.IndexNow();
  for (size_t k = model.FrameCount(); k-- > 0 && k < 64;) {
    const std::vector<dvec3> before = model.v_real_xyz;
    if (model.ReadFrame(k)) {
      if (model.current_frame != k || model.GetTotalAtoms() == 0) fuzz::Check("frame " + std::to_string(k) + " read wrong");
    } else if (model.last_error.empty() || model.v_real_xyz != before) {
      fuzz::Check("frame " + std::to_string(k) + " refused without a reason or changed the atoms");
    }
  }
  return 0;
}
