// The per-atom fields the PDB and mmCIF readers find: the same structure in
// either format gives the same rows, and the text table hands numbers back;
// a conversion writes them in every format that holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "atom_sites.h"
#include "ccif.h"
#include "cmodel.h"
#include "cpdb.h"
#include "elements.h"
#include "file_text.h"

namespace {

std::string DataPath(const std::string& name) { return std::string(VORN_TEST_DATA) + "/" + name; }

TEST(AtomSites, TextsAreNumberedOnceAndPickedRowsKeepThem) {
  AtomSites s;
  EXPECT_EQ(s.Intern(""), 0u);
  const auto ca = s.Intern("CA");
  EXPECT_EQ(s.Intern("CA"), ca);
  EXPECT_NE(s.Intern("CB"), ca);
  EXPECT_EQ(s.Text(ca), "CA");
  EXPECT_EQ(s.Text(999), "");
  AtomSite a;
  a.name = ca;
  a.altloc = 'B';
  s.rows = {AtomSite(), a};
  const AtomSites picked = AtomSites::Pick(s, {1, 7, 0});
  ASSERT_EQ(picked.rows.size(), 3u);
  EXPECT_EQ(picked.Text(picked.rows[0].name), "CA");
  EXPECT_EQ(picked.rows[1].name, 0u);  // past the rows: a blank row
  EXPECT_TRUE(picked.HasAltlocs());
}

// 3al1 as the archive gives it in both formats: every atom's name,
// alternate location, residue, chain, number, insertion code, occupancy,
// B-factor and charge agree, record by record, and so does the record kind,
// which this mmCIF (written by gemmi without group_PDB) leaves to the
// residue: ATOM for standard ones, HETATM for the rest. Its ids skip no
// number for TER as PDB serials do, so serials are not compared.
TEST(AtomSites, PdbAndMmcifReadersAgreeOnEveryField) {
  CPdb pdb;
  CCif mmcif(true);
  std::vector<dvec3> x1, x2;
  std::vector<unsigned int> e1, e2;
  ASSERT_TRUE(pdb.ReadFile("", DataPath("pdb/3al1.pdb"), x1, e1)) << pdb.error_message;
  ASSERT_TRUE(mmcif.ReadFile("", DataPath("mmcif/3al1.cif"), x2, e2)) << mmcif.error_message;
  ASSERT_EQ(pdb.sites.rows.size(), x1.size());
  ASSERT_EQ(mmcif.sites.rows.size(), pdb.sites.rows.size());
  size_t altlocs = 0, hetatms = 0;
  for (size_t k = 0; k < x1.size(); ++k) {
    const AtomSite& p = pdb.sites.rows[k];
    const AtomSite& m = mmcif.sites.rows[k];
    SCOPED_TRACE("record " + std::to_string(k + 1));
    EXPECT_EQ(pdb.sites.Text(p.name), mmcif.sites.Text(m.name));
    EXPECT_EQ(pdb.sites.Text(p.residue_name), mmcif.sites.Text(m.residue_name));
    EXPECT_EQ(pdb.sites.Text(p.chain), mmcif.sites.Text(m.chain));
    EXPECT_EQ(p.residue_number, m.residue_number);
    EXPECT_EQ(p.insertion, m.insertion);
    EXPECT_EQ(p.altloc, m.altloc);
    EXPECT_FLOAT_EQ(p.occupancy, m.occupancy);
    EXPECT_FLOAT_EQ(p.b_factor, m.b_factor);
    EXPECT_EQ(p.charge, m.charge);
    EXPECT_EQ(p.Has(AtomSite::kHetatm), m.Has(AtomSite::kHetatm));
    altlocs += p.altloc != ' ';
    hetatms += p.Has(AtomSite::kHetatm);
  }
  EXPECT_EQ(altlocs, 367u);
  EXPECT_GT(hetatms, 0u);  // the PDB's waters and MPD
}

// One line of mmcif/expected/fields_pdb.txt: what gemmi reads of an atom
// of fields.cif after converting it to PDB, or a TER record of that file.
struct GemmiAtom {
  bool ter = false;
  std::string record, name, residue, chain, element;
  char altloc = ' ', icode = ' ';
  int seq = 0, charge = 0;
  double occupancy = 0.0, b = 0.0;
  dvec3 xyz{0.0};
};

std::vector<GemmiAtom> ReadGemmiTable() {
  std::ifstream in(DataPath("mmcif/expected/fields_pdb.txt"));
  std::vector<GemmiAtom> table;
  std::string line;
  while (std::getline(in, line)) {
    GemmiAtom a;
    std::istringstream f(line);
    std::string alt, chain, icode;
    f >> a.record;
    a.ter = a.record == "TER";
    if (!a.ter) {
      f >> a.name >> alt >> a.residue >> chain >> a.seq >> icode >> a.occupancy >> a.b >> a.element >> a.charge >>
          a.xyz.x >> a.xyz.y >> a.xyz.z;
      a.altloc = alt == "." ? ' ' : alt[0];
      a.chain = chain == "." ? "" : chain;
      a.icode = icode == "." ? ' ' : icode[0];
    }
    table.push_back(a);
  }
  return table;
}

// The rows a reader found against gemmi's table, field by field.
void ExpectGemmiFields(const AtomSites& sites, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                       const std::vector<GemmiAtom>& table, const std::string& what) {
  SCOPED_TRACE(what);
  std::vector<const GemmiAtom*> atoms;
  for (const GemmiAtom& a : table)
    if (!a.ter) atoms.push_back(&a);
  ASSERT_EQ(sites.rows.size(), atoms.size());
  ASSERT_EQ(xyz.size(), atoms.size());
  for (size_t k = 0; k < atoms.size(); ++k) {
    const GemmiAtom& w = *atoms[k];
    const AtomSite& s = sites.rows[k];
    SCOPED_TRACE("atom " + std::to_string(k + 1) + " " + w.name + " " + w.residue + " " + std::to_string(w.seq));
    EXPECT_EQ(s.Has(AtomSite::kHetatm), w.record == "HETATM");
    EXPECT_EQ(sites.Text(s.name), w.name);
    EXPECT_EQ(s.altloc, w.altloc);
    EXPECT_EQ(sites.Text(s.residue_name), w.residue);
    EXPECT_EQ(sites.Text(s.chain), w.chain);
    EXPECT_EQ(s.residue_number, w.seq);
    EXPECT_EQ(s.insertion, w.icode);
    EXPECT_NEAR(s.occupancy, w.occupancy, 1e-6);
    EXPECT_NEAR(s.b_factor, w.b, 1e-5);
    EXPECT_EQ(s.charge, w.charge);
    EXPECT_EQ(symbol[idx[k]], w.element);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(xyz[k][c], w.xyz[c], 1e-9);
  }
}

class Conversion : public ::testing::Test {
protected:
  std::string dir;
  void SetUp() override { dir = UniqueTempDir("vorn_fields"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

// Two chains of 3al1 with alternate locations, an insertion code, a charge,
// an N-terminal HETATM cap, a ligand and waters: mmCIF to PDB gives every
// field gemmi gives (with a TER after each chain's ATOM records, numbered as
// gemmi numbers them), and that PDB to mmCIF gives them all back. The CIF
// keeps the occupancies.
TEST_F(Conversion, EveryFieldGemmiReadsSurvivesMmcifToPdbToMmcif) {
  const std::vector<GemmiAtom> table = ReadGemmiTable();
  ASSERT_GT(table.size(), 100u);
  CModel from_cif;
  ASSERT_TRUE(from_cif.ReadStructureFile("", DataPath("mmcif/fields.cif"), FileFormat::mmcif)) << from_cif.last_error;
  ASSERT_TRUE(from_cif.SaveStructureAs(dir + "/fields.pdb", FileFormat::pdb)) << from_cif.last_error;

  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(pdb.ReadFile("", dir + "/fields.pdb", xyz, idx)) << pdb.error_message;
  ExpectGemmiFields(pdb.sites, xyz, idx, table, "PDB written from mmCIF");
  // Records and TERs in gemmi's order, serials counting the TERs.
  std::vector<std::string> kinds, want_kinds;
  std::istringstream text(FileText(dir + "/fields.pdb"));
  for (std::string line; std::getline(text, line);)
    if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0 || line.rfind("TER", 0) == 0)
      kinds.push_back(line.substr(0, 3) == "TER" ? "TER" : "atom");
  for (const GemmiAtom& a : table) want_kinds.push_back(a.ter ? "TER" : "atom");
  EXPECT_EQ(kinds, want_kinds);
  for (size_t k = 0, line = 0; k < pdb.records.size(); ++k, ++line) {
    while (table[line].ter) ++line;
    EXPECT_EQ(pdb.records[k].serial, static_cast<long long>(line + 1));
  }

  CModel from_pdb;
  ASSERT_TRUE(from_pdb.ReadStructureFile("", dir + "/fields.pdb", FileFormat::pdb)) << from_pdb.last_error;
  ASSERT_TRUE(from_pdb.SaveStructureAs(dir + "/fields.mmcif", FileFormat::mmcif)) << from_pdb.last_error;
  CCif mmcif(true);
  ASSERT_TRUE(mmcif.ReadFile("", dir + "/fields.mmcif", xyz, idx)) << mmcif.error_message;
  ExpectGemmiFields(mmcif.sites, xyz, idx, table, "mmCIF written from that PDB");
  EXPECT_EQ(mmcif.block_name, "fields");
  ASSERT_TRUE(mmcif.is_periodic);
  const double lengths[3] = {20.544, 20.859, 26.055};  // fields.cif's cell
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(glm::length(mmcif.cell_xyz[k]), lengths[k], 1e-9);

  ASSERT_TRUE(from_pdb.SaveStructureAs(dir + "/fields.cif", FileFormat::cif)) << from_pdb.last_error;
  CCif cif;
  ASSERT_TRUE(cif.ReadFile("", dir + "/fields.cif", xyz, idx)) << cif.error_message;
  std::vector<double> want_occupancy;
  for (const GemmiAtom& a : table)
    if (!a.ter) want_occupancy.push_back(a.occupancy);
  ASSERT_EQ(cif.v_occupancy.size(), want_occupancy.size());
  for (size_t k = 0; k < want_occupancy.size(); ++k) EXPECT_NEAR(cif.v_occupancy[k], want_occupancy[k], 1e-6) << k;
}

// One atom in mmCIF, with the fields a case varies.
std::string OneAtomMmcif(const std::string& name, const std::string& residue, const std::string& chain, int seq,
                         const std::string& b) {
  return "data_one\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
         "_atom_site.label_comp_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
         "_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n"
         "ATOM 1 O " +
         name + " " + residue + " 1.5 -2.25 3.125 " + b + " " + std::to_string(seq) + " " + chain + "\n";
}

// Fields too long for their PDB columns refuse the PDB save with the field
// named, and no file is written; the same atom goes to mmCIF and comes back.
// Those that fit go where gemmi puts them: a two-character chain in columns
// 21-22, residue numbers past 9999 in hybrid-36, a primed name from column 14.
TEST_F(Conversion, FieldsPdbCannotHoldRefuseThePdbSaveButNotTheMmcifOne) {
  const struct {
    const char* name;
    const char* residue;
    const char* chain;
    int seq;
    const char* b;
    const char* refusal;  // part of the reason; null when PDB takes it
    const char* columns;  // the PDB atom line from column 13 to 27, when taken
  } cases[] = {
      {"O", "HOH", "ABC", 1, "5.0", "the chain name 'ABC' has 3 characters", nullptr},
      {"OXT12", "HOH", "A", 1, "5.0", "the atom name 'OXT12' has 5 characters", nullptr},
      {"O", "ABCD", "A", 1, "5.0", "the residue name 'ABCD' has 4 characters", nullptr},
      {"O", "HOH", "A", -1000, "5.0", "the residue number -1000 does not fit", nullptr},
      {"O", "HOH", "A", 1, "1000", "the B-factor 1000 does not fit", nullptr},
      {"O", "HOH", "AB", 12345, "5.0", nullptr, " O   HOHABA1T5 "},
      {"\"O5'\"", "DG", "A", -999, "5.0", nullptr, " O5'  DG A-999 "},
      {"O1", "HOH", "A", 9999, "999.99", nullptr, " O1  HOH A9999 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.residue + " " + c.chain + " " + std::to_string(c.seq));
    const std::string in = dir + "/one.cif", out = dir + "/one.pdb";
    WriteAll(in, OneAtomMmcif(c.name, c.residue, c.chain, c.seq, c.b));
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile("", in, FileFormat::mmcif)) << m.last_error;
    const AtomSite want = m.Sites()->rows[0];
    const bool saved = m.SaveStructureAs(out, FileFormat::pdb);
    if (c.refusal) {
      EXPECT_FALSE(saved);
      EXPECT_NE(m.last_error.find(c.refusal), std::string::npos) << m.last_error;
      EXPECT_FALSE(std::filesystem::exists(out));
    } else {
      ASSERT_TRUE(saved) << m.last_error;
      std::istringstream text(FileText(out));
      std::string line;
      while (std::getline(text, line) && line.rfind("ATOM", 0) != 0) {
      }
      EXPECT_EQ(line.substr(12, 15), c.columns);
      CModel back;
      ASSERT_TRUE(back.ReadStructureFile("", out, FileFormat::pdb)) << back.last_error;
      EXPECT_EQ(back.Sites()->rows[0].residue_number, c.seq);
      EXPECT_EQ(back.Sites()->Text(back.Sites()->rows[0].chain), c.chain);
      std::filesystem::remove(out);
    }
    const std::string mm = dir + "/one.mmcif";
    ASSERT_TRUE(m.SaveStructureAs(mm, FileFormat::mmcif)) << m.last_error;
    CCif back(true);
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(back.ReadFile("", mm, xyz, idx)) << back.error_message << "\n" << FileText(mm);
    const AtomSite& got = back.sites.rows[0];
    EXPECT_EQ(back.sites.Text(got.name), m.Sites()->Text(want.name));
    EXPECT_EQ(back.sites.Text(got.residue_name), c.residue);
    EXPECT_EQ(back.sites.Text(got.chain), c.chain);
    EXPECT_EQ(got.residue_number, c.seq);
    EXPECT_EQ(got.b_factor, want.b_factor);
    EXPECT_EQ(xyz[0], dvec3(1.5, -2.25, 3.125));
  }
}

// Atoms of a format without such fields get what the PDB writer gives them
// (element name, LIG 1, here in chain A); a cell that does not lie as its
// parameters imply turns with its atoms, which keep their fractional
// positions.
TEST_F(Conversion, MmcifOfAStructureWithoutFieldsHasDefaultsAndItsCellFrame) {
  const std::string in = dir + "/turned.xyz";
  WriteAll(in,
           "2\nLattice=\"0 4 0 -4 0 0 0 0 5\" Properties=species:S:1:pos:R:3\n"
           "O 1 2 3\nNa 0.5 0.25 4.5\n");
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile("", in, FileFormat::xyz)) << m.last_error;
  ASSERT_TRUE(m.is_periodic);
  ASSERT_TRUE(m.SaveStructureAs(dir + "/turned.mmcif", FileFormat::mmcif)) << m.last_error;
  CCif back(true);
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(back.ReadFile("", dir + "/turned.mmcif", xyz, idx)) << back.error_message;
  ASSERT_EQ(xyz.size(), 2u);
  ASSERT_TRUE(back.is_periodic);
  const dmat3 from = glm::inverse(m.m_cell_box), to = glm::inverse(back.cell_xyz);
  const char* const names[2] = {"O", "NA"};
  for (size_t u = 0; u < 2; ++u) {
    SCOPED_TRACE(names[u]);
    const AtomSite& s = back.sites.rows[u];
    EXPECT_EQ(back.sites.Text(s.name), names[u]);
    EXPECT_EQ(back.sites.Text(s.residue_name), "LIG");
    EXPECT_EQ(back.sites.Text(s.chain), "A");
    EXPECT_EQ(s.residue_number, 1);
    EXPECT_FALSE(s.Has(AtomSite::kHetatm));
    EXPECT_EQ(idx[u], m.v_atom_index[u]);
    const dvec3 d = to * xyz[u] - from * m.v_real_xyz[u];
    EXPECT_LT(glm::length(d), 1e-6);
  }
}

}  // namespace

namespace {

// Asked for, an XYZ written from a PDB carries the atom names as an
// extended-XYZ column that reads back; unasked, or from a structure without
// names, the XYZ is as before.
TEST_F(Conversion, XyzCarriesAtomNamesOnlyWhenAsked) {
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile("", std::string(VORN_TEST_DATA) + "/pdb/3al1.pdb", FileFormat::pdb));
  ASSERT_TRUE(m.SaveStructureAs(dir + "/plain.xyz", FileFormat::xyz)) << m.last_error;
  EXPECT_EQ(FileText(dir + "/plain.xyz").find("name:S:1"), std::string::npos);

