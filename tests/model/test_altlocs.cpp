// Alternate locations: which conformation is drawn, which atoms are bonded,
// and that the others stay through edits, frames and saves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmodel.h"
#include "cpdb.h"
#include "file_text.h"

namespace {

const std::string kData = VORN_TEST_DATA;

struct Record {
  const char* name;
  char altloc;
  const char* residue;
  int number;
  float occupancy;
  double x, y, z;
};

// A serine whose side chain has A and B (the backbone none), a valine
// whose side chain has only B and C, C the more occupied, and a water
// with B alone, within a bond's length of both of the serine's OG.
// Conformers of one atom lie 0.6 A apart, near enough to be bonded to each
// other by distance alone.
std::vector<Record> Dipeptide(float valine_b = 0.3f, float valine_c = 0.7f) {
  return {
      {" N  ", ' ', "SER", 1, 1.0f, 0.0, 0.0, 0.0},        // 0
      {" CA ", ' ', "SER", 1, 1.0f, 1.45, 0.0, 0.0},       // 1
      {" C  ", ' ', "SER", 1, 1.0f, 2.0, -1.3, 0.0},       // 2
      {" O  ", ' ', "SER", 1, 1.0f, 1.4, -2.3, 0.0},       // 3
      {" CB ", 'A', "SER", 1, 0.6f, 2.0, 1.4, 0.0},        // 4
      {" CB ", 'B', "SER", 1, 0.4f, 2.0, 1.4, 0.6},        // 5
      {" OG ", 'A', "SER", 1, 0.6f, 3.4, 1.5, 0.0},        // 6
      {" OG ", 'B', "SER", 1, 0.4f, 3.4, 1.5, 0.6},        // 7
      {" N  ", ' ', "VAL", 2, 1.0f, 3.3, -1.3, 0.0},       // 8
      {" CA ", ' ', "VAL", 2, 1.0f, 4.0, -2.5, 0.0},       // 9
      {" CB ", 'B', "VAL", 2, valine_b, 5.4, -2.3, 0.3},   // 10
      {" CB ", 'C', "VAL", 2, valine_c, 5.4, -2.3, -0.3},  // 11
      {" CG1", 'B', "VAL", 2, valine_b, 6.0, -1.0, 0.4},   // 12
      {" CG1", 'C', "VAL", 2, valine_c, 6.0, -1.0, -0.4},  // 13
      {" O  ", 'B', "HOH", 3, 0.5f, 4.6, 1.5, -0.3},       // 14
  };
}

std::string PdbText(const std::vector<Record>& atoms) {
  std::string text;
  int serial = 1;
  for (const Record& r : atoms) {
    char line[100];
    std::snprintf(line, sizeof(line), "%-6s%5d %-4s%c%3s A%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2c\n",
                  r.residue[0] == 'H' ? "HETATM" : "ATOM", serial++, r.name, r.altloc, r.residue, r.number, r.x, r.y,
                  r.z, r.occupancy, 10.0, r.name[1]);
    text += line;
  }
  return text;
}

using Pairs = std::set<std::pair<unsigned int, unsigned int>>;

Pairs Bonds(const CModel& m) {
  Pairs bonds;
  m.m_bond_indices.ForEach([&](uint32_t a, uint32_t b) { bonds.insert({a, b}); });
  return bonds;
}

// The atoms left out, as the model says.
std::vector<unsigned int> LeftOut(const CModel& m) {
  std::vector<unsigned int> out;
  for (size_t u = 0; u < m.v_real_xyz.size(); ++u)
    if (m.IsLeftOut(u)) out.push_back(static_cast<unsigned int>(u));
  EXPECT_EQ(out.size(), m.LeftOutCount());
  return out;
}

// No bond to an atom left out, none between two alternate locations.
void ExpectBondsWithinConformations(const CModel& m) {
  size_t bad = 0;
  m.m_bond_indices.ForEach([&](uint32_t a, uint32_t b) {
    const AtomSite* sa = m.SiteOf(a);
    const AtomSite* sb = m.SiteOf(b);
    ASSERT_TRUE(sa && sb);
    const bool crossed = sa->altloc != ' ' && sb->altloc != ' ' && sa->altloc != sb->altloc;
    if (m.IsLeftOut(a) || m.IsLeftOut(b) || crossed) ++bad;
  });
  EXPECT_EQ(bad, 0u);
}

class Altlocs : public ::testing::Test {
protected:
  std::filesystem::path dir;
  void SetUp() override { dir = UniqueTempDir("vorn_altlocs"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    WriteAll(path, text);
    return path;
  }
};

const Pairs backbone = {{0, 1}, {1, 2}, {2, 3}, {2, 8}, {8, 9}};

TEST_F(Altlocs, OneConformationIsShownAndBondedAlone) {
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), Write("dipeptide.pdb", PdbText(Dipeptide())), FileFormat::pdb))
      << m.last_error;
  ASSERT_EQ(m.GetTotalAtoms(), 15u);
  // The serine shows A, the first letter of the file; the valine, without
  // A, its more occupied C although B comes first; the water its only B,
  // not bonded to the serine's OG of A.
  EXPECT_EQ(LeftOut(m), (std::vector<unsigned int>{5, 7, 10, 12}));
  EXPECT_EQ(m.ShownAtomCount(), 11u);
  Pairs one = backbone;
  one.insert({{1, 4}, {4, 6}, {9, 11}, {11, 13}});
  EXPECT_EQ(Bonds(m), one);
  EXPECT_EQ(m.i_number_of_bonds, one.size());

  // Every conformation: all atoms shown, each conformer bonded to the
  // atoms without a letter and to its own letter, never to the other.
  m.ShowAllAltlocs(true);
  EXPECT_TRUE(LeftOut(m).empty());
  Pairs all = backbone;
  all.insert({{1, 4}, {1, 5}, {4, 6}, {5, 7}, {7, 14}, {9, 10}, {9, 11}, {10, 12}, {11, 13}});
  EXPECT_EQ(Bonds(m), all);
  ExpectBondsWithinConformations(m);

  m.ShowAllAltlocs(false);
  EXPECT_EQ(LeftOut(m).size(), 4u);
  EXPECT_EQ(Bonds(m), one);
}

