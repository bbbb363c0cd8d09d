// The traced view: builds on a worker thread, passes of refinement, the
// picture as a texture on one quad.
#include "traced_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>  // for bad_alloc

namespace {

const char quad_vs[] = R"(#version 330 core
out vec2 uv;
void main() {
    // Four corners of the viewport as a strip; the picture's rows run from the top.
    vec2 p = vec2(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0);
    uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char quad_fs[] = R"(#version 330 core
uniform sampler2D Picture;
in vec2 uv;
out vec4 outColor;
void main() { outColor = vec4(texture(Picture, uv).rgb, 1.0); }
)";

// The frame time a moving view is traced in, in milliseconds: 30 a second.
constexpr double moving_ms = 30.0;

}  // namespace

TracedView::TracedView() = default;

TracedView::~TracedView() { Release(); }

void TracedView::Release() {
  CancelPicture();
  WaitJob();
  if (worker_.joinable()) {
    cancel_ = true;
    worker_.join();
  }
  worker_done_ = false;
  built_key_.clear();
  building_key_.clear();
  if (tracer_) tracer_->Clear();
  shown_ = false;
  view_key_.clear();
  quad_shader_.Program.reset();
  quad_vao_.reset();
  texture_.reset();
  texture_w_ = texture_h_ = 0;
}

bool TracedView::Wanted(bool software_gl, size_t copies, bool playing) const {
  if (playing) return false;
  switch (settings.renderer) {
    case RendererChoice::opengl: return false;
    case RendererChoice::raytrace: return true;
    case RendererChoice::automatic: break;
  }
  return software_gl && copies >= traced_auto_copies;
}

void TracedView::StartBuild(const std::vector<double>& key) {
  building_key_ = key;
  worker_done_ = false;
  cancel_ = false;
  tracer_->SetMemoryBudget(RayTracer::AvailableMemory());
  worker_ = std::thread([this] {
    worker_ok_ = tracer_->Build(scene_, worker_why_, &cancel_);
    worker_done_ = true;
  });
}

void TracedView::FinishBuild() {
  worker_.join();
  worker_done_ = false;
  if (worker_ok_) {
    built_key_ = building_key_;
    failed_key_.clear();
    note_.clear();
    shown_ = false;
    view_key_.clear();
    launched_key_.clear();
  } else if (!cancel_) {
    failed_key_ = building_key_;
    note_ = "The ray tracer could not take this structure: " + worker_why_ + " OpenGL draws it.";
  }
  building_key_.clear();
  cancel_ = false;
}

bool TracedView::TracerForSettings(bool wait) {
  if (tracer_ && tracer_threads_ == settings.threads) return true;
  WaitJob();
  if (worker_.joinable()) {  // a build under way is stopped first
    cancel_ = true;
    if (!wait && !worker_done_) return false;
    FinishBuild();
  }
  tracer_.reset(new RayTracer(settings.threads));
  tracer_threads_ = settings.threads;
  built_key_.clear();
  return true;
}

bool TracedView::ReadyNow(const CModel& model, const SceneView& view, const std::vector<double>& key,
                          std::string& why) {
  TracerForSettings(true);
  if (!tracer_->Ready()) {
    why = "the ray tracer did not start: " + tracer_->Error();
    return false;
  }
  if (worker_.joinable()) {
    if (key != building_key_) cancel_ = true;
    worker_.join();
    const bool was = cancel_;
    FinishBuild();
    if (was) built_key_.clear();
  }
  if (key == built_key_) return true;
  WaitJob();
  built_key_.clear();
  if (!BuildScene(model, view, scene_, why)) return false;
  colour_key_.clear();  // coloured by the model as it is, and again by Picture
  tracer_->SetMemoryBudget(RayTracer::AvailableMemory());
  if (!tracer_->Build(scene_, why)) return false;
  built_key_ = key;
  shown_ = false;
  view_key_.clear();
  return true;
}

bool TracedView::Recolour(const CModel& model, const std::vector<double>& colour_key) {
  if (colour_key == colour_key_) return false;
  WaitJob();                  // it reads the colours
  launched_key_ = view_key_;  // the view shown, to be traced again in full
  ColourSpheres(model, scene_.spheres);
  colour_key_ = colour_key;
  return true;
}