  CModel named;
  ASSERT_TRUE(named.ReadStructureFile("", std::string(VORN_TEST_DATA) + "/pdb/3al1.pdb", FileFormat::pdb));
  named.xyz.write_names = true;
  ASSERT_TRUE(named.SaveStructureAs(dir + "/named.xyz", FileFormat::xyz)) << named.last_error;
  const std::string text = FileText(dir + "/named.xyz");
  std::istringstream in(text);
  std::string count, comment, line;
  std::getline(in, count);
  std::getline(in, comment);
  EXPECT_EQ(count, "679");
  EXPECT_NE(comment.find("Properties=species:S:1:pos:R:3:name:S:1 pbc=\"T T T\""), std::string::npos) << comment;
  EXPECT_EQ(comment.rfind("Lattice=\"", 0), 0u) << comment;
  std::vector<std::string> names;
  while (std::getline(in, line)) names.push_back(line.substr(line.rfind(' ') + 1));
  ASSERT_EQ(names.size(), 679u);
  EXPECT_EQ(names[2], "CH3");  // the ACE cap's methyl carbon
  EXPECT_EQ(names[3], "1H");
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile("", dir + "/named.xyz", FileFormat::xyz)) << back.last_error;
  EXPECT_EQ(back.v_atom_index, named.v_atom_index);
  EXPECT_TRUE(back.is_periodic);
}

}  // namespace
