// Save Film: the file chooser's button opens a save dialog with the film's
// frames, turn and rate above the path; the film is then made one picture a
// frame of the loop (drawn as Save Image would, at its size and quality),
// with a window showing its progress and a Cancel that leaves nothing.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>  // for rotate

#include "file_dialog.h"
#include "imgui_vorn.h"
#include "shown_text.h"

// Makes a film one picture at a time across many frames of the loop, with `film` carrying the
// state between calls and a set `film.writer` meaning that one is under way. The dialog fills in
// the choices when it opens and passes the chosen path to StartFilm, which turns them into two
// parallel lists, the trajectory frame and the angle of each picture. UpdateFilm then makes the
// picture at `film.next`, within one call when drawn by OpenGL and over several when traced.
// EndFilm completes or cancels the file and puts back the view and frame saved at the start.
void CImguiVorn::SaveFilmDialog(bool open) {
  static CFileDialog dialog;
  const int frames = static_cast<int>(std::min<size_t>(FrameCount(), 1u << 30));
  if (open && is_visible) {
    if (picture_width <= 0 || picture_height <= 0) {
      picture_width = std::max(display_w, 1);
      picture_height = std::max(display_h, 1);
    }
    // A trajectory's every frame, else one turn.
    film.frames = frames > 1;
    // A trajectory of 50 frames is offered as 0 to 49 without a turn; a single structure as frame
    // 0 with 360 degrees, which StartFilm makes into 120 pictures.
    film.first = 0;
    film.last = std::max(frames - 1, 0);
    film.step = 1;
    film.turn = frames > 1 ? 0.0f : 360.0f;
  }
  dialog.SetSaveMode(true);
  dialog.SetExtraRow([this, frames] {
    ImGui::SetNextItemWidth(70.0f);
    ImGui::InputInt("##film_width", &picture_width, 0, 0);
    ImGui::SameLine();
    ImGui::TextUnformatted("x");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::InputInt("##film_height", &picture_height, 0, 0);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::InputInt("a second", &film.fps, 0, 0);
    film.fps = std::clamp(film.fps, 1, 1000);
    ImGui::SameLine();
    int quality = is_picture_high ? 1 : 0;
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::Combo("Quality##film", &quality, "Fast (OpenGL)\0High (ray traced)\0")) is_picture_high = quality == 1;
    if (frames > 1) {
      ImGui::Checkbox("Frames", &film.frames);
      ImGui::SameLine();
      ImGui::SetNextItemWidth(60.0f);
      // ImGui draws a label to the right of its field and hides what follows "##", so the row
      // reads: first "to" last "by" step.
      ImGui::InputInt("to##film_first", &film.first, 0, 0);
      ImGui::SameLine();
      ImGui::SetNextItemWidth(60.0f);
      ImGui::InputInt("by##film_last", &film.last, 0, 0);
      ImGui::SameLine();
      ImGui::SetNextItemWidth(40.0f);
      ImGui::InputInt("##film_step", &film.step, 0, 0);
      // `first` is clamped before `last` because it is the lower bound of `last`: with 10 frames,
      // 12 to 5 becomes 9 to 9. A step below 1 would keep the loop in StartFilm from reaching its
      // end.
      film.first = std::clamp(film.first, 0, frames - 1);
      film.last = std::clamp(film.last, film.first, frames - 1);
      film.step = std::max(film.step, 1);
      ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(60.0f);
    ImGui::InputFloat("degrees of turn", &film.turn, 0.0f, 0.0f, "%.0f");
    // This must come before the clamp, which would let a NaN through.
    if (!std::isfinite(film.turn)) film.turn = 0.0f;
    film.turn = std::clamp(film.turn, -36000.0f, 36000.0f);
  });
  const std::string suggested = NameWithExtension(filePath, ".mp4");
  const char* chosen = dialog.chooseFileDialog(open && is_visible, suggested.c_str(), nullptr,
                                               "Save Film##vornfilmdialog", ImVec2(-1, -1), ImVec2(-1, -1), 1.0f);
  if (chosen[0] != '\0') StartFilm(dialog.getChosenPath());
}

