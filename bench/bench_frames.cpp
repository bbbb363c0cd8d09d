// Frames of XYZ trajectories: indexing a 1 GB file from the page cache (and
// the memory the index takes beyond the process as it was), opening a PDB
// file of 2,000 models (and the memory that takes), and showing a
// random frame (read + bond search) of 2,000 and of 100,000 atoms; with a
// display, also the frame drawn in a 1280 x 720 window after each step
// (upload included) against the same frame drawn again. The files are made
// in /tmp on the first run and kept for the next:
//   vblank_mode=0 xvfb-run -a -s "-screen 0 1280x800x24" build/bench_frames
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdisplay.h"  // GL through epoxy, before GLFW

#include <GLFW/glfw3.h>

#include "gl_window.h"

namespace {

// The cubes of the copper block of `atoms` atoms along each edge.
int CopperEdge(size_t atoms) { return static_cast<int>(std::ceil(std::cbrt(atoms / 4.0))); }

// The sites of an fcc copper block of at least `atoms` atoms, cut to `atoms`.
std::vector<dvec3> CopperSites(size_t atoms) {
  std::vector<dvec3> sites;
  const int edge = CopperEdge(atoms);
  const dvec3 basis[4] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  for (int i = 0; i < edge && sites.size() < atoms; ++i)
    for (int j = 0; j < edge && sites.size() < atoms; ++j)
      for (int k = 0; k < edge && sites.size() < atoms; ++k)
        for (const dvec3& b : basis)
          if (sites.size() < atoms) sites.push_back((dvec3(i, j, k) + b) * 3.61);
  return sites;
}

// An fcc copper block of at least `atoms` atoms, cut to `atoms`, each frame
// shaken a little so that every frame differs.
std::string Trajectory(size_t atoms, size_t frames) {
  const std::string path = "/tmp/vorn_bench_frames_" + std::to_string(atoms) + "x" + std::to_string(frames) + ".xyz";
  std::ifstream done(path + ".done");
  if (done) return path;
  const std::vector<dvec3> sites = CopperSites(atoms);
  std::mt19937 rng(15);
  std::normal_distribution<double> shake(0.0, 0.05);
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::vector<char> buf(1 << 20);
  std::setvbuf(f, buf.data(), _IOFBF, buf.size());
  for (size_t n = 0; n < frames; ++n) {
    std::fprintf(f, "%zu\nframe %zu\n", atoms, n);
    // Fresh shakes for the first frames; the rest repeat them (the indexer
    // reads bytes, and making 1 GB of random numbers takes long).
    for (const dvec3& s : sites) {
      const dvec3 p = n < 16 ? s + dvec3(shake(rng), shake(rng), shake(rng)) : s;
      std::fprintf(f, "Cu %19.12f %19.12f %19.12f\n", p.x, p.y, p.z);
    }
  }
  std::fclose(f);
  std::ofstream(path + ".done") << "made\n";
  return path;
}

// A /proc/self/status figure in megabytes ("VmRSS", "VmHWM").
double StatusMegabytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string name;
  double kb = 0.0;
  while (in >> name) {
    if (name == std::string(key) + ":") {
      in >> kb;
      return kb / 1024.0;
    }
    in.ignore(1 << 10, '\n');
  }
  return 0.0;
}

void ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 22);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size()))) {
  }
}

