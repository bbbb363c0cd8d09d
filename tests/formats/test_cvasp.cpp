// CVasp: the header of real POSCAR/CONTCAR files with and without symbol
// line, POTCAR, scale factors, selective dynamics, refusal of broken files
// without touching the previous structure, the exact bytes of the writer,
// and what a save gives back of the file read (species order, flags,
// velocities, digits) through deletions and element changes.
#include <gtest/gtest.h>

#include <sys/stat.h>  // for mkdir

#include <algorithm>  // for count
#include <cstdio>
#include <cstdlib>  // for atoi
#include <fstream>
#include <sstream>

#include "cvasp.h"
#include "elements.h"
#include "file_text.h"

namespace {

const std::string kData = VORN_TEST_DATA;

struct Read {
  CVasp vasp;
  std::vector<dvec3> pos;
  std::vector<unsigned int> idx;
  bool ok = false;
};

Read FromText(const std::string& text, const std::string& dir = "") {
  Read r;
  std::istringstream in(text);
  r.ok = r.vasp.ReadStream(in, dir, r.pos, r.idx);
  return r;
}

std::string Written(CVasp& vasp, const std::vector<dvec3>& pos, const std::vector<unsigned int>& idx,
                    const AtomOrigin& origin = {}) {
  std::ostringstream out;
  EXPECT_TRUE(vasp.WriteStream(out, pos, idx, origin)) << vasp.error_message;
  return out.str();
}

// The lines of `text` from line `first` (1-based) on.
std::vector<std::string> LinesFrom(const std::string& text, size_t first) {
  std::istringstream in(text);
  std::vector<std::string> out;
  size_t n = 0;
  for (std::string l; std::getline(in, l);)
    if (++n >= first) out.push_back(l);
  return out;
}

const char* kCubic4 = "4.0 0.0 0.0\n0.0 4.0 0.0\n0.0 0.0 4.0\n";

std::string TempDir(const std::string& name) {
  std::string dir = ::testing::TempDir() + "vorn_vasp_" + name;
  mkdir(dir.c_str(), 0755);
  return dir;
}

}  // namespace

TEST(CVasp, RealFilesReadWithTheirSpeciesCountsAndCells) {
  struct Case {
    const char* file;
    std::vector<unsigned int> species;
    std::vector<unsigned int> counts;
    bool extended, direct, dynamics;
    dvec3 a;  // first cell vector, scaled
  } cases[] = {
      {"CONTCAR.MD", {2, 31, 14, 15}, {20, 2, 4, 24}, true, true, false, {8.8250123289779498, 0, 0}},
      {"POSCAR.Li2O", {2, 7}, {64, 32}, true, true, false, {9.246, 0, 0}},
      {"POSCAR.Fe3O4", {25, 7}, {6, 8}, true, true, false, {2.954420, 0, 0}},
      {"POSCAR_InP", {48, 14}, {1, 1}, true, true, false, {0, 2.9395449999999999, 2.9395449999999999}},
      {"LiFePO4_vasp4/POSCAR", {25, 14, 7}, {4, 4, 16}, false, true, false, {}},
      {"TiO2_rutile_vasp4/POSCAR", {21, 7}, {2, 4}, false, true, false, {4.5940000000000003, 0, 0}},
      {"Cu111_CO_slab.vasp", {28, 7, 5}, {16, 1, 1}, true, true, true, {5.1053109601668734, 0, 0}},
      {"Mg_hcp.vasp", {11}, {2}, true, true, false, {3.21, 0, 0}},
      {"Si_prim_scale5.43.vasp", {13}, {2}, true, true, false, {0, 2.715, 2.715}},
  };
  for (const Case& c : cases) {
    CVasp vasp;
    std::vector<dvec3> pos;
    std::vector<unsigned int> idx;
    std::string path = kData + "/vasp/" + c.file;
    std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_TRUE(vasp.ReadFile(dir, path, pos, idx)) << c.file << ": " << vasp.error_message;
    EXPECT_EQ(vasp.v_table_index, c.species) << c.file;
    EXPECT_EQ(vasp.v_table_atoms, c.counts) << c.file;
    EXPECT_EQ(vasp.is_extended, c.extended) << c.file;
    EXPECT_EQ(vasp.is_direct, c.direct) << c.file;
    EXPECT_EQ(vasp.is_dynamics, c.dynamics) << c.file;
    EXPECT_TRUE(vasp.is_periodic) << c.file;
    unsigned int total = 0;
    for (unsigned int n : c.counts) total += n;
    ASSERT_EQ(pos.size(), total) << c.file;
    EXPECT_EQ(vasp.total_atoms, total) << c.file;
    EXPECT_EQ(idx.front(), c.species.front()) << c.file;
    EXPECT_EQ(idx.back(), c.species.back()) << c.file;
    ASSERT_EQ(vasp.v_fract_xyz.size(), total) << c.file;
    // Every position is the cell times its fractional coordinates.
    for (size_t u = 0; u < total; ++u) {
      dvec3 p = vasp.cell_xyz * vasp.v_fract_xyz[u];
      ASSERT_NEAR(glm::length(pos[u] - p), 0.0, 1e-12) << c.file << " atom " << u;
    }
    if (c.a != dvec3(0.0)) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(vasp.cell_xyz[0][j], c.a[j], 1e-12) << c.file;
    }
  }
}

