// CIF and mmCIF: what the viewer reads from files made by ASE, pymatgen and
// gemmi against what those tools read; symmetry expansion and merging;
// refusals with their reasons; saving in P1 and back; format detection.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ccif.h"
#include "cformat.h"
#include "cmodel.h"
#include "elements.h"
#include "file_text.h"

namespace {

const std::string kData = VORN_TEST_DATA;

// The cell holds lengths a, b, c and then angles alpha, beta, gamma in degrees, the order
// CellParameters writes. The coordinates are fractional in the CIF tables and Cartesian in the
// mmCIF ones: ExpectSameCellContents multiplies them by the cell, while the mmCIF test compares
// them with real positions directly.
struct Expected {
  double cell[6] = {0, 0, 0, 0, 0, 0};
  // Stays 1 when the table's first line names no model count.
  int models = 1;
  std::vector<unsigned int> elements;
  std::vector<dvec3> coords;
};

// expected/NAME.txt as tests/data/cif/make_fixtures.py writes it.
Expected ReadExpected(const std::string& path) {
  // A table that cannot be opened raises no error here: the cell stays zero and there are no
  // atoms, so the mismatch shows up in the caller's size check.
  Expected e;
  std::ifstream in(path);
  std::string word;
  in >> word;
  // The word read just before these six numbers is a label and is dropped.
  for (double& v : e.cell) in >> v;
  std::string line;
  std::getline(in, line);
  // The optional model count is parsed from the rest of the first line alone. Read straight from
  // the file, the word would skip the line break and swallow the first atom's symbol when no count
  // is given.
  std::istringstream rest(line);
  if (rest >> word && word == "models") rest >> e.models;
  std::string sym;
  dvec3 p;
  // Ends at the end of the file or at the first row that does not parse, so a malformed row cuts
  // the list short.
  while (in >> sym >> p.x >> p.y >> p.z) {
    // Symbols become the index the readers put in their element vector, so the two can be compared
    // as numbers.
    e.elements.push_back(GetAtomIndex(sym));
    e.coords.push_back(p);
  }
  return e;
}

// The columns of m are the cell vectors a, b and c. None may have zero length, since the angles
// divide by the lengths.
void CellParameters(const dmat3& m, double out[6]) {
  for (int k = 0; k < 3; ++k) out[k] = glm::length(m[k]);
  for (int k = 0; k < 3; ++k) {
    // Angle k lies between the two other vectors: k = 0 takes b and c (alpha), k = 1 takes c and a
    // (beta), k = 2 takes a and b (gamma).
    const dvec3& u = m[(k + 1) % 3];
    const dvec3& v = m[(k + 2) % 3];
    // For a = (3, 0, 0) and b = (1, 4, 0) the cosine is 3 / (3 * 4.1231) = 0.2425, so gamma is
    // about 75.96 degrees.
    out[3 + k] = std::acos(glm::dot(u, v) / (glm::length(u) * glm::length(v))) * 180.0 / M_PI;
  }
}

// Every atom read has one expected atom of its element at the same place in
// the cell (fractional, across the faces), and the counts agree.
void ExpectSameCellContents(const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx, const dmat3& cell,
                            const Expected& e, const std::string& name) {
  // Equal counts matter as much as the search below: together with the used flags they make the
  // match one to one. A failed ASSERT leaves this helper, not the test that called it.
  ASSERT_EQ(xyz.size(), e.coords.size()) << name;
  const dmat3 to_fract = glm::inverse(cell);
  // An expected atom can be claimed once, so two atoms read at the same place cannot both match a
  // single entry.
  std::vector<bool> used(e.coords.size(), false);
  for (size_t u = 0; u < xyz.size(); ++u) {
    const dvec3 f = to_fract * xyz[u];
    bool found = false;
    for (size_t k = 0; k < e.coords.size() && !found; ++k) {
      dvec3 d = f - e.coords[k];
      // Drops whole cells from the difference, leaving the nearest image. Fractions 0.9999 and
      // 0.0001 differ by 0.9998; taking off the rounded 1 leaves -0.0002, so atoms on either side
      // of a face still meet.
      d -= glm::round(d);
      // The difference goes back through the cell before it is measured, so the 1e-4 is a distance
      // in the cell's length unit and not a fraction that would mean more in a longer cell.
      // Setting found also ends the search.
      if (!used[k] && e.elements[k] == idx[u] && glm::length(cell * d) < 1e-4) used[k] = found = true;
    }
    EXPECT_TRUE(found) << name << ": atom " << u + 1 << " (" << symbol[idx[u]] << " at fractional " << f.x << " " << f.y
                       << " " << f.z << ") is not in the cell ASE reads";
  }
}

}  // namespace

