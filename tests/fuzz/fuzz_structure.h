// Shared by the structure-reader targets. The input becomes a file in a
// scratch directory of this process and goes through CModel::ReadStructureFile,
// the path the GUI takes, so the model derives the bonds of every structure
// the reader accepts. An accepted structure then loses one atom and has the
// element of another changed, is saved (with a repeated cell when periodic),
// and the saved file must read back with the atoms and elements saved.
#pragma once

#include <algorithm>  // for search
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>  // for unlink, rmdir

#include "cmodel.h"
#include "elements.h"  // for periodic_table_atoms

namespace fuzz {

inline std::string& ScratchDir() {
  static std::string dir;
  return dir;
}

inline void RemoveScratch() {
  const std::string& dir = ScratchDir();
  for (const char* name : {"input", "POTCAR", "saved"}) unlink((dir + "/" + name).c_str());
  rmdir(dir.c_str());
}

// A private directory, on tmpfs where there is one: every run writes files.
inline const std::string& Scratch() {
  std::string& dir = ScratchDir();
  if (dir.empty()) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/vorn-fuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    std::atexit(RemoveScratch);
  }
  return dir;
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

// Reads `size` bytes as a structure of format `fmt`; a POTCAR of
// `potcar_size` bytes lies beside it when `potcar` is not null. Returns what
// went wrong, or "" when the input was refused with a reason or went through.
inline std::string ReadSaveReread(FileFormat fmt, const uint8_t* data, size_t size, const uint8_t* potcar,
                                  size_t potcar_size) {
  const std::string& dir = Scratch();
  const std::string input = dir + "/input", saved = dir + "/saved", potcar_path = dir + "/POTCAR";
  WriteBytes(input, data, size);
  if (potcar)
    WriteBytes(potcar_path, potcar, potcar_size);
  else
    unlink(potcar_path.c_str());

  CModel model;
  if (!model.ReadStructureFile(dir, input, fmt)) return model.last_error.empty() ? "refused without a reason" : "";
  if (model.GetTotalAtoms() == 0) return "accepted a structure without atoms";

  // Edits first, as the user may make them: delete an atom and change the
  // element of another, both picked by the input.
  unsigned int atoms = model.GetTotalAtoms();
  if (atoms > 1) {
    model.DeleteAtomIndex(static_cast<unsigned int>(size % atoms));
    --atoms;
  }
  model.SetElement(static_cast<unsigned int>(size / 7 % atoms), static_cast<unsigned int>(size % periodic_table_atoms));
  // As the GUI does after a read: the box is shown for a periodic structure,
  // and the supercell of the images is written (PDB and mmCIF write no images).
  model.IsBoxVisible(model.IsPeriodic());
  unsigned int images = 1;
  if (model.IsPeriodic()) {
    model.SetPbcImages(2, 1, 1);
    if (fmt != FileFormat::pdb && fmt != FileFormat::mmcif) images = 2;
  }
  unlink(saved.c_str());
  if (!model.SaveStructureFile(dir, saved, FileFormat::automatic, true))
    return model.last_error.empty() ? "save failed without a reason" : "";

  // VORN_FUZZ_NO_REREAD=1 leaves this check out, for a long run while a
  // known fault of it stands.
  static const bool reread = !std::getenv("VORN_FUZZ_NO_REREAD");
  if (!reread) return "";
  // The same scratch directory, so a POTCAR read first is found again.
  CModel again;
  if (!again.ReadStructureFile(dir, saved, fmt)) return "a saved structure does not read back: " + again.last_error;
  if (again.GetTotalAtoms() != atoms * images)
    return "saved " + std::to_string(atoms) + " atoms x " + std::to_string(images) + " images, read back " +
           std::to_string(again.GetTotalAtoms());
  // The same elements, each as often (a writer may group atoms by element).
  std::vector<unsigned int> written, read = again.v_atom_index;
  for (unsigned int k = 0; k < images; ++k)
    written.insert(written.end(), model.v_atom_index.begin(), model.v_atom_index.end());
  std::sort(written.begin(), written.end());
  std::sort(read.begin(), read.end());
  if (written != read) return "the elements read back differ from the ones saved";
  return "";
}

// One fuzz input of format `fmt`. For VASP the bytes up to a line
// "@@POTCAR@@" are the structure and the rest is the POTCAR beside it;
// without that line there is no POTCAR.
inline std::string RunInput(FileFormat fmt, const uint8_t* data, size_t size) {
  if (fmt != FileFormat::vasp) return ReadSaveReread(fmt, data, size, nullptr, 0);
  static const char mark[] = "\n@@POTCAR@@\n";
  const size_t mark_size = sizeof(mark) - 1;
  const uint8_t* end = data + size;
  const uint8_t* at = std::search(data, end, mark, mark + mark_size);
  if (at == end) return ReadSaveReread(fmt, data, size, nullptr, 0);
  const uint8_t* potcar = at + mark_size;
  return ReadSaveReread(fmt, data, static_cast<size_t>(at + 1 - data), potcar, static_cast<size_t>(end - potcar));
}

// Frames: the first byte picks XYZ, PDB or XDATCAR, the rest is the file.
// Every frame the index finds must read, or be refused with a reason that
// leaves the frame on screen as it was.
inline std::string RunFrames(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  static const FileFormat formats[3] = {FileFormat::xyz, FileFormat::pdb, FileFormat::xdatcar};
  const std::string& dir = Scratch();
  const std::string input = dir + "/input";
  WriteBytes(input, data + 1, size - 1);
  CModel model;
  if (!model.ReadStructureFile(dir, input, formats[data[0] % 3])) return "";
  model.trajectory.IndexNow();
  for (size_t k = model.FrameCount(); k-- > 0 && k < 64;) {
    const std::vector<dvec3> before = model.v_real_xyz;
    if (model.ReadFrame(k)) {
      if (model.current_frame != k || model.GetTotalAtoms() == 0) return "frame " + std::to_string(k) + " read wrong";
    } else if (model.last_error.empty() || model.v_real_xyz != before) {
      return "frame " + std::to_string(k) + " refused without a reason or changed the atoms";
    }
  }
  return "";
}

// For the fuzz targets: a fault found ends the run as a crash.
inline void Check(const std::string& fault) {
  if (fault.empty()) return;
  std::fprintf(stderr, "%s\n", fault.c_str());
  std::abort();
}

}  // namespace fuzz
