// A renderer (CDisplay without the GUI) on a real GL context, with the small
// pixel helpers the scene tests share.
#pragma once

#include <memory>
#include <string>

#include "cdisplay.h"
#include "gl_context.h"

namespace displaytest {

const std::string data_dir = std::string(VORN_TEST_DATA) + "/render/";
const glm::vec4 background(0.1f, 0.2f, 0.3f, 1.0f);

// Index of the strongest channel, to tell a red atom from a blue one under
// any lighting.
inline int Dominant(const glm::vec3& c) { return c.r >= c.g && c.r >= c.b ? 0 : (c.g >= c.b ? 1 : 2); }
inline int Dominant(const glm::u8vec3& p) { return Dominant(glm::vec3(p)); }

inline std::string Dump(const glm::u8vec3& p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

class DisplayTest : public GlContextTest {
protected:
  void SetUp() override {
    GlContextTest::SetUp();
    if (HasFatalFailure()) return;
    d = std::make_unique<CDisplay>();
    d->SetClearColor(background.r, background.g, background.b, background.a);
    d->SetTrackRotation(0.0f, 0.0f);  // identity: x right, y up, z to the viewer
  }
  void TearDown() override {
    if (d) d->DeleteAllResources();
    d.reset();
  }

  bool Load(const std::string& name) {
    d->input_format = FileFormat::xyz;
    return d->ReadFile(data_dir, data_dir + name);
  }

  // Window pixel of a point in drawing coordinates, after DrawScene.
  glm::ivec2 ToPixel(const vec3& p, int w, int h) const {
    const glm::vec4 clip = d->Projection * d->track.View * d->track.Model * glm::vec4(p, 1.0f);
    return glm::ivec2(static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * w),
                      static_cast<int>((clip.y / clip.w + 1.0f) * 0.5f * h));
  }

  void Frame(int w, int h) {
    BeginFrame(w, h, background);
    d->DrawScene(w, h);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  std::unique_ptr<CDisplay> d;
};

}  // namespace displaytest