// The atoms are compared as a set, since expanding the symmetry need not give them in the order of
// the expected table. The cell is compared by lengths and angles, and its orientation is checked
// separately.
TEST(CifRead, CellsAndSitesMatchWhatAseReads) {
  // Files written by ASE (P1) and pymatgen (asymmetric unit with listed
  // operations, 192 of them for rock salt), one with only the H-M symbol,
  // and numbers with standard uncertainties.
  for (const char* stem : {"nacl_ase", "triclinic_ase", "nacl_symmetrized", "rutile_symmetrized", "rutile_hm_only",
                           "zno_symmetrized", "uncertainties"}) {
    // Names the fixture in a failure inside the loop, which would otherwise look alike for all the
    // stems.
    SCOPED_TRACE(stem);
    const Expected e = ReadExpected(kData + "/cif/expected/" + stem + ".txt");
    CCif cif;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(cif.ReadFile("", kData + "/cif/" + stem + ".cif", xyz, idx)) << cif.error_message;
    ASSERT_TRUE(cif.is_periodic);
    double p[6];
    CellParameters(cif.cell_xyz, p);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(p[k], e.cell[k], 1e-5) << "cell parameter " << k;
    // a along x, b in the x-y plane, as gemmi and the PDB convention have it.
    EXPECT_NEAR(cif.cell_xyz[0].y, 0.0, 1e-9);
    EXPECT_NEAR(cif.cell_xyz[0].z, 0.0, 1e-9);
    EXPECT_NEAR(cif.cell_xyz[1].z, 0.0, 1e-9);
    ExpectSameCellContents(xyz, idx, cif.cell_xyz, e, stem);
  }
}

TEST(CifRead, ImagesOfOneSiteMergeAcrossTheFacesOtherSitesStay) {
  // Fe at 1e-7 from the corner: the images that -x, -y, -z makes of it lie
  // just below 1 and meet the others across the faces: one atom. The two O
  // sites are 0.005 A apart but are different sites: both stay. The
  // half-occupied site is one atom.
  const std::string text =
      "data_m\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
      "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
      "loop_\n_symmetry_equiv_pos_as_xyz\n'x,y,z'\n'-x,-y,-z'\n'x+1,y,z'\n"
      "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
      "_atom_site_occupancy\nFe1 0.0000001 0 0 1\nO1 0.25 0.25 0.25 0.5\nO2 0.25125 0.25 0.25 0.5\n";
  CCif cif;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  // The third operation, x+1, is a whole-cell shift, so its images fall on those of the first and
  // add nothing. For O1 the operations give x = 0.25, -0.25 (that is 0.75) and 1.25 (0.25 again):
  // two atoms.
  ASSERT_TRUE(cif.ReadText(text.data(), text.size(), "merge", xyz, idx)) << cif.error_message;
  // Fe once; O1 and O2 twice each (the inversion moves them to 0.75).
  ASSERT_EQ(xyz.size(), 5u);
  // The atoms keep the order of the sites, so Fe, listed first, is atom 0.
  EXPECT_EQ(idx[0], GetAtomIndex("Fe"));
  EXPECT_EQ(std::count(idx.begin(), idx.end(), GetAtomIndex("O")), 4);
  EXPECT_DOUBLE_EQ(cif.v_occupancy[1], 0.5);
}

// A CIF of a 10 A cubic cell listing `ops` translations by multiples of
// 1/24 (0.42 A apart; the first `distinct` ones, then repeated) and
// `sites` sites.
std::string ManyOperations(int ops, int distinct, int sites) {
  std::string text =
      "data_many\n_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 10\n"
      "loop_\n_space_group_symop_operation_xyz\n";
  // The counter t is written in base 24, one digit per axis, so translations stay distinct up to
  // 24 * 24 * 24 = 13824 of them. For t = 4999 the digits are x 7, y 16 and z 8. When distinct is
  // below ops, t starts again from 0 and earlier operations repeat.
  for (int i = 0; i < ops; ++i) {
    const int t = i % distinct;
    text += "'x+" + std::to_string(t % 24) + "/24,y+" + std::to_string(t / 24 % 24) + "/24,z+" +
            std::to_string(t / 576) + "/24'\n";
  }
  text += "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
  // Neighbouring sites differ by 0.001 in y, 0.01 A in this cell, yet must stay separate atoms
  // because they are different sites.
  for (int s = 0; s < sites; ++s)
    text += "Si" + std::to_string(s + 1) + " 0.01 " + std::to_string(0.001 * s) + " 0.3\n";
  return text;
}