TEST_F(Altlocs, LeftOutAtomsCannotBePickedAndLeaveTheSelection) {
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), Write("dipeptide.pdb", PdbText(Dipeptide())), FileFormat::pdb));
  m.PickAtom(5, false, false);  // serine CB B: not shown
  EXPECT_TRUE(m.selection.Empty());
  EXPECT_FALSE(m.selection.HasPicked());

  m.ShowAllAltlocs(true);
  m.PickAtom(4, false, false);
  m.PickAtom(5, true, false);
  ASSERT_EQ(m.selection.Order().size(), 2u);
  // Back to one conformation: an atom no longer drawn cannot stay measured.
  m.ShowAllAltlocs(false);
  EXPECT_TRUE(m.selection.Empty());
}

TEST_F(Altlocs, EditsUndoAndFramesKeepTheConformationInStep) {
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), Write("dipeptide.pdb", PdbText(Dipeptide())), FileFormat::pdb));
  // Without its A atoms the serine shows B.
  std::vector<bool> gone(15, false);
  gone[4] = gone[6] = true;
  m.DeleteAtoms(gone);
  ASSERT_EQ(m.GetTotalAtoms(), 13u);
  EXPECT_EQ(LeftOut(m), (std::vector<unsigned int>{8, 10}));  // the valine's B, renumbered
  EXPECT_EQ(Bonds(m).count({1, 4}), 1u);                      // CA to CB B
  ExpectBondsWithinConformations(m);

  ASSERT_TRUE(m.Undo());
  EXPECT_EQ(LeftOut(m), (std::vector<unsigned int>{5, 7, 10, 12}));
  ExpectBondsWithinConformations(m);
  ASSERT_TRUE(m.Redo());
  EXPECT_EQ(LeftOut(m), (std::vector<unsigned int>{8, 10}));
  // A moved atom keeps what it was.
  vec3 p(2.0f, 1.4f, 0.7f);
  ASSERT_TRUE(m.SetNewCoordinates(4, p));
  EXPECT_EQ(LeftOut(m), (std::vector<unsigned int>{8, 10}));

  // Frames: the second model's valine has B the more occupied.
  const std::string frames =
      Write("frames.pdb", "MODEL        1\n" + PdbText(Dipeptide()) + "ENDMDL\nMODEL        2\n" +
                              PdbText(Dipeptide(0.8f, 0.2f)) + "ENDMDL\nEND\n");
  CModel f;
  ASSERT_TRUE(f.ReadStructureFile(dir.string(), frames, FileFormat::pdb)) << f.last_error;
  f.trajectory.IndexNow();
  ASSERT_EQ(f.FrameCount(), 2u);
  ASSERT_TRUE(f.ReadFrame(1)) << f.last_error;
  EXPECT_EQ(LeftOut(f), (std::vector<unsigned int>{5, 7, 11, 13}));
  ASSERT_TRUE(f.ReadFrame(0)) << f.last_error;
  EXPECT_EQ(LeftOut(f), (std::vector<unsigned int>{5, 7, 10, 12}));
}