TEST(CVasp, RealFileDetails) {
  CVasp vasp;
  std::vector<dvec3> pos;
  std::vector<unsigned int> idx;

  // Velocities after the positions are not atoms; the last atom is line 58.
  ASSERT_TRUE(vasp.ReadFile("", kData + "/vasp/CONTCAR.MD", pos, idx));
  EXPECT_EQ(vasp.v_fract_xyz.back(), dvec3(0.0176567835301153, 0.2927697994194796, 0.1567414476594360));
  EXPECT_EQ(vasp.header_lines, 9u);

  // CRLF: the last number of each line is read exactly.
  ASSERT_TRUE(vasp.ReadFile("", kData + "/vasp/POSCAR.Fe3O4", pos, idx));
  EXPECT_EQ(vasp.cell_xyz[2], dvec3(0, 0, 9.994342));
  EXPECT_EQ(vasp.v_fract_xyz.back(), dvec3(0.961442, 0.922883, 0.25));

  // Negative scale: the cell volume.
  ASSERT_TRUE(vasp.ReadFile("", kData + "/vasp/LiFePO4_vasp4/POSCAR", pos, idx));
  EXPECT_NEAR(glm::determinant(vasp.cell_xyz), 300.65685512, 1e-8);
  EXPECT_GT(vasp.parameter, 0.0);
  EXPECT_EQ(vasp.header_lines, 8u);

  ASSERT_TRUE(vasp.ReadFile("", kData + "/vasp/Si_prim_scale5.43.vasp", pos, idx));
  EXPECT_EQ(vasp.parameter, 5.43);
  EXPECT_NEAR(pos[1].x, 1.3575, 1e-12);

  // Selective dynamics: header to line 10, flags per atom.
  ASSERT_TRUE(vasp.ReadFile("", kData + "/vasp/Cu111_CO_slab.vasp", pos, idx));
  EXPECT_EQ(vasp.header_lines, 10u);
  ASSERT_EQ(vasp.v_dynamics.size(), 18u);
  EXPECT_EQ(std::string(vasp.v_dynamics[0].d, 3), "FFF");
  EXPECT_EQ(std::string(vasp.v_dynamics[12].d, 3), "FFT");
  EXPECT_EQ(std::string(vasp.v_dynamics[17].d, 3), "TTT");
}

