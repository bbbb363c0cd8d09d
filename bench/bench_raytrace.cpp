// The ray tracer (src/raytrace) on copper fcc blocks of 10^4 to 10^7 atoms,
// with and without bonds, at 1, 2 and 4 threads and every core; no display.
// Build: the acceleration structure of the block's scene. Frame: a plain
// picture at 1280x720, 1920x1080 and 640x360, the view fitted as `vorn
// render` fits it and the model turned 3 degrees more each frame. Still: a
// 1920x1080 picture of 10^5 atoms with bonds, shadows and 16 ambient
// occlusion rays, the build included. Pick: the atom under the centre pixel.
// Every case reports the memory Embree holds and the scene's arrays.
//
// The cases of the 10^7-atom block (atoms only: with bonds it needs some
// 7 GB) take a minute or more and over 1 GB, and are registered only when
// asked for, by VORN_BENCH_LARGE=1 or by a --benchmark_filter that names 1e7:
//   build/bench/bench_raytrace --benchmark_filter=Cu1e7
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "copper_block.h"
#include "ctrack.h"
#include "draw_style.h"
#include "ray_tracer.h"
#include "scene.h"
#include "view_camera.h"

namespace {

struct Block {
  int cells;
  const char* name;
};
constexpr Block blocks[] = {{14, "Cu1e4"}, {29, "Cu1e5"}, {63, "Cu1e6"}, {135, "Cu1e7"}};
// 9,841,500 atoms: a scene holds at most max_image_atoms (10^7) spheres, so
// the 136 cells of 10,061,824 atoms are refused.
constexpr int large_cells = 135;  // registered only when asked for
constexpr int still_cells = 29;
constexpr int thread_counts[] = {1, 2, 4, 0};  // 0: every core, as RayTracer(0) counts them

struct Size {
  int width, height;
};
constexpr Size frame_sizes[] = {{1280, 720}, {1920, 1080}, {640, 360}};

// What the cases draw: one block's scene as `vorn render` shows it, and a
// ray tracer built for it. Kept from case to case while they ask for the
// same block and threads, so that a run builds each once.
struct Stage {
  int cells = -1;
  bool bonds = false;
  Scene scene;
  SceneView view;
  glm::mat4 turn{1.0f};  // onto the principal axes
  int threads = -1;
  std::unique_ptr<RayTracer> tracer;
};

Stage& TheStage() {
  static Stage s;
  return s;
}

// The block's scene, made when another is asked for; false with the reason.
bool StageScene(int cells, bool bonds, std::string& why) {
  Stage& s = TheStage();
  if (s.cells == cells && s.bonds == bonds) return true;
  s.tracer.reset();  // it points into the scene about to change
  s.threads = -1;
  s.scene = Scene();
  s.cells = -1;
  const CModel& m = CopperBlock(cells);
  s.view = SceneView();
  s.view.show_bonds = bonds;
  s.view.atom_scale = bonds ? draw_small_atom_scale : 1.0f;
  if (!BuildScene(m, s.view, s.scene, why)) return false;
  CTrack track;
  track.SetRotation(PrincipalAxesRotation(m.v_real_xyz.size(), [&m](size_t n) { return m.DrawPosition(n); }));
  s.turn = track.Model;
  s.cells = cells;
  s.bonds = bonds;
  return true;
}

// A ray tracer of `threads` for the block's scene; built when `built`.
RayTracer* StageTracer(int cells, bool bonds, int threads, bool built, std::string& why) {
  if (!StageScene(cells, bonds, why)) return nullptr;
  Stage& s = TheStage();
  if (!s.tracer || s.threads != threads) {
    s.tracer.reset();
    s.tracer = std::make_unique<RayTracer>(threads);
    s.threads = threads;
    if (!s.tracer->Ready()) {
      why = s.tracer->Error();
      s.tracer.reset();
      return nullptr;
    }
  }
  if (built && !s.tracer->Built() && !s.tracer->Build(s.scene, why)) return nullptr;
  return s.tracer.get();
}

// The camera of a w x h picture fitted as `vorn render` fits it.
bool FittedCamera(int w, int h, ViewCamera& camera, float& zoom, glm::vec2& pan) {
  const Stage& s = TheStage();
  const CModel& m = CopperBlock(s.cells);
  return FitZoomAndPan(m, glm::mat3(s.turn), s.view.atom_scale, {}, w, h, false, zoom, pan) &&
         MakeViewCamera(m, s.turn, zoom, pan, w, h, camera);
}

void Report(benchmark::State& state, const RayTracer& tracer) {
  const Stage& s = TheStage();
  state.counters["atoms"] = static_cast<double>(CopperBlock(s.cells).v_real_xyz.size());
  state.counters["cylinders"] = static_cast<double>(s.scene.cylinders.size());
  state.counters["threads"] = tracer.Threads();
  state.counters["embree_bytes"] = static_cast<double>(tracer.MemoryInUse());
  state.counters["scene_bytes"] = static_cast<double>(SceneBytes(s.scene));
}

void BuildCase(benchmark::State& state, int cells, bool bonds, int threads) {
  std::string why;
  RayTracer* tracer = StageTracer(cells, bonds, threads, false, why);
  if (tracer == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  const Scene& scene = TheStage().scene;
  for (auto _ : state) {
    state.PauseTiming();  // freeing the last structure is not part of the build
    tracer->Clear();
    state.ResumeTiming();
    if (!tracer->Build(scene, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  Report(state, *tracer);
}

// Frames while the view turns, 3 degrees a frame about a tilted axis.
void FrameCase(benchmark::State& state, int cells, bool bonds, int threads, Size size) {
  std::string why;
  RayTracer* tracer = StageTracer(cells, bonds, threads, true, why);
  ViewCamera camera;
  float zoom = 1.0f;
  glm::vec2 pan(0.0f);
  if (tracer == nullptr || !FittedCamera(size.width, size.height, camera, zoom, pan)) {
    state.SkipWithError(tracer == nullptr ? why.c_str() : "no camera");
    return;
  }
  const CModel& m = CopperBlock(cells);
  const glm::vec3 axis = glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f));
  const TraceSettings settings;
  std::vector<unsigned char> rgba;
  float angle = 0.0f;
  for (auto _ : state) {
    angle += glm::radians(3.0f);
    MakeViewCamera(m, glm::rotate(glm::mat4(1.0f), angle, axis) * TheStage().turn, zoom, pan, size.width, size.height,
                   camera);
    if (!tracer->Render(camera, settings, rgba, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  Report(state, *tracer);
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(size.width) * size.height, benchmark::Counter::kIsIterationInvariantRate);
}

// The picture `vorn render --shadows --ao 16` makes: the build and one frame.
void StillCase(benchmark::State& state, int threads) {
  std::string why;
  RayTracer* tracer = StageTracer(still_cells, true, threads, false, why);
  ViewCamera camera;
  float zoom = 1.0f;
  glm::vec2 pan(0.0f);
  if (tracer == nullptr || !FittedCamera(1920, 1080, camera, zoom, pan)) {
    state.SkipWithError(tracer == nullptr ? why.c_str() : "no camera");
    return;
  }
  TraceSettings settings;
  settings.shadows = true;
  settings.ao_samples = 16;
  std::vector<unsigned char> rgba;
  for (auto _ : state) {
    state.PauseTiming();
    tracer->Clear();
    state.ResumeTiming();
    if (!tracer->Build(TheStage().scene, why) || !tracer->Render(camera, settings, rgba, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  Report(state, *tracer);
}

void PickCase(benchmark::State& state, int cells, bool bonds) {
  std::string why;
  RayTracer* tracer = StageTracer(cells, bonds, 0, true, why);
  ViewCamera camera;
  float zoom = 1.0f;
  glm::vec2 pan(0.0f);
  if (tracer == nullptr || !FittedCamera(1280, 720, camera, zoom, pan)) {
    state.SkipWithError(tracer == nullptr ? why.c_str() : "no camera");
    return;
  }
  TraceHit hit;
  for (auto _ : state) {
    hit = tracer->Pick(camera, 640.5f, 360.5f);
    benchmark::DoNotOptimize(hit);
  }
  Report(state, *tracer);
  state.counters["hit"] = hit.hit ? 1 : 0;
}

std::string ThreadsName(int threads) { return threads > 0 ? std::to_string(threads) : std::string("all"); }

// Cases grouped by block and by threads, so that each block's scene and
// each tracer is made once in a run.
void RegisterCases(bool large) {
  for (const Block& b : blocks) {
    if (b.cells == large_cells && !large) continue;
    for (bool bonds : {false, true}) {
      if (bonds && b.cells == large_cells) continue;
      const std::string block = std::string(b.name) + "/bonds:" + (bonds ? "1" : "0");
      for (int t : thread_counts) {
        const std::string threads = "/threads:" + ThreadsName(t);
        benchmark::RegisterBenchmark(("Build/" + block + threads).c_str(), BuildCase, b.cells, bonds, t)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
        for (const Size& s : frame_sizes) {
          const std::string size = "/" + std::to_string(s.width) + "x" + std::to_string(s.height);
          benchmark::RegisterBenchmark(("Frame/" + block + size + threads).c_str(), FrameCase, b.cells, bonds, t, s)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->MeasureProcessCPUTime();
        }
        if (b.cells == still_cells && bonds)
          benchmark::RegisterBenchmark(("Still/" + block + "/1920x1080/shadows/ao:16" + threads).c_str(), StillCase, t)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->MeasureProcessCPUTime();
      }
      benchmark::RegisterBenchmark(("Pick/" + block + "/1280x720").c_str(), PickCase, b.cells, bonds)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
}

// Whether the 10^7-atom block is asked for: by the environment, or by a
// filter that names it.
bool LargeAsked(int argc, char** argv) {
  const char* env = std::getenv("VORN_BENCH_LARGE");
  if (env != nullptr && std::strcmp(env, "") != 0 && std::strcmp(env, "0") != 0) return true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--benchmark_filter", 0) == 0 && a.find("1e7") != std::string::npos) return true;
    if (a == "--benchmark_filter" && i + 1 < argc && std::strstr(argv[i + 1], "1e7") != nullptr) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCases(LargeAsked(argc, argv));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
