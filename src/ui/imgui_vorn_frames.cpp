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
  playback.is_playing = false;
  playback.error.clear();
  playback.is_from_index = false;
  trajectory.StartIndexing(WakeLoop);
}

bool CImguiVorn::ShowFrame(size_t k) {
  const std::vector<unsigned int> elements = v_atom_index;
  const dmat3 cell = m_cell_box;
  if (!ReadFrame(k)) {
    playback.error = last_error;
    playback.is_playing = false;
    return false;
  }
  playback.error.clear();
  playback.is_from_index = true;
  if (v_atom_index != elements) {
    // Other atoms (the model has let go of the selection).
    FitImagesToAtoms(*this);
    RebuildPalette();
  } else if (!is_periodic) {
    FitImagesToAtoms(*this);  // a frame without a cell is shown once
  }
  if (m_cell_box != cell) CreateCube();
  return true;
}

void CImguiVorn::StepFrame(long delta) {
  playback.is_playing = false;
  const size_t count = FrameCount();
  if (count < 2 || HasUnsavedEdits()) return;
  const long last = static_cast<long>(count) - 1;
  const long k = std::clamp(static_cast<long>(current_frame) + delta, 0L, last);
  if (static_cast<size_t>(k) != current_frame) ShowFrame(static_cast<size_t>(k));
}

void CImguiVorn::UpdateFrames() {
  if (!is_visible) {
    playback.is_playing = false;
    return;
  }
  const size_t count = FrameCount();
  // A PDB file's first read kept every model in its lines; once it shows
  // as frames, the first is read as one model like the others.
  if (!playback.is_from_index && count > 1 && current_frame == 0 && trajectory.Kind() == FrameKind::pdb &&
      !HasUnsavedEdits())
    ShowFrame(0);
  if (playback.wanted_frame != no_frame && (playback.wanted_frame < count || !IsIndexingFrames())) {
    if (playback.wanted_frame < count && !HasUnsavedEdits()) ShowFrame(playback.wanted_frame);
    playback.wanted_frame = no_frame;
  }
  is_trajectory_playing = playback.is_playing;
  if (!playback.is_playing) return;
  if (count < 2 || HasUnsavedEdits()) {
    playback.is_playing = false;
    return;
  }
  const double now = glfwGetTime();
  if (now < playback.next_frame_time) return;
  size_t next = current_frame + 1;
  if (next >= count) {
    if (IsIndexingFrames()) return;  // more frames are on their way
    if (!playback.is_loop) {
      playback.is_playing = false;
      return;
    }
    next = 0;
  }
  if (!ShowFrame(next)) return;
  // Frames that take longer to show than the rate allows come as fast as
  // they can, without a burst to catch up afterwards.
  const double period = 1.0 / std::max(playback.fps, 1);
  playback.next_frame_time = std::max(playback.next_frame_time + period, now);
  if (playback.next_frame_time > now + period) playback.next_frame_time = now + period;
}

double CImguiVorn::SecondsToNextFrame() const {
  if (!playback.is_playing) return 0.0;
  return std::max(playback.next_frame_time - glfwGetTime(), 0.0);
}

void CImguiVorn::FramesSection() {
  const size_t count = FrameCount();
  const ImVec4 warning(1, 0.6f, 0.2f, 1);
  if (IsIndexingFrames()) ImGui::TextDisabled("Indexing %.0f%%: %zu frames", 100.0 * trajectory.Progress(), count);
  if (count > 1) {
    ImGui::Text("Frames");
    // Another frame would replace the edits on screen.
    const bool locked = HasUnsavedEdits();
    PushDisabled(locked);
    int k = static_cast<int>(current_frame);
    ImGui::PushItemWidth(-1);
    if (ImGui::SliderInt("##frame", &k, 0, static_cast<int>(count) - 1, "%d", ImGuiSliderFlags_AlwaysClamp) &&
        !locked) {
      playback.is_playing = false;
      if (static_cast<size_t>(k) != current_frame) ShowFrame(static_cast<size_t>(k));
    }
    ImGui::PopItemWidth();
    if (ImGui::Button("|<") && !locked) StepFrame(-static_cast<long>(count));
    ImGui::SameLine();
    if (ImGui::Button("<") && !locked) StepFrame(-1);
    ImGui::SameLine();
    if (ImGui::Button(playback.is_playing ? "Pause" : "Play") && !locked) {
      playback.is_playing = !playback.is_playing;
      // Play from the last frame starts over, unless it is to stop there.
      if (playback.is_playing && current_frame + 1 >= count && !IsIndexingFrames()) ShowFrame(0);
      playback.next_frame_time = glfwGetTime() + 1.0 / std::max(playback.fps, 1);
    }
    ImGui::SameLine();
    if (ImGui::Button(">") && !locked) StepFrame(1);
    ImGui::SameLine();
    if (ImGui::Button(">|") && !locked) StepFrame(static_cast<long>(count));
    ImGui::Text("%zu / %zu", current_frame, count);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Frame on screen / frames; counted from 0. Keys , and . step.");
    ImGui::PushItemWidth(90);
    if (ImGui::InputInt("fps", &playback.fps, 1, 10)) playback.fps = std::clamp(playback.fps, 1, 120);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Checkbox("Loop", &playback.is_loop);
    PopDisabled(locked);
    if (locked) ImGui::TextDisabled("Save As or Reload to step frames");
  }
  const std::string note = FrameIndexNote();
  if (!note.empty() || !playback.error.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    if (!note.empty()) ImGui::TextColored(warning, "%s", note.c_str());
    if (!playback.error.empty()) ImGui::TextColored(vornfs::error_color, "%s", playback.error.c_str());
    ImGui::PopTextWrapPos();
  }
  if (count > 1 || IsIndexingFrames() || !note.empty()) ImGui::Separator();
}
