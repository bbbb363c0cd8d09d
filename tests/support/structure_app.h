// The application harness with a structure on screen: opening the test
// structures, finding an atom's centre in the window, and reading the text
// the windows show.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app_harness.h"

class StructureAppTest : public AppTest {
protected:
  void Open(const std::string& dir, const std::string& name) {
    view->input_format = FileFormat::xyz;
    ASSERT_TRUE(view->OpenFile(dir + name, dir)) << view->file_error;
    view->SetTrackRotation(0.0f, 0.0f);  // x right, y up
    view->is_show_label = false;
    Frame();  // the projection of the new structure
  }

  // Window position of a point in drawing coordinates.
  ImVec2 OnScreen(const vec3& p) const {
    const glm::vec4 c = view->Projection * view->track.View * view->track.Model * glm::vec4(p, 1.0f);
    return ImVec2((c.x / c.w + 1.0f) * 0.5f * static_cast<float>(view->display_w),
                  (1.0f - c.y / c.w) * 0.5f * static_cast<float>(view->display_h));
  }
  ImVec2 Atom(unsigned int n, const vec3& offset = vec3(0.0f)) const {
    return OnScreen(view->DrawPosition(n) + offset);
  }

  // The text one window shows in a layout frame, a line per row of text
  // (items on one row joined by a blank), through the toolkit's log. Ending
  // a window ends the log, so it is taken one window at a time.
  std::string WindowText(void (CImguiVorn::*draw)(bool)) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (bool& b : io.MouseDown) b = false;
    ImGui::NewFrame();
    char* buffer = nullptr;
    size_t size = 0;
    FILE* log = open_memstream(&buffer, &size);
    ImGui::LogBegin(ImGuiLogType_File, -1);
    ImGui::GetCurrentContext()->LogFile = log;
    (view->*draw)(true);
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();  // closes the stream
    ImGui::EndFrame();
    const std::string text = buffer ? buffer : "";
    std::free(buffer);
    return text;
  }
};
