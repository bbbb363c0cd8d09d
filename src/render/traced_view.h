// The window's picture traced by the CPU ray tracer instead of drawn by
// OpenGL: the scene and its acceleration structure made ready (the
// structure built on a worker thread while the OpenGL picture stands), the
// view traced at a lower resolution while it moves and refined when it
// stops (full resolution, then shadows and ambient occlusion pass by pass),
// and shown as one textured quad under the labels, the axes and the windows,
// which OpenGL draws as ever. Picks are answered by casting the pixel's ray.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "cshader.h"
#include "ray_tracer.h"
#include "scene.h"
#include "view_camera.h"

enum class RendererChoice { automatic = 0, opengl = 1, raytrace = 2 };

// What the Settings window chooses for the traced view.
struct TracedViewSettings {
  RendererChoice renderer = RendererChoice::automatic;
  // Once the view stops: shadows, ambient occlusion rays a pixel in all
  // (spread over passes), outlines.
  bool shadows = true;
  int ao_samples = 16;
  bool outline = false;
  // The ray tracer's threads; 0: every core.
  int threads = 0;
};

// The most ambient-occlusion rays a pixel the window's view refines to.
constexpr int max_view_ao_samples = 256;

// With Auto, a software OpenGL gives way to the ray tracer from this many
// atom and bond copies on. Measured on copper blocks at 1280x720 with both
// on 2 threads (bench/README.md): llvmpipe draws 97,556 atoms in 18 ms and
// the ray tracer's half-size frame takes 22, but with their 565,326 bonds
// 49 ms against 37, and 10^6 atoms 32 against 25.
constexpr size_t traced_auto_copies = 500000;
// From this many copies on, the window shows no OpenGL picture while the ray
// tracer builds its structure: on a software OpenGL that frame would come
// later than the traced one.
constexpr size_t traced_wait_copies = 5000000;

class TracedView {
public:
  TracedViewSettings settings;

  TracedView();
  ~TracedView();
  TracedView(const TracedView&) = delete;
  TracedView& operator=(const TracedView&) = delete;

  // Whether the ray tracer should draw this frame: by the choice, and for
  // Auto by the renderer (`software_gl`) and the number of copies drawn.
  // Never while a trajectory plays (`playing`): OpenGL draws each frame at
  // once, where the ray tracer would first build every frame's structure.
  bool Wanted(bool software_gl, size_t copies, bool playing) const;

  // Once a frame the ray tracer is wanted, with a current GL context and
  // the viewport on the w x h framebuffer. `key` stands for everything the
  // scene's shapes are made from (BuildScene's inputs but the selection); a
  // change starts a new build. `colour_key` stands for the selection: a
  // change colours the spheres again, with no build.
  // True when the traced picture now fills the viewport; false when OpenGL
  // must draw this frame (the structure is still being built, or the ray
  // tracer failed: Note() says so).
  bool DrawFrame(const CModel& model, const SceneView& view, const std::vector<double>& key,
                 const std::vector<double>& colour_key, const glm::mat4& model_turn, float zoom, glm::vec2 pan, int w,
                 int h, const glm::vec3& background);

  // The atom and image under framebuffer pixel (x, y) (from the bottom
  // left, as GL counts) of the last traced frame: true with atom -1 for
  // empty space; false when no traced frame stands (the OpenGL pick pass
  // answers then).
  bool Pick(int x, int y, int& atom, glm::ivec3& image) const;

  // A still picture of the current scene, traced with `trace` (and made
  // ready first, on this thread, if need be); false with the reason.
  bool Picture(const CModel& model, const SceneView& view, const std::vector<double>& key,
               const std::vector<double>& colour_key, const ViewCamera& camera, const TraceSettings& trace,
               std::vector<unsigned char>& rgba, std::string& why);