bool CImguiVorn::StartFilm(const std::string& path) {
  film.shows.clear();
  // `last` is a limit and need not be shown itself: 0 to 10 by 4 gives frames 0, 4 and 8.
  if (film.frames && FrameCount() > 1) {
    for (int k = film.first; k <= film.last; k += film.step) film.shows.push_back(static_cast<size_t>(k));
  } else {
    // One picture every 3 degrees of the turn.
    film.shows.assign(std::max<size_t>(1, static_cast<size_t>(std::lround(std::abs(film.turn) / 3.0f))), current_frame);
  }
  film.degrees.resize(film.shows.size());
  // Dividing by the count, not the count less one, leaves out the closing angle: 360 degrees in
  // 120 pictures ends at 357, so a film played in a loop does not show its first view twice.
  for (size_t i = 0; i < film.shows.size(); ++i)
    film.degrees[i] = film.turn * static_cast<float>(i) / static_cast<float>(film.shows.size());
  if (film.shows.size() < 2 && film.turn == 0.0f) {
    file_error = "Cannot save film " + path + ": it would show one picture only (choose frames or a turn)";
    file_note.clear();
    return false;
  }
  // Kept in a local until Open succeeds, since UpdateFilm and FilmWindow take a set `film.writer`
  // to mean that a film is under way.
  std::unique_ptr<FilmWriter> writer(new FilmWriter);
  std::string why;
  if (!writer->Open(path, picture_width, picture_height, static_cast<double>(film.fps), why)) {
    file_error = "Cannot save film " + path + ": " + why;
    file_note.clear();
    return false;
  }
  film.writer = std::move(writer);
  film.next = 0;
  film.restore_frame = current_frame;
  // Besides being put back at the end, this rotation is the base to which each picture's angle is
  // applied.
  film.restore_turn = track.Model;
  film.path = path;
  // Playback would otherwise go on changing the frame on screen between pictures.
  playback.is_playing = false;
  file_error.clear();
  file_note = "Saving film " + path + " ...";
  return true;
}

// Needs `film.writer` to be set. `why` is a copy that Finish can fill in: if finishing fails,
// control falls into the cancel branch, which reports that reason.
void CImguiVorn::EndFilm(bool finish, std::string why) {
  if (film.tracing) traced.CancelPicture();
  film.tracing = false;
  ReleaseTracedUnlessShown();
  if (finish && film.writer->Finish(why)) {
    file_error.clear();
    file_note = "Film saved: " + film.path + " (" + std::to_string(film.shows.size()) + " pictures, " +
                film.writer->Encoder() + ")";
  } else {
    film.writer->Cancel();
    file_note.clear();
    file_error = why.empty() ? "Film cancelled: nothing was written" : "Cannot save film " + film.path + ": " + why;
  }
  // Released only after the messages above have asked it for the encoder's name.
  film.writer.reset();
  track.SetRotation(film.restore_turn);
  if (current_frame != film.restore_frame) ShowFrame(film.restore_frame);
}

void CImguiVorn::UpdateFilm() {
  if (!film.writer) return;
  std::string why;
  // Captures `why` by reference, so EndFilm gets the reason as it stands when `end` is called.
  auto end = [&](bool finish) { EndFilm(finish, why); };
  std::vector<unsigned char> rgba;
  if (film.tracing) {
    // A high-quality picture is traced while the window goes on.
    if (!traced.StillDone()) return;
    // Cleared first, so that a failure here does not make EndFilm cancel a trace that is already
    // done.
    film.tracing = false;
    if (!FinishTracedPicture(rgba, why) || !film.writer->AddFrame(rgba, why)) return end(false);
    ++film.next;
    return;
  }
  // `next` advances only once a picture has been added, so with 120 pictures the call that finds
  // it at 120 finishes the film.
  if (film.next >= film.shows.size()) return end(true);
  const size_t k = film.next;
  // A turn of a single frame never reads the file again, as each entry of `shows` is then the
  // frame already on screen.
  if (film.shows[k] != current_frame && !ShowFrame(film.shows[k])) {
    why = playback.error;
    return end(false);
  }
  // The turn is multiplied on the left, so it goes about the vertical axis of the view and not of
  // the structure. Starting from `restore_turn` each time keeps rounding errors from adding up.
  track.SetRotation(glm::rotate(glm::mat4(1.0f), glm::radians(film.degrees[k]), glm::vec3(0.0f, 1.0f, 0.0f)) *
                    film.restore_turn);
  if (is_picture_high) {
    TraceSettings trace;
    trace.shadows = true;
    trace.ao_samples = 8;
    trace.outline = true;
    if (!StartTracedPicture(picture_width, picture_height, false, trace, why)) return end(false);
    // Returns with `next` unchanged; later calls collect this same picture in the branch at the
    // top.
    film.tracing = true;
    return;
  }
  if (!DrawPicture(picture_width, picture_height, false, rgba, why) || !film.writer->AddFrame(rgba, why))
    return end(false);
  ++film.next;
}

void CImguiVorn::FilmWindow() {
  if (!film.writer) return;
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(display_w) * 0.5f - 160.0f, 140.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowSize(ImVec2(320.0f, 0.0f), ImGuiCond_Appearing);
  if (ImGui::Begin("Saving film", nullptr, ImGuiWindowFlags_NoCollapse)) {
    const size_t n = film.shows.size();
    ImGui::TextUnformatted(vornio::ShownText(film.path).c_str());
    const std::string label = std::to_string(film.next) + " of " + std::to_string(n);
    ImGui::ProgressBar(n > 0 ? static_cast<float>(film.next) / static_cast<float>(n) : 0.0f, ImVec2(-1.0f, 0.0f),
                       label.c_str());
    // EndFilm resets `film.writer`, so it must not be used after this button.
    if (ImGui::Button("Cancel")) EndFilm(false, "");
  }
  ImGui::End();
}