TEST(CifRead, FarSitesComeIntoTheCellAndOverflowingOnesAreRefused) {
  // A fraction of 1e308 is a site of the cell like any other (its copies
  // under -x, -y, -z merge with it); a Cartesian position whose fraction
  // overflows is refused with the site's line.
  const std::string head =
      "data_x\n_cell_length_a 0.5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
      "_cell_angle_beta 90\n_cell_angle_gamma 90\nloop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,-y,-z\n"
      "loop_\n_atom_site_label\n_atom_site_type_symbol\n";
  // Doubles this large are whole numbers, so 1e308 is a whole count of cells and its place in the
  // cell is 0. The inversion gives 0 as well, which leaves the single atom at the origin.
  const std::string far = head + "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nNa1 Na 1e308 0 0\n";
  CCif cif;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(cif.ReadText(far.data(), far.size(), "far", xyz, idx)) << cif.error_message;
  ASSERT_EQ(xyz.size(), 1u);
  EXPECT_EQ(xyz[0], dvec3(0.0));
  // With a = 0.5 the fraction would be 1e308 / 0.5 = 2e308, above the largest double (about
  // 1.8e308).
  const std::string overflow = head + "_atom_site_Cartn_x\n_atom_site_Cartn_y\n_atom_site_Cartn_z\nNa1 Na 1e308 0 0\n";
  EXPECT_FALSE(cif.ReadText(overflow.data(), overflow.size(), "overflow", xyz, idx));
  EXPECT_NE(cif.error_message.find("site 'Na1': the position lies beyond double precision"), std::string::npos)
      << cif.error_message;
  // The one atom is still that of the successful read before: a refusal leaves the caller's
  // vectors alone.
  EXPECT_EQ(xyz.size(), 1u);
}

