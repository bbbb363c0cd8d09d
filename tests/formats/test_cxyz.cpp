// CXyz: the count line, the cell comment, symbol lookup on real files,
// refusal of broken files without touching the previous structure, the
// exact bytes of the writer, and what a save gives back of the file read
// (comment, extra columns, digits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cmodel.h"
#include "cxyz.h"
#include "elements.h"
#include "file_text.h"

namespace {

const std::string kData = VORN_TEST_DATA;

struct Read {
  CXyz xyz;
  std::vector<dvec3> pos;
  std::vector<unsigned int> idx;
  bool ok = false;
};

Read FromText(const std::string& text) {
  Read r;
  std::istringstream in(text);
  r.ok = r.xyz.ReadStream(in, "", r.pos, r.idx);
  return r;
}

// n atom lines "C i 0 0".
std::string AtomLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "C " + std::to_string(i) + " 0 0\n";
  return s;
}

std::string TempPath(const std::string& name) { return ::testing::TempDir() + "vorn_xyz_" + name; }

}  // namespace

TEST(CXyz, CountLineIsConvertedLikeScanfI) {
  struct Case {
    const char* line;
    unsigned int atoms;
  } cases[] = {{"3", 3}, {"010", 8}, {"0x10", 16}, {"  +3 atoms follow", 3}, {"\t5\r", 5}};
  for (const Case& c : cases) {
    Read r = FromText(std::string(c.line) + "\n\n" + AtomLines(20));
    ASSERT_TRUE(r.ok) << c.line << ": " << r.xyz.error_message;
    EXPECT_EQ(r.pos.size(), c.atoms) << c.line;
    EXPECT_EQ(r.xyz.GetTotalAtoms(), c.atoms) << c.line;
    EXPECT_EQ(r.pos.back().x, c.atoms - 1.0) << c.line;
  }
}

TEST(CXyz, CellCommentGivesPeriodicStructure) {
  Read r = FromText("1\nCell=\"5 0 0 0 6 0 0 0 7\"\nC 0 0 0\n");
  ASSERT_TRUE(r.ok) << r.xyz.error_message;
  EXPECT_TRUE(r.xyz.is_periodic);
  EXPECT_EQ(r.xyz.cell_xyz[0], dvec3(5, 0, 0));
  EXPECT_EQ(r.xyz.cell_xyz[1], dvec3(0, 6, 0));
  EXPECT_EQ(r.xyz.cell_xyz[2], dvec3(0, 0, 7));

  r = FromText("1\ncell=\"5 0 0 0 6 0 0 0 7\"\nC 0 0 0\n");
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.xyz.is_periodic);

  // A comment that merely holds the word names no cell.
  r = FromText("1\nCellulose fragment\nC 0 0 0\n");
  ASSERT_TRUE(r.ok) << r.xyz.error_message;
  EXPECT_FALSE(r.xyz.is_periodic);

  // Other quoted fields after the cell: the first nine numbers count.
  r = FromText("1\nCell=\"5 0 0 0 6 0 0 0 7\" pbc=\"T T T\"\nC 0 0 0\n");
  ASSERT_TRUE(r.ok) << r.xyz.error_message;
  EXPECT_EQ(r.xyz.cell_xyz[2], dvec3(0, 0, 7));

  // A cell text far longer than 200 characters is read whole.
  std::string pad(300, ' ');
  r = FromText("1\nCell=\"5.0" + pad + "0 0 0 6 0 0 0" + pad + "7.25\"\nC 0 0 0\n");
  ASSERT_TRUE(r.ok) << r.xyz.error_message;
  EXPECT_EQ(r.xyz.cell_xyz[0].x, 5.0);
  EXPECT_EQ(r.xyz.cell_xyz[2].z, 7.25);
}

