// PDB reader and writer: real files, the token layouts, broken files, the
// written byte layout and the round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cpdb.h"
#include "elements.h"
#include "file_text.h"

namespace {

std::string DataPath(const std::string& name) { return std::string(VORN_TEST_DATA) + "/" + name; }

std::string TempPath(const std::string& name) { return ::testing::TempDir() + "vorn_pdb_" + name; }

bool ReadText(CPdb& pdb, const std::string& text, std::vector<dvec3>& xyz,
              std::vector<unsigned int>& idx) {
  std::istringstream in(text);
  return pdb.ReadStream(in, xyz, idx);
}

std::string WriteText(CPdb& pdb, const std::vector<dvec3>& xyz,
                      const std::vector<unsigned int>& idx) {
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
    ASSERT_TRUE(pdb.ReadFile("", DataPath(std::string("pdb/") + c.file), xyz, idx))
        << pdb.error_message;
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
      {"ATOM      1  N   GLY A   5I      1.500   2.500   3.500  1.00  0.00           N  ", "\n",
       7, 6},
      {"HETATM99999  O   HOH W9999       1.500   2.500   3.500  1.00  0.00           O  ", "\n",
       7, 7},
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
    ASSERT_TRUE(ReadText(pdb, std::string(c.line) + c.eol + second + c.eol, xyz, idx))
        << pdb.error_message;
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
      {"MODEL 1\nATOM 1 C 1.5 2.5 3.5\nENDMDL\nMODEL 2\nATOM 1 C 1.5 2.5 3.5\n", 1,
       "model 1 of 2 shown"},
      // A MODEL without ENDMDL ends at the next MODEL.
      {"MODEL 1\nATOM 1 C 1.5 2.5 3.5\nMODEL 2\nATOM 1 C 1.5 2.5 3.5\nATOM 2 C 1.5 2.5 3.5\n", 1,
       "model 1 of 2 shown"},
      {"ATOM 1 C 1.5 2.5 3.5\nEND\nATOM 2 C 1.5 2.5 3.5\n", 1,
       "1 atom record after END not read"},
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
  // and written back unchanged.
  const char* lines[] = {
      "CRYST1   10.000   10.000   10.000 150.00 150.00 150.00 P 1           1",
      "CRYST1   10.000   10.000   10.000  10.00  10.00  90.00 P 1           1",
      "CRYST1   10.000   10.000   10.000  90.00  90.00   0.00 P 1           1",
      "CRYST1   10.000   10.000   10.000  90.00  90.00 180.00 P 1           1",
      "CRYST1    0.000   10.000   10.000  90.00  90.00  90.00 P 1           1",
      "CRYST1   -5.000   10.000   10.000  90.00  90.00  90.00 P 1           1",
      "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    CPdb pdb;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(ReadText(pdb, std::string(line) + "\nATOM 1 C 1.5 2.5 3.5\n", xyz, idx))
        << pdb.error_message;
    EXPECT_FALSE(pdb.is_periodic);
    EXPECT_EQ(pdb.cell_xyz, dmat3(0.0));
    EXPECT_EQ(Lines(WriteText(pdb, xyz, idx))[0], line);
  }
}

TEST(PdbCells, MonoclinicAndHexagonalVectors) {
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(ReadText(pdb, "CRYST1 10 20 30 90 90 90\nATOM 1 C 1.5 2.5 3.5\n", xyz, idx));
  EXPECT_EQ(pdb.cell_xyz[1], dvec3(0.0, 20.0, 0.0));  // exactly, for gamma = 90
  ExpectNear(pdb.cell_xyz[0], dvec3(10, 0, 0), 1e-12, "a");
  ExpectNear(pdb.cell_xyz[2], dvec3(0, 0, 30), 1e-5, "c");

  ASSERT_TRUE(ReadText(pdb, "CRYST1 10 20 30 90 90 120\nATOM 1 C 1.5 2.5 3.5\n", xyz, idx));
  ExpectNear(pdb.cell_xyz[1], dvec3(-10.0, 20.0 * std::sqrt(3.0) / 2.0, 0.0), 1e-5, "b");
  ExpectNear(pdb.cell_xyz[2], dvec3(0, 0, 30), 1e-5, "c");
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
  EXPECT_NE(pdb.error_message.find("cannot open"), std::string::npos);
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

TEST(PdbWriter, GeneratedHeaderWhenTheFileHadNone) {
  CPdb pdb;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(ReadText(pdb, "ATOM 1 C 1.5 2.5 3.5\nEND\n", xyz, idx));
  std::vector<std::string> lines = Lines(WriteText(pdb, xyz, idx));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(HEADER PDB structure file generated by VornView )"
                           R"(\(https://vorn\.example\.org\) )"
                           R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 1-3]\d )"
                           R"(\d\d:\d\d:\d\d \d{4}\])")))
      << lines[0];
  // The token line comes back in the standard columns, with its element.
  EXPECT_EQ(lines[1],
            "ATOM      1  C           1       1.500   2.500   3.500  1.00  0.00           C  ");
  EXPECT_EQ(lines[2], "TER");  // the file had no TER: one after the chain
  EXPECT_EQ(lines[3], "END");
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
      for (size_t k = 0; k + 1 < first.header_info.size(); ++k)
        EXPECT_EQ(second.header_info[k], first.header_info[k]);
    } else {
      ASSERT_EQ(second.header_info.size(), 2u);  // the generated HEADER line
      EXPECT_EQ(second.header_info[0].rfind("HEADER PDB structure file generated", 0), 0u);
    }

    // Saving what was read back gives the same bytes.
    const std::string again = TempPath(std::string("again_") + file);
    ASSERT_TRUE(second.SaveFile("", again, xyz2, idx2));
    EXPECT_EQ(FileText(again), FileText(path));
    std::remove(path.c_str());
    std::remove(again.c_str());
  }
}
