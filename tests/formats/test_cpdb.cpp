// PDB reader and writer: real files, the token layouts, broken files, the
// written byte layout and the round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cpdb.h"
#include "elements.h"
#include "hybrid36.h"
#include "version.h"
#include "file_text.h"

namespace {

std::string DataPath(const std::string& name) { return std::string(VORN_TEST_DATA) + "/" + name; }

std::string TempPath(const std::string& name) { return ::testing::TempDir() + "vorn_pdb_" + name; }

bool ReadText(CPdb& pdb, const std::string& text, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx) {
  std::istringstream in(text);
  return pdb.ReadStream(in, xyz, idx);
}

std::string WriteText(CPdb& pdb, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx) {
  std::ostringstream out;
  EXPECT_TRUE(pdb.WriteStream(out, xyz, idx)) << pdb.error_message;
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

void ExpectNear(const dvec3& got, const dvec3& want, double tol, const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " component " << k;
}

double AngleDeg(const dvec3& u, const dvec3& v) {
  return std::acos(glm::dot(u, v) / (glm::length(u) * glm::length(v))) * 180.0 / M_PI;
}

}  // namespace

TEST(PdbRealFiles, ReadEveryAtomOfTheFirstModel) {
  const struct {
    const char* file;
    size_t atoms;
    bool periodic;
    size_t atom;  // an atom worth checking
    dvec3 pos;
    unsigned int element;
    const char* why;
  } cases[] = {
      {"1ubq.pdb", 660, true, 1, {26.266, 25.413, 2.842}, 5, "waters after TER; CA is C-alpha"},
      {"3al1.pdb", 679, true, 3, {-1.349, -4.649, -7.303}, 0, "ANISOU and TER end nothing"},
      {"1d3z_models1-2.pdb", 1231, false, 0, {52.923, -90.016, 8.509}, 6, "CRYST1 1 1 1"},
      {"disordered.pdb", 50, false, 24, {57.848, 21.002, 24.386}, 6, "NH1AARG touches"},
      {"small02.pdb", 36, false, 0, {182.921, 123.634, 33.671}, 16, "numeric residue name"},
      {"tip3p.pdb", 2685, true, 2, {4.670, 13.062, 14.249}, 0, "water box"},
      {"gly.pdb", 15, false, 14, {3.405, 1.360, 3.547}, 5, "tab-separated"},
      {"2-methylbutane.pdb", 17, false, 16, {-2.567, 0.904, -0.130}, 0, "CRLF"},
      {"test.pdb", 176, false, 50, {12.210, 86.338, 34.087}, 6, "insertion code 5I"},
      {"test_ligands.pdb", 46, false, 40, {8.662, 83.157, 38.911}, 19, "calcium ion CA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.why);
    CPdb pdb;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(pdb.ReadFile("", DataPath(std::string("pdb/") + c.file), xyz, idx)) << pdb.error_message;
    EXPECT_EQ(xyz.size(), c.atoms);
    EXPECT_EQ(idx.size(), c.atoms);
    EXPECT_EQ(pdb.total_atoms, c.atoms);
    EXPECT_EQ(pdb.is_periodic, c.periodic);
    ASSERT_LT(c.atom, xyz.size());
    ExpectNear(xyz[c.atom], c.pos, 1e-4, "atom");
    EXPECT_EQ(idx[c.atom], c.element);
    for (const std::string& h : pdb.header_info) EXPECT_EQ(h.find('\r'), std::string::npos);
    dvec3 lo = xyz[0], hi = xyz[0];
    for (const dvec3& p : xyz) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    EXPECT_EQ(pdb.GetMinCoordinate(), lo);
    EXPECT_EQ(pdb.GetMaxCoordinate(), hi);
  }
}

TEST(PdbRealFiles, ElementColumnDecidesOverTheAtomName) {
  // HG2, HG3 (mercury by name), CA (calcium by name) carry H and C in
  // columns 77-78; the census of model 1 must hold no metal.
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(pdb.ReadFile("", DataPath("pdb/1d3z_models1-2.pdb"), xyz, idx));
  unsigned int count[periodic_table_atoms] = {};
  for (unsigned int e : idx) ++count[e];
  EXPECT_EQ(count[0], 629u);
  EXPECT_EQ(count[5], 378u);
  EXPECT_EQ(count[6], 105u);
  EXPECT_EQ(count[7], 118u);
  EXPECT_EQ(count[15], 1u);

  // PB of GDP is phosphorus, not lead; the ion CA is calcium.
  ASSERT_TRUE(pdb.ReadFile("", DataPath("pdb/test_ligands.pdb"), xyz, idx));
  EXPECT_EQ(idx[1], 14u);
  EXPECT_EQ(idx[40], 19u);
}

TEST(PdbRealFiles, CellsFromCryst1) {
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(pdb.ReadFile("", DataPath("pdb/tip3p.pdb"), xyz, idx));
  for (int k = 0; k < 3; ++k) ExpectNear(pdb.cell_xyz[k], dmat3(30.0)[k], 1e-5, "cube");

  // Triclinic 20.544 20.859 26.055 101.16 97.03 118.06: the vectors have the
  // lengths and the angles of the line.
  ASSERT_TRUE(pdb.ReadFile("", DataPath("pdb/3al1.pdb"), xyz, idx));
  const dmat3& m = pdb.cell_xyz;
  EXPECT_NEAR(glm::length(m[0]), 20.544, 1e-4);
  EXPECT_NEAR(glm::length(m[1]), 20.859, 1e-4);
  EXPECT_NEAR(glm::length(m[2]), 26.055, 1e-4);
  EXPECT_NEAR(AngleDeg(m[1], m[2]), 101.16, 1e-4);
  EXPECT_NEAR(AngleDeg(m[0], m[2]), 97.03, 1e-4);
  EXPECT_NEAR(AngleDeg(m[0], m[1]), 118.06, 1e-4);
  EXPECT_EQ(pdb.crystal_line, 311u);
  EXPECT_EQ(pdb.header_lines, 319u);
  EXPECT_EQ(pdb.header_info.back().substr(0, 6), "HETATM");
}

TEST(PdbLayouts, TokenLayoutsOnWholeTokens) {
  const struct {
    const char* line;
    const char* eol;
    unsigned int layout;
    unsigned int element;
  } cases[] = {
      // 1.5 is one number: never an integer 1 and a fraction .5
      {"ATOM 1 C 1.5 2.5 3.5", "\n", 1, 5},
      {"ATOM 1 C 1.5 2.5 3.5", "\r\n", 1, 5},
      {"ATOM\t1\tC\t1.5\t2.5\t3.5", "\n", 1, 5},
      {"ATOM 1 N 7 1.5 2.5 3.5", "\n", 2, 6},
      {"ATOM 1 N 7 1.5 2.5 3.5 0.25", "\n", 3, 6},
      {"ATOM 1 N 7 1.5 2.5 3.5 0.25 1.9", "\n", 4, 6},
      {"ATOM 1 N 7 0.1 0.2 1.5 2.5 3.5 0.3", "\n", 5, 6},
      {"HETATM 1 O ALK 1 1.5 2.5 3.5 0.000 1.908", "\n", 6, 7},
      {"ATOM 1 N MET A 1 1.5 2.5 3.5 1.00 9.67 N", "\n", 7, 6},
      {"ATOM\t1\tN\tMET\tA\t1\t1.5\t2.5\t3.5\t1.00\t9.67", "\r\n", 7, 6},
      // This writer's own lines.
      {"ATOM      1  Fe  LIG     1       1.500   2.500   3.500  1.00  0.00", "\n", 6, 25},
      // Without the element column the name decides by the PDB convention:
      // " CA " is C-alpha, "CA  " calcium.
      {"ATOM      1  CA  MET A   1       1.500   2.500   3.500  1.00  9.67", "\n", 7, 5},
      {"HETATM    1 CA    CA A   1       1.500   2.500   3.500  1.00  9.67", "\n", 7, 19},
      // Standard columns whose tokens fit no layout: insertion code, a serial
      // touching HETATM.
      {"ATOM      1  N   GLY A   5I      1.500   2.500   3.500  1.00  0.00           N  ", "\n", 7, 6},
      {"HETATM99999  O   HOH W9999       1.500   2.500   3.500  1.00  0.00           O  ", "\n", 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A second line like the first, with x, y, z moved by 3.
    std::string second = c.line;
    for (const char* from : {"1.5", "2.5", "3.5"}) {
      size_t at = second.find(from);
      ASSERT_NE(at, std::string::npos);
      second[at] = static_cast<char>(second[at] + 3);
    }
    CPdb pdb;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(ReadText(pdb, std::string(c.line) + c.eol + second + c.eol, xyz, idx)) << pdb.error_message;
    EXPECT_EQ(pdb.pdb_format, c.layout);
    EXPECT_EQ(pdb.is_charges, c.layout == 4);
    ASSERT_EQ(xyz.size(), 2u);
    EXPECT_EQ(xyz[0], dvec3(1.5, 2.5, 3.5));
    EXPECT_EQ(xyz[1], dvec3(4.5, 5.5, 6.5));
    EXPECT_EQ(idx[0], c.element);
    EXPECT_EQ(idx[1], c.element);
  }

  // An integer first coordinate is still a coordinate when nothing follows z.
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(ReadText(pdb, "ATOM 1 C 1 2.5 3.5", xyz, idx)) << pdb.error_message;
  EXPECT_EQ(pdb.pdb_format, 1u);
  EXPECT_EQ(xyz[0], dvec3(1.0, 2.5, 3.5));
}

TEST(PdbBlocks, WhatEndsTheFirstModel) {
  const struct {
    const char* text;
    size_t atoms;
    const char* note;
  } cases[] = {
      {"ATOM 1 C 1.5 2.5 3.5\nANISOU 1 C 1 2 3\nSIGATM 1\nSIGUIJ 1\nATOM 2 C 1.5 2.5 3.5\n", 2, ""},
      // TER ends a chain, not the structure; so does a blank line.
      {"ATOM 1 C 1.5 2.5 3.5\nTER\nATOM 2 C 1.5 2.5 3.5\n", 2, ""},
      {"ATOM 1 C 1.5 2.5 3.5\n\nATOM 2 C 1.5 2.5 3.5\n", 2, ""},
      {"MODEL 1\nATOM 1 C 1.5 2.5 3.5\nENDMDL\nMODEL 2\nATOM 1 C 1.5 2.5 3.5\n", 1, "model 1 of 2 shown"},
      // A MODEL without ENDMDL ends at the next MODEL.
      {"MODEL 1\nATOM 1 C 1.5 2.5 3.5\nMODEL 2\nATOM 1 C 1.5 2.5 3.5\nATOM 2 C 1.5 2.5 3.5\n", 1, "model 1 of 2 shown"},
      {"ATOM 1 C 1.5 2.5 3.5\nEND\nATOM 2 C 1.5 2.5 3.5\n", 1, "1 atom record after END not read"},
      {"ATOM 1 C 1.5 2.5 3.5\nHETATM 2 O 1.5 2.5 3.5", 2, ""},  // last line without line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CPdb pdb;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(ReadText(pdb, c.text, xyz, idx)) << pdb.error_message;
    EXPECT_EQ(xyz.size(), c.atoms);
    EXPECT_EQ(pdb.read_note, c.note);
  }
}

TEST(PdbCells, DegenerateCellsGiveNoCell) {
  // Angles with no real third vector, edges not above 0 and the NMR
  // placeholder all read as a structure without a cell; the line is kept
  // and written back unchanged. Angles that close no cell between real
  // lengths are said in the note; the usual marks of no cell are not.
  const char* const said = "line 1: the CRYST1 angles close no cell; read without a cell";
  const struct {
    const char* line;
    const char* note;
  } cases[] = {
      {"CRYST1   10.000   10.000   10.000 150.00 150.00 150.00 P 1           1", said},
      {"CRYST1   10.000   10.000   10.000  10.00  10.00  90.00 P 1           1", said},
      {"CRYST1   10.000   10.000   10.000  90.00  90.00   0.00 P 1           1", said},
      {"CRYST1   10.000   10.000   10.000  90.00  90.00 180.00 P 1           1", said},
      {"CRYST1    0.000   10.000   10.000  90.00  90.00  90.00 P 1           1", ""},
      {"CRYST1   -5.000   10.000   10.000  90.00  90.00  90.00 P 1           1", ""},
      {"CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1", ""},
  };
  for (const auto& [line, note] : cases) {
    SCOPED_TRACE(line);
    CPdb pdb;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(ReadText(pdb, std::string(line) + "\nATOM 1 C 1.5 2.5 3.5\n", xyz, idx)) << pdb.error_message;
    EXPECT_FALSE(pdb.is_periodic);
    EXPECT_EQ(pdb.cell_xyz, dmat3(0.0));
    EXPECT_EQ(pdb.read_note, note);
    EXPECT_EQ(Lines(WriteText(pdb, xyz, idx))[0], line);
  }
}

TEST(PdbCells, ExactVectorsForRightAnglesAndThirds) {
  // The numbers of CRYST1 are read in double precision, and angles of 90,
  // 60 and 120 degrees give exact zeros and halves, not rounding errors.
  const double h = std::sqrt(3.0) / 2.0;
  const struct {
    const char* cryst;
    dvec3 a, b, c;
  } cases[] = {
      {"CRYST1   50.840   42.770   28.950  90.00  90.00  90.00 P 21 21 21    4",
       {50.84, 0, 0},
       {0, 42.77, 0},
       {0, 0, 28.95}},
      {"CRYST1 10 20 30 90 90 120", {10, 0, 0}, {-10, 20 * h, 0}, {0, 0, 30}},
      {"CRYST1 10 20 30 90 90 60", {10, 0, 0}, {10, 20 * h, 0}, {0, 0, 30}},
  };
  for (const auto& t : cases) {
    CPdb pdb;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(ReadText(pdb, std::string(t.cryst) + "\nATOM 1 C 1.5 2.5 3.5\n", xyz, idx)) << t.cryst;
    EXPECT_EQ(pdb.cell_xyz[0], t.a) << t.cryst;
    EXPECT_EQ(pdb.cell_xyz[1], t.b) << t.cryst;
    EXPECT_EQ(pdb.cell_xyz[2], t.c) << t.cryst;
  }
  // Other angles agree with gemmi's orthogonalization of 3al1.
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(pdb.ReadFile("", DataPath("pdb/3al1.pdb"), xyz, idx)) << pdb.error_message;
  ExpectNear(pdb.cell_xyz[1], dvec3(-9.811988615373792, 18.407138843714282, 0), 1e-12, "b");
  ExpectNear(pdb.cell_xyz[2], dvec3(-3.1888459845084354, -7.414483452334673, 24.7733671797384), 1e-12, "c");
}

TEST(PdbBadFiles, RefusedWithLineAndStateKept) {
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"pdb_empty.pdb", "line 1: the file ends before its first ATOM or HETATM line"},
      {"pdb_no_atoms.pdb", "line 4: the file ends before its first ATOM or HETATM line"},
      {"pdb_no_layout.pdb", "line 2: the first atom line follows none of the known layouts"},
      {"pdb_missing_name.pdb", "line 2: atom name missing"},
      {"pdb_blank_name.pdb", "line 2: atom name missing"},
      {"pdb_missing_coordinate.pdb", "line 2: expected x, y and z, found 2"},
      {"pdb_cut_short.pdb", "line 2: the atom line is cut short"},
      {"pdb_nan_coordinate.pdb", "line 2: x 'nan' is not a finite number"},
      {"pdb_nan_column.pdb", "line 2: x 'nan' is not a finite number"},
      {"pdb_huge_coordinate.pdb", "line 2: z = 1e+39 is out of range"},
      {"pdb_inf_cell.pdb", "line 1: CRYST1 b: 'inf' is not a finite number"},
      {"pdb_short_cell.pdb", "line 2: CRYST1 needs six numbers"},
      {"pdb_long_name.pdb", "line 1: the atom name has 100 characters"},
      {"pdb_bad_serial.pdb", "line 2: 'x' stands where the atom lines"},
  };
  // A structure on screen from a triclinic file with a header.
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(pdb.ReadFile("", DataPath("pdb/3al1.pdb"), xyz, idx));
  const CPdb before = pdb;
  const std::vector<dvec3> xyz_before = xyz;
  const std::vector<unsigned int> idx_before = idx;
  const std::string saved_before = WriteText(pdb, xyz, idx);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = DataPath(std::string("bad/") + c.file);
    EXPECT_FALSE(pdb.ReadFile("", path, xyz, idx));
    EXPECT_EQ(pdb.error_message.rfind(c.reason, 0), 0u) << pdb.error_message;
    EXPECT_FALSE(pdb.GetFormat("", path));
    EXPECT_EQ(pdb.error_message.rfind(c.reason, 0), 0u) << pdb.error_message;

    EXPECT_EQ(xyz, xyz_before);
    EXPECT_EQ(idx, idx_before);
    EXPECT_EQ(pdb.header_info, before.header_info);
    EXPECT_EQ(pdb.header_lines, before.header_lines);
    EXPECT_EQ(pdb.crystal_line, before.crystal_line);
    EXPECT_EQ(pdb.pdb_format, before.pdb_format);
    EXPECT_EQ(pdb.total_atoms, before.total_atoms);
    EXPECT_EQ(pdb.is_periodic, before.is_periodic);
    EXPECT_EQ(pdb.cell_xyz, before.cell_xyz);
    EXPECT_EQ(pdb.v_lattice, before.v_lattice);
    EXPECT_EQ(pdb.gamma, before.gamma);
    EXPECT_EQ(pdb.min_coord, before.min_coord);
    EXPECT_EQ(pdb.max_coord, before.max_coord);
  }
  EXPECT_EQ(WriteText(pdb, xyz, idx), saved_before);