TEST(CXyz, SymbolsGoThroughTheLookup) {
  std::string long_label = "Ca" + std::string(500, 'x');
  Read r =
      FromText("8\n\ncl 0 0 0\nCL 0 0 0\nCl 0 0 0\nC 0 0 0\nC01 0 0 0\nF5 0 0 0\nD 0 0 0\n" + long_label + " 0 0 0\n");
  ASSERT_TRUE(r.ok) << r.xyz.error_message;
  EXPECT_EQ(r.idx, (std::vector<unsigned int>{16, 16, 16, 5, 5, 8, 0, 19}));
}

TEST(CXyz, OnlyTheAnnouncedAtomsOfTheFirstFrameAreRead) {
  Read r = FromText("2\nframe 1\nC 0 0 0\nO 1 0 0\nN 2 0 0\n2\nframe 2\nC 9 9 9\nO 8 8 8\n");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.pos.size(), 2u);
  EXPECT_EQ(r.idx, (std::vector<unsigned int>{5, 7}));
  EXPECT_EQ(r.xyz.GetMaxCoordinate(), dvec3(1, 0, 0));
}

TEST(CXyz, RealFilesReadWithTheirCountsSpeciesAndCells) {
  struct Case {
    const char* file;
    size_t atoms;
    unsigned int first, last;  // element numbers
    dvec3 last_pos;
    bool periodic;
    dvec3 a;  // first cell vector when periodic
  } cases[] = {
      {"C60.xyz", 60, 5, 5, {2.3337, -2.5866, -0.5948}, false, {}},
      {"caffeine.xyz", 24, 5, 0, {3.6817059520, -0.0685850980, -0.8931597470}, false, {}},
      {"water.xyz", 3, 7, 0, {-0.76923955, 0, -0.59357141}, false, {}},
      {"mol1.xyz", 13, 5, 8, {-3.029540, -1.046542, -0.203665}, false, {}},
      {"feff_radial_shell.xyz", 193, 7, 7, {4.94462, 0.04266, -4.23415}, false, {}},
      {"opls_structure_ext.xyz",
       3,
       7,
       0,
       {0.25284305, -0.79658554, -1.16113002},
       true,
       {1.9838361957031476, -0.37522461830636145, 5.650097382739071}},
      {"NaCl.xyz", 8, 10, 16, {0, 2.82, 0}, true, {5.64, 0, 0}},
      {"Si_prim.ext.xyz", 2, 13, 13, {1.3575, 1.3575, 1.3575}, true, {0, 2.715, 2.715}},
  };
  for (const Case& c : cases) {
    CXyz xyz;
    std::vector<dvec3> pos;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(xyz.ReadFile(kData + "/xyz", kData + "/xyz/" + c.file, pos, idx))
        << c.file << ": " << xyz.error_message;
    ASSERT_EQ(pos.size(), c.atoms) << c.file;
    EXPECT_EQ(idx.front(), c.first) << c.file;
    EXPECT_EQ(idx.back(), c.last) << c.file;
    EXPECT_EQ(pos.back(), c.last_pos) << c.file;  // exact: CR or tabs must not disturb
    EXPECT_EQ(xyz.is_periodic, c.periodic) << c.file;
    if (c.periodic) {
      EXPECT_EQ(xyz.cell_xyz[0], c.a) << c.file;
    }
  }
  // mol1 labels: C01, H1, F1, ... F6.
  CXyz xyz;
  std::vector<dvec3> pos;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(xyz.ReadFile("", kData + "/xyz/mol1.xyz", pos, idx));
  EXPECT_EQ(idx, (std::vector<unsigned int>{5, 0, 8, 8, 7, 5, 8, 8, 7, 5, 0, 8, 8}));
  // The extended-XYZ lattice with commas: third vector.
  ASSERT_TRUE(xyz.ReadFile("", kData + "/xyz/opls_structure_ext.xyz", pos, idx));
  EXPECT_EQ(xyz.cell_xyz[2], dvec3(5.247718242836375, -2.127403862086458, -1.983836195703147));
}

