// Frames of a trajectory in the running application: the index built while
// frames are drawn, the keys , and . (not while a text field has the
// keyboard), the selection kept or cleared, playback that stops on a frame
// that fails, and saves that never write over the trajectory.
#include "app_harness.h"

#include <fstream>
#include <string>

#include "file_text.h"

namespace {

const std::string frames_dir = std::string(VORN_TEST_DATA) + "/frames/";
const std::string bad_dir = std::string(VORN_TEST_DATA) + "/bad/";
const char activity[] = "Activity (ctrl+a)";

class FramesTest : public AppTest {
protected:
  // Opens `path` and draws frames until its index is complete.
  void OpenTrajectory(const std::string& path) {
    ASSERT_TRUE(view->OpenFile(path, path.substr(0, path.rfind('/')))) << view->file_error;
    for (int i = 0; i < 500 && view->IsIndexingFrames(); i++) Frame();
    ASSERT_FALSE(view->IsIndexingFrames());
    Frame();
  }
};

}  // namespace

TEST_F(FramesTest, KeysStepAndTheSelectionStaysByAtomNumber) {
  OpenTrajectory(frames_dir + "Cu108_5frames.xyz");
  ASSERT_EQ(view->FrameCount(), 5u);
  const dmat3 first_cell = view->m_cell_box;
  view->PickAtom(7, false, false);
  Key(GLFW_KEY_PERIOD);
  Key(GLFW_KEY_PERIOD);
  EXPECT_EQ(view->current_frame, 2u);
  EXPECT_EQ(view->picked_atom, 7);
  EXPECT_TRUE(view->selected_index[7]);
  EXPECT_EQ(view->selected_xyz, vec3(view->v_real_xyz[7]));
  EXPECT_NE(view->m_cell_box, first_cell);  // the box follows the frame's Lattice=
  for (int i = 0; i < 4; i++) Key(GLFW_KEY_COMMA);
  EXPECT_EQ(view->current_frame, 0u);  // no step before the first frame

  // While the file dialog's path field has the keyboard, . is typed.
  ImVec2 field;
  ClickOn("Choose File (ctrl+f)", "Open");
  ASSERT_TRUE(Locate("Open File##vornfiledialog", "##path", field));
  Click(field);
  Key(GLFW_KEY_PERIOD);
  EXPECT_EQ(view->current_frame, 0u);
}

TEST_F(FramesTest, OtherAtomsClearTheSelectionAndABadFrameStopsPlayback) {
  OpenTrajectory(frames_dir + "water_ammonia.xyz");
  view->PickAtom(1, false, false);
  Key(GLFW_KEY_PERIOD);  // water to ammonia
  EXPECT_EQ(view->GetTotalAtoms(), 4u);
  EXPECT_FALSE(view->is_selected);
  EXPECT_EQ(view->picked_atom, -1);

  OpenTrajectory(bad_dir + "frames_bad_atom.xyz");
  ClickOn(activity, "Play");
  ASSERT_TRUE(view->IsAnimating());
  view->next_frame_time = 0.0;  // due now
  Frame();
  EXPECT_FALSE(view->IsAnimating());
  EXPECT_EQ(view->current_frame, 0u);
  EXPECT_EQ(view->frame_error, "frame 1: line 10: expected 3 coordinates after the symbol, found 2");
  EXPECT_EQ(view->GetTotalAtoms(), 3u);
}

TEST_F(FramesTest, PlaybackLoopsAndEditsHoldTheFrame) {
  OpenTrajectory(frames_dir + "XDATCAR_Si");
  ASSERT_EQ(view->FrameCount(), 4u);
  ClickOn(activity, "Play");
  for (size_t want : {1u, 2u, 3u, 0u}) {
    view->next_frame_time = 0.0;
    Frame();
    EXPECT_EQ(view->current_frame, want);
  }
  view->is_play_loop = false;
  for (int i = 0; i < 4; i++) {
    view->next_frame_time = 0.0;
    Frame();
  }
  EXPECT_EQ(view->current_frame, 3u);
  EXPECT_FALSE(view->IsAnimating());

  // An edit is never lost to a step: the frame stays until it is saved.
  vec3 p(1.0f, 1.0f, 1.0f);
  ASSERT_TRUE(view->SetNewCoordinates(0, p));
  Key(GLFW_KEY_COMMA);
  EXPECT_EQ(view->current_frame, 3u);
  EXPECT_EQ(view->v_real_xyz[0], dvec3(1.0));
}