TEST(CVasp, ModeLines) {
  struct Case {
    const char* mode;
    bool direct;
  } cases[] = {{"Direct", true},     {"direct", true},     {"D", true},          {"  Direct", true},
               {"Cartesian", false}, {"cartesian", false}, {"Kartesian", false}, {"C", false}};
  for (const Case& c : cases) {
    Read r = FromText(std::string("m\n1\n") + kCubic4 + "Si\n1\n" + c.mode + "\n0.25 0.5 0.75\n");
    ASSERT_TRUE(r.ok) << c.mode << ": " << r.vasp.error_message;
    EXPECT_EQ(r.vasp.is_direct, c.direct) << c.mode;
    EXPECT_EQ(r.pos[0], c.direct ? dvec3(1, 2, 3) : dvec3(0.25, 0.5, 0.75)) << c.mode;
  }
}

TEST(CVasp, ScaleFactorAppliesToCellAndCartesianPositionsAndIsWrittenBack) {
  // A comment starting with numbers changes nothing.
  Read r = FromText("3 3 3\n2\n1 0 0\n0 1 0\n0 0 1\nSi\n1\nCartesian\n0.25 0.5 0.75\n");
  ASSERT_TRUE(r.ok) << r.vasp.error_message;
  EXPECT_EQ(r.pos.size(), 1u);
  EXPECT_EQ(r.vasp.cell_xyz[0], dvec3(2, 0, 0));
  EXPECT_EQ(r.pos[0], dvec3(0.5, 1.0, 1.5));
  EXPECT_EQ(Written(r.vasp, r.pos, r.idx),
            "3 3 3\n"
            "2\n"
            "  1.000000000000  0.000000000000  0.000000000000\n"
            "  0.000000000000  1.000000000000  0.000000000000\n"
            "  0.000000000000  0.000000000000  1.000000000000\n"
            "Si\n"
            "1\n"
            "Cartesian coordinates\n"
            "   0.250000000000   0.500000000000   0.750000000000\n");
}

TEST(CVasp, ThreeScaleFactorsScaleEachAxis) {
  Read r = FromText("axes\n1 2 3\n1 0 0\n0 1 0\n0 0 1\nSi\n1\nCartesian\n0.5 0.5 0.5\n");
  ASSERT_TRUE(r.ok) << r.vasp.error_message;
  EXPECT_EQ(r.vasp.cell_xyz, dmat3(1, 0, 0, 0, 2, 0, 0, 0, 3));
  EXPECT_EQ(r.pos[0], dvec3(0.5, 1.0, 1.5));
  // Written with a factor of 1 and the scaled cell: the same structure.
  Read back = FromText(Written(r.vasp, r.pos, r.idx));
  ASSERT_TRUE(back.ok) << back.vasp.error_message;
  EXPECT_EQ(back.vasp.cell_xyz, r.vasp.cell_xyz);
  EXPECT_EQ(back.pos[0], r.pos[0]);

  // Text after a single factor is a comment, not more factors.
  r = FromText("c\n2.0 ! lattice constant\n1 0 0\n0 1 0\n0 0 1\nSi\n1\nDirect\n0 0 0\n");
  ASSERT_TRUE(r.ok) << r.vasp.error_message;
  EXPECT_EQ(r.vasp.cell_xyz[2], dvec3(0, 0, 2));

  r = FromText("c\n1 -2 3\n1 0 0\n0 1 0\n0 0 1\nSi\n1\nDirect\n0 0 0\n");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.vasp.error_message.find("line 2: the three scale factors"), std::string::npos);
}