TEST(CXyz, LinesAcrossReadBlocksComeWholeWithTheirNumbersAndColumns) {
  // About 3 MB: lines cross the reader's 1 MiB blocks. Line ends alternate
  // between LF and CRLF, every seventh atom has a column after z, numbers
  // come with a '+' or in exponent form, and the last line has no line end.
  const int n = 60000;
  std::string text = std::to_string(n) + "\nblocks\n";
  for (int i = 0; i < n; ++i) {
    char line[128];
    std::snprintf(line, sizeof(line), "%s %.6f +%.3e %d%s%s", i % 2 ? "Fe" : "o", i * 0.001, i * 2.5, -i,
                  i % 7 == 0 ? "   tag" : "", i + 1 == n ? "" : (i % 2 ? "\r\n" : "\n"));
    text += line;
  }
  Read r = FromText(text);
  ASSERT_TRUE(r.ok) << r.xyz.error_message;
  ASSERT_EQ(r.pos.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; i += 997) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.idx[i], i % 2 ? 25u : 7u);
    EXPECT_DOUBLE_EQ(r.pos[i].x, std::stod(std::to_string(i * 0.001)));
    EXPECT_NEAR(r.pos[i].y, i * 2.5, 1e-3 * std::max(1.0, i * 2.5));
    EXPECT_EQ(r.pos[i].z, -i);
  }
  // Written back, each atom keeps its column; the last line kept no '\r'.
  std::ostringstream out;
  ASSERT_TRUE(r.xyz.WriteStream(out, r.pos, r.idx)) << r.xyz.error_message;
  const std::string saved = out.str();
  size_t tags = 0;
  for (size_t at = saved.find("   tag\n"); at != std::string::npos; at = saved.find("   tag\n", at + 1)) ++tags;
  EXPECT_EQ(tags, static_cast<size_t>((n + 6) / 7));
  EXPECT_EQ(saved.find('\r'), std::string::npos);
}

TEST(CXyz, BrokenFilesAreRefusedAndLeaveTheStructureAsItWas) {
  struct Case {
    const char* file;
    const char* reason;  // part of the message, with its line number
  } cases[] = {
      {"xyz_count_zero.xyz", "line 1:"},
      {"xyz_count_word.xyz", "line 1:"},
      {"xyz_count_negative.xyz", "line 1:"},
      {"xyz_count_2e31.xyz", "line 1: the file announces 2147483648 atoms"},
      {"xyz_count_overflow.xyz", "line 1: the number of atoms is too large"},
      {"xyz_ends_early.xyz", "line 5: the file ends after 2 of the 3"},
      {"xyz_blank_atom_line.xyz", "line 3:"},
      {"xyz_missing_coordinate.xyz", "line 4: expected 3 coordinates"},
      {"xyz_missing_symbol.xyz", "line 4: expected an element symbol"},
      {"xyz_nan_coordinate.xyz", "line 3: coordinate 'nan'"},
      {"xyz_inf_coordinate.xyz", "line 4: coordinate 'inf'"},
      {"xyz_cell_eight_numbers.xyz", "line 2: the comment names a cell but holds 8"},
      {"xyz_cell_nan.xyz", "line 2: cell number 5 'nan'"},
      {"xyz_cell_singular.xyz", "line 2: the cell vectors span no volume"},
      {"xyz_lattice_short.xyz", "line 2:"},
      {"xyz_crlf_missing_coordinate.xyz", "line 4: expected 3 coordinates"},
  };
  CXyz xyz;
  std::vector<dvec3> pos;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(xyz.ReadFile("", kData + "/xyz/NaCl.xyz", pos, idx));
  const std::vector<dvec3> pos0 = pos;
  const std::vector<unsigned int> idx0 = idx;
  const CXyz rec0 = xyz;
  for (const Case& c : cases) {
    EXPECT_FALSE(xyz.ReadFile("", kData + "/bad/" + c.file, pos, idx)) << c.file;
    EXPECT_NE(xyz.error_message.find(c.reason), std::string::npos) << c.file << ": " << xyz.error_message;
    EXPECT_EQ(pos, pos0) << c.file;
    EXPECT_EQ(idx, idx0) << c.file;
    EXPECT_EQ(xyz.total_atoms, rec0.total_atoms) << c.file;
    EXPECT_EQ(xyz.is_periodic, rec0.is_periodic) << c.file;
    EXPECT_EQ(xyz.cell_xyz, rec0.cell_xyz) << c.file;
    EXPECT_EQ(xyz.min_coord, rec0.min_coord) << c.file;
    EXPECT_EQ(xyz.max_coord, rec0.max_coord) << c.file;
    // Header faults (lines 1-2) fail the detection alone as well.
    CXyz probe = rec0;
    if (c.reason[5] <= '2') {
      EXPECT_FALSE(probe.GetFormat("", kData + "/bad/" + c.file)) << c.file;
      EXPECT_EQ(probe.total_atoms, rec0.total_atoms) << c.file;
      EXPECT_EQ(probe.cell_xyz, rec0.cell_xyz) << c.file;
    }
  }
  EXPECT_FALSE(xyz.ReadFile("", kData + "/bad/no_such_file.xyz", pos, idx));
  EXPECT_NE(xyz.error_message.find("No such file"), std::string::npos);
  EXPECT_FALSE(FromText("").ok);
}