  EXPECT_FALSE(pdb.ReadFile("", DataPath("pdb/no_such_file.pdb"), xyz, idx));
  EXPECT_NE(pdb.error_message.find("No such file"), std::string::npos);
}

TEST(PdbWriter, KeepsTheRecordsAndAddsNewAtomsWithDefaults) {
  const std::string in =
      "HEADER    TEST STRUCTURE\n"
      "REMARK   1 KEPT AS IT IS\r\n"
      "CRYST1   10.000   20.000   30.000  90.00  90.00 120.00 P 1           1\n"
      "HETATM    1 CA    CA A   8       1.500   2.500   3.500  1.00  0.00          CA  \n"
      "ATOM      2  C   MET A   1      -1.2509999.999-999.999  1.00  0.00           C  \n"
      "TER       3      MET A   1\n"
      "END\n";
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(ReadText(pdb, in, xyz, idx)) << pdb.error_message;
  ASSERT_EQ(xyz.size(), 2u);
  EXPECT_EQ(idx[0], 19u);
  xyz.push_back(dvec3(0.0004, -0.0004, 12.3456));
  idx.push_back(109);
  // The CRYST1 line stays as the file had it (the cell was not changed); the
  // new atom follows the last atom record with the defaults LIG 1, 1.00, 0.00.
  EXPECT_EQ(WriteText(pdb, xyz, idx),
            "HEADER    TEST STRUCTURE\n"
            "REMARK   1 KEPT AS IT IS\n"
            "CRYST1   10.000   20.000   30.000  90.00  90.00 120.00 P 1           1\n"
            "HETATM    1 CA    CA A   8       1.500   2.500   3.500  1.00  0.00          CA  \n"
            "ATOM      2  C   MET A   1      -1.2509999.999-999.999  1.00  0.00           C  \n"
            "TER       3      MET A   1\n"
            "ATOM      4  X   LIG     1       0.000  -0.000  12.346  1.00  0.00           X\n"
            "END\n");
}