TEST(CVasp, WriterLayoutWithSelectiveDynamicsAndDirectCoordinates) {
  Read r = FromText(std::string("slab\n1.0\n") + kCubic4 +
                    "Si O\n1 1\nSelective dynamics\nDirect\n"
                    "0.25 0.5 0.75 T T F\n0.0 0.0 0.5 F F T\n");
  ASSERT_TRUE(r.ok) << r.vasp.error_message;
  EXPECT_EQ(r.vasp.header_lines, 10u);
  EXPECT_TRUE(r.vasp.is_extended && r.vasp.is_dynamics && r.vasp.is_direct);
  EXPECT_EQ(Written(r.vasp, r.pos, r.idx),
            "slab\n"
            "1\n"
            "  4.000000000000  0.000000000000  0.000000000000\n"
            "  0.000000000000  4.000000000000  0.000000000000\n"
            "  0.000000000000  0.000000000000  4.000000000000\n"
            "Si O\n"
            "1 1\n"
            "Selective Dynamics\n"
            "Direct coordinates\n"
            "   0.250000000000   0.500000000000   0.750000000000 T T F\n"
            "   0.000000000000   0.000000000000   0.500000000000 F F T\n");
}

TEST(CVasp, WideCoordinatesDoNotRunTogether) {
  Read r = FromText("wide\n1.0\n3 0 0\n0 3 0\n0 0 3\nMg\n1\nDirect\n0 100000 -2000\n");
  ASSERT_TRUE(r.ok) << r.vasp.error_message;
  std::string text = Written(r.vasp, r.pos, r.idx);
  EXPECT_NE(text.find("\n   0.000000000000 100000.000000000000 -2000.000000000000\n"), std::string::npos) << text;
  Read back = FromText(text);
  ASSERT_TRUE(back.ok) << back.vasp.error_message;
  EXPECT_EQ(back.vasp.v_fract_xyz[0], dvec3(0, 100000, -2000));
}

TEST(CVasp, ImagesElementChangesAndDeletionsReachTheFile) {
  Read r = FromText(std::string("x\n1.0\n") + kCubic4 +
                    "Si O\n2 1\nSelective dynamics\nDirect\n"
                    "0.1 0.1 0.1 T F F\n0.2 0.2 0.2 F T F\n0.3 0.3 0.3 F F T\n");
  ASSERT_TRUE(r.ok) << r.vasp.error_message;

  // Images (2, 1, 1): doubled first vector and counts; per species the cell,
  // then the copies shifted by the unrepeated first vector.
  dmat3 cell = r.vasp.cell_xyz;
  ivec3 images(2, 1, 1);
  r.vasp.SetCellVectors(cell, images, 2);
  std::string text = Written(r.vasp, r.pos, r.idx);
  Read back = FromText(text);
  ASSERT_TRUE(back.ok) << back.vasp.error_message << "\n" << text;
  EXPECT_EQ(back.vasp.cell_xyz[0], dvec3(8, 0, 0));
  EXPECT_EQ(back.vasp.v_table_atoms, (std::vector<unsigned int>{4, 2}));
  std::vector<double> first;
  for (const dvec3& f : back.vasp.v_fract_xyz) first.push_back(f.x);
  std::vector<double> want = {0.05, 0.1, 0.55, 0.6, 0.15, 0.65};
  ASSERT_EQ(first.size(), want.size());
  for (size_t u = 0; u < want.size(); ++u) EXPECT_NEAR(first[u], want[u], 1e-7) << u;
  EXPECT_EQ(std::string(back.vasp.v_dynamics[2].d, 3), "TFF");  // copy keeps its flags

  // Element change and deletion: species regrouped, flags stay with atoms.
  images = ivec3(1);
  r.vasp.SetCellVectors(cell, images, 1);
  r.idx[0] = 7;  // first Si becomes O
  r.pos.erase(r.pos.begin() + 1);
  r.idx.erase(r.idx.begin() + 1);
  text = Written(r.vasp, r.pos, r.idx, {0, 2});
  back = FromText(text);
  ASSERT_TRUE(back.ok) << back.vasp.error_message;
  EXPECT_EQ(back.vasp.v_table_index, (std::vector<unsigned int>{7}));
  EXPECT_EQ(back.vasp.v_table_atoms, (std::vector<unsigned int>{2}));
  ASSERT_EQ(back.vasp.v_dynamics.size(), 2u);
  EXPECT_EQ(std::string(back.vasp.v_dynamics[0].d, 3), "TFF");
  EXPECT_EQ(std::string(back.vasp.v_dynamics[1].d, 3), "FFT");
}