  // The same, traced on a thread of its own while the window goes on (the
  // window's own traced frames wait meanwhile): StartPicture makes the scene
  // ready on this thread and starts it; StillProgress says how far it is (0
  // to 1), StillRunning whether it is under way; FinishPicture waits for it
  // and hands its picture over; CancelPicture stops it.
  bool StartPicture(const CModel& model, const SceneView& view, const std::vector<double>& key,
                    const std::vector<double>& colour_key, const ViewCamera& camera, const TraceSettings& trace,
                    std::string& why);
  bool StillRunning() const { return still_thread_.joinable(); }
  bool StillDone() const { return still_done_; }
  float StillProgress() const { return still_progress_; }
  bool FinishPicture(std::vector<unsigned char>& rgba, std::string& why);
  void CancelPicture();

  // Work under way the frame loop must keep drawing for: a build running,
  // or passes of refinement left.
  bool Building() const { return worker_.joinable(); }
  bool Refining() const { return job_thread_.joinable() || still_thread_.joinable() || (shown_ && !converged_); }
  // What the ray tracer does or why it does not, for the Activity window;
  // empty when there is nothing to say.
  const std::string& Note() const { return note_; }
  // The last traced frame: its milliseconds and its share of the window's size.
  double FrameMs() const { return frame_ms_; }
  float Scale() const { return scale_; }

  // Releases the GL objects and stops the worker; safe to call more than once.
  void Release();

private:
  // The structure for `scene_` built on the worker; its outcome.
  void StartBuild(const std::vector<double>& key);
  void FinishBuild();
  // A tracer with the threads the settings ask for; a new one waits for a
  // build under way to stop (false, when not `wait`, until it has).
  bool TracerForSettings(bool wait);
  // Ready for `key`, building on this thread if need be.
  bool ReadyNow(const CModel& model, const SceneView& view, const std::vector<double>& key, std::string& why);
  // The spheres coloured for `colour_key`; true when they had to be.
  bool Recolour(const CModel& model, const std::vector<double>& colour_key);
  bool Upload(const std::vector<unsigned char>& rgba, int w, int h);
  // The next picture for the view `view_key` traced on the job thread (none
  // when the view's picture is complete); false when it cannot start.
  bool StartJob(const CModel& model, const std::vector<float>& view_key, const glm::mat4& model_turn, float zoom,
                glm::vec2 pan, int w, int h, const glm::vec3& background);
  // The finished job's picture shown (summed into the passes of its view);
  // false when it failed.
  bool TakeJob();
  // Waits for a job under way and drops its picture.
  void WaitJob();
  void DrawQuad();

  std::unique_ptr<RayTracer> tracer_;
  int tracer_threads_ = -1;
  Scene scene_;
  std::thread worker_;
  std::atomic<bool> worker_done_{false}, cancel_{false};
  bool worker_ok_ = false;
  std::string worker_why_;
  std::vector<double> built_key_, building_key_, failed_key_, colour_key_;

  // The picture traced on a thread of its own while the window draws: its
  // view, size, camera and settings, the pass it is (0: plain; from 1 the
  // passes of shadows and ambient occlusion summed), and its outcome.
  struct Job {
    std::vector<float> view_key;
    float scale = 1.0f;
    int pass = 0, per_pass = 1;
    ViewCamera camera;
    TraceSettings trace;
    std::vector<unsigned char> rgba;
    bool ok = false;
    std::string why;
    double ms = 0.0;
  };
  Job job_;
  std::thread job_thread_;
  // The still picture (StartPicture): its settings, outcome and progress.
  Job still_;
  std::thread still_thread_;
  std::atomic<bool> still_done_{false}, still_cancel_{false};
  std::atomic<float> still_progress_{0.0f};
  std::atomic<bool> job_done_{false};
  // What the last job started was for.
  std::vector<float> launched_key_;
  float launched_scale_ = 1.0f;
  int launched_pass_ = 0;
  // The picture shown: its view and camera (for picks); the passes summed.
  std::vector<float> view_key_;
  ViewCamera camera_;
  bool shown_ = false, converged_ = true, recoloured_ = false;
  std::vector<float> sum_;
  float scale_ = 1.0f;
  double frame_ms_ = 0.0, full_ms_ = 0.0;
  std::string note_;

  CShader quad_shader_;
  GlVertexArray quad_vao_;
  GlTexture texture_;
  int texture_w_ = 0, texture_h_ = 0;
};