bool TracedView::DrawFrame(const CModel& model, const SceneView& view, const std::vector<double>& key,
                           const std::vector<double>& colour_key, const glm::mat4& model_turn, float zoom,
                           glm::vec2 pan, int w, int h, const glm::vec3& background) {
  if (w <= 0 || h <= 0) return false;
  // A still picture has the tracer and the scene: the last frame stands.
  if (still_thread_.joinable()) {
    if (shown_) DrawQuad();
    return shown_;
  }
  if (!TracerForSettings(false)) return false;
  if (!tracer_->Ready()) {
    note_ = "The ray tracer did not start (" + tracer_->Error() + "): OpenGL draws.";
    return false;
  }
  if (worker_.joinable()) {
    if (key != building_key_) cancel_ = true;
    if (!worker_done_) return false;  // the OpenGL picture stands meanwhile
    FinishBuild();
  }
  if (key != built_key_) {
    if (key == failed_key_) return false;
    WaitJob();  // it reads the scene
    std::string why;
    if (!BuildScene(model, view, scene_, why)) {
      failed_key_ = key;
      note_ = "The ray tracer could not take this structure: " + why + " OpenGL draws it.";
      return false;
    }
    built_key_.clear();
    colour_key_ = colour_key;
    note_ = "Ray tracer: building the scene of " + std::to_string(scene_.spheres.size()) + " spheres and " +
            std::to_string(scene_.cylinders.size()) + " cylinders; OpenGL draws meanwhile.";
    StartBuild(key);
    return false;
  }

  // A new selection: the same structure in other colours, traced again at
  // its whole size.
  if (Recolour(model, colour_key) && shown_) recoloured_ = true;
  // What the frame shows besides the scene.
  std::vector<float> view_key(&model_turn[0][0], &model_turn[0][0] + 16);
  view_key.insert(view_key.end(), {zoom, pan.x, pan.y, static_cast<float>(w), static_cast<float>(h), background.r,
                                   background.g, background.b, settings.shadows ? 1.0f : 0.0f,
                                   static_cast<float>(settings.ao_samples), settings.outline ? 1.0f : 0.0f});
  // A picture traced meanwhile is shown; the next one starts at once, so
  // that tracing goes on while this thread draws the frame around it.
  if (job_thread_.joinable() && job_done_ && !TakeJob()) return false;
  if (!job_thread_.joinable() && !StartJob(model, view_key, model_turn, zoom, pan, w, h, background)) return false;
  if (!shown_ && job_thread_.joinable()) {
    // Nothing traced yet to show: the first picture is waited for.
    if (!TakeJob()) return false;
  }
  if (!shown_) return false;
  DrawQuad();
  return true;
}

bool TracedView::StartJob(const CModel& model, const std::vector<float>& view_key, const glm::mat4& model_turn,
                          float zoom, glm::vec2 pan, int w, int h, const glm::vec3& background) {
  // Moving: plain rays at a size that keeps 30 frames a second, never below
  // half. Still: the whole size plain, then passes of shadows and ambient
  // occlusion summed until their samples are all in; then nothing.
  const bool refinable = settings.shadows || settings.ao_samples > 0 || settings.outline;
  Job& j = job_;
  j.view_key = view_key;
  j.scale = 1.0f;
  j.pass = 0;
  if (view_key != launched_key_) {
    if (full_ms_ > moving_ms) j.scale = std::max(0.5f, static_cast<float>(std::sqrt(moving_ms / full_ms_)));
    converged_ = false;
  } else if (launched_scale_ < 1.0f || recoloured_) {
    recoloured_ = false;
    converged_ = false;
  } else if (refinable && !converged_) {
    j.pass = launched_pass_ + 1;
  } else {
    converged_ = true;
    return true;  // nothing more to trace for this view
  }
  j.per_pass = full_ms_ > 60.0 ? 1 : 4;
  j.trace = TraceSettings();
  j.trace.background = background;
  if (j.pass > 0) {
    j.trace.shadows = settings.shadows;
    j.trace.outline = settings.outline;
    j.trace.ao_samples = std::min(std::max(settings.ao_samples, 0), j.per_pass);
    j.trace.seed = static_cast<uint32_t>(j.pass);
  }
  const int rw = std::max(1, static_cast<int>(std::lround(w * j.scale)));
  const int rh = std::max(1, static_cast<int>(std::lround(h * j.scale)));
  if (!MakeViewCamera(model, model_turn, zoom, pan, rw, rh, j.camera)) return false;
  launched_key_ = view_key;
  launched_scale_ = j.scale;
  launched_pass_ = j.pass;
  job_done_ = false;
  job_thread_ = std::thread([this] {
    Job& job = job_;
    const auto start = std::chrono::steady_clock::now();
    job.ok = tracer_->Render(job.camera, job.trace, job.rgba, job.why);
    job.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    job_done_ = true;
  });
  return true;
}

bool TracedView::TakeJob() {
  if (job_thread_.joinable()) job_thread_.join();
  Job& j = job_;
  if (!j.ok) {
    note_ = "The ray tracer failed (" + j.why + "): OpenGL draws.";
    launched_key_.clear();
    return false;
  }
  frame_ms_ = j.ms;
  if (j.pass == 0) full_ms_ = j.ms / (static_cast<double>(j.scale) * j.scale);
  if (j.pass > 0) {
    // The passes' mean, in floats, shown as bytes.
    const size_t n = j.rgba.size();
    try {
      if (j.pass == 1 || sum_.size() != n) sum_.assign(n, 0.0f);
    } catch (const std::bad_alloc&) {
      sum_.clear();
      converged_ = true;
    }
    if (!sum_.empty()) {
      for (size_t i = 0; i < n; ++i) {
        sum_[i] += j.rgba[i];
        j.rgba[i] = static_cast<unsigned char>(std::lround(sum_[i] / static_cast<float>(j.pass)));
      }
      converged_ = settings.ao_samples <= 0 || j.pass * j.per_pass >= settings.ao_samples;
    }
  }
  if (!Upload(j.rgba, j.camera.width, j.camera.height)) return false;
  camera_ = j.camera;
  view_key_ = j.view_key;
  scale_ = j.scale;
  shown_ = true;
  note_.clear();
  return true;
}

