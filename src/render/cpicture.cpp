// Pictures of the scene: drawn off-screen into a framebuffer object of the
// size asked for, read back, and written as PNG (picture_file.h).
#include "picture_file.h"

#include <algorithm>
#include <new>  // for bad_alloc
#include <vector>

#include "cdisplay.h"

namespace {

// The state of the default framebuffer that a picture changes, put back
// when it goes out of scope.
class KeepDrawState {
public:
  KeepDrawState() {
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
  }
  ~KeepDrawState() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

private:
  GLint viewport_[4] = {0, 0, 0, 0};
  GLfloat clear_[4] = {0, 0, 0, 0};
  GLint draw_ = 0, read_ = 0;
};

// A framebuffer of w x h colour and depth pixels, bound; false when the GPU
// has no room for it.
bool MakePictureTarget(int w, int h, GlFramebuffer& fbo, GlRenderbuffer& colour, GlRenderbuffer& depth) {
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenFramebuffers(1, fbo.replace());
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, colour.replace());
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glGenRenderbuffers(1, depth.replace());
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
}

// GL counts rows from the bottom, PNG from the top.
void FlipRows(std::vector<unsigned char>& rgba, int w, int h) {
  const size_t row = static_cast<size_t>(w) * 4;
  for (size_t top = 0, bottom = static_cast<size_t>(h) - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(rgba.begin() + static_cast<std::ptrdiff_t>(top * row),
                     rgba.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                     rgba.begin() + static_cast<std::ptrdiff_t>(bottom * row));
}

}  // namespace

bool CDisplay::DrawPicture(int w, int h, bool transparent, std::vector<unsigned char>& rgba, std::string& why) {
  if (!is_visible || DrawableAtoms() == 0) {
    why = "there is no structure to draw";
    return false;
  }
  if (!CheckPictureSize(w, h, why)) return false;
  GLint renderbuffer = 0, viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  const int limit = std::min({renderbuffer, viewport[0], viewport[1]});
  if (w > limit || h > limit) {
    why = "this OpenGL draws pictures of at most " + std::to_string(limit) + " pixels a side";
    return false;
  }
  try {
    rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  } catch (const std::bad_alloc&) {
    why = "not enough memory for a picture of " + std::to_string(w) + " x " + std::to_string(h);
    return false;
  }

  KeepDrawState keep;
  GlFramebuffer fbo;
  GlRenderbuffer colour, depth;
  if (!MakePictureTarget(w, h, fbo, colour, depth)) {
    why = "the GPU has no room for a picture of " + std::to_string(w) + " x " + std::to_string(h);
    return false;
  }

  // The scene as a frame draws it, into the picture's pixels: the window's
  // size, its pending pick and its list of visible copies are put back after.
  const int window_w = view_width, window_h = view_height;
  const bool picking = picker.is_picking;
  picker.is_picking = false;
  glViewport(0, 0, w, h);
  glClearColor(background_color.r, background_color.g, background_color.b, transparent ? 0.0f : 1.0f);
  glClearDepth(1.0);
  ClearColourAndDepth();
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // Labels blend over the background without thinning its alpha.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  const bool forced = is_opengl_forced;
  is_opengl_forced = true;
  DrawScene(w, h);
  is_opengl_forced = forced;
  glUseProgram(0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const bool read = glGetError() == GL_NO_ERROR;
  picker.is_picking = picking;
  if (window_w > 0 && window_h > 0) {
    view_width = window_w;
    view_height = window_h;
    track.SetViewSize(window_w, window_h);
  }
  if (!read) {
    why = "the picture could not be read back from the GPU";
    return false;
  }
  FlipRows(rgba, w, h);
  return true;
}

bool CDisplay::TracedPictureCamera(int w, int h, ViewCamera& camera, std::string& why) const {
  const bool drawn = is_visible && DrawableAtoms() > 0;
  if (drawn && !CheckPictureSize(w, h, why)) return false;
  if (!drawn || !MakeViewCamera(*this, track.Model, view_zoom, view_offset, w, h, camera)) {
    why = "there is no structure to draw";
    return false;
  }
  return true;
}

bool CDisplay::TracePicture(int w, int h, bool transparent, TraceSettings trace, std::vector<unsigned char>& rgba,
                            std::string& why) {
  ViewCamera camera;
  if (!TracedPictureCamera(w, h, camera, why)) return false;
  trace.background = vec3(background_color);
  trace.transparent = transparent;
  const bool ok = traced.Picture(*this, CurrentSceneView(), SceneKey(), ColourKey(), camera, trace, rgba, why);
  // The structure made for the picture is kept only for a window it draws.
  if (!is_traced_frame) traced.Release();
  return ok;
}

bool CDisplay::StartTracedPicture(int w, int h, bool transparent, TraceSettings trace, std::string& why) {
  ViewCamera camera;
  if (!TracedPictureCamera(w, h, camera, why)) return false;
  trace.background = vec3(background_color);
  trace.transparent = transparent;
  return traced.StartPicture(*this, CurrentSceneView(), SceneKey(), ColourKey(), camera, trace, why);
}

bool CDisplay::FinishTracedPicture(std::vector<unsigned char>& rgba, std::string& why) {
  return traced.FinishPicture(rgba, why);
}

void CDisplay::ReleaseTracedUnlessShown() {
  if (!is_traced_frame) traced.Release();
}

bool CDisplay::SavePicture(const std::string& path, int w, int h, bool transparent, std::string& why) {
  std::vector<unsigned char> rgba;
  if (!DrawPicture(w, h, transparent, rgba, why)) return false;
  return SavePng(path, w, h, rgba, why);
}