// O O Si H with flags and velocities: the second O is deleted, the first
// becomes Si, H becomes Fe, the Si moves 1 along x and an O the file did not
// have is added.
TEST(CVasp, SpeciesFlagsVelocitiesAndFractionsFollowTheOrigins) {
  Read r = FromText(std::string("edit me\n1.0\n") + kCubic4 +
                    "O Si H\n2 1 1\nSelective dynamics\nDirect\n"
                    "0.25 0.5 0.75 T F F\n0.1 0.1 0.1 F T F\n0.3 0.3 0.3 F F T\n0.7 0.2 0.1 F F F\n"
                    "\n1 2 3\n4 5 6\n7 8 9\n-1E-3 0 0.5\n"
                    "\n 1\n predictor block\n");
  ASSERT_TRUE(r.ok) << r.vasp.error_message;
  EXPECT_TRUE(r.vasp.read_note.empty()) << r.vasp.read_note;
  ASSERT_EQ(r.vasp.v_velocity.size(), 4u);
  EXPECT_EQ(r.vasp.v_velocity[3], dvec3(-1e-3, 0, 0.5));

  AtomOrigin origin = {0, 2, 3, 7};
  std::vector<dvec3> pos = {r.pos[0], r.pos[2] + dvec3(1, 0, 0), r.pos[3], {2, 2, 2}};
  std::vector<unsigned int> idx = {13, 13, 25, 7};
  EXPECT_EQ(LinesFrom(Written(r.vasp, pos, idx, origin), 6),
            (std::vector<std::string>{
                "O Si Fe",
                "1 2 1",
                "Selective Dynamics",
                "Direct coordinates",
                "   0.500000000000   0.500000000000   0.500000000000 T T T",
                "   0.250000000000   0.500000000000   0.750000000000 T F F",
                "   0.550000000000   0.300000000000   0.300000000000 F F T",
                "   0.700000000000   0.200000000000   0.100000000000 F F F",
                "",
                "  0.000000000000E+00  0.000000000000E+00  0.000000000000E+00",
                "  1.000000000000E+00  2.000000000000E+00  3.000000000000E+00",
                "  7.000000000000E+00  8.000000000000E+00  9.000000000000E+00",
                " -1.000000000000E-03  0.000000000000E+00  5.000000000000E-01",
            }));

  // The same atoms in the same order: the block after the velocities stays.
  std::string text = Written(r.vasp, r.pos, r.idx);
  const std::string block = "\n 1\n predictor block\n";
  EXPECT_EQ(text.substr(text.size() - block.size()), block) << text;
  Read back = FromText(text);
  ASSERT_TRUE(back.ok) << back.vasp.error_message;
  EXPECT_EQ(back.vasp.v_velocity, r.vasp.v_velocity);
  EXPECT_EQ(back.vasp.predictor_text, r.vasp.predictor_text);

  // Images: velocities repeat with their atoms (per species the cell, then
  // the copies).
  dmat3 cell = r.vasp.cell_xyz;
  ivec3 images(1, 2, 1);
  r.vasp.SetCellVectors(cell, images, 2);
  back = FromText(Written(r.vasp, r.pos, r.idx));
  ASSERT_TRUE(back.ok) << back.vasp.error_message;
  ASSERT_EQ(back.vasp.v_velocity.size(), 8u);
  EXPECT_EQ(back.vasp.v_velocity[2], dvec3(1, 2, 3));  // the first O's copy
  EXPECT_EQ(back.vasp.v_fract_xyz[2], dvec3(0.25, 0.75, 0.75));
  EXPECT_TRUE(back.vasp.predictor_text.empty());
}

