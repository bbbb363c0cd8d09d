// The one header that brings in OpenGL: move-only owners for GL object names
// and the shader-program wrapper. Entry points come from libepoxy, so every
// call here needs a current context.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>  // for size_t
#include <functional>

// Owns one GL object name. reset() deletes a non-zero name and zeroes it, so
// releasing twice (or destroying after an explicit release) does nothing.
template <class Deleter>
class GlHandle {
public:
  GlHandle() = default;
  explicit GlHandle(GLuint handle) : name_(handle) {}
  GlHandle(const GlHandle&) = delete;
  GlHandle& operator=(const GlHandle&) = delete;
  GlHandle(GlHandle&& o) noexcept : name_(o.release()) {}
  GlHandle& operator=(GlHandle&& o) noexcept {
    if (this != &o) {
      reset();
      name_ = o.release();
    }
    return *this;
  }
  ~GlHandle() { reset(); }

  operator GLuint() const { return name_; }
  GLuint get() const { return name_; }
  GLuint release() {
    GLuint n = name_;
    name_ = 0;
    return n;
  }
  void reset() {
    if (name_ != 0) {
      Deleter()(name_);
      name_ = 0;
    }
  }
  // For glGen*(1, h.replace()): the old object is released first.
  GLuint* replace() {
    reset();
    return &name_;
  }

private:
  GLuint name_ = 0;
};

struct GlBufferDeleter {
  void operator()(GLuint n) const { glDeleteBuffers(1, &n); }
};
struct GlVertexArrayDeleter {
  void operator()(GLuint n) const { glDeleteVertexArrays(1, &n); }
};
struct GlTextureDeleter {
  void operator()(GLuint n) const { glDeleteTextures(1, &n); }
};
struct GlFramebufferDeleter {
  void operator()(GLuint n) const { glDeleteFramebuffers(1, &n); }
};
struct GlRenderbufferDeleter {
  void operator()(GLuint n) const { glDeleteRenderbuffers(1, &n); }
};
struct GlShaderDeleter {
  void operator()(GLuint n) const { glDeleteShader(n); }
};
struct GlProgramDeleter {
  void operator()(GLuint n) const { glDeleteProgram(n); }
};

using GlBuffer = GlHandle<GlBufferDeleter>;
using GlVertexArray = GlHandle<GlVertexArrayDeleter>;
using GlTexture = GlHandle<GlTextureDeleter>;
using GlFramebuffer = GlHandle<GlFramebufferDeleter>;
using GlRenderbuffer = GlHandle<GlRenderbufferDeleter>;
using GlShaderObject = GlHandle<GlShaderDeleter>;
using GlProgram = GlHandle<GlProgramDeleter>;

// Uploads `bytes` into a new buffer and points the buffer texture `texture`
// (of texel `format`) at it. When the GPU has no room, the new buffer goes
// and the old one, with the picture it gives, stays: false.
bool ReplaceTextureBuffer(GlBuffer& buffer, GlTexture& texture, GLenum format, const void* data, size_t bytes);
// The same, with the new buffer's `bytes` written by `fill` straight into
// its storage: no copy of them is made on this side.
bool ReplaceTextureBuffer(GlBuffer& buffer, GlTexture& texture, GLenum format, size_t bytes,
                          const std::function<void(void*)>& fill);
// Has `fill` write the first `bytes` of the buffer bound to
// GL_TEXTURE_BUFFER straight into its storage; false when the driver
// refuses.
bool FillBoundBuffer(size_t bytes, const std::function<void(void*)>& fill);

// Clears colour and depth (within the scissor box, if it is on). The
// stencil goes with them though nothing draws with it: where depth and
// stencil share each pixel's word, clearing the depth alone has a software
// rasteriser keep every pixel's stencil bits one pixel at a time, about a
// millisecond a frame for a 1280x720 window on llvmpipe, ten times what the
// whole words cost.
inline void ClearColourAndDepth() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); }

// The scissor test as it was when made (on or off, and its box), put back
// when it goes.
class SavedScissor {
public:
  SavedScissor() { glGetIntegerv(GL_SCISSOR_BOX, box); }
  ~SavedScissor() {
    glScissor(box[0], box[1], box[2], box[3]);
    if (enabled)
      glEnable(GL_SCISSOR_TEST);
    else
      glDisable(GL_SCISSOR_TEST);
  }
  SavedScissor(const SavedScissor&) = delete;
  SavedScissor& operator=(const SavedScissor&) = delete;

  const GLboolean enabled = glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4] = {0, 0, 0, 0};
};

class CShader {
public:
  GlProgram Program;
  GLint uniColor = -1;

  // Compiles both stages and links them into a new program stored in
  // Program (kept even when a step fails). Failures print
  // "ERROR::SHADER::<stage>::..." and the driver's log on standard output.
  // True when both stages compiled and the program linked.
  bool SetShader(const GLchar* vCode, const GLchar* fCode);
};