TEST(PdbWriter, ChangedCellGetsANewCryst1Line) {
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(ReadText(pdb,
                       "CRYST1   10.000   20.000   30.000  90.00  90.00  90.00 P 21 21 21    4\n"
                       "ATOM 1 C 1.5 2.5 3.5\n",
                       xyz, idx));
  dmat3 cell(dvec3(12, 0, 0), dvec3(0, 20, 0), dvec3(0, 0, 30));
  ivec3 images(1, 1, 1);
  pdb.SetCellVectors(cell, images, 1);
  std::vector<std::string> lines = Lines(WriteText(pdb, xyz, idx));
  EXPECT_EQ(lines[0], "CRYST1   12.000   20.000   30.000  90.00  90.00  90.00 P 21 21 21    4");
  CPdb back;
  ASSERT_TRUE(ReadText(back, WriteText(pdb, xyz, idx), xyz, idx));
  ExpectNear(back.cell_xyz[0], dvec3(12, 0, 0), 1e-9, "a");
}

TEST(PdbWriter, LengthsFillingTheirColumnsReadBack) {
  // From 10000 Angstrom a length fills its nine columns and touches the
  // field before it, or the record name: the line is read by its columns.
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(ReadText(pdb, "ATOM 1 C 1.5 2.5 3.5\n", xyz, idx));
  dmat3 cell(dvec3(10000, 0, 0), dvec3(0, 12345.678, 0), dvec3(0, 0, 99999.999));
  ivec3 images(1, 1, 1);
  pdb.SetCellVectors(cell, images, 1);
  const std::string text = WriteText(pdb, xyz, idx);
  EXPECT_NE(text.find("CRYST110000.00012345.67899999.999  90.00  90.00  90.00"), std::string::npos) << text;
  CPdb back;
  ASSERT_TRUE(ReadText(back, text, xyz, idx)) << back.error_message;
  ASSERT_TRUE(back.is_periodic);
  for (int k = 0; k < 3; ++k) ExpectNear(back.cell_xyz[k], cell[k], 1e-9, "cell vector");
}