TEST_F(Altlocs, ProteinShowsOneConformationAndSavesThemAll) {
  for (const auto& [file, format] :
       {std::pair<const char*, FileFormat>{"pdb/3al1.pdb", FileFormat::pdb}, {"mmcif/3al1.cif", FileFormat::mmcif}}) {
    SCOPED_TRACE(file);
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(kData, kData + "/" + file, format)) << m.last_error;
    ASSERT_EQ(m.GetTotalAtoms(), 679u);
    // gemmi 0.5.7's remove_alternative_conformations keeps 491 atoms, the
    // same ones (no residue of 3al1 lacking A has two letters); compared by
    // position with `vorn info --atoms` and, in /usr/bin/python3,
    //   st = gemmi.read_structure(path); st.remove_alternative_conformations()
    //   sum(len(r) for c in st[0] for r in c)
    EXPECT_EQ(m.ShownAtomCount(), 491u);
    EXPECT_EQ(m.LeftOutCount(), 188u);
    ExpectBondsWithinConformations(m);
    m.ShowAllAltlocs(true);
    EXPECT_EQ(m.ShownAtomCount(), 679u);
    ExpectBondsWithinConformations(m);
    m.ShowAllAltlocs(false);
  }

  // A save writes every atom, with its alternate location.
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(kData, kData + "/pdb/3al1.pdb", FileFormat::pdb));
  const std::string path = (dir / "3al1.pdb").string();
  ASSERT_TRUE(m.SaveStructureFile(dir.string(), path, FileFormat::automatic)) << m.last_error;
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> elements;
  ASSERT_TRUE(pdb.ReadFile(dir.string(), path, xyz, elements)) << pdb.error_message;
  ASSERT_EQ(xyz.size(), 679u);
  size_t altlocs = 0;
  for (const AtomSite& s : pdb.sites.rows) altlocs += s.altloc != ' ';
  EXPECT_EQ(altlocs, 367u);
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, FileFormat::pdb));
  EXPECT_EQ(back.LeftOutCount(), 188u);
}

TEST(AltlocsWithoutRecords, StructureWithoutAlternateLocationsCostsNothing) {
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(kData, kData + "/pdb/1ubq.pdb", FileFormat::pdb)) << m.last_error;
  EXPECT_EQ(m.LeftOutCount(), 0u);
  EXPECT_TRUE(m.v_atom_altloc.empty());
  EXPECT_EQ(&m.DrawnIndex(), &m.v_atom_index);
}

}  // namespace