TEST(CifRead, ManySymmetryOperationsMergeInTimeAndTooManyAreRefusedFirst) {
  // A null reason marks a case that must be read, checked against atoms; otherwise the reason must
  // appear in the error. The last case is just over the limit: 1001 * 10000 = 10010000, where 1000
  // sites would make exactly 10000000.
  const struct {
    const char* name;
    int ops, distinct, sites;
    size_t atoms;        // when read
    const char* reason;  // when refused
  } cases[] = {
      // Each of 5000 operations twice: the repeats merge with the first.
      {"10000 operations", 10000, 5000, 2, 10000, nullptr},
      {"10001 operations", 10001, 10001, 1, 0,
       "line 5: _space_group_symop_operation_xyz lists 10001 operations, more than the 10000 a file may have"},
      {"10^7 atoms", 10000, 10000, 1001, 0,
       "1001 sites under 10000 symmetry operations make up to 10010000 atoms, more than the 10000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ManyOperations(c.ops, c.distinct, c.sites);
    CCif cif;
    // The vectors start with a marker atom. A refused read must leave it there, and a successful
    // one must replace it rather than append to it.
    std::vector<dvec3> xyz{dvec3(1.0)};
    std::vector<unsigned int> idx{7};
    const bool ok = cif.ReadText(text.data(), text.size(), "many", xyz, idx);
    if (!c.reason) {
      ASSERT_TRUE(ok) << cif.error_message;
      // Two sites under 5000 distinct operations make 10000 atoms; without merging there would be
      // 20000. Index 4999 is the first site under the last distinct operation: x = 7/24 * 10 +
      // 0.1, about 3.017.
      EXPECT_EQ(xyz.size(), c.atoms);
      // The first site's images in the order of the operations.
      EXPECT_NEAR(xyz[4999].x, (4999 % 24) / 24.0 * 10 + 0.1, 1e-9);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(cif.error_message.find(c.reason), std::string::npos) << cif.error_message;
    EXPECT_EQ(xyz.size(), 1u);
  }
}

TEST(CifRead, BadInputIsRefusedWithTheDataNameOrLineAndNothingChanges) {
  // Each reason is a part of the message, searched for anywhere in it, so wording around it may
  // change without breaking the test.
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"cif_no_cell.cif", "the cell has no _cell_length_a"},
      {"cif_zero_volume.cif", "line 7: the cell has zero volume"},
      {"cif_unknown_space_group.cif", "line 8: _symmetry_space_group_name_H-M: unknown space group 'Q 42 z'"},
      {"cif_bad_operation.cif", "line 8: _symmetry_equiv_pos_as_xyz '-x, y, q' does not parse"},
      {"cif_operation_number_too_long.cif",
       "line 8: _symmetry_equiv_pos_as_xyz '-99999999999999999999x+1...' does not parse: a number"},
      {"cif_site_no_coordinates.cif", "the atom sites have no coordinates (_atom_site_fract_x"},
      {"cif_question_coordinate.cif", "line 8: site 'O1': _atom_site_fract_y is '?' (no value)"},
      {"cif_dot_cell.cif", "line 3: _cell_length_b is '.' (no value)"},
      {"cif_loop_cut_short.cif", "Wrong number of values in the loop"},
      {"cif_garbage.cif", "line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CCif cif;
    // Marker contents, as a caller with a structure already loaded would have: the checks at the
    // end of the loop need them still in place.
    std::vector<dvec3> xyz{dvec3(1.0)};
    std::vector<unsigned int> idx{7};
    EXPECT_FALSE(cif.ReadFile("", kData + "/bad/" + c.file, xyz, idx));
    EXPECT_NE(cif.error_message.find(c.reason), std::string::npos) << cif.error_message;
    EXPECT_EQ(xyz.size(), 1u);
    EXPECT_EQ(idx[0], 7u);
  }
}

TEST(CifRead, SmallBadTextsNameWhatIsWrong) {
  const std::string angles = "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";
  const std::string sites =
      "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nSi1 0 0 0\n";
  // In the flat case alpha + beta = 45 + 45 = gamma, so the three vectors lie in one plane. The
  // volume factor 1 - cos²alpha - cos²beta - cos²gamma + 2 cos alpha cos beta cos gamma is 1 - 0.5
  // - 0.5 - 0 + 0 = 0. In the mmCIF case b and c are both too long, and the first of them is the
  // one reported.
  const struct {
    const char* name;
    bool mmcif;
    std::string text;
    const char* reason;
  } cases[] = {
      {"huge length", false, "data_m\n_cell_length_a 1e300\n_cell_length_b 4\n_cell_length_c 4\n" + angles + sites,
       "the cell length a = 1e+300 is too large"},
      {"huge mmCIF length", true,
       "data_m\n_cell.length_a 4\n_cell.length_b 1e300\n_cell.length_c 1e300\n"
       "loop_\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
       "_atom_site.Cartn_z\n1 Si 0 0 0\n",
       "the cell length b = 1e+300 is too large"},
      {"flat angles", false,
       "data_m\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n_cell_angle_alpha 45\n"
       "_cell_angle_beta 45\n_cell_angle_gamma 90\n" +
           sites,
       "the cell has zero volume (its angles cannot close)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag picks the dialect: the mmCIF case uses _cell.length_a style tags, the others
    // _cell_length_a.
    CCif cif(c.mmcif);
    std::vector<dvec3> xyz{dvec3(1.0)};
    std::vector<unsigned int> idx{7};
    EXPECT_FALSE(cif.ReadText(c.text.data(), c.text.size(), "bad", xyz, idx));
    EXPECT_NE(cif.error_message.find(c.reason), std::string::npos) << cif.error_message;
    EXPECT_EQ(xyz.size(), 1u);
  }
}

TEST(CifRead, AFileOfGarbageStopsAtItsFirstLine) {
  // Parsing stops at the first byte that is no CIF, however long the file.
  const std::string path = UniqueTempDir("vorn_cif_garbage") + "/big.cif";
  {
    // The inner block closes the stream, so all the bytes are on disk before the reader opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    // One mebibyte of a control character, written 64 times for a 64 MiB file.
    std::string junk(1 << 20, '\x01');
    for (int i = 0; i < 64; ++i) out << junk;
  }
  CCif cif;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  EXPECT_FALSE(cif.ReadFile("", path, xyz, idx));
  // rfind with position 0 looks for the text at the very start only, so this tests a prefix
  // without scanning the message.
  EXPECT_EQ(cif.error_message.rfind("line 1:", 0), 0u) << cif.error_message;
}

// Unlike the CIF comparison, atoms are matched by index and by Cartesian position, so the reader
// must keep the file's order and must not move atoms into the cell.
TEST(MmcifRead, FirstModelMatchesWhatGemmiReads) {
  for (const char* stem : {"1ubq", "3al1", "1d3z_models1-2"}) {
    SCOPED_TRACE(stem);
    const Expected e = ReadExpected(kData + "/mmcif/expected/" + std::string(stem) + ".txt");
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(kData + "/mmcif", kData + "/mmcif/" + stem + ".cif", FileFormat::automatic))
        << m.last_error;
    // The file was opened as automatic and its name ends in .cif, so this also checks that its
    // contents made it mmCIF.
    EXPECT_EQ(m.file_format, FileFormat::mmcif);
    ASSERT_EQ(m.v_real_xyz.size(), e.coords.size());
    for (size_t u = 0; u < e.coords.size(); ++u) {
      EXPECT_EQ(m.v_atom_index[u], e.elements[u]) << "atom " << u + 1;
      EXPECT_LT(glm::length(m.v_real_xyz[u] - e.coords[u]), 1e-6) << "atom " << u + 1;
    }
    // 1 1 1 is the archive's "no crystal".
    EXPECT_EQ(m.is_periodic, e.cell[0] != 1.0);
    if (m.is_periodic) {
      double p[6];
      CellParameters(m.m_cell_box, p);
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(p[k], e.cell[k], 1e-4);
    }
    // The note is there to say that something was left out, so a file with a single model must
    // give none.
    EXPECT_EQ(m.read_note.empty(), e.models == 1) << m.read_note;
    if (e.models > 1) {
      EXPECT_EQ(m.read_note, "model 1 of " + std::to_string(e.models) + " shown");
    }
  }
}

TEST(MmcifRead, AtomSitesInStepThroughAwkwardSyntaxAndTheBlockReadIsWrittenBack) {
  // Atoms in the second of three blocks; the _cell in a loop; mixed-case
  // tags; quoted names, a text field and comments among the values; an
  // uncertainty; a second model; a loop and a save frame after the atoms.
  const std::string text =
      "# made by hand\ndata_first\n_cell.length_a 10\n"
      "data_SECOND\nloop_\n_cell.entry_id\n_cell.length_a\n_cell.length_b\n_cell.length_c\n"
      "_cell.angle_alpha\n_cell.angle_beta\n_cell.angle_gamma\nX 20(1) 20 20 90 90 90\n"
      "loop_\n_ATOM_SITE.group_PDB\n_atom_site.id\n_atom_site.TYPE_SYMBOL\n_atom_site.label_atom_id\n"
      "_atom_site.label_comp_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
      "_atom_site.pdbx_PDB_model_num\n"
      "ATOM 1 N \"N A\" ALA 1.0 2.0 3.0 1 # after a row\n"
      "ATOM 2 ? 'C' ALA 1.5 2.5(3) 3.5 1\n"
      "# between rows\n"
      "HETATM 3 . \"O5'\"\n;\na text field ; over lines\n;\n-1e1 +2.0 .5 1\n"
      "HETATM 4 Fe2+ FE HEM 1. 2 3 1\n"
      "ATOM 5 S S MET 4 5 6 2\n"
      "loop_\n_struct.title\n'kept when saved'\n"
      "save_frame\n_frame.item 1\nsave_\n"
      "data_third\n_other.item 1\n";
  // The four atoms of model 1; the fifth row belongs to model 2. The values check the number forms
  // too: 2.5(3) reads as 2.5, -1e1 as -10 and .5 as 0.5.
  const std::vector<dvec3> coords{{1, 2, 3}, {1.5, 2.5, 3.5}, {-10, 2, 0.5}, {1, 2, 3}};
  // Atoms 2 and 3 have ? and . for a type symbol, so their elements come from the atom names C and
  // O5'. Fe2+ gives Fe, its charge left off.
  const std::vector<unsigned int> elements{GetAtomIndex("N"), GetAtomIndex("C"), GetAtomIndex("O"), GetAtomIndex("Fe")};
  // Used for the original text and for the saved one, so both must give exactly the same atoms. An
  // ASSERT that fails in here returns from the lambda only, and the test goes on.
  auto read_atoms = [&](CCif& c, const std::string& t) {
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(c.ReadText(t.data(), t.size(), "text", xyz, idx)) << c.error_message;
    EXPECT_EQ(xyz, coords);
    EXPECT_EQ(idx, elements);
  };
  CCif cif(true);
  read_atoms(cif, text);
  // The first block has a cell length but no atoms, so having atom sites is what selects the
  // block.
  EXPECT_EQ(cif.read_note, "data block 2 of 3 shown (data_SECOND); model 1 of 2 shown");
  ASSERT_TRUE(cif.is_periodic);
  EXPECT_NEAR(glm::length(cif.cell_xyz[0]), 20.0, 1e-12);

  std::ostringstream out;
  // Writing relies on the reader still holding the document it read: the title loop and the save
  // frame checked below are not in the arguments.
  ASSERT_TRUE(cif.WriteStream(out, coords, elements)) << cif.error_message;
  const std::string saved = out.str();
  EXPECT_EQ(saved.rfind("data_SECOND\n", 0), 0u) << saved;
  EXPECT_EQ(saved.find("data_first"), std::string::npos) << "only the block read is written";
  EXPECT_EQ(saved.find("data_third"), std::string::npos) << "only the block read is written";
  EXPECT_NE(saved.find("kept when saved"), std::string::npos);
  EXPECT_NE(saved.find("save_frame"), std::string::npos);
  CCif back(true);
  read_atoms(back, saved);
  // One block was written, so the block part of the note is gone; the model part remains because
  // the second model was written back.
  EXPECT_EQ(back.read_note, "model 1 of 2 shown");

  // One atom may be given as pairs rather than a loop.
  const std::string pairs =
      "data_one\n_atom_site.id 7\n_atom_site.type_symbol O\n_atom_site.Cartn_x 1.25\n"
      "_atom_site.Cartn_y 2.5\n_atom_site.Cartn_z 3.75\n";
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  // The same reader is used again, and the new text replaces what it held.
  ASSERT_TRUE(cif.ReadText(pairs.data(), pairs.size(), "pairs", xyz, idx)) << cif.error_message;
  EXPECT_EQ(xyz, std::vector<dvec3>{dvec3(1.25, 2.5, 3.75)});
  EXPECT_EQ(idx, std::vector<unsigned int>{GetAtomIndex("O")});
}

TEST(MmcifRead, BadInputIsRefusedWithTheLineOrDataNameAndNothingChanges) {
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"mmcif_no_atom_site.cif", "no _atom_site loop with Cartn_x, Cartn_y and Cartn_z"},
      {"mmcif_question_coordinate.cif", "line 2: atom '2' (row 2): _atom_site.Cartn_y is '?'"},
      {"mmcif_loop_cut_short.cif", "line 2: Wrong number of values in the loop"},
      {"mmcif_unterminated_quote.cif", "line 17: unterminated \"string\""},
      {"mmcif_tag_without_value.cif", "mmcif_tag_without_value.cif:2 in data_1ABC: _cell.length_a has no value"},
      {"mmcif_duplicate_tag.cif", "mmcif_duplicate_tag.cif:2 in data_1ABC: duplicate tag _atom_site.Cartn_X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CCif cif(true);
    // Both marker vectors are compared whole below, so a changed value would be caught as well as
    // a changed size.
    std::vector<dvec3> xyz{dvec3(1.0)};
    std::vector<unsigned int> idx{7};
    EXPECT_FALSE(cif.ReadFile("", kData + "/bad/" + c.file, xyz, idx));
    EXPECT_NE(cif.error_message.find(c.reason), std::string::npos) << cif.error_message;
    EXPECT_EQ(xyz, std::vector<dvec3>{dvec3(1.0)});
    EXPECT_EQ(idx, std::vector<unsigned int>{7});
  }
}