TEST(PdbWriter, WriterRemarkAndNoHeaderWhenTheFileHadNone) {
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(ReadText(pdb, "ATOM 1 C 1.5 2.5 3.5\nEND\n", xyz, idx));
  std::vector<std::string> lines = Lines(WriteText(pdb, xyz, idx));
  ASSERT_EQ(lines.size(), 5u);
  // No HEADER record: there is no classification, date or id code for its
  // columns. The program goes into a free-text remark.
  EXPECT_EQ(lines[0], std::string("REMARK   6 WRITTEN BY VORN ") + vornversion::version);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(REMARK   6 ON (MON|TUE|WED|THU|FRI|SAT|SUN) [A-Z]{3} [ 1-3]\d )"
                                                    R"(\d\d:\d\d:\d\d \d{4})")))
      << lines[1];
  for (const std::string& l : lines) EXPECT_LE(l.size(), 80u) << l;
  // The token line comes back in the standard columns, with its element.
  EXPECT_EQ(lines[2], "ATOM      1  C           1       1.500   2.500   3.500  1.00  0.00           C  ");
  EXPECT_EQ(lines[3], "TER");  // the file had no TER: one after the chain
  EXPECT_EQ(lines[4], "END");
  // Read and written again, the remark is kept once, not added again.
  std::vector<dvec3> xyz2;
  std::vector<unsigned int> idx2;
  const std::string saved = WriteText(pdb, xyz, idx);
  ASSERT_TRUE(ReadText(pdb, saved, xyz2, idx2));
  EXPECT_EQ(WriteText(pdb, xyz2, idx2), saved);
}

TEST(PdbWriter, RefusesWhatTheColumnsCannotHold) {
  const struct {
    dvec3 pos;
    unsigned int element;
    const char* reason;
  } cases[] = {
      {{10000.0, 0, 0}, 5, "atom 1: x = 10000"},
      {{0, -1000.0, 0}, 5, "atom 1: y = -1000"},
      {{0, 0, NAN}, 5, "atom 1 has a non-finite coordinate"},
      {{0, 0, 0}, 110, "atom 1 has no valid element"},
  };
  const std::string path = TempPath("refused.pdb");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    {
      std::ofstream old(path, std::ios::binary | std::ios::trunc);
      old << "old content\n";
    }
    CPdb pdb;
    std::vector<dvec3> xyz{c.pos};
    std::vector<unsigned int> idx{c.element};
    EXPECT_FALSE(pdb.SaveFile("", path, xyz, idx));
    EXPECT_EQ(pdb.error_message.rfind(c.reason, 0), 0u) << pdb.error_message;
    EXPECT_EQ(FileText(path), "old content\n");
  }
  CPdb pdb;
  std::vector<dvec3> xyz{dvec3(0.0)};
  std::vector<unsigned int> idx;
  EXPECT_FALSE(pdb.SaveFile("", path, xyz, idx));
  EXPECT_EQ(FileText(path), "old content\n");
  std::remove(path.c_str());
}

TEST(PdbWriter, RefusesACellCryst1CannotHold) {
  const struct {
    dmat3 cell;
    const char* reason;
  } cases[] = {
      // 100000.000 takes 10 of the 9 columns; a reader refuses the line or
      // loses the cell.
      {dmat3(dvec3(1e5, 0, 0), dvec3(0, 10, 0), dvec3(0, 0, 10)), "the cell length a = 100000 does not fit the 9"},
      {dmat3(dvec3(10, 0, 0), dvec3(0, 10, 0), dvec3(0, 0, 123456.7)), "the cell length c = 123457 does not fit"},
      // Written as 0.000, and 1 1 1 is read as no cell at all.
      {dmat3(dvec3(1e-4, 0, 0), dvec3(0, 10, 0), dvec3(0, 0, 10)), "the cell, written to a PDB CRYST1 record as"},
      {dmat3(1.0), "the cell, written to a PDB CRYST1 record as    1.000    1.000    1.000  90.00"},
      // A mirror image: no rotation takes it into the right-handed frame.
      {dmat3(dvec3(10, 0, 0), dvec3(0, 10, 0), dvec3(0, 0, -10)), "the cell is left-handed"},
  };
  const std::string path = TempPath("refused_cell.pdb");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    {
      std::ofstream old(path, std::ios::binary | std::ios::trunc);
      old << "old content\n";
    }
    CPdb pdb;
    pdb.is_periodic = true;
    pdb.cell_xyz = c.cell;
    std::vector<dvec3> xyz{dvec3(0.5)};
    std::vector<unsigned int> idx{5};
    EXPECT_FALSE(pdb.SaveFile("", path, xyz, idx));
    EXPECT_EQ(pdb.error_message.rfind(c.reason, 0), 0u) << pdb.error_message;
    EXPECT_EQ(FileText(path), "old content\n");
  }
  std::remove(path.c_str());
}

