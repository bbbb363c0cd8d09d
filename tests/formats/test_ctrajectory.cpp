// Frames of multi-frame files: the index of XYZ blocks, PDB models and
// XDATCAR configurations (constant and variable cell), each frame read
// against what ASE wrote into it, the reasons given for broken trajectories
// with their frame and line, and a file that shrinks after it was indexed.
#include <gtest/gtest.h>

#include <unistd.h>  // for truncate

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cformat.h"
#include "cmodel.h"
#include "elements.h"
#include "file_text.h"

namespace {

const std::string kData = VORN_TEST_DATA;
const std::string kFrames = kData + "/frames/";

struct Atom {
  std::string symbol;
  dvec3 p;
};

// expected/NAME.txt: the frames the fixture script wrote.
std::vector<std::vector<Atom>> Expected(const std::string& name) {
  std::ifstream in(kFrames + "expected/" + name + ".txt");
  size_t frames = 0;
  in >> frames;
  std::vector<std::vector<Atom>> out(frames);
  for (auto& frame : out) {
    size_t n = 0;
    in >> n;
    frame.resize(n);
    for (Atom& a : frame) in >> a.symbol >> a.p.x >> a.p.y >> a.p.z;
  }
  return out;
}

bool Open(CModel& m, const std::string& path, FileFormat fmt = FileFormat::automatic) {
  const size_t slash = path.rfind('/');
  return m.ReadStructureFile(path.substr(0, slash), path, fmt);
}

}  // namespace

TEST(Frames, EveryFrameReadsAsWritten) {
  const struct {
    const char* name;
    FileFormat format;  // the format detection gives
    double tolerance;   // of the coordinates as the format writes them
  } cases[] = {
      {"Cu108_5frames.xyz", FileFormat::xyz, 1e-7}, {"water_ammonia.xyz", FileFormat::xyz, 1e-7},
      {"XDATCAR_Si", FileFormat::xdatcar, 1e-6},    {"XDATCAR_variable_cell", FileFormat::xdatcar, 1e-6},
      {"NaCl_3models.pdb", FileFormat::pdb, 6e-4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = kFrames + c.name;
    std::string why;
    EXPECT_EQ(DetectFormat(path, why), c.format);
    const auto expected = Expected(c.name);
    ASSERT_GT(expected.size(), 1u);

    CModel m;
    ASSERT_TRUE(Open(m, path)) << m.last_error;
    m.trajectory.IndexNow();
    ASSERT_EQ(m.FrameCount(), expected.size());
    EXPECT_TRUE(m.IsTrajectory());
    EXPECT_EQ(m.FrameIndexNote(), "");
    // Backwards, so that every frame is read from the index, the first too.
    for (size_t k = expected.size(); k-- > 0;) {
      SCOPED_TRACE("frame " + std::to_string(k));
      ASSERT_TRUE(m.ReadFrame(k)) << m.last_error;
      EXPECT_EQ(m.current_frame, k);
      ASSERT_EQ(m.GetTotalAtoms(), expected[k].size());
      for (size_t u = 0; u < expected[k].size(); ++u) {
        EXPECT_EQ(symbol[m.v_atom_index[u]], expected[k][u].symbol);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.v_real_xyz[u][i], expected[k][u].p[i], c.tolerance);
      }
    }
  }
}

TEST(Frames, CellFollowsTheFrameAndTheViewStays) {
  for (const char* file : {"Cu108_5frames.xyz", "XDATCAR_variable_cell"}) {
    SCOPED_TRACE(file);
    CModel m;
    ASSERT_TRUE(Open(m, kFrames + file));
    m.trajectory.IndexNow();
    const dmat3 first = m.m_cell_box;
    const vec3 centre = m.center_xyz;
    ASSERT_TRUE(m.ReadFrame(2));
    EXPECT_TRUE(m.is_periodic);
    // Both grow the cell 1-2% a frame.
    EXPECT_GT(m.m_cell_box[0].x, first[0].x * 1.015);
    EXPECT_EQ(m.center_xyz, centre);
    EXPECT_GT(m.i_number_of_bonds, 0u);
  }
}

TEST(Frames, AnotherFrameLeavesNothingToUndo) {
  // Undo after a step would put the edited frame's atoms over this one.
  CModel m;
  ASSERT_TRUE(Open(m, kFrames + "Cu108_5frames.xyz"));
  m.trajectory.IndexNow();
  m.DeleteAtomIndex(3);
  ASSERT_TRUE(m.Undo());  // back to the frame as read: free to step
  ASSERT_TRUE(m.ReadFrame(1));
  EXPECT_FALSE(m.Undo());
  EXPECT_FALSE(m.Redo());
  EXPECT_EQ(m.v_real_xyz.size(), 108u);
}