TEST_F(FramesTest, SaveWritesTheFrameToANewFileNeverOverTheTrajectory) {
  const std::string dir = UniqueTempDir("vorn_frames_gui");
  const std::string path = dir + "/run.xyz";
  std::ofstream(path) << FileText(frames_dir + "water_ammonia.xyz");
  OpenTrajectory(path);
  Key(GLFW_KEY_PERIOD);
  vec3 p(0.5f, 0.0f, 0.0f);
  ASSERT_TRUE(view->SetNewCoordinates(0, p));
  // Save asks for a new file instead of writing in place.
  view->RequestSave();
  EXPECT_TRUE(view->is_save_as_requested);
  EXPECT_FALSE(view->SaveFileAs(path, FileFormat::automatic));
  EXPECT_NE(view->file_error.find("never written in place"), std::string::npos) << view->file_error;
  EXPECT_EQ(FileText(path), FileText(frames_dir + "water_ammonia.xyz"));

  ASSERT_TRUE(view->SaveFileAs(dir + "/ammonia.pdb", FileFormat::automatic)) << view->file_error;
  EXPECT_EQ(std::string(view->filePath), path);  // still the trajectory, to step on
  EXPECT_FALSE(view->HasUnsavedEdits());
  CModel written;
  ASSERT_TRUE(written.ReadStructureFile(dir, dir + "/ammonia.pdb", FileFormat::pdb));
  EXPECT_EQ(written.GetTotalAtoms(), 4u);
  EXPECT_NEAR(written.v_real_xyz[0].x, 0.5, 1e-3);
  Key(GLFW_KEY_PERIOD);
  EXPECT_EQ(view->current_frame, 2u);
}

TEST_F(FramesTest, ReloadIndexesAGrowingOrShrinkingFileAgain) {
  const std::string dir = UniqueTempDir("vorn_frames_reload");
  const std::string path = dir + "/run.xyz";
  const std::string whole = FileText(frames_dir + "Cu108_5frames.xyz");
  std::ofstream(path) << whole;
  OpenTrajectory(path);
  ASSERT_TRUE(view->ShowFrame(3));
  // The run starts over and has written two and a half frames so far.
  std::ofstream(path) << whole.substr(0, whole.size() / 2);
  EXPECT_FALSE(view->ShowFrame(4));
  EXPECT_NE(view->frame_error.find("Reload"), std::string::npos) << view->frame_error;
  EXPECT_EQ(view->current_frame, 3u);
  ASSERT_TRUE(view->ReloadFile()) << view->file_error;
  for (int i = 0; i < 500 && view->IsIndexingFrames(); i++) Frame();
  Frame();
  EXPECT_EQ(view->FrameCount(), 2u);
  EXPECT_EQ(view->current_frame, 0u);  // frame 3 is not there any more
  EXPECT_NE(view->FrameIndexNote().find("frame 2: line 221: the frame is cut short"), std::string::npos);
  // Written to the end again: Reload comes back to the frame on screen.
  std::ofstream(path) << whole;
  ASSERT_TRUE(view->ShowFrame(1));
  ASSERT_TRUE(view->ReloadFile());
  for (int i = 0; i < 500 && view->current_frame != 1; i++) Frame();
  EXPECT_EQ(view->current_frame, 1u);
  for (int i = 0; i < 500 && view->IsIndexingFrames(); i++) Frame();
  EXPECT_EQ(view->FrameCount(), 5u);
}