// 8,000 frames of 2,000 atoms: about 1 GB.
void BM_IndexXyz(benchmark::State& state) {
  const std::string path = Trajectory(2000, 8000);
  ReadWhole(path);  // into the page cache
  CTrajectory t;
  double grown = 0.0;
  size_t bytes = 0;
  for (auto _ : state) {
    t.Reset(path, FrameKind::xyz);
    // The peak from here on is what indexing adds to the process.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = StatusMegabytes("VmRSS");
    t.IndexNow();
    grown = std::max(grown, StatusMegabytes("VmHWM") - before);
    bytes += static_cast<size_t>(std::ifstream(path, std::ios::ate | std::ios::binary).tellg());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["frames"] = static_cast<double>(t.FrameCount());
  state.counters["peak_MB_added"] = grown;
}
BENCHMARK(BM_IndexXyz)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same copper block as a PDB file of `models` models: standard ATOM
// lines, MODEL and ENDMDL around each model, a CRYST1 line in front.
std::string PdbTrajectory(size_t atoms, size_t models) {
  const std::string path = "/tmp/vorn_bench_frames_" + std::to_string(atoms) + "x" + std::to_string(models) + ".pdb";
  std::ifstream done(path + ".done");
  if (done) return path;
  const std::vector<dvec3> sites = CopperSites(atoms);
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::vector<char> buf(1 << 20);
  std::setvbuf(f, buf.data(), _IOFBF, buf.size());
  const double a = 3.61 * CopperEdge(atoms);
  std::fprintf(f, "CRYST1%9.3f%9.3f%9.3f  90.00  90.00  90.00 P 1           1\n", a, a, a);
  for (size_t n = 0; n < models; ++n) {
    std::fprintf(f, "MODEL     %4zu\n", n + 1);
    for (size_t u = 0; u < sites.size(); ++u) {
      const dvec3 p = sites[u] + dvec3(0.001 * static_cast<double>(n % 100), 0.0, 0.0);
      std::fprintf(f, "ATOM  %5zu CU    CU A%4zu    %8.3f%8.3f%8.3f  1.00  0.00          CU\n", (u + 1) % 100000,
                   u / 100 % 10000, p.x, p.y, p.z);
    }
    std::fprintf(f, "ENDMDL\n");
  }
  std::fprintf(f, "END\n");
  std::fclose(f);
  std::ofstream(path + ".done") << "made\n";
  return path;
}

// 2,000 models of 2,000 atoms, about 330 MB: the file opened as `vorn info`
// opens it (the first model read, then every model indexed), and the memory
// that adds beyond the process as it was.
void BM_OpenPdbTrajectory(benchmark::State& state) {
  const std::string path = PdbTrajectory(2000, 2000);
  ReadWhole(path);
  double grown = 0.0;
  size_t frames = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = StatusMegabytes("VmRSS");
    CModel m;
    if (!m.ReadStructureFile("/tmp", path, FileFormat::pdb)) {
      state.SkipWithError(m.last_error.c_str());
      return;
    }
    m.trajectory.IndexNow();
    frames = m.FrameCount();
    grown = std::max(grown, StatusMegabytes("VmHWM") - before);
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["peak_MB_added"] = grown;
}
BENCHMARK(BM_OpenPdbTrajectory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Shows random frames, as the slider does: read, parse, bond search.
void StepRandomFrames(benchmark::State& state, size_t atoms, size_t frames) {
  const std::string path = Trajectory(atoms, frames);
  CModel m;
  if (!m.ReadStructureFile("/tmp", path, FileFormat::xyz)) {
    state.SkipWithError(m.last_error.c_str());
    return;
  }
  m.trajectory.IndexNow();
  std::mt19937 rng(15);
  std::uniform_int_distribution<size_t> pick(0, m.FrameCount() - 1);
  for (auto _ : state) {
    if (!m.ReadFrame(pick(rng))) state.SkipWithError(m.last_error.c_str());
  }
  state.counters["bonds"] = m.i_number_of_bonds;
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StepFrame2000(benchmark::State& state) { StepRandomFrames(state, 2000, 8000); }
BENCHMARK(BM_StepFrame2000)->Unit(benchmark::kMillisecond);

void BM_StepFrame100k(benchmark::State& state) { StepRandomFrames(state, 100000, 12); }
BENCHMARK(BM_StepFrame100k)->Unit(benchmark::kMillisecond);

// The renderer in a window of its own, made once; null without a display.
CDisplay* Renderer(GLFWwindow*& window) {
  static GLFWwindow* w = nullptr;
  static CDisplay* d = nullptr;
  if (d == nullptr && glfwInit()) {
    w = VornCreateWindow();
    if (w != nullptr) {
      glfwSwapInterval(0);
      d = new CDisplay();
    }
  }
  window = w;
  return d;
}

void Draw(GLFWwindow* window, CDisplay* d) {
  glViewport(0, 0, 1280, 720);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  d->DrawScene(1280, 720);
  glfwSwapBuffers(window);
  glFinish();
}

// Random frames of 100,000 atoms each shown and drawn (`step`), or the frame
// on screen drawn again with the view turned a little (not `step`).
void DrawFrames(benchmark::State& state, bool step) {
  GLFWwindow* window = nullptr;
  CDisplay* d = Renderer(window);
  if (d == nullptr) {
    state.SkipWithError("no display for a window");
    return;
  }
  const std::string path = Trajectory(100000, 12);
  d->input_format = FileFormat::xyz;
  if (!d->ReadFile("/tmp", path)) {
    state.SkipWithError(d->last_error.c_str());
    return;
  }
  d->trajectory.IndexNow();
  std::mt19937 rng(15);
  std::uniform_int_distribution<size_t> pick(0, d->FrameCount() - 1);
  Draw(window, d);
  float turn = 0.0f;
  for (auto _ : state) {
    if (step)
      d->ReadFrame(pick(rng));
    else
      d->SetTrackRotation(0.4f + (turn += 0.01f), 0.3f);
    Draw(window, d);
  }
}

void BM_StepAndDraw100k(benchmark::State& state) { DrawFrames(state, true); }
BENCHMARK(BM_StepAndDraw100k)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_TurnAndDraw100k(benchmark::State& state) { DrawFrames(state, false); }
BENCHMARK(BM_TurnAndDraw100k)->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace

BENCHMARK_MAIN();
