// Crystallographic Information Files, read with gemmi's CIF parser: the
// small-molecule CIF (cell, symmetry operations or space-group symbol, atom
// sites expanded to the whole unit cell) and PDBx/mmCIF (the _atom_site
// loop of the first model). Written back as a P1 CIF, or for mmCIF as the
// document read with its first model's atom rows brought up to date.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cfile.h"

namespace gemmi {
namespace cif {
struct Document;
}
}  // namespace gemmi

class CCif : public StructureFile {
public:
  // Which of the two this object reads and writes.
  bool is_mmcif = false;
  // Name of the data block read (written back as the block's name).
  std::string block_name;
  // Small CIF, per record (atom of the expanded cell): its occupancy.
  std::vector<double> v_occupancy;
  // mmCIF: the text of the data block read (parsed into `document` when it
  // is first written back), and per record its row in the _atom_site loop;
  // the record's position as read tells an unmoved atom.
  std::shared_ptr<const std::string> block_text;
  std::shared_ptr<gemmi::cif::Document> document;
  std::vector<size_t> v_row;
  std::vector<dvec3> v_read_xyz;
  std::vector<unsigned int> v_read_element;

  explicit CCif(bool mmcif = false) : is_mmcif(mmcif) {}

  // Reads `f` into xyz/idx. On failure xyz, idx and the record are left as
  // they were and error_message says why.
  bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) override;
  // The entry points behind ReadFile and SaveFile; `name` names the text in
  // messages.
  bool ReadText(const char* data, size_t size, const std::string& name, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx);
  bool ReadStream(std::istream& in, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
  bool WriteStream(std::ostream& out, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                   const AtomOrigin& origin = {}) override;
  bool ReadFrom(std::istream& in, const std::string&, std::vector<dvec3>& xyz,
                std::vector<unsigned int>& idx) override {
    return ReadStream(in, xyz, idx);
  }
  void TakeOver(StructureFile& other) override { TakeOverAs(*this, other); }

private:
  struct Reading;  // what a read found, taken into the record only whole
  // A small CIF from gemmi's whole document; the mmCIF atom sites straight
  // from the text.
  bool ReadDocument(gemmi::cif::Document&& doc, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
  bool ReadAtomSites(const char* data, size_t size, const std::string& name, std::vector<dvec3>& xyz,
                     std::vector<unsigned int>& idx);
  bool Take(Reading& r, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
};

// Merging distance of the symmetry images of one site, in Ångström.
const double cif_merge_distance = 0.01;
// The most symmetry operations a CIF may list, and the most atoms its
// sites may make under them (counted before merging).
const int cif_max_operations = 10000;
const long long cif_max_generated_atoms = 10000000;