TEST(CXyz, WriterLayoutIsExact) {
  CXyz xyz;
  std::vector<dvec3> pos = {{1.5, -2.25, 0.0}, {1.1, 0.0, 1.2265}};
  std::vector<unsigned int> idx = {5, 16};
  std::ostringstream out;
  ASSERT_TRUE(xyz.WriteStream(out, pos, idx));
  EXPECT_EQ(out.str(),
            "2\n"
            "\n"
            "C        1.500000000000     -2.250000000000      0.000000000000\n"
            "Cl       1.100000000000      0.000000000000      1.226500000000\n");

  // A number as wide as its field keeps a blank before it, so the line
  // still reads back.
  pos = {{76.0, -923955.0, 0.0}};
  idx = {0};
  out.str("");
  ASSERT_TRUE(xyz.WriteStream(out, pos, idx));
  EXPECT_EQ(out.str(), "1\n\nH       76.000000000000 -923955.000000000000      0.000000000000\n");
  Read back = FromText(out.str());
  ASSERT_TRUE(back.ok) << back.xyz.error_message;
  EXPECT_EQ(back.pos, pos);

  // Images (2, 1, 1): the count and the first cell vector double, the copy is
  // offset by the unrepeated first vector, summed in double precision.
  dmat3 cell(dvec3(5, 0, 0), dvec3(0, 6, 0), dvec3(0, 0, 7));
  ivec3 images(2, 1, 1);
  xyz.SetCellVectors(cell, images, 2);
  pos = {{1.1, 0.0, 0.0}};
  idx = {16};
  out.str("");
  ASSERT_TRUE(xyz.WriteStream(out, pos, idx));
  EXPECT_EQ(out.str(),
            "2\n"
            "Lattice=\"10.000000000000 0.000000000000 0.000000000000 0.000000000000 "
            "6.000000000000 0.000000000000 0.000000000000 0.000000000000 7.000000000000\" "
            "Properties=species:S:1:pos:R:3 pbc=\"T T T\"\n"
            "Cl       1.100000000000      0.000000000000      0.000000000000\n"
            "Cl       6.100000000000      0.000000000000      0.000000000000\n");
}