TEST(PdbWriter, AtomsTurnedWithACellOutOfTheCryst1Frame) {
  // Every reader builds the cell of CRYST1 with a along x and b in the x-y
  // plane; atoms of a cell lying otherwise are written turned with it, so
  // their fractional positions come back. A cell already in that frame
  // leaves the coordinates as they are.
  const double s = 5.43 / 2;
  const struct {
    const char* what;
    dmat3 cell;
    bool turned;
  } cases[] = {
      {"fcc primitive", dmat3(dvec3(0, s, s), dvec3(s, 0, s), dvec3(s, s, 0)), true},
      {"orthorhombic with b along x", dmat3(dvec3(0, 7, 0), dvec3(-5, 0, 0), dvec3(0, 0, 9)), true},
      {"hexagonal", dmat3(dvec3(4, 0, 0), dvec3(-2, 2 * std::sqrt(3.0), 0), dvec3(0, 0, 6)), false},
  };
  const std::vector<dvec3> fractions{dvec3(0.0), dvec3(0.25), dvec3(0.1, 0.7, 0.45)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPdb pdb;
    pdb.is_periodic = true;
    pdb.cell_xyz = c.cell;
    std::vector<dvec3> xyz;
    for (const dvec3& f : fractions) xyz.push_back(c.cell * f);
    const std::vector<dvec3> before = xyz;
    std::vector<unsigned int> idx(xyz.size(), 13);
    const std::string text = WriteText(pdb, xyz, idx);
    EXPECT_EQ(text.find("ROTATED INTO THE CRYST1 FRAME") != std::string::npos, c.turned) << text;
    // The structure on screen is not moved.
    EXPECT_EQ(xyz, before);
    EXPECT_EQ(pdb.cell_xyz, c.cell);

    CPdb back;
    std::vector<dvec3> xyz2;
    std::vector<unsigned int> idx2;
    ASSERT_TRUE(ReadText(back, text, xyz2, idx2)) << back.error_message;
    ASSERT_TRUE(back.is_periodic);
    ASSERT_EQ(xyz2.size(), xyz.size());
    const dmat3 to_fraction = glm::inverse(back.cell_xyz);
    for (size_t u = 0; u < xyz2.size(); ++u) ExpectNear(to_fraction * xyz2[u], fractions[u], 5e-4, "fraction");
    if (!c.turned)
      for (size_t u = 0; u < xyz2.size(); ++u) ExpectNear(xyz2[u], xyz[u], 5e-4, "position");
  }
}

TEST(PdbRoundTrip, ReadSaveReadKeepsAtomsCellAndHeader) {
  for (const char* file : {"3al1.pdb", "2-methylbutane.pdb", "gly.pdb"}) {
    SCOPED_TRACE(file);
    CPdb first;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(first.ReadFile("", DataPath(std::string("pdb/") + file), xyz, idx));
    const std::string path = TempPath(std::string("round_") + file);
    ASSERT_TRUE(first.SaveFile("", path, xyz, idx)) << first.error_message;

    CPdb second;
    std::vector<dvec3> xyz2;
    std::vector<unsigned int> idx2;
    ASSERT_TRUE(second.ReadFile("", path, xyz2, idx2)) << second.error_message;
    EXPECT_EQ(xyz2, xyz);
    EXPECT_EQ(idx2, idx);
    EXPECT_EQ(second.is_periodic, first.is_periodic);
    EXPECT_EQ(second.cell_xyz, first.cell_xyz);
    if (first.header_info.size() >= 2) {
      ASSERT_EQ(second.header_info.size(), first.header_info.size());
      for (size_t k = 0; k + 1 < first.header_info.size(); ++k) EXPECT_EQ(second.header_info[k], first.header_info[k]);
    } else {
      ASSERT_EQ(second.header_info.size(), 3u);  // the writer's two remark lines
      EXPECT_EQ(second.header_info[0].rfind("REMARK   6 WRITTEN BY VORN ", 0), 0u);
    }

    // Saving what was read back gives the same bytes.
    const std::string again = TempPath(std::string("again_") + file);
    ASSERT_TRUE(second.SaveFile("", again, xyz2, idx2));
    EXPECT_EQ(FileText(again), FileText(path));
    std::remove(path.c_str());
    std::remove(again.c_str());
  }
}

namespace {

const char* const kFixtures[] = {"1d3z_models1-2.pdb", "1ubq.pdb",           "2-methylbutane.pdb",
                                 "3al1.pdb",           "blank_elements.pdb", "chains_interleaved.pdb",
                                 "disordered.pdb",     "small02.pdb",        "test.pdb",
                                 "test_ligands.pdb",   "tip3p.pdb"};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

struct Structure {
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
};

// Every atom field of `a` equals that of `b`.
void ExpectSameAtoms(const Structure& a, const Structure& b) {
  ASSERT_EQ(a.xyz.size(), b.xyz.size());
  EXPECT_EQ(a.xyz, b.xyz);
  EXPECT_EQ(a.idx, b.idx);
  for (size_t k = 0; k < a.xyz.size(); ++k) {
    PdbAtomFields f = a.pdb.Fields(k), g = b.pdb.Fields(k);
    SCOPED_TRACE("atom " + std::to_string(k));
    EXPECT_EQ(f.record, g.record);
    EXPECT_EQ(f.serial, g.serial);
    EXPECT_EQ(f.name, g.name);
    EXPECT_EQ(f.altloc, g.altloc);
    EXPECT_EQ(f.resname, g.resname);
    EXPECT_EQ(f.chain, g.chain);
    EXPECT_EQ(f.resseq, g.resseq);
    EXPECT_EQ(f.icode, g.icode);
    EXPECT_EQ(f.occupancy, g.occupancy);
    EXPECT_EQ(f.b, g.b);
    EXPECT_EQ(f.segment, g.segment);
    EXPECT_EQ(f.element, g.element);
    EXPECT_EQ(f.charge, g.charge);
  }
}

std::string WriteWith(CPdb& pdb, const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                      const AtomOrigin& origin) {
  std::ostringstream out;
  EXPECT_TRUE(pdb.WriteStream(out, xyz, idx, origin)) << pdb.error_message;
  return out.str();
}

// Deletes atom `u` as the model does.
void Delete(Structure& s, AtomOrigin& origin, size_t u) {
  if (origin.empty())
    for (size_t k = 0; k < s.xyz.size(); ++k) origin.push_back(static_cast<unsigned int>(k));
  s.xyz.erase(s.xyz.begin() + static_cast<long>(u));
  s.idx.erase(s.idx.begin() + static_cast<long>(u));
  origin.erase(origin.begin() + static_cast<long>(u));
}

}  // namespace

// The table make_expected.py wrote with gemmi for each fixture: CPdb reads
// the same atoms, field by field.
TEST(PdbGemmi, EveryFixtureReadsAsGemmiReadsIt) {
  for (const char* file : kFixtures) {
    SCOPED_TRACE(file);
    Structure s;
    ASSERT_TRUE(s.pdb.ReadFile("", DataPath(std::string("pdb/") + file), s.xyz, s.idx)) << s.pdb.error_message;
    std::string table = std::string(file);
    table = DataPath("pdb/expected/" + table.substr(0, table.size() - 4) + ".tsv");
    std::vector<std::string> rows = Lines(FileText(table));
    ASSERT_EQ(rows.size(), s.xyz.size()) << table;
    for (size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE("atom " + std::to_string(k) + ": " + rows[k]);
      std::vector<std::string> g = SplitTabs(rows[k]);
      ASSERT_EQ(g.size(), 13u);
      PdbAtomFields f = s.pdb.Fields(k);
      EXPECT_EQ(std::to_string(f.serial), g[0]);
      EXPECT_EQ(f.name, g[1]);
      EXPECT_EQ(f.altloc == ' ' ? std::string() : std::string(1, f.altloc), g[2]);
      EXPECT_EQ(f.resname, g[3]);
      EXPECT_EQ(f.chain, g[4]);
      EXPECT_EQ(std::to_string(f.resseq), g[5]);
      EXPECT_EQ(f.icode == ' ' ? std::string() : std::string(1, f.icode), g[6]);
      const std::string want = g[7] == "D" ? "H" : g[7];  // deuterium is hydrogen here
      EXPECT_EQ(Upper(symbol[s.idx[k]]), want);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.xyz[k][c], std::stod(g[8 + c]), 5e-5);
      EXPECT_NEAR(f.occupancy, std::stod(g[11]), 5e-3);
      EXPECT_NEAR(f.has_b ? f.b : 20.0, std::stod(g[12]), 5e-3);  // gemmi's default B is 20
    }
  }
}