TEST(MmcifSave, EditedFirstModelIsWrittenBackWithTheRestOfTheDocument) {
  const std::string dir = UniqueTempDir("vorn_mmcif_save");
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir, kData + "/mmcif/1d3z_models1-2.cif", FileFormat::mmcif));
  const size_t n = m.v_real_xyz.size();
  // Must be taken before the deletion. Removing atom 3 moves atom 4 down to index 3, where the
  // saved file is checked for it.
  const dvec3 kept_next = m.v_real_xyz[4];
  std::vector<bool> gone(n, false);
  gone[3] = true;
  m.DeleteAtoms(gone);
  vec3 moved(1.5f, -2.25f, 3.125f);
  // Atoms 0 and 1 come before the deleted one, so their indices still hold. The new coordinates
  // are exact in single precision, so the conversion from float adds no error.
  ASSERT_TRUE(m.SetNewCoordinates(0, moved));
  ASSERT_TRUE(m.SetElement(1, GetAtomIndex("S")));
  const std::string out = dir + "/saved.cif";
  ASSERT_TRUE(m.SaveStructureFile(out, out, FileFormat::mmcif)) << m.last_error;

  const std::string text = FileText(out);
  EXPECT_NE(text.find("_entity_poly"), std::string::npos) << "other categories are kept";
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile(dir, out, FileFormat::automatic)) << back.last_error;
  ASSERT_EQ(back.v_real_xyz.size(), n - 1);
  EXPECT_LT(glm::length(back.v_real_xyz[0] - dvec3(1.5, -2.25, 3.125)), 1e-3);
  EXPECT_EQ(back.v_atom_index[1], GetAtomIndex("S"));
  // Compared exactly: an atom that was not edited must come back with the same value, not a
  // rounded one.
  EXPECT_EQ(back.v_real_xyz[3], kept_next);
  EXPECT_EQ(back.read_note, "model 1 of 2 shown");
}