TEST(CVasp, WhatFollowsTheAtomsIsReadAsVelocitiesOnlyWhenItIsThem) {
  struct Case {
    const char* tail;  // after the two atom lines, lines 9 and 10
    size_t velocities;
    const char* note;  // part of read_note, "" for none
  } cases[] = {
      {"", 0, ""},
      {"\n", 0, ""},
      {"\n\n\n", 0, ""},
      {"Lattice velocities and vectors\n1 2 3\n", 0, ""},
      {"\n0.1 0.2 0.3\n-0.1 -0.2 -0.3", 2, ""},
      {"Direct\n0.1 0.2 0.3\n0 0 0\n", 2, ""},
      {"\n0.1 0.2 0.3\n", 0, "line 13: the file ends after 1 of the 2 velocities"},
      {"\n0.1 0.2 0.3\n0 nan 0\n", 0, "line 13: velocity component 'nan'"},
      {"Cartesian\n0.1 0.2\n", 0, "line 12: expected 3 velocity components, found 2"},
  };
  for (const Case& c : cases) {
    Read r = FromText(std::string("t\n1.0\n") + kCubic4 + "Si\n2\nDirect\n0 0 0\n0.5 0.5 0.5\n" + c.tail);
    ASSERT_TRUE(r.ok) << c.tail << ": " << r.vasp.error_message;
    EXPECT_EQ(r.vasp.v_velocity.size(), c.velocities) << c.tail;
    if (*c.note) {
      EXPECT_NE(r.vasp.read_note.find(c.note), std::string::npos) << c.tail << r.vasp.read_note;
    } else {
      EXPECT_TRUE(r.vasp.read_note.empty()) << c.tail << r.vasp.read_note;
    }
    EXPECT_EQ(r.pos.size(), 2u);
  }
}

// Unmoved atoms write the fractions the file gave, digit for digit up to
// the twelfth decimal, in cells where converting back would not give them.
TEST(CVasp, RealFilesWriteBackTheirDigits) {
  for (const char* file :
       {"Si_prim_scale5.43.vasp", "POSCAR.Fe3O4", "Cu111_CO_slab.vasp", "CONTCAR.MD", "POSCAR_InP"}) {
    CVasp vasp;
    std::vector<dvec3> pos;
    std::vector<unsigned int> idx;
    ASSERT_TRUE(vasp.ReadFile("", kData + "/vasp/" + file, pos, idx)) << file;
    std::string text = Written(vasp, pos, idx);
    std::vector<std::string> lines = LinesFrom(text, vasp.header_lines);
    ASSERT_GE(lines.size(), pos.size()) << file;
    for (size_t u = 0; u < pos.size(); ++u) {
      std::string want;
      for (int m = 0; m < 3; ++m) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%17.12f", vasp.v_fract_xyz[u][m]);
        want += buf;
      }
      ASSERT_EQ(lines[u].substr(0, 51), want) << file << " atom " << u;
    }
  }
  // The MD file keeps its velocities and predictor-corrector block.
  CVasp vasp;
  std::vector<dvec3> pos;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(vasp.ReadFile("", kData + "/vasp/CONTCAR.MD", pos, idx));
  ASSERT_EQ(vasp.v_velocity.size(), 50u);
  EXPECT_EQ(vasp.v_velocity[0], dvec3(-0.83844199E-02, -0.46373336E-02, -0.17369449E-02));
  std::string text = Written(vasp, pos, idx);
  Read back = FromText(text);
  ASSERT_TRUE(back.ok) << back.vasp.error_message;
  EXPECT_EQ(back.vasp.v_velocity, vasp.v_velocity);
  EXPECT_EQ(back.vasp.predictor_text, vasp.predictor_text);
  EXPECT_EQ(std::count(vasp.predictor_text.begin(), vasp.predictor_text.end(), '\n'), 154);
}

