// Frames of a trajectory in the window: the index built in the background
// while the first frame is on screen, a frame read when it is shown,
// playback at a chosen rate, and the Frames section of the Activity window.
#include "imgui_vorn.h"

#include <algorithm>  // for clamp, max

#include <GLFW/glfw3.h>  // for glfwGetTime, glfwPostEmptyEvent

#include "file_dialog.h"   // for error_color
#include "image_limits.h"  // for FitImagesToAtoms

namespace {

const size_t no_frame = static_cast<size_t>(-1);

// Called by the indexer's thread when it is done: the sleeping loop wakes
// up and shows the whole count.
void WakeLoop() { glfwPostEmptyEvent(); }

}  // namespace

void CImguiVorn::StartFrameIndex() {
  is_playing = false;
  frame_error.clear();
  is_frame_from_index = false;
  trajectory.StartIndexing(WakeLoop);
}

bool CImguiVorn::ShowFrame(size_t k) {
  const std::vector<unsigned int> elements = v_atom_index;
  const dmat3 cell = m_cell_box;
  if (!ReadFrame(k)) {
    frame_error = last_error;
    is_playing = false;
    return false;
  }
  frame_error.clear();
  is_frame_from_index = true;
  if (v_atom_index != elements) {
    // Other atoms (the model has let go of the selection).
    FitImagesToAtoms(*this);
    RebuildPalette();
  }
  if (m_cell_box != cell) CreateCube();
  return true;
}

void CImguiVorn::StepFrame(long delta) {
  is_playing = false;
  const size_t count = FrameCount();
  if (count < 2 || HasUnsavedEdits()) return;
  const long last = static_cast<long>(count) - 1;
  const long k = std::clamp(static_cast<long>(current_frame) + delta, 0L, last);
  if (static_cast<size_t>(k) != current_frame) ShowFrame(static_cast<size_t>(k));
}

void CImguiVorn::UpdateFrames() {
  if (!is_visible) {
    is_playing = false;
    return;
  }
  const size_t count = FrameCount();
  // A PDB file's first read kept every model in its lines; once it shows
  // as frames, the first is read as one model like the others.
  if (!is_frame_from_index && count > 1 && current_frame == 0 && trajectory.Kind() == FrameKind::pdb &&
      !HasUnsavedEdits())
    ShowFrame(0);
  if (wanted_frame != no_frame && (wanted_frame < count || !IsIndexingFrames())) {
    if (wanted_frame < count && !HasUnsavedEdits()) ShowFrame(wanted_frame);
    wanted_frame = no_frame;
  }
  if (!is_playing) return;
  if (count < 2 || HasUnsavedEdits()) {
    is_playing = false;
    return;
  }
  const double now = glfwGetTime();
  if (now < next_frame_time) return;
  size_t next = current_frame + 1;
  if (next >= count) {
    if (IsIndexingFrames()) return;  // more frames are on their way
    if (!is_play_loop) {
      is_playing = false;
      return;
    }
    next = 0;
  }
  if (!ShowFrame(next)) return;
  // Frames that take longer to show than the rate allows come as fast as
  // they can, without a burst to catch up afterwards.
  const double period = 1.0 / std::max(play_fps, 1);
  next_frame_time = std::max(next_frame_time + period, now);
  if (next_frame_time > now + period) next_frame_time = now + period;
}

double CImguiVorn::SecondsToNextFrame() const {
  if (!is_playing) return 0.0;
  return std::max(next_frame_time - glfwGetTime(), 0.0);
}

void CImguiVorn::FramesSection() {
  const size_t count = FrameCount();
  const ImVec4 warning(1, 0.6f, 0.2f, 1);
  if (IsIndexingFrames())
    ImGui::TextDisabled("Indexing %.0f%%: %zu frames", 100.0 * trajectory.Progress(), count);
  if (count > 1) {
    ImGui::Text("Frames");
    // Another frame would replace the edits on screen.
    const bool locked = HasUnsavedEdits();
    PushDisabled(locked);
    int k = static_cast<int>(current_frame);
    ImGui::PushItemWidth(-1);
    if (ImGui::SliderInt("##frame", &k, 0, static_cast<int>(count) - 1, "%d", ImGuiSliderFlags_AlwaysClamp) &&
        !locked) {
      is_playing = false;
      if (static_cast<size_t>(k) != current_frame) ShowFrame(static_cast<size_t>(k));
    }
    ImGui::PopItemWidth();
    if (ImGui::Button("|<") && !locked) StepFrame(-static_cast<long>(count));
    ImGui::SameLine();
    if (ImGui::Button("<") && !locked) StepFrame(-1);
    ImGui::SameLine();
    if (ImGui::Button(is_playing ? "Pause" : "Play") && !locked) {
      is_playing = !is_playing;
      // Play from the last frame starts over, unless it is to stop there.
      if (is_playing && current_frame + 1 >= count && !IsIndexingFrames()) ShowFrame(0);
      next_frame_time = glfwGetTime() + 1.0 / std::max(play_fps, 1);
    }
    ImGui::SameLine();
    if (ImGui::Button(">") && !locked) StepFrame(1);
    ImGui::SameLine();
    if (ImGui::Button(">|") && !locked) StepFrame(static_cast<long>(count));
    ImGui::Text("%zu / %zu", current_frame, count);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Frame on screen / frames; counted from 0. Keys , and . step.");
    ImGui::PushItemWidth(90);
    if (ImGui::InputInt("fps", &play_fps, 1, 10)) play_fps = std::clamp(play_fps, 1, 120);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Checkbox("Loop", &is_play_loop);
    PopDisabled(locked);
    if (locked) ImGui::TextDisabled("Save As or Reload to step frames");
  }
  const std::string note = FrameIndexNote();
  if (!note.empty() || !frame_error.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    if (!note.empty()) ImGui::TextColored(warning, "%s", note.c_str());
    if (!frame_error.empty()) ImGui::TextColored(vornfs::error_color, "%s", frame_error.c_str());
    ImGui::PopTextWrapPos();
  }
  if (count > 1 || IsIndexingFrames() || !note.empty()) ImGui::Separator();
}