TEST(MmcifSave, AtomSitesSplitOverTwoLoopsAreRefusedNotWrittenTwice) {
  // The type symbols in a loop of their own: the atoms are read from their
  // names, but a type_symbol column added to the coordinates' loop would
  // repeat a tag of the block, and such a file would not read back.
  const std::string text =
      "data_split\nloop_\n_atom_site.id\n_atom_site.type_symbol\n1 N\n2 C\n"
      "loop_\n_atom_site.label_atom_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
      "N 1 2 3\nCA 2 3 4\n";
  CCif cif(true);
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  // Reading succeeds; the refusal is for writing alone, and it must come before anything reaches
  // the stream.
  ASSERT_TRUE(cif.ReadText(text.data(), text.size(), "text", xyz, idx)) << cif.error_message;
  ASSERT_EQ(xyz.size(), 2u);
  std::ostringstream out;
  EXPECT_FALSE(cif.WriteStream(out, xyz, idx));
  EXPECT_NE(cif.error_message.find("split over more than one loop"), std::string::npos) << cif.error_message;
  EXPECT_TRUE(out.str().empty()) << out.str();
}

TEST(CifSave, EveryFormatWrittenFromACifReadsBackToTheSameAtoms) {
  const std::string dir = UniqueTempDir("vorn_cif_convert");
  for (const char* source : {"nacl_symmetrized.cif", "triclinic_ase.cif"}) {
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(dir, kData + "/cif/" + source, FileFormat::automatic)) << m.last_error;
    for (const char* target : {"out.xyz", "out.vasp", "out.pdb", "out.cif", "out.mmcif"}) {
      SCOPED_TRACE(std::string(source) + " -> " + target);
      CModel src;
      // Read afresh for each target, because saving in another format changes the structure's own
      // format and the edit below moves an atom. m stays untouched as the reference.
      ASSERT_TRUE(src.ReadStructureFile(dir, kData + "/cif/" + source, FileFormat::automatic));
      const std::string path = dir + "/" + target;
      ASSERT_TRUE(src.SaveStructureAs(path, FormatFromName(path))) << src.last_error;
      EXPECT_EQ(src.file_format, FormatFromName(path)) << "the written format becomes the structure's";
      CModel back;
      ASSERT_TRUE(back.ReadStructureFile(dir, path, FileFormat::automatic)) << back.last_error;
      ASSERT_TRUE(back.is_periodic);
      ASSERT_EQ(back.v_real_xyz.size(), m.v_real_xyz.size());
      // PDB keeps three decimals; the others keep the positions.
      const double tol = std::string(target) == "out.pdb" ? 2e-3 : 1e-5;
      // Rounding to three decimals shifts a coordinate by at most 0.0005 and an atom by at most
      // about 0.0009, inside the 2e-3 allowed for PDB.
      for (size_t u = 0; u < m.v_real_xyz.size(); ++u) {
        EXPECT_EQ(back.v_atom_index[u], m.v_atom_index[u]);
        EXPECT_LT(glm::length(back.v_real_xyz[u] - m.v_real_xyz[u]), tol) << "atom " << u + 1;
      }
      // Compares the vectors themselves and not just lengths and angles, so the cell must also
      // keep its orientation.
      for (int k = 0; k < 3; ++k) EXPECT_LT(glm::length(back.m_cell_box[k] - m.m_cell_box[k]), tol);
      // Save writes the new format again after an edit.
      vec3 p = vec3(src.v_real_xyz[0]) + vec3(0.25f);
      ASSERT_TRUE(src.SetNewCoordinates(0, p));
      ASSERT_TRUE(src.SaveStructureFile(path, path, FileFormat::automatic)) << src.last_error;
      // Reads over the earlier result, so the position checked next comes from the second save.
      ASSERT_TRUE(back.ReadStructureFile(dir, path, FileFormat::automatic));
      EXPECT_LT(glm::length(back.v_real_xyz[0] - dvec3(p)), tol);
    }
  }
}