// The ASE file of three waters with charges and forces: one water loses its
// first hydrogen, another's oxygen becomes sulfur, an atom the file did not
// have is added, and the images are two along x.
TEST(CXyz, CommentAndExtraColumnsFollowTheirAtomsThroughEdits) {
  CXyz xyz;
  std::vector<dvec3> pos;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(xyz.ReadFile("", kData + "/xyz/water_forces.ext.xyz", pos, idx)) << xyz.error_message;
  ASSERT_EQ(pos.size(), 9u);
  EXPECT_TRUE(xyz.read_note.empty());
  AtomOrigin origin = {0, 2, 3, 4, 5, 6, 7, 8};
  pos.erase(pos.begin() + 1);
  idx.erase(idx.begin() + 1);
  idx[5] = 15;  // the third oxygen, file record 6
  pos.push_back({9, 9, 9});
  idx.push_back(0);
  origin.push_back(1000);
  dmat3 cell = xyz.cell_xyz;
  ivec3 images(2, 1, 1);
  xyz.SetCellVectors(cell, images, 2);
  std::ostringstream out;
  ASSERT_TRUE(xyz.WriteStream(out, pos, idx, origin)) << xyz.error_message;
  std::istringstream lines(out.str());
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 2u + 18u);
  EXPECT_EQ(got[0], "18");
  EXPECT_EQ(got[1],
            "Lattice=\"12.000000000000 0.000000000000 0.000000000000 0.000000000000 "
            "5.000000000000 0.000000000000 0.000000000000 0.000000000000 4.000000000000\" "
            "Properties=species:S:1:pos:R:3:initial_charges:R:1:forces:R:3 energy=-42.25 "
            "pbc=\"T T T\"");
  const char* want[] = {
      "O        0.000000000000      0.000000000000      0.119200000000 "
      "     -0.80000000       0.00000000      -0.00000000       0.50000000",
      "H        0.000000000000     -0.763200000000     -0.477000000000 "
      "      0.40000000       0.02000000      -0.04000000       0.30000000",
      "S        1.500000000000      2.500000000000      1.226500000000 "
      "     -0.80000000       0.06000000      -0.12000000      -0.10000000",
      "H        9.000000000000      9.000000000000      9.000000000000",
      // the image of record 2, one cell vector along x
      "H        6.000000000000     -0.763200000000     -0.477000000000 "
      "      0.40000000       0.02000000      -0.04000000       0.30000000",
  };
  EXPECT_EQ(got[2], want[0]);
  EXPECT_EQ(got[3], want[1]);
  EXPECT_EQ(got[7], want[2]);
  EXPECT_EQ(got[10], want[3]);
  EXPECT_EQ(got[12], want[4]);
  // The file written reads back with its extras behind every line.
  Read back = FromText(out.str());
  ASSERT_TRUE(back.ok) << back.xyz.error_message;
  EXPECT_EQ(back.xyz.v_extra_end.size(), 18u);
  EXPECT_EQ(back.xyz.cell_xyz[0], dvec3(12, 0, 0));
}