TEST(PdbElements, NamingConventionWithoutElementColumns) {
  Structure s;
  ASSERT_TRUE(s.pdb.ReadFile("", DataPath("pdb/blank_elements.pdb"), s.xyz, s.idx));
  std::map<std::string, unsigned int> seen;
  for (size_t k = 0; k < s.xyz.size(); ++k) seen[s.pdb.Fields(k).record + ":" + s.pdb.Fields(k).name] = s.idx[k];
  EXPECT_EQ(seen["ATOM:CA"], 5u);
  EXPECT_EQ(seen["ATOM:CD1"], 5u);
  EXPECT_EQ(seen["ATOM:CE"], 5u);
  EXPECT_EQ(seen["ATOM:ND1"], 6u);
  EXPECT_EQ(seen["ATOM:NE"], 6u);
  EXPECT_EQ(seen["ATOM:SD"], 15u);
  EXPECT_EQ(seen["ATOM:1HG1"], 0u);
  EXPECT_EQ(seen["ATOM:HG12"], 0u);
  EXPECT_EQ(seen["HETATM:CA"], 19u);

  const struct {
    const char* name;
    unsigned int element;
  } names[] = {{" CA ", 5},  {"CA  ", 19}, {"FE  ", 25}, {"ZN  ", 29}, {"1HB ", 0},   {"2HG1", 0},  {"HD21", 0},
               {"HG  ", 79}, {" NE ", 6},  {"C210", 5},  {" Fe ", 25}, {"    ", 109}, {"QQ  ", 109}};
  for (const auto& n : names) EXPECT_EQ(PdbElementFromName(n.name), n.element) << n.name;
  for (unsigned int e = 0; e < periodic_table_atoms; ++e)
    EXPECT_EQ(PdbElementFromName(PdbNameForElement(e).c_str()), e) << symbol[e];

  // The element field decides, X (the dummy this writer writes) included.
  Structure x;
  ASSERT_TRUE(ReadText(x.pdb,
                       "HETATM    1 2H   LIG     1       1.000   2.000   3.000  1.00  0.00"
                       "           X\n",
                       x.xyz, x.idx));
  EXPECT_EQ(x.idx[0], 109u);
}

TEST(PdbSave, UneditedFilesReadBackIdentical) {
  for (const char* file : kFixtures) {
    SCOPED_TRACE(file);
    Structure a, b;
    const std::string path = DataPath(std::string("pdb/") + file);
    ASSERT_TRUE(a.pdb.ReadFile("", path, a.xyz, a.idx));
    const std::string saved = WriteText(a.pdb, a.xyz, a.idx);
    ASSERT_TRUE(ReadText(b.pdb, saved, b.xyz, b.idx)) << b.pdb.error_message;
    ExpectSameAtoms(a, b);
    // Every line of the file comes back; only a TER or END may be added. Of
    // a file of several models (1d3z's excerpt ends inside model 2) the
    // first model comes back alone.
    std::vector<std::string> in = Lines(FileText(path)), out = Lines(saved);
    for (std::string& l : in)
      if (!l.empty() && l.back() == '\r') l.pop_back();
    if (a.pdb.later_models > 0) {
      in.erase(
          std::find_if(in.begin(), in.end(), [](const std::string& l) { return l.compare(0, 6, "ENDMDL") == 0; }) + 1,
          in.end());
      EXPECT_EQ(b.pdb.read_note, "");
    } else {
      EXPECT_EQ(b.pdb.read_note, a.pdb.read_note);
    }
    size_t j = 0;
    for (const std::string& l : out) {
      if (j < in.size() && l == in[j]) {
        ++j;
        continue;
      }
      EXPECT_TRUE(l == "TER" || l == "END" || l.rfind("REMARK   6 ", 0) == 0) << "added line " << l;
    }
    EXPECT_EQ(j, in.size()) << "line " << j + 1 << " of the file is missing: " << in[j];
  }
  // A standard file with TER and END comes back byte for byte.
  Structure s;
  ASSERT_TRUE(s.pdb.ReadFile("", DataPath("pdb/1ubq.pdb"), s.xyz, s.idx));
  EXPECT_EQ(WriteText(s.pdb, s.xyz, s.idx), FileText(DataPath("pdb/1ubq.pdb")));
}

TEST(PdbSave, DeletingOneAtomChangesOnlyItsLineAndTheSerialsAfterIt) {
  Structure s;
  ASSERT_TRUE(s.pdb.ReadFile("", DataPath("pdb/1ubq.pdb"), s.xyz, s.idx));
  AtomOrigin origin;
  Delete(s, origin, 100);  // serial 101
  const std::string saved = WriteWith(s.pdb, s.xyz, s.idx, origin);
  std::vector<std::string> in = Lines(FileText(DataPath("pdb/1ubq.pdb"))), out = Lines(saved);
  ASSERT_EQ(out.size() + 1, in.size());
  size_t first_atom = 0;
  while (in[first_atom].compare(0, 4, "ATOM") != 0) ++first_atom;
  const size_t gone = first_atom + 100;
  EXPECT_EQ(in[gone].substr(6, 5), "  101");
  for (size_t i = 0, j = 0; i < in.size(); ++i) {
    if (i == gone) continue;
    const std::string& a = in[i];
    const std::string& b = out[j++];
    if (i < gone || (a.compare(0, 4, "ATOM") != 0 && a.compare(0, 6, "HETATM") != 0 && a.compare(0, 3, "TER") != 0 &&
                     a.compare(0, 6, "MASTER") != 0)) {
      EXPECT_EQ(b, a) << "line " << i + 1;
      continue;
    }
    if (a.compare(0, 6, "MASTER") == 0) {
      // coordinate records 660 -> 659
      EXPECT_EQ(b, a.substr(0, 50) + "  659" + a.substr(55)) << "line " << i + 1;
      continue;
    }
    // The serial drops by one; nothing else changes.
    long long old_serial = std::stoll(a.substr(6, 5));
    char field[24];
    std::snprintf(field, sizeof(field), "%5lld", old_serial - 1);
    EXPECT_EQ(b, a.substr(0, 6) + field + a.substr(11)) << "line " << i + 1;
  }
  // And it reads back with 659 atoms, the rest as they were.
  Structure back;
  ASSERT_TRUE(ReadText(back.pdb, saved, back.xyz, back.idx));
  EXPECT_EQ(back.xyz, s.xyz);
  EXPECT_EQ(back.idx, s.idx);
}