TEST(CifSave, MoleculeIsWrittenInItsBoxAndImagesAsTheRepeatedCell) {
  const std::string dir = UniqueTempDir("vorn_cif_images");
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir, kData + "/xyz/water.xyz", FileFormat::automatic)) << m.last_error;
  ASSERT_TRUE(m.SaveStructureAs(dir + "/water.cif", FileFormat::cif)) << m.last_error;
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile(dir, dir + "/water.cif", FileFormat::automatic)) << back.last_error;
  EXPECT_EQ(back.v_real_xyz.size(), 3u);

  CModel c;
  ASSERT_TRUE(c.ReadStructureFile(dir, kData + "/cif/rutile_symmetrized.cif", FileFormat::automatic));
  // Two images along a, one along b and three along c make 6 cells. With 6 atoms in each the saved
  // cell holds 36, and its c is 3 * 2.959 = 8.877.
  c.SetPbcImages(2, 1, 3);
  ASSERT_TRUE(c.SaveStructureFile(dir + "/super.cif", dir + "/super.cif", FileFormat::automatic, true)) << c.last_error;
  ASSERT_TRUE(back.ReadStructureFile(dir, dir + "/super.cif", FileFormat::automatic)) << back.last_error;
  EXPECT_EQ(back.v_real_xyz.size(), 6u * 6u);
  EXPECT_NEAR(glm::length(back.m_cell_box[2]), 3 * 2.959, 1e-6);
}

TEST(CifSave, LargeNumbersAreWrittenWhole) {
  // An occupancy of 1e70 has 71 digits before the point: all of them are
  // written, and the number reads back as itself.
  const std::string text =
      "data_x\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
      "_cell_angle_beta 90\n_cell_angle_gamma 90\nloop_\n_atom_site_label\n_atom_site_type_symbol\n"
      "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n"
      "Na1 Na 0 0 0 1e70\nCl1 Cl 0.5 0.5 0.5 1\n";
  CCif cif;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(cif.ReadText(text.data(), text.size(), "large", xyz, idx)) << cif.error_message;
  std::ostringstream out;
  ASSERT_TRUE(cif.WriteStream(out, xyz, idx)) << cif.error_message;
  const std::string written = out.str();
  CCif back;
  std::vector<dvec3> bxyz;
  std::vector<unsigned int> bidx;
  ASSERT_TRUE(back.ReadText(written.data(), written.size(), "written", bxyz, bidx)) << back.error_message;
  ASSERT_EQ(back.v_occupancy.size(), 2u);
  // Exact equality is meant: digits lost or cut off in writing would give a different double.
  EXPECT_EQ(back.v_occupancy[0], 1e70) << written;
}