TEST(CXyz, CellFieldOfTheCommentIsRegeneratedRemovedOrAdded) {
  const std::string cell2 =
      "2.000000000000 0.000000000000 0.000000000000 0.000000000000 3.000000000000 "
      "0.000000000000 0.000000000000 0.000000000000 4.000000000000";
  const std::string ext2 = "Lattice=\"" + cell2 + "\" Properties=species:S:1:pos:R:3 pbc=\"T T T\"";
  struct Case {
    std::string comment;  // as read
    bool periodic;        // a cell to write
    std::string written;
  } cases[] = {
      // regenerated in place: key, quotes, separators and the rest stay
      {"Cell=\"5 0 0 0 6 0 0 0 7\" step 4", true, "Cell=\"" + cell2 + "\" step 4"},
      {"t=1 Lattice=\"5, 0, 0 0, 6, 0 0, 0, 7\" pbc=\"T T T\"", true,
       "t=1 Lattice=\"2.000000000000, 0.000000000000, 0.000000000000 0.000000000000, "
       "3.000000000000, 0.000000000000 0.000000000000, 0.000000000000, 4.000000000000\" "
       "pbc=\"T T T\""},
      // removed with one run of blanks around it
      {"Lattice=\"5 0 0 0 6 0 0 0 7\" Properties=species:S:1:pos:R:3 pbc=\"T T T\"", false,
       "Properties=species:S:1:pos:R:3 pbc=\"T T T\""},
      {"relaxed   Cell=\"5 0 0 0 6 0 0 0 7\"", false, "relaxed"},
      {"Cell=\"5 0 0 0 6 0 0 0 7\"", false, ""},
      // added in front: extended XYZ, or only Lattice= in a comment that is
      // extended XYZ already
      {"Cellulose fragment", true, ext2 + " Cellulose fragment"},
      {"Properties=species:S:1:pos:R:3", true, "Lattice=\"" + cell2 + "\" Properties=species:S:1:pos:R:3"},
      {"", true, ext2},
      {"pbc=\"T T F\"", true, "Lattice=\"" + cell2 + "\" Properties=species:S:1:pos:R:3 pbc=\"T T F\""},
      {"Cellulose \"fragment\"", false, "Cellulose \"fragment\""},
      // what is left after the cut would name a broken cell: the comment goes
      {"Lattice=\"5 0 0 0 6 0 0 0 7\" xCell=5", false, ""},
  };
  const dmat3 cell(dvec3(2, 0, 0), dvec3(0, 3, 0), dvec3(0, 0, 4));
  for (const Case& c : cases) {
    Read r = FromText("1\n" + c.comment + "\nC 0 0 0\n");
    ASSERT_TRUE(r.ok) << c.comment << ": " << r.xyz.error_message;
    EXPECT_EQ(r.xyz.comment, c.comment);
    r.xyz.is_periodic = c.periodic;
    r.xyz.cell_xyz = cell;
    std::ostringstream out;
    ASSERT_TRUE(r.xyz.WriteStream(out, r.pos, r.idx)) << r.xyz.error_message;
    EXPECT_EQ(out.str(), "1\n" + c.written +
                             "\nC        0.000000000000      0.000000000000      "
                             "0.000000000000\n")
        << c.comment;
    Read back = FromText(out.str());
    ASSERT_TRUE(back.ok) << c.comment << ": " << back.xyz.error_message;
    EXPECT_EQ(back.xyz.is_periodic, c.periodic) << c.comment;
    if (c.periodic) {
      EXPECT_EQ(back.xyz.cell_xyz, cell) << c.comment;
    }
  }
  // Columns after z that no Properties= names keep the plain Cell= field:
  // a Properties= of the positions alone would not match the atom lines.
  Read r = FromText("1\nrelaxed\nC 0 0 0 1.5\n");
  ASSERT_TRUE(r.ok) << r.xyz.error_message;
  r.xyz.is_periodic = true;
  r.xyz.cell_xyz = cell;
  std::ostringstream out;
  ASSERT_TRUE(r.xyz.WriteStream(out, r.pos, r.idx)) << r.xyz.error_message;
  EXPECT_EQ(out.str(),
            "1\nCell=\"" + cell2 + "\" relaxed\nC        0.000000000000      0.000000000000      0.000000000000 1.5\n");
}

