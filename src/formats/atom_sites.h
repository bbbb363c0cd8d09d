// What a file says about each atom besides its element and position: the
// record kind, serial, name, alternate location, residue, chain, occupancy,
// B-factor, charge and label of the macromolecular and crystallographic
// formats. Every reader that finds such fields fills one row per record,
// whatever its format, and every writer takes from the rows what its format
// can hold, so a conversion keeps them.
//
// The texts (names, residue names, chains, labels) are few and repeat over
// millions of atoms: a row holds numbers into the table's list of texts,
// which keeps a row at 40 bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct AtomSite {
  enum Flag : std::uint8_t {
    kHetatm = 1,     // a HETATM record (ATOM otherwise)
    kResidue = 2,    // the residue fields (name, number, chain) were read
    kOccupancy = 4,  // the occupancy was given
    kBFactor = 8,    // the B-factor was given
    kCharge = 16,    // the formal charge was given
    kSerial = 32,    // the serial was given
  };
  long long serial = 0;
  int residue_number = 0;
  float occupancy = 1.0f;
  float b_factor = 0.0f;
  // Numbers of texts in AtomSites (0 is the empty text).
  std::uint32_t name = 0, residue_name = 0, chain = 0, label = 0;
  char altloc = ' ';     // ' ' for none
  char insertion = ' ';  // ' ' for none
  std::int8_t charge = 0;
  std::uint8_t flags = 0;

  // Whether `v` is kept as an occupancy or B-factor: a number a float holds
  // (a field of 1e308 is no such number, and would come back as infinity).
  static bool Keeps(double v) { return std::fabs(v) <= 3.0e38; }

  bool Has(Flag f) const { return (flags & f) != 0; }
  void Set(Flag f) { flags = static_cast<std::uint8_t>(flags | f); }
};

class AtomSites {
public:
  // One row per record of the file read, in the file's order; empty when
  // the format says nothing beyond elements and positions.
  std::vector<AtomSite> rows;

  bool Empty() const { return rows.empty(); }
  // The row of record k, or nullptr past the rows.
  const AtomSite* At(size_t k) const { return k < rows.size() ? &rows[k] : nullptr; }
  // The number of `text` in the list, added when new.
  std::uint32_t Intern(std::string_view text);
  // The text of number `id` (the empty text for one not in the list).
  const std::string& Text(std::uint32_t id) const;
  // No rows and no texts.
  void Clear();
  // The rows of `from` picked by `records` (one per atom; an entry past its
  // rows gives a blank row), with their texts.
  static AtomSites Pick(const AtomSites& from, const std::vector<unsigned int>& records);
  // True when some row has an alternate location.
  bool HasAltlocs() const;

private:
  std::vector<std::string> texts_{std::string()};
  std::map<std::string, std::uint32_t, std::less<>> ids_;
};