TEST(CifSave, CellsThatWouldNotReadBackAreRefusedBeforeAByteIsWritten) {
  // Both cells pass the singular-cell test of the other writers: one is
  // nearly flat (its angles, written, cannot close), one has a vector of
  // 2e-9 A (its length written as 0.00000000).
  const struct {
    // In the flat case c = (0.5, 0.5, 1e-8) makes 45 degrees with both a and b, which are at 90 to
    // each other. The tiny height is lost at 8 decimals, and 45, 45, 90 closes to a plane.
    const char* name;
    dmat3 cell;
    const char* reason;
  } cases[] = {
      {"flat", dmat3(dvec3(1, 0, 0), dvec3(0, 1, 0), dvec3(0.5, 0.5, 1e-8)),
       "written with 8 decimals, read back as a cell that is refused: the cell has zero volume"},
      {"short vector", dmat3(dvec3(2e-9, 0, 0), dvec3(0, 1, 0), dvec3(0, 0, 1)),
       "cell vector a is 2e-09 A long: with 8 decimals it would be written as 0.00000000"},
  };
  const std::vector<dvec3> xyz{dvec3(0.0)};
  const std::vector<unsigned int> idx{GetAtomIndex("Si")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the premise of the table: a cell that already failed this test would not show that
    // the CIF writer has a check of its own.
    ASSERT_FALSE(vornio::IsSingularCell(c.cell));
    CCif cif;
    // Nothing has been read into this reader, so the cell it writes is the one set here by hand.
    cif.is_periodic = true;
    cif.cell_xyz = c.cell;
    std::ostringstream out;
    EXPECT_FALSE(cif.WriteStream(out, xyz, idx));
    EXPECT_EQ(cif.error_message.rfind("the cell cannot be written to CIF: ", 0), 0u) << cif.error_message;
    EXPECT_NE(cif.error_message.find(c.reason), std::string::npos) << cif.error_message;
    EXPECT_TRUE(out.str().empty());
  }
  // A skewed but sound cell is written and reads back.
  CCif cif;
  cif.is_periodic = true;
  cif.cell_xyz = dmat3(dvec3(3, 0, 0), dvec3(1, 4, 0), dvec3(0.5, 0.5, 5));
  std::ostringstream out;
  ASSERT_TRUE(cif.WriteStream(out, xyz, idx)) << cif.error_message;
  const std::string text = out.str();
  CCif back;
  std::vector<dvec3> bxyz;
  std::vector<unsigned int> bidx;
  ASSERT_TRUE(back.ReadText(text.data(), text.size(), "written", bxyz, bidx)) << back.error_message;
  EXPECT_EQ(bxyz.size(), 1u);
  // A CIF stores lengths and angles, not vectors, so those are what the round trip is held to.
  double want[6], got[6];
  CellParameters(cif.cell_xyz, want);
  CellParameters(back.cell_xyz, got);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << k;
}

TEST(FormatDetection, NamesThenFirstLines) {
  const struct {
    const char* name;
    FileFormat fmt;
  } names[] = {{"a.xyz", FileFormat::xyz},
               {"/d/A.EXTXYZ", FileFormat::xyz},
               {"1abc.ent", FileFormat::pdb},
               {"x.pdb", FileFormat::pdb},
               {"x.cif", FileFormat::cif},
               {"x.mmcif", FileFormat::mmcif},
               {"POSCAR", FileFormat::vasp},
               {"CONTCAR.relaxed", FileFormat::vasp},
               {"poscar_InP", FileFormat::vasp},
               {"si.vasp", FileFormat::vasp},
               {"/a.pdb/structure", FileFormat::unknown}};
  // Names are matched without regard to case, and by the last part of the path alone: the .pdb of
  // a directory says nothing about the file inside it.
  for (const auto& c : names) EXPECT_EQ(FormatFromName(c.name), c.fmt) << c.name;

  const struct {
    const char* text;
    FileFormat fmt;
  } heads[] = {{"3\nwater\nO 0 0 0\n", FileFormat::xyz},
               {"HEADER    PROTEIN\nATOM      1  N\n", FileFormat::pdb},
               {"ATOM      1  N   MET A   1", FileFormat::pdb},
               {"# made by hand\n\ndata_x\n_cell_length_a 4\n", FileFormat::cif},
               {"data_1ABC\nloop_\n_atom_site.Cartn_x\n", FileFormat::mmcif},
               {"Si\n1.0\n5 0 0\n0 5 0\n0 0 5\nSi\n2\nDirect\n", FileFormat::vasp},
               {"hello\nworld\n", FileFormat::unknown},
               {"", FileFormat::unknown}};
  // Both CIF samples begin with a data block; the dotted _atom_site.Cartn_x tag is what makes one
  // mmCIF. Comment and blank lines before the block are passed over, and empty text is unknown
  // rather than an error.
  for (const auto& c : heads) EXPECT_EQ(FormatFromText(c.text), c.fmt) << c.text;

  // A .cif whose atom sites are Cartesian deep in the file is mmCIF.
  std::string why;
  EXPECT_EQ(DetectFormat(kData + "/mmcif/1ubq.cif", why), FileFormat::mmcif);
  // The counterpart with fractional sites: the same ending must stay plain CIF.
  EXPECT_EQ(DetectFormat(kData + "/cif/zno_symmetrized.cif", why), FileFormat::cif);
  const std::string dir = UniqueTempDir("vorn_detect");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is examined. With no telling name, the first lines have to decide.
  std::ofstream(dir + "/structure")
      << "ATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  9.67           N\n";
  EXPECT_EQ(DetectFormat(dir + "/structure", why), FileFormat::pdb);
  std::ofstream(dir + "/notes") << "nothing to see\n";
  EXPECT_EQ(DetectFormat(dir + "/notes", why), FileFormat::unknown);
  // When no format is found the second argument carries the reason for the user.
  EXPECT_NE(why.find("cannot tell the format"), std::string::npos);
}