TEST(PdbSave, ConectTerAndMasterFollowDeletions) {
  Structure s;
  ASSERT_TRUE(s.pdb.ReadFile("", DataPath("pdb/chains_interleaved.pdb"), s.xyz, s.idx));
  EXPECT_EQ(s.pdb.read_note, "1 CONECT entry names no atom and was skipped");
  ASSERT_EQ(s.xyz.size(), 26u);
  // Unedited, every CONECT line comes back as it was.
  std::string same = WriteText(s.pdb, s.xyz, s.idx);
  EXPECT_NE(same.find("CONECT  132  131  999\n"), std::string::npos);

  // Delete the whole of chain B's first block (atoms 7-16, serials 58-67)
  // and atom 17 (serial 128).
  AtomOrigin origin;
  for (int k = 0; k < 11; ++k) Delete(s, origin, 7);
  std::vector<std::string> out = Lines(WriteWith(s.pdb, s.xyz, s.idx, origin));
  std::vector<std::string> conect, ter;
  std::string master;
  for (const std::string& l : out) {
    if (l.compare(0, 6, "CONECT") == 0) conect.push_back(l);
    if (l.compare(0, 3, "TER") == 0) ter.push_back(l);
    if (l.compare(0, 6, "MASTER") == 0) master = l;
  }
  // TER 68 closed a chain deleted whole: dropped; 11 atoms and that TER
  // were before serial 129, so it becomes 117.
  ASSERT_EQ(ter.size(), 2u);
  EXPECT_EQ(ter[0], "TER       8      GLY A   1");
  EXPECT_EQ(ter[1], "TER     ");
  // CONECT 128 129 130: its first atom is gone. 131 132 -> 119 120; the
  // entry 999 that names no atom is dropped once the line is rewritten.
  ASSERT_EQ(conect.size(), 2u);
  EXPECT_EQ(conect[0], "CONECT  119  120");
  EXPECT_EQ(conect[1], "CONECT  120  119");
  EXPECT_EQ(master, "MASTER        0    0    2    0    0    0    0    0   15    2    2    0");
  Structure back;
  ASSERT_TRUE(ReadText(back.pdb, WriteWith(s.pdb, s.xyz, s.idx, origin), back.xyz, back.idx));
  EXPECT_EQ(back.xyz, s.xyz);
  EXPECT_EQ(back.pdb.read_note, "");
  EXPECT_EQ(back.pdb.Fields(7).serial, 117);  // was 129
}

TEST(PdbSave, ElementChangeSetsNameAndElementColumns) {
  Structure s;
  ASSERT_TRUE(s.pdb.ReadFile("", DataPath("pdb/blank_elements.pdb"), s.xyz, s.idx));
  s.idx[1] = 25;  // CA of MET 1 becomes iron
  s.idx[2] = 6;   // C becomes nitrogen
  s.xyz[3] += dvec3(1.0, 0.0, 0.0);
  std::vector<std::string> out = Lines(WriteText(s.pdb, s.xyz, s.idx));
  std::vector<std::string> in = Lines(FileText(DataPath("pdb/blank_elements.pdb")));
  EXPECT_EQ(out[3], in[3].substr(0, 12) + "FE  " + in[3].substr(16, 60) + "FE  ");
  EXPECT_EQ(out[4], in[4].substr(0, 12) + " N  " + in[4].substr(16, 60) + " N  ");
  EXPECT_EQ(out[5], in[5].substr(0, 30) + "  28.886" + in[5].substr(38));
  Structure back;
  ASSERT_TRUE(ReadText(back.pdb, WriteText(s.pdb, s.xyz, s.idx), back.xyz, back.idx));
  EXPECT_EQ(back.idx, s.idx);
  EXPECT_EQ(back.xyz, s.xyz);
}

TEST(PdbModels, LaterModelsAreLeftOutOfTheSave) {
  // Only the first model is kept; what lies outside the models (CONECT,
  // MASTER, END) stays, MASTER counting what is written.
  const std::string head =
      "HEADER    TWO MODELS\n"
      "MODEL        1\n"
      "ATOM      1  C   LIG A   1       1.000   2.000   3.000  1.00  0.00           C\n"
      "ATOM      2  O   LIG A   1       2.000   2.000   3.000  1.00  0.00           O\n"
      "TER       3      LIG A   1\n"
      "ENDMDL\n";
  const std::string model2 =
      "MODEL        2\n"
      "ATOM      1  C   LIG A   1       1.100   2.000   3.000  1.00  0.00           C\n"
      "ATOM      2  O   LIG A   1       2.100   2.000   3.000  1.00  0.00           O\n"
      "TER       3      LIG A   1\n"
      "ENDMDL\n";
  const std::string tail =
      "CONECT    1    2\n"
      "MASTER        0    0    0    0    0    0    0    0    4    2    1    0\n"
      "END\n";
  const std::string master = "MASTER        0    0    0    0    0    0    0    0    2    1    1    0\n";
  Structure s;
  ASSERT_TRUE(ReadText(s.pdb, head + model2 + tail, s.xyz, s.idx));
  EXPECT_EQ(s.pdb.read_note, "model 1 of 2 shown");
  EXPECT_EQ(s.pdb.lines.size(), 9u);
  EXPECT_EQ(WriteText(s.pdb, s.xyz, s.idx), head + "CONECT    1    2\n" + master + "END\n");
  // After a deletion the counts follow it as in a file of one model.
  AtomOrigin origin;
  Delete(s, origin, 1);
  EXPECT_EQ(WriteWith(s.pdb, s.xyz, s.idx, origin),
            "HEADER    TWO MODELS\n"
            "MODEL        1\n"
            "ATOM      1  C   LIG A   1       1.000   2.000   3.000  1.00  0.00           C\n"
            "TER       2      LIG A   1\n"
            "ENDMDL\n"
            "MASTER        0    0    0    0    0    0    0    0    1    1    0    0\n"
            "END\n");

  // A first model ended by the next MODEL gets an ENDMDL, so that what
  // follows the models cannot join it when the file is read back.
  const std::string zinc = "HETATM    9 ZN    ZN A   2       1.000   2.000   3.000  1.00  0.00          ZN\n";
  Structure t;
  ASSERT_TRUE(ReadText(t.pdb,
                       "MODEL        1\n"
                       "ATOM      1  C   LIG A   1       1.000   2.000   3.000  1.00  0.00           C\n"
                       "MODEL        2\n"
                       "ATOM      1  C   LIG A   1       1.100   2.000   3.000  1.00  0.00           C\n"
                       "ENDMDL\n" +
                           zinc,
                       t.xyz, t.idx));
  EXPECT_EQ(t.pdb.read_note, "model 1 of 2 shown");
  const std::string saved = WriteText(t.pdb, t.xyz, t.idx);
  EXPECT_EQ(saved,
            "MODEL        1\n"
            "ATOM      1  C   LIG A   1       1.000   2.000   3.000  1.00  0.00           C\n"
            "TER\n"
            "ENDMDL\n" +
                zinc + "END\n");
  Structure back;
  ASSERT_TRUE(ReadText(back.pdb, saved, back.xyz, back.idx));
  EXPECT_EQ(back.xyz, t.xyz);

  // One model closed by ENDMDL and nothing after it, as ASE writes a PDB:
  // no END is added, which ASE would take for a second model of no atoms.
  const std::string ase =
      "MODEL     1\n"
      "ATOM      1    C MOL     1       2.210   0.587   2.667  1.00  0.00           C  \n"
      "ENDMDL\n";
  Structure u;
  ASSERT_TRUE(ReadText(u.pdb, ase, u.xyz, u.idx));
  const std::string written = WriteText(u.pdb, u.xyz, u.idx);
  EXPECT_EQ(written.substr(written.size() - 11), "TER\nENDMDL\n");  // the chain's TER, as in every file without
}