TEST(CVasp, PotcarNamesTheSpeciesOfAFileWithoutSymbolLine) {
  const std::string poscar =
      std::string("no symbols\n1.0\n") + kCubic4 + "1 2\nDirect\n0 0 0\n0.25 0.25 0.25\n0.5 0.5 0.5\n";
  std::string dir = TempDir("potcar");
  {
    std::ofstream f(dir + "/POTCAR", std::ios::binary);
    f << "  PAW_PBE Si 05Jan2001\n   VRHFIN =Si: s2p2\r\n TITEL = x\n"
      << std::string(600, 'y') << "\nVRHFIN without an equals sign\n  VRHFIN =O: s2p4";  // no final line end
  }
  Read r = FromText(poscar, dir);
  ASSERT_TRUE(r.ok) << r.vasp.error_message;
  EXPECT_FALSE(r.vasp.is_extended);
  EXPECT_EQ(r.idx, (std::vector<unsigned int>{13, 7, 7}));
  // Written back with a symbol line.
  std::string text = Written(r.vasp, r.pos, r.idx);
  EXPECT_NE(text.find("\nSi O\n1 2\n"), std::string::npos) << text;

  // ReadPotcar appends to the species table.
  CVasp vasp;
  EXPECT_TRUE(vasp.ReadPotcar(dir));
  EXPECT_EQ(vasp.v_table_index, (std::vector<unsigned int>{13, 7}));

  // POTCAR naming fewer species than the counts line: refused.
  {
    std::ofstream f(dir + "/POTCAR", std::ios::binary);
    f << "VRHFIN =Si: s2p2\n";
  }
  r = FromText(poscar, dir);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.vasp.error_message.find("line 6: POTCAR names 1 elements but the file has 2"), std::string::npos)
      << r.vasp.error_message;
  std::remove((dir + "/POTCAR").c_str());
}

TEST(CVasp, LongHeaderLinesAreKeptWhole) {
  std::string comment(400, 'c');
  Read r = FromText(comment + "\n1.0\n" + kCubic4 + "Si\n1\nDirect\n0 0 0\n");
  ASSERT_TRUE(r.ok) << r.vasp.error_message;
  EXPECT_EQ(r.vasp.header_info[0], comment);
  EXPECT_EQ(Written(r.vasp, r.pos, r.idx).substr(0, 401), comment + "\n");
}

TEST(CVasp, BrokenFilesAreRefusedAndLeaveTheStructureAsItWas) {
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"poscar_scale_zero", "line 2: the scale factor is 0"},
      {"poscar_scale_nan", "line 2: scale factor 'nan'"},
      {"poscar_scale_missing", "line 2: expected the scale factor"},
      {"poscar_lattice_two_numbers", "line 4: expected 3 numbers for lattice vector 2"},
      {"poscar_lattice_inf", "line 3: lattice number 'inf'"},
      {"poscar_lattice_singular", "line 5: the lattice vectors span no volume"},
      {"poscar_species_mismatch", "line 7: 2 element symbols on line 6 but 3 atom counts"},
      {"poscar_count_1e12", "line 7:"},
      {"poscar_count_beyond_file", "line 7: the counts announce 1000001 atoms"},
      {"poscar_count_zero", "line 7: the atom counts add up to 0"},
      {"poscar_count_negative", "line 7: atom count '-1' is negative"},
      {"poscar_count_word", "line 7: atom count 'one'"},
      {"poscar_missing_coordinate", "line 9: expected 3 coordinates, found 2"},
      {"poscar_nan_coordinate", "line 10: coordinate 'nan'"},
      {"poscar_ends_early", "line 11: the file ends after 2 of the 3 atoms"},
      {"poscar_dynamics_missing_flags", "line 11: expected 3 selective-dynamics flags"},
      {"poscar_mode_line_missing", "line 8: expected the coordinate mode"},
      {"poscar_no_symbols_no_potcar", "line 6: the file has no element symbol line"},
      {"poscar_crlf_missing_coordinate", "line 10: expected 3 coordinates, found 2"},
      {"poscar_truncated_header", "line 5: the file ends before"},
  };
  CVasp vasp;
  std::vector<dvec3> pos;
  std::vector<unsigned int> idx;
  ASSERT_TRUE(vasp.ReadFile("", kData + "/vasp/Cu111_CO_slab.vasp", pos, idx));
  const std::vector<dvec3> pos0 = pos;
  const std::vector<unsigned int> idx0 = idx;
  const std::string saved0 = Written(vasp, pos, idx);
  for (const Case& c : cases) {
    EXPECT_FALSE(vasp.ReadFile("", kData + "/bad/" + c.file, pos, idx)) << c.file;
    EXPECT_NE(vasp.error_message.find(c.reason), std::string::npos) << c.file << ": " << vasp.error_message;
    // Header faults (lines 2-8) fail the detection alone as well.
    CVasp probe;
    if (std::atoi(c.reason + 5) <= 8) {
      EXPECT_FALSE(probe.GetFormat("", kData + "/bad/" + c.file)) << c.file;
    }
    EXPECT_EQ(pos, pos0) << c.file;
    EXPECT_EQ(idx, idx0) << c.file;
  }
  // Header, species, flags and cell are those of the last good read: the
  // structure saves exactly as before.
  EXPECT_EQ(vasp.total_atoms, 18u);
  EXPECT_EQ(Written(vasp, pos, idx), saved0);
}

