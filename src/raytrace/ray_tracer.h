// The CPU ray tracer: draws a Scene (scene.h) through a ViewCamera
// (view_camera.h) with Embree, the same atoms in the same places and the
// same colours and light as the OpenGL renderer, and, beyond it, hard
// shadows, ambient occlusion, depth cueing, outlines and see-through meshes.
// No GL in here: it runs where there is no display at all.
//
// Build() makes the acceleration structure from a scene, which must stay
// alive and unchanged until the next Build() or Clear(): the spheres and the
// cylinder ends are handed to Embree as they lie in the scene, not copied.
// Render() and Pick() may then be called any number of times, from one
// thread at a time; the picture is spread over a pool of worker threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "scene.h"
#include "view_camera.h"

// How a picture is traced. With every effect off and one sample a pixel it
// is the OpenGL picture.
struct TraceSettings {
  // Rays a pixel for its colour, spread over the pixel (edges smoothed);
  // 1 casts one ray through the pixel's centre.
  int samples_per_pixel = 1;
  // A shadow ray toward the light from every surface point seen.
  bool shadows = false;
  // Ambient occlusion: rays a pixel into the hemisphere over the surface,
  // and how far they look (model units; 0: a length suited to atoms).
  int ao_samples = 0;
  float ao_distance = 0.0f;
  // Farther surfaces fade toward the background.
  bool depth_cue = false;
  // A dark line where one surface ends in front of another or of the
  // background.
  bool outline = false;
  // The background, and whether it is left transparent (alpha 0).
  glm::vec3 background{0.0f};
  bool transparent = false;
  // Picks the sample positions and directions: passes of the same view with
  // other seeds average toward the converged picture.
  uint32_t seed = 0;
};

// Bounds the settings may take; beyond them Render refuses.
constexpr int max_samples_per_pixel = 256;
constexpr int max_ao_samples = 1024;

// What a pick ray hit: the sphere's index in the scene (its atom and image
// are the scene's spheres.atom and spheres.image), or none.
struct TraceHit {
  bool hit = false;
  uint32_t sphere = 0;
  float distance = 0.0f;
};

class RayTracer {
public:
  // `threads` for the pictures and the builds; 0: every core.
  explicit RayTracer(int threads = 0);
  ~RayTracer();
  RayTracer(const RayTracer&) = delete;
  RayTracer& operator=(const RayTracer&) = delete;

  // Whether Embree started; when not, `Error()` says why and nothing works.
  bool Ready() const;
  const std::string& Error() const { return device_error_; }
  int Threads() const;

  // The most memory the acceleration structure may take, in bytes (0: no
  // bound); a scene that would need more is refused by Build.
  void SetMemoryBudget(size_t bytes) { budget_ = bytes; }
  // The memory Embree holds now, in bytes.
  size_t MemoryInUse() const;
  // What Build would need for `scene`, as estimated before building.
  static size_t EstimateMemory(const Scene& scene);
  // A budget from what the system has: three quarters of the memory
  // available now (MemAvailable), else half the physical memory.
  static size_t AvailableMemory();

  // The acceleration structure for `scene`; false with the reason in `why`
  // (and nothing to draw) when Embree fails or the memory budget is
  // exceeded. `cancel` turned true stops a build early (false, "cancelled").
  bool Build(const Scene& scene, std::string& why, const std::atomic<bool>* cancel = nullptr);
  // Forgets the scene.
  void Clear();
  bool Built() const;

  // The picture of the built scene through `camera`, camera.width x
  // camera.height RGBA pixels, rows from the top; false with the reason in
  // `why` for bad settings, no memory or a stop asked by `progress` (called
  // now and then with the share done, from the calling thread; returning
  // false stops the picture).
  bool Render(const ViewCamera& camera, const TraceSettings& settings, std::vector<unsigned char>& rgba,
              std::string& why, const std::function<bool(float)>& progress = nullptr);

  // The sphere under pixel (x, y) (x + 0.5, y + 0.5 is a pixel's centre),
  // through the cylinders, as the OpenGL pick pass sees only the atoms.
  TraceHit Pick(const ViewCamera& camera, float x, float y) const;

  // Seconds the last Build took.
  double BuildSeconds() const { return build_seconds_; }

private:
  // What the first surface under a pixel's centre is, for the outlines and
  // the lines.
  struct FirstHit {
    uint64_t key = ~0ull;  // geometry and primitive; ~0: the background
    float depth = 0.0f;    // along the ray
  };
  // The scene's lines over the picture, behind nearer surfaces.
  void DrawLines(const RayMaker& rays, const std::vector<FirstHit>& first, std::vector<unsigned char>& rgba) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string device_error_;
  size_t budget_ = 0;
  double build_seconds_ = 0.0;
};