TEST(PdbBadInput, ReadWhatIsSoundAndSaySo) {
  const std::string good = "ATOM      1  N   GLY A   1       1.000   2.000   3.000  1.00  0.00           N\n";
  const struct {
    std::string text;
    size_t atoms;
    const char* note;
  } cases[] = {
      {good + "ATOM  A!000  C   GLY A   1       1.000   2.000   3.000  1.00  0.00           C\n"
              "ATOM  a0B00  C   GLY A   1       1.000   2.000   3.000  1.00  0.00           C\n",
       3, "2 atom serial numbers could not be read and were left as they are"},
      {good + "CONECT    1    7\nCONECT    1   xx\n", 1,
       "1 CONECT entry names no atom and was skipped; 1 CONECT line could not be read and was "
       "skipped"},
      {"MODEL        1\n" + good + "MODEL        2\n" + good, 1, "model 1 of 2 shown"},
      {good + "HETATM    2 ZN    ZN A   2       1.000   2.000   3.000  1.00  0.00          ZN\n" +
           "ATOM      3  N   GLY B   1       1.000   2.000   3.000  1.00  0.00           N\n" +
           "HETATM    4  O   HOH B   2       1.000   2.000   3.000  1.00  0.00           O\n",
       4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Structure s;
    ASSERT_TRUE(ReadText(s.pdb, c.text, s.xyz, s.idx)) << s.pdb.error_message;
    EXPECT_EQ(s.xyz.size(), c.atoms);
    EXPECT_EQ(s.pdb.read_note, c.note);
    // Saved after an edit, it reads back.
    AtomOrigin origin;
    if (s.xyz.size() > 1) Delete(s, origin, 0);
    s.idx[0] = 7;
    Structure back;
    ASSERT_TRUE(ReadText(back.pdb, WriteWith(s.pdb, s.xyz, s.idx, origin), back.xyz, back.idx))
        << back.pdb.error_message;
    EXPECT_EQ(back.xyz, s.xyz);
    EXPECT_EQ(back.idx, s.idx);
  }
}

TEST(PdbBadInput, Cryst1AfterTheAtomsStaysAfterThem) {
  // Found by the fuzzer: a CRYST1 line the reader skips (it follows an atom
  // line) must not become the header when the atoms before it are deleted.
  Structure s;
  ASSERT_TRUE(ReadText(s.pdb, "ATOM 1 C 1.5 2.5 3.5\nCRYST1 1 2 nan 90 90 90\nATOM 2 C 1.5 2.5 3.5\n", s.xyz, s.idx));
  AtomOrigin origin;
  Delete(s, origin, 0);
  const std::string saved = WriteWith(s.pdb, s.xyz, s.idx, origin);
  Structure back;
  ASSERT_TRUE(ReadText(back.pdb, saved, back.xyz, back.idx)) << back.pdb.error_message << saved;
  EXPECT_EQ(back.xyz, s.xyz);
  EXPECT_NE(saved.find("CRYST1 1 2 nan 90 90 90"), std::string::npos);
}

TEST(PdbHybrid36, EncodeAndDecode) {
  const struct {
    long long v;
    int width;
    const char* text;
  } cases[] = {{1, 5, "    1"},        {99999, 5, "99999"},    {100000, 5, "A0000"},   {100001, 5, "A0001"},
               {43770015, 5, "ZZZZZ"}, {43770016, 5, "a0000"}, {87440031, 5, "zzzzz"}, {-9999, 5, "-9999"},
               {9999, 4, "9999"},      {10000, 4, "A000"},     {1000001, 5, "AJAG1"}};
  for (const auto& c : cases) {
    std::string f;
    ASSERT_TRUE(hybrid36::Encode(c.v, c.width, f)) << c.v;
    EXPECT_EQ(f, c.text);
    long long back = 0;
    ASSERT_TRUE(hybrid36::Decode(f, back)) << f;
    EXPECT_EQ(back, c.v);
  }
  std::string f;
  EXPECT_FALSE(hybrid36::Encode(87440032, 5, f));
  EXPECT_FALSE(hybrid36::Encode(-10000, 5, f));
  long long v;
  for (const char* bad : {"     ", "A!000", "Aa000", "1A000", " A000", "1 2  ", "--1  ", "0000A"})
    EXPECT_FALSE(hybrid36::Decode(bad, v)) << bad;
}

TEST(PdbHybrid36, LargeStructuresRoundTrip) {
  for (size_t n : {size_t(99999), size_t(100000), size_t(1000001)}) {
    SCOPED_TRACE(n);
    std::vector<dvec3> xyz(n);
    std::vector<unsigned int> idx(n);
    for (size_t u = 0; u < n; ++u) {
      // NOLINTNEXTLINE(bugprone-integer-division): a grid of whole steps
      xyz[u] = dvec3(double(u % 100), double(u / 100 % 100), double(u / 10000) * 0.5);
      idx[u] = static_cast<unsigned int>(u % 3 == 0 ? 5 : u % 3 == 1 ? 7 : 0);
    }
    CPdb pdb;
    std::string text = WriteText(pdb, xyz, idx);
    Structure back;
    ASSERT_TRUE(ReadText(back.pdb, text, back.xyz, back.idx)) << back.pdb.error_message;
    EXPECT_EQ(back.xyz, xyz);
    EXPECT_EQ(back.idx, idx);
    EXPECT_EQ(back.pdb.read_note, "");
    EXPECT_EQ(back.pdb.Fields(n - 1).serial, static_cast<long long>(n));
    if (n > 99999) {
      EXPECT_EQ(back.pdb.lines[back.pdb.records[99999].line].substr(6, 5), "A0000");
      // Saved again with one atom deleted near the start, the serials shift
      // across the hybrid-36 boundary.
      AtomOrigin origin;
      Delete(back, origin, 0);
      Structure again;
      ASSERT_TRUE(ReadText(again.pdb, WriteWith(back.pdb, back.xyz, back.idx, origin), again.xyz, again.idx));
      EXPECT_EQ(again.xyz, back.xyz);
      EXPECT_EQ(again.pdb.Fields(again.xyz.size() - 1).serial, static_cast<long long>(n - 1));
    }
  }
}