TEST(CVasp, CountsThatAreNoAtomCountSayWhy) {
  const struct {
    const char* counts;
    const char* reason;
  } cases[] = {
      {"100000000000000000000", "line 7: atom count '100000000000000000000' is too large"},
      {"1000000000000", "line 7: the atom counts add up to more than a file can hold"},
      {"1.5", "line 7: atom count '1.5' is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    Read r = FromText(std::string("Si\n1.0\n") + kCubic4 + "Si\n" + c.counts + "\nDirect\n0 0 0\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.vasp.error_message.find(c.reason), std::string::npos) << r.vasp.error_message;
  }
}

TEST(CVasp, SavesThatCannotBeWrittenAreRefusedAndKeepTheOldFile) {
  Read r = FromText(std::string("x\n1.0\n") + kCubic4 + "Si\n1\nDirect\n0.5 0.5 0.5\n");
  ASSERT_TRUE(r.ok);
  std::string path = TempDir("save") + "/POSCAR";
  {
    std::ofstream f(path);
    f << "old\n";
  }
  // A singular cell has no inverse: refused instead of NaN coordinates.
  dmat3 flat(dvec3(4, 0, 0), dvec3(0, 4, 0), dvec3(0, 0, 0));
  ivec3 one(1);
  CVasp singular = r.vasp;
  singular.SetCellVectors(flat, one, 1);
  EXPECT_FALSE(singular.SaveFile(path, path, r.pos, r.idx));
  EXPECT_NE(singular.error_message.find("span no volume"), std::string::npos);

  std::vector<dvec3> none;
  std::vector<unsigned int> no_idx;
  EXPECT_FALSE(r.vasp.SaveFile(path, path, none, no_idx));
  EXPECT_NE(r.vasp.error_message.find("no atoms"), std::string::npos);

  // Flags out of step with the atoms are never read past the end.
  CVasp dyn = r.vasp;
  dyn.is_dynamics = true;
  dyn.v_dynamics.clear();
  EXPECT_FALSE(dyn.SaveFile(path, path, r.pos, r.idx));
  EXPECT_EQ(FileText(path), "old\n");

  ASSERT_TRUE(r.vasp.SaveFile(path, path, r.pos, r.idx)) << r.vasp.error_message;
  EXPECT_EQ(FileText(path).substr(0, 2), "x\n");
  std::remove(path.c_str());
}
