// The command line: options of the viewer, `vorn convert` and `vorn info`,
// driven through the dispatcher as main drives it, without a window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfile.h"
#include "cli.h"
#include "cmodel.h"
#include "file_text.h"

namespace {

const std::string kData = VORN_TEST_DATA;

struct CliRun {
  int status;
  std::string out, err;
};

CliRun Vorn(const std::vector<std::string>& args, ViewerOptions* options = nullptr) {
  ViewerOptions o;
  std::ostringstream out, err;
  const int status = VornCommandLine(args, o, out, err);
  if (options) *options = o;
  return {status, out.str(), err.str()};
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(CommandLine, ViewerOptionsHelpVersionAndUsageErrors) {
  ViewerOptions o;
  EXPECT_EQ(Vorn({}, &o).status, -1);
  EXPECT_TRUE(o.file.empty());
  EXPECT_EQ(Vorn({"water.xyz"}, &o).status, -1);
  EXPECT_EQ(o.file, "water.xyz");
  EXPECT_EQ(o.format, FileFormat::automatic);
  EXPECT_EQ(Vorn({"--format", "pdb", "model"}, &o).status, -1);
  EXPECT_EQ(o.format, FileFormat::pdb);
  EXPECT_EQ(Vorn({"--format=MMCIF", "--", "-odd-name.cif"}, &o).status, -1);
  EXPECT_EQ(o.format, FileFormat::mmcif);
  EXPECT_EQ(o.file, "-odd-name.cif");

  for (const std::vector<std::string>& a :
       {std::vector<std::string>{"--help"}, {"-h"}, {"convert", "--help"}, {"info", "--help"}}) {
    const CliRun r = Vorn(a);
    EXPECT_EQ(r.status, 0) << a[0];
    EXPECT_NE(r.out.find("usage: vorn"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
  }
  const CliRun v = Vorn({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("vorn ") + VORN_TEST_VERSION + "\n");
  EXPECT_TRUE(v.err.empty());

  for (const std::vector<std::string>& a : {std::vector<std::string>{"--frobnicate"},
                                            {"--format"},
                                            {"--format", "gaussian", "x"},
                                            {"a.xyz", "b.xyz"},
                                            {"convert", "only-one.xyz"},
                                            {"convert", "a", "b", "--to", "docx"},
                                            {"info"},
                                            {"info", "--bogus", "a"}}) {
    const CliRun r = Vorn(a);
    EXPECT_EQ(r.status, 2) << a[0] << " " << (a.size() > 1 ? a[1] : "");
    EXPECT_NE(r.err.find("usage: vorn"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(CommandLine, InfoPrintsOneJsonObject) {
  const CliRun r = Vorn({"info", kData + "/cif/rutile_symmetrized.cif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"atoms\": 6, \"formula\": {\"O\": 4, \"Ti\": 2}, \"cell\": [[4.594, 0, 0], [0, 4.594, 0], "
            "[0, 0, 2.959]], \"periodic\": true, \"bonds\": " +
                std::to_string([] {
                  CModel m;
                  m.ReadStructureFile("", VORN_TEST_DATA "/cif/rutile_symmetrized.cif", FileFormat::automatic);
                  return m.i_number_of_bonds;
                }()) +
                ", \"frames\": 1}\n");

  const CliRun w = Vorn({"info", kData + "/xyz/water.xyz", "--atoms"});
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_NE(w.out.find("\"atoms\": 3, \"formula\": {\"H\": 2, \"O\": 1}, \"cell\": null, \"periodic\": false"),
            std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("\"elements\": [\"O\", \"H\", \"H\"], \"positions\": [["), std::string::npos) << w.out;
  // Carbon first, then hydrogen (Hill order).
  const CliRun c = Vorn({"info", "--format", "xyz", kData + "/xyz/caffeine.xyz"});
  EXPECT_NE(c.out.find("\"formula\": {\"C\": 8, \"H\": 10, \"N\": 4, \"O\": 2}"), std::string::npos) << c.out;
  EXPECT_EQ(c.err, "");
  // What the reader passed over goes to standard error, the JSON stays clean.
  const std::string tail = UniqueTempDir("vorn_info") + "/tail.pdb";
  std::ofstream(tail) << "ATOM 1 C 1.5 2.5 3.5\nEND\nATOM 2 C 1.5 2.5 3.5\n";
  const CliRun b = Vorn({"info", tail});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.err, "vorn info: " + tail + ": 1 atom record after END not read\n");
  EXPECT_NE(b.out.find("\"atoms\": 1,"), std::string::npos) << b.out;
}

TEST(CommandLine, InfoCountsTheConformationDrawn) {
  // 3al1 has 679 atoms, 188 of them of a second or third alternate
  // location; gemmi 0.5.7's remove_alternative_conformations keeps the same
  // 491 atoms and this formula.
  for (const char* file : {"/pdb/3al1.pdb", "/mmcif/3al1.cif"}) {
    const CliRun r = Vorn({"info", kData + file, "--atoms"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(
                  "{\"atoms\": 491, \"altlocs\": 188, \"formula\": {\"C\": 144, \"H\": 250, \"N\": 32, \"O\": 65}", 0),
              0u)
        << r.out;
    const size_t elements = r.out.find("\"elements\": [");
    ASSERT_NE(elements, std::string::npos);
    const std::string listed = r.out.substr(elements, r.out.find(']', elements) - elements);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), ','), 490) << "one element per atom drawn";
  }
  // Without alternate locations there is no such key.
  const CliRun u = Vorn({"info", kData + "/pdb/1ubq.pdb"});
  EXPECT_EQ(u.out.find("altlocs"), std::string::npos) << u.out;
}

// The numbers after `key` in `text` up to the end of its line or a quote.
std::vector<double> NumbersAfter(const std::string& text, const std::string& key) {
  std::vector<double> out;
  const size_t at = text.find(key);
  if (at == std::string::npos) return out;
  std::istringstream in(text.substr(at + key.size(), text.find_first_of("\"\n", at + key.size()) - at - key.size()));
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

TEST(CommandLine, PdbCellStaysExactThroughInfoAndConvert) {
  // 1ubq's CRYST1: 50.840 42.770 28.950, right angles.
  const CliRun r = Vorn({"info", kData + "/pdb/1ubq.pdb"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"cell\": [[50.84, 0, 0], [0, 42.77, 0], [0, 0, 28.95]]"), std::string::npos) << r.out;

  const std::string dir = UniqueTempDir("vorn_pdbcell");
  ASSERT_EQ(Vorn({"convert", kData + "/pdb/1ubq.pdb", dir + "/1ubq.cif"}).status, 0);
  const std::string cif = FileText(dir + "/1ubq.cif");
  for (const char* key : {"_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"})
    EXPECT_EQ(NumbersAfter(cif, key), std::vector<double>{90.0}) << key;
  EXPECT_EQ(NumbersAfter(cif, "_cell_length_a"), std::vector<double>{50.84});

  ASSERT_EQ(Vorn({"convert", kData + "/pdb/1ubq.pdb", dir + "/1ubq.xyz"}).status, 0);
  EXPECT_EQ(NumbersAfter(FileText(dir + "/1ubq.xyz"), "Lattice=\""),
            (std::vector<double>{50.84, 0, 0, 0, 42.77, 0, 0, 0, 28.95}));
}

TEST(CommandLine, VaspCellOutOfThePdbFrameKeepsFractionsInPdb) {
  // Si's primitive fcc cell has no vector along x: the PDB gets the atoms
  // turned with the cell, and reads back with the same fractional positions.
  const std::string vasp = kData + "/vasp/Si_prim_scale5.43.vasp";
  const std::string dir = UniqueTempDir("vorn_pdbframe");
  ASSERT_EQ(Vorn({"convert", vasp, dir + "/si.pdb"}).status, 0);
  CModel from, back;
  ASSERT_TRUE(from.ReadStructureFile("", vasp, FileFormat::automatic)) << from.last_error;
  ASSERT_TRUE(back.ReadStructureFile(dir, dir + "/si.pdb", FileFormat::automatic)) << back.last_error;
  ASSERT_TRUE(back.is_periodic);
  ASSERT_EQ(back.v_real_xyz.size(), from.v_real_xyz.size());
  for (size_t u = 0; u < from.v_real_xyz.size(); ++u) {
    const dvec3 f = glm::inverse(from.m_cell_box) * from.v_real_xyz[u];
    const dvec3 g = glm::inverse(back.m_cell_box) * back.v_real_xyz[u];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], f[k], 5e-4) << "atom " << u << " axis " << k;
  }
}

TEST(CommandLine, ConvertSaysWhenAMoleculeGetsABoxOfVacuum) {
  // A cell the format must have is said aloud; XYZ needs none and says nothing.
  const std::string dir = UniqueTempDir("vorn_vacuum");
  CliRun r = Vorn({"convert", kData + "/xyz/caffeine.xyz", dir + "/caffeine.cif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("caffeine.cif: The structure has no cell: it was written in a box of 10 A of vacuum"),
            std::string::npos)
      << r.err;
  r = Vorn({"convert", kData + "/xyz/caffeine.xyz", dir + "/caffeine.xyz"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_EQ(FileText(dir + "/caffeine.xyz").find("Lattice="), std::string::npos);
}

TEST(CommandLine, ConvertWritesTheOutputOrNothing) {
  const std::string dir = UniqueTempDir("vorn_cli");
  CliRun r = Vorn({"convert", kData + "/cif/nacl_symmetrized.cif", dir + "/nacl.xyz"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(FileText(dir + "/nacl.xyz").find("Lattice=\""), std::string::npos);
  r = Vorn({"convert", dir + "/nacl.xyz", dir + "/POSCAR"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Vorn({"convert", dir + "/POSCAR", dir + "/out.data", "--to", "cif"});
  ASSERT_EQ(r.status, 0) << r.err;
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir, dir + "/out.data", FileFormat::cif)) << m.last_error;
  EXPECT_EQ(m.v_real_xyz.size(), 8u);

  const struct {
    std::vector<std::string> args;
    const char* reason;
  } failures[] = {
      {{"convert", kData + "/bad/cif_no_cell.cif", dir + "/bad.xyz"}, "the cell has no _cell_length_a"},
      {{"convert", kData + "/bad/xyz_count_word.xyz", dir + "/bad.cif"}, "line 1"},
      {{"convert", dir + "/missing.xyz", dir + "/bad.pdb"}, "no such file"},
      {{"convert", dir, dir + "/bad.pdb"}, "is a folder"},
      {{"convert", kData + "/xyz/water.xyz", dir + "/bad.unknown"}, "cannot tell the format"},
      {{"convert", kData + "/bad/mmcif_chain_too_long_for_pdb.cif", dir + "/bad.pdb"}, "chain name 'AXY' has 3"},
      {{"info", kData + "/bad/cif_garbage.cif"}, "line 1"},
  };
  for (const auto& f : failures) {
    const CliRun b = Vorn(f.args);
    EXPECT_EQ(b.status, 1) << f.args[1];
    EXPECT_NE(b.err.find(f.reason), std::string::npos) << b.err;
    EXPECT_TRUE(b.out.empty());
  }
  for (const char* name : {"bad.xyz", "bad.cif", "bad.pdb", "bad.unknown", "bad.mmcif"})
    EXPECT_FALSE(Exists(dir + "/" + name)) << name;
}

TEST(CommandLine, FramesCountedAndChosenFromZero) {
  const std::string frames = kData + "/frames/";
  CliRun r = Vorn({"info", frames + "XDATCAR_Si"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"atoms\": 8, \"formula\": {\"Si\": 8}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"frames\": 4}"), std::string::npos) << r.out;
  // The middle frame of water, ammonia, water.
  r = Vorn({"info", frames + "water_ammonia.xyz", "--frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"atoms\": 4, \"formula\": {\"H\": 3, \"N\": 1}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"frames\": 3}"), std::string::npos) << r.out;
  // A run still writing: the complete frames count, the cut one is noted.
  r = Vorn({"info", kData + "/bad/frames_cut_short.xyz"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"frames\": 2}"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("frame 2: line 12: the frame is cut short"), std::string::npos) << r.err;

  const std::string dir = UniqueTempDir("vorn_frames");
  r = Vorn({"convert", frames + "NaCl_3models.pdb", dir + "/model2.xyz", "--frame", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  CModel written, model2;
  ASSERT_TRUE(written.ReadStructureFile(dir, dir + "/model2.xyz", FileFormat::xyz));
  ASSERT_TRUE(model2.ReadStructureFile(frames, frames + "NaCl_3models.pdb", FileFormat::pdb));
  model2.trajectory.IndexNow();
  ASSERT_TRUE(model2.ReadFrame(2));
  EXPECT_EQ(written.v_real_xyz, model2.v_real_xyz);

  const std::string copy = dir + "/run.xyz";
  std::ofstream(copy) << FileText(frames + "water_ammonia.xyz");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* reason;
  } failures[] = {
      {{"info", frames + "XDATCAR_Si", "--frame", "4"}, 1, "frame 4: the file has 4 frames (counted from 0)"},
      {{"info", frames + "XDATCAR_Si", "--frame", "-1"}, 2, "--frame needs a frame number from 0"},
      {{"convert", frames + "XDATCAR_Si", dir + "/x.vasp", "--frame"}, 2, "--frame needs a frame number"},
      {{"convert", kData + "/bad/frames_bad_atom.xyz", dir + "/x.pdb", "--frame", "1"},
       1,
       "frame 1: line 10: expected 3 coordinates"},
      {{"convert", copy, copy, "--frame", "1"}, 1, "never written in place"},
      {{"convert", frames + "XDATCAR_Si", dir + "/XDATCAR"}, 1, "XDATCAR is read, not written"},
  };
  for (const auto& f : failures) {
    const CliRun b = Vorn(f.args);
    EXPECT_EQ(b.status, f.status) << f.args[1];
    EXPECT_NE(b.err.find(f.reason), std::string::npos) << b.err;
  }
  EXPECT_EQ(FileText(copy), FileText(frames + "water_ammonia.xyz"));
  EXPECT_FALSE(Exists(dir + "/x.pdb"));
  EXPECT_FALSE(Exists(dir + "/XDATCAR"));
}