TEST(CXyz, CellWrittenIsExtendedXyzUnlessReadAsCell) {
  // A cell from another format, or from an XYZ without one, is written as
  // extended XYZ, which ASE and OVITO read; an XYZ read with Cell= or
  // Lattice= keeps its field.
  const std::string ext = "Properties=species:S:1:pos:R:3 pbc=\"T T T\"";
  struct Case {
    const char* file;
    FileFormat fmt;
    const char* key;  // the cell field of the comment written
    bool ext_fields;  // followed by the Properties= and pbc= above
  } cases[] = {
      {"vasp/Mg_hcp.vasp", FileFormat::vasp, "Lattice=\"", true},
      {"vasp/POSCAR.Li2O", FileFormat::vasp, "Lattice=\"", true},
      {"cif/triclinic_ase.cif", FileFormat::cif, "Lattice=\"", true},
      {"cif/rutile_symmetrized.cif", FileFormat::cif, "Lattice=\"", true},
      {"xyz/NaCl.xyz", FileFormat::xyz, "Cell=\"", false},
      {"xyz/Si_prim.ext.xyz", FileFormat::xyz, "Lattice=\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = kData + "/" + c.file;
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(path.substr(0, path.rfind('/')), path, c.fmt)) << m.last_error;
    ASSERT_TRUE(m.is_periodic);
    const std::string out = TempPath("from_other_format.xyz");
    ASSERT_TRUE(m.SaveStructureAs(out, FileFormat::xyz)) << m.last_error;
    std::istringstream text(FileText(out));
    std::string line;
    std::getline(text, line);
    std::getline(text, line);
    EXPECT_EQ(line.rfind(c.key, 0), 0u) << line;
    EXPECT_EQ(line.find(ext) != std::string::npos, c.ext_fields) << line;
    EXPECT_EQ(line.find("Cell=") != std::string::npos, !c.ext_fields) << line;
    CModel back;
    ASSERT_TRUE(back.ReadStructureFile(::testing::TempDir(), out, FileFormat::xyz)) << back.last_error;
    EXPECT_TRUE(back.is_periodic);
    EXPECT_EQ(back.v_atom_index, m.v_atom_index);
    ASSERT_EQ(back.v_real_xyz.size(), m.v_real_xyz.size());
    for (size_t u = 0; u < m.v_real_xyz.size(); ++u)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.v_real_xyz[u][k], m.v_real_xyz[u][k], 1e-11) << u;
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.m_cell_box[k][j], m.m_cell_box[k][j], 1e-11);
    std::remove(out.c_str());
  }
}

TEST(CXyz, FailedSaveReportsWhyAndKeepsTheOldFile) {
  const std::string path = TempPath("keep.xyz");
  {
    std::ofstream f(path);
    f << "old content\n";
  }
  CXyz xyz;
  std::vector<dvec3> none;
  std::vector<unsigned int> no_idx;
  EXPECT_FALSE(xyz.SaveFile(path, path, none, no_idx));
  EXPECT_NE(xyz.error_message.find("no atoms"), std::string::npos) << xyz.error_message;
  std::vector<dvec3> nan_pos = {{0.0, std::nan(""), 0.0}};
  std::vector<unsigned int> one = {5};
  EXPECT_FALSE(xyz.SaveFile(path, path, nan_pos, one));
  EXPECT_NE(xyz.error_message.find("non-finite"), std::string::npos) << xyz.error_message;
  dmat3 flat(dvec3(4, 0, 0), dvec3(0, 4, 0), dvec3(0, 0, 0));
  ivec3 images(1);
  CXyz flat_cell;
  flat_cell.SetCellVectors(flat, images, 1);
  std::vector<dvec3> origin = {{0, 0, 0}};
  EXPECT_FALSE(flat_cell.SaveFile(path, path, origin, one));
  EXPECT_NE(flat_cell.error_message.find("span no volume"), std::string::npos);
  EXPECT_EQ(FileText(path), "old content\n");

  std::vector<dvec3> pos = {{0, 0, 0}};
  EXPECT_FALSE(xyz.SaveFile("", "/nonexistent-dir/x.xyz", pos, one));
  EXPECT_FALSE(xyz.error_message.empty());

  ASSERT_TRUE(xyz.SaveFile(path, path, pos, one)) << xyz.error_message;
  EXPECT_EQ(FileText(path), "1\n\nC        0.000000000000      0.000000000000      0.000000000000\n");
  std::remove(path.c_str());
}