void TracedView::WaitJob() {
  if (job_thread_.joinable()) job_thread_.join();
  // Its picture is dropped: the next one starts afresh.
  launched_key_.clear();
}

bool TracedView::Upload(const std::vector<unsigned char>& rgba, int w, int h) {
  if (quad_shader_.Program == 0) {
    if (!quad_shader_.SetShader(quad_vs, quad_fs)) {
      note_ = "The traced picture cannot be shown (its GL program failed): OpenGL draws.";
      return false;
    }
    glGenVertexArrays(1, quad_vao_.replace());
  }
  if (texture_ == 0) glGenTextures(1, texture_.replace());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (w != texture_w_ || h != texture_h_) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    texture_w_ = w;
    texture_h_ = h;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

void TracedView::DrawQuad() {
  if (quad_shader_.Program == 0 || texture_ == 0) return;
  const GLboolean depth = glIsEnabled(GL_DEPTH_TEST), blend = glIsEnabled(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glUseProgram(quad_shader_.Program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glUniform1i(glGetUniformLocation(quad_shader_.Program, "Picture"), 0);
  glBindVertexArray(quad_vao_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (depth) glEnable(GL_DEPTH_TEST);
  if (blend) glEnable(GL_BLEND);
}

bool TracedView::Pick(int x, int y, int& atom, glm::ivec3& image) const {
  if (!shown_ || !tracer_ || worker_.joinable() || built_key_.empty() || camera_.width <= 0 || view_key_.size() < 21)
    return false;
  // The framebuffer's size the frame was traced for, and the pixel's centre
  // on the picture as traced (perhaps at a reduced size).
  const float fw = view_key_[19], fh = view_key_[20];
  const float px = (static_cast<float>(x) + 0.5f) * static_cast<float>(camera_.width) / fw;
  const float py = (fh - static_cast<float>(y) - 0.5f) * static_cast<float>(camera_.height) / fh;
  const TraceHit hit = tracer_->Pick(camera_, px, py);
  atom = -1;
  image = glm::ivec3(0);
  if (hit.hit && hit.sphere < scene_.spheres.size()) {
    atom = static_cast<int>(scene_.spheres.atom[hit.sphere]);
    image = scene_.images[scene_.spheres.image[hit.sphere]];
  }
  return true;
}

bool TracedView::StartPicture(const CModel& model, const SceneView& view, const std::vector<double>& key,
                              const std::vector<double>& colour_key, const ViewCamera& camera,
                              const TraceSettings& trace, std::string& why) {
  if (still_thread_.joinable()) {
    why = "a picture is being traced already";
    return false;
  }
  WaitJob();
  if (!ReadyNow(model, view, key, why)) return false;
  if (Recolour(model, colour_key)) launched_key_.clear();
  still_.camera = camera;
  still_.trace = trace;
  still_.rgba.clear();
  still_done_ = false;
  still_cancel_ = false;
  still_progress_ = 0.0f;
  still_thread_ = std::thread([this] {
    still_.ok = tracer_->Render(still_.camera, still_.trace, still_.rgba, still_.why, [this](float done) {
      still_progress_ = done;
      return !still_cancel_.load();
    });
    still_done_ = true;
  });
  return true;
}

bool TracedView::FinishPicture(std::vector<unsigned char>& rgba, std::string& why) {
  if (!still_thread_.joinable()) {
    why = "no picture is being traced";
    return false;
  }
  still_thread_.join();
  if (!still_.ok) {
    why = still_.why;
    return false;
  }
  rgba.swap(still_.rgba);
  return true;
}

void TracedView::CancelPicture() {
  if (!still_thread_.joinable()) return;
  still_cancel_ = true;
  still_thread_.join();
}

bool TracedView::Picture(const CModel& model, const SceneView& view, const std::vector<double>& key,
                         const std::vector<double>& colour_key, const ViewCamera& camera, const TraceSettings& trace,
                         std::vector<unsigned char>& rgba, std::string& why) {
  if (still_thread_.joinable()) {
    why = "a picture is being traced already";
    return false;
  }
  WaitJob();  // the pool traces one picture at a time
  if (!ReadyNow(model, view, key, why)) return false;
  if (Recolour(model, colour_key)) launched_key_.clear();
  return tracer_->Render(camera, trace, rgba, why);
}