TEST(Frames, NoteOfTheFrameShownIsTheModelsNote) {
  // Model 2 has a serial that cannot be read: its note, and only its note,
  // is the model's while it is shown.
  const std::string atom = "  N   GLY A   1       1.000   2.000   3.000  1.00  0.00           N\n";
  const std::string path = UniqueTempDir("frame_note") + "/two.pdb";
  std::ofstream(path, std::ios::binary) << "MODEL        1\nATOM      1" << atom << "ENDMDL\n"
                                        << "MODEL        2\nATOM  A!000" << atom << "ENDMDL\nEND\n";
  CModel m;
  ASSERT_TRUE(Open(m, path)) << m.last_error;
  m.trajectory.IndexNow();
  ASSERT_EQ(m.FrameCount(), 2u);
  const struct {
    size_t frame;
    const char* note;
  } cases[] = {
      {1, "1 atom serial number could not be read and was left as it is"},
      {0, ""},
      {1, "1 atom serial number could not be read and was left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    ASSERT_TRUE(m.ReadFrame(c.frame)) << m.last_error;
    EXPECT_EQ(m.read_note, c.note);
    EXPECT_EQ(m.pdb.read_note, c.note);
  }
}

TEST(Frames, OneStructureIsNoTrajectory) {
  for (const std::string& path : {kData + "/app/water.xyz", kData + "/app/NaCl_POSCAR"}) {
    CModel m;
    ASSERT_TRUE(Open(m, path)) << path;
    m.trajectory.IndexNow();
    EXPECT_EQ(m.FrameCount(), 1u) << path;
    EXPECT_FALSE(m.IsTrajectory()) << path;
  }
}

TEST(Frames, NmrModelsAreFrames) {
  // A real NMR entry: ubiquitin, ten models.
  const std::string path = kData + "/pdb/1d3z.pdb";
  CModel m;
  ASSERT_TRUE(Open(m, path));
  const size_t atoms = m.GetTotalAtoms();
  m.trajectory.StartIndexing();
  for (int i = 0; i < 500 && m.trajectory.IsIndexing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(m.trajectory.IsIndexing());
  EXPECT_EQ(m.FrameCount(), 10u);
  EXPECT_EQ(m.trajectory.Progress(), 1.0);
  ASSERT_TRUE(m.ReadFrame(9)) << m.last_error;
  EXPECT_EQ(m.GetTotalAtoms(), atoms);
  // One model is shown at a time: no note about the others.
  EXPECT_EQ(m.read_note.find("model 1 of"), std::string::npos) << m.read_note;
}

TEST(Frames, BrokenTrajectoriesSayWhichFrameAndLine) {
  const struct {
    const char* name;
    size_t frames;     // indexed before the fault
    const char* note;  // what the index says
  } cases[] = {
      // A running simulation: the frames before the partial one are kept.
      {"frames_cut_short.xyz", 2,
       "frame 2: line 12: the frame is cut short: the file ends after 1 of its 3 atom lines"},
      {"frames_count_lies.xyz", 2, "frame 2: line 11: expected the atom count of the frame, found 'H"},
      {"frames_model_without_endmdl.pdb", 3,
       "frame 1: line 12: MODEL without ENDMDL; the model ends at the MODEL of line 21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CModel m;
    ASSERT_TRUE(Open(m, kData + "/bad/" + c.name)) << m.last_error;
    m.trajectory.IndexNow();
    EXPECT_EQ(m.FrameCount(), c.frames);
    EXPECT_NE(m.FrameIndexNote().find(c.note), std::string::npos) << m.FrameIndexNote();
    for (size_t k = 0; k < c.frames; ++k) EXPECT_TRUE(m.ReadFrame(k)) << k << ": " << m.last_error;
  }
}

TEST(Frames, LastLineWithoutLineEndIsWhole) {
  // Many writers end the file after the last atom line without a line end;
  // that line is whole. A frame with fewer atom lines than it announces is
  // still cut short, with or without the line end.
  const std::string head = "2\n\nC 0 0 0\nO 1.2 0 0\n";
  const struct {
    const char* name;
    std::string text;
    size_t frames;
    double last_x;     // of the last atom of the last whole frame
    const char* note;  // "" for none
  } cases[] = {
      {"two frames", head + "2\n\nC 0 0 0\nO 1.3 0 0", 2, 1.3, ""},
      {"CR LF line ends", "2\r\n\r\nC 0 0 0\r\nO 1.2 0 0\r\n2\r\n\r\nC 0 0 0\r\nO 1.3 0 0", 2, 1.3, ""},
      {"one frame", "2\n\nC 0 0 0\nO 1.3 0 0", 1, 1.3, ""},
      {"second cut short", head + "3\n\nC 0 0 0\nO 1.3 0 0", 1, 1.2,
       "frame 1: line 5: the frame is cut short: the file ends after 2 of its 3 atom lines"},
      {"second cut after its comment", head + "2\ncomment", 1, 1.2,
       "frame 1: line 5: the frame is cut short: the file ends after 0 of its 2 atom lines"},
  };
  const std::string dir = UniqueTempDir("frames_no_line_end");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/run.xyz";
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text; }
    CModel m;
    ASSERT_TRUE(Open(m, path)) << m.last_error;
    m.trajectory.IndexNow();
    EXPECT_EQ(m.FrameCount(), c.frames);
    if (*c.note == '\0')
      EXPECT_EQ(m.FrameIndexNote(), "");
    else
      EXPECT_NE(m.FrameIndexNote().find(c.note), std::string::npos) << m.FrameIndexNote();
    ASSERT_TRUE(m.ReadFrame(c.frames - 1)) << m.last_error;
    ASSERT_EQ(m.GetTotalAtoms(), 2u);
    EXPECT_EQ(m.v_real_xyz[1].x, c.last_x);
  }
}

TEST(Frames, FrameThatFailsLeavesTheFrameOnScreen) {
  CModel m;
  ASSERT_TRUE(Open(m, kData + "/bad/frames_bad_atom.xyz"));
  m.trajectory.IndexNow();
  ASSERT_EQ(m.FrameCount(), 3u);
  ASSERT_TRUE(m.ReadFrame(2));
  const std::vector<dvec3> before = m.v_real_xyz;
  EXPECT_FALSE(m.ReadFrame(1));
  EXPECT_EQ(m.last_error, "frame 1: line 10: expected 3 coordinates after the symbol, found 2");
  EXPECT_EQ(m.v_real_xyz, before);
  EXPECT_EQ(m.current_frame, 2u);
  EXPECT_FALSE(m.ReadFrame(3));
  EXPECT_NE(m.last_error.find("frame 3: the file has 3 frames"), std::string::npos) << m.last_error;
}

TEST(Frames, XdatcarWhoseCountsDoNotMatchItsLines) {
  CModel m;
  EXPECT_FALSE(Open(m, kData + "/bad/XDATCAR_counts_mismatch", FileFormat::xdatcar));
  EXPECT_EQ(m.last_error,
            "line 16: the species counts announce 8 atoms but the configuration has 7 atom lines, then "
            "'Direct configuration=   ...'");
  EXPECT_EQ(m.GetTotalAtoms(), 0u);
}

TEST(Frames, XdatcarCountsThatAreNoAtomCountSayWhy) {
  const struct {
    const char* counts;
    const char* reason;
  } cases[] = {
      {"1000000000000", "line 7: atom count '1000000000000' is too large"},
      {"4294967296", "line 7: atom count '4294967296' is too large"},
      {"100000000000000000000", "line 7: atom count '100000000000000000000' is too large"},
      {"-1", "line 7: atom count '-1' is negative"},
      {"2.5", "line 7: atom count '2.5' is not a whole number"},
      {"0", "line 7: the atom counts add up to 0"},
  };
  const std::string dir = UniqueTempDir("xdatcar_counts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    const std::string path = dir + "/XDATCAR";
    std::ofstream(path, std::ios::binary) << "Si\n1.0\n4 0 0\n0 4 0\n0 0 4\nSi\n"
                                          << c.counts << "\nDirect configuration=     1\n0 0 0\n";
    CModel m;
    EXPECT_FALSE(Open(m, path, FileFormat::xdatcar));
    EXPECT_NE(m.last_error.find(c.reason), std::string::npos) << m.last_error;
    EXPECT_EQ(m.GetTotalAtoms(), 0u);
  }
}

TEST(Frames, ShrunkenFileIsNeverReadPastItsEnd) {
  const std::string dir = UniqueTempDir("frames");
  const std::string path = dir + "/run.xyz";
  { std::ofstream(path, std::ios::binary) << FileText(kFrames + "Cu108_5frames.xyz"); }
  CModel m;
  ASSERT_TRUE(Open(m, path));
  m.trajectory.IndexNow();
  ASSERT_EQ(m.FrameCount(), 5u);
  // The run starts over and has written two and a half frames so far.
  const long frame_bytes = static_cast<long>(FileText(path).size() / 5);
  ASSERT_EQ(truncate(path.c_str(), frame_bytes * 5 / 2), 0);
  EXPECT_FALSE(m.ReadFrame(4));
  EXPECT_NE(m.last_error.find("shorter than when its frames were indexed"), std::string::npos) << m.last_error;
  EXPECT_TRUE(m.ReadFrame(1)) << m.last_error;
  // Reading it again indexes what is there now.
  ASSERT_TRUE(Open(m, path));
  m.trajectory.IndexNow();
  EXPECT_EQ(m.FrameCount(), 2u);
  EXPECT_NE(m.FrameIndexNote().find("frame 2: line 221: the frame is cut short"), std::string::npos)
      << m.FrameIndexNote();
}

TEST(Frames, SavedPdbFrameHoldsTheHeaderAndTheModelShown) {
  const std::string header =
      "HEADER    THREE MODELS\n"
      "CRYST1   10.000   10.000   10.000  90.00  90.00  90.00 P 1           1\n";
  // Model k: two atoms at x = k.
  auto model = [](int k) {
    const std::string n = std::to_string(k);
    std::string m = "MODEL        " + n + "\n";
    m += "ATOM      1  C   LIG A   1       " + n + ".000   2.000   3.000  1.00  0.00           C\n";
    m += "ATOM      2  O   LIG A   1       " + n + ".000   3.000   3.000  1.00  0.00           O\n";
    return m + "TER       3      LIG A   1\nENDMDL\n";
  };
  const std::string dir = UniqueTempDir("frames");
  const std::string path = dir + "/run.pdb", out = dir + "/frame.pdb";
  const std::string text = header + model(1) + model(2) + model(3) +
                           "CONECT    1    2\n"
                           "MASTER        0    0    0    0    0    0    0    0    6    3    1    0\n"
                           "END\n";
  { std::ofstream(path, std::ios::binary) << text; }
  CModel m;
  ASSERT_TRUE(Open(m, path));
  m.trajectory.IndexNow();
  ASSERT_EQ(m.FrameCount(), 3u);
  // The first model as read, with what follows the models, counted anew.
  ASSERT_TRUE(m.SaveStructureFile(dir, out, FileFormat::pdb)) << m.last_error;
  EXPECT_EQ(FileText(out), header + model(1) +
                               "CONECT    1    2\n"
                               "MASTER        0    0    0    0    0    0    0    0    2    1    1    0\n"
                               "END\n");
  // A later frame comes with the header, its cell read from there; it ends
  // with its ENDMDL (no END after it, which ASE reads as one more model).
  ASSERT_TRUE(m.ReadFrame(2)) << m.last_error;
  EXPECT_TRUE(m.is_periodic);
  ASSERT_TRUE(m.SaveStructureFile(dir, out, FileFormat::pdb)) << m.last_error;
  EXPECT_EQ(FileText(out), header + model(3));
  EXPECT_FALSE(m.SaveStructureFile(dir, path, FileFormat::pdb));
  EXPECT_EQ(FileText(path), text);

  // A last model cut short is no frame, so the file is no trajectory; its
  // lines are not kept all the same, and the file is not written over.
  const std::string cut = header + model(1) + model(2).substr(0, 60);
  { std::ofstream(path, std::ios::binary) << cut; }
  CModel c;
  ASSERT_TRUE(Open(c, path));
  c.trajectory.IndexNow();
  EXPECT_FALSE(c.IsTrajectory());
  EXPECT_EQ(c.read_note, "model 1 of 2 shown");
  EXPECT_FALSE(c.SaveStructureFile(dir, path, FileFormat::pdb));
  EXPECT_NE(c.last_error.find("never written in place"), std::string::npos) << c.last_error;
  EXPECT_EQ(FileText(path), cut);
  ASSERT_TRUE(c.SaveStructureFile(dir, out, FileFormat::pdb)) << c.last_error;
  EXPECT_EQ(FileText(out), header + model(1));
}
