// Frame times of the scene pass on copper fcc blocks in a 1280 x 720 window
// (or the size --size WxH names), for the README's table. A timing program
// rather than a Google Benchmark: what is wanted is the median of frames
// drawn while the view turns, the time from reading a file to the first
// drawn frame, and the peak memory. Run it under a virtual display with the
// swap interval off:
//   vblank_mode=0 xvfb-run -a -s "-screen 0 1280x800x24" build/bench_render [cells or files...]
// A window larger than 1280x800 needs a virtual screen that holds it:
//   vblank_mode=0 xvfb-run -a -s "-screen 0 1920x1200x24" build/bench_render --size 1920x1080 29
// Each argument is a block edge in fcc cells (14: 10 976 atoms, 29: 97 556,
// 63: 1 000 188, 135: 9 841 500) or a structure file (C60, a protein); one
// size per run gives that size's own peak memory. With
// -q only the atoms and atoms + bonds rows are drawn. "cpu ms" is the
// processor time of a frame over all threads, the driver's included.
#include <sys/resource.h>  // for getrusage

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cdisplay.h"  // GL through epoxy, before GLFW

#include <GLFW/glfw3.h>

#include "gl_window.h"
#include "model_atoms.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double lattice = 3.61;

// The window's size in pixels.
int width = 1280, height = 720;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the whole process, the driver's rasteriser threads
// included: steadier than the wall clock on a machine busy with other work.
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// One frame as the application draws it: clear, scene, swap; finished
// before the clock stops.
void Frame(GLFWwindow* window, CDisplay* d) {
  glViewport(0, 0, width, height);
  glClearColor(0.07f, 0.34f, 0.47f, 1.0f);
  ClearColourAndDepth();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  if (d != nullptr) d->DrawScene(width, height);
  glfwSwapBuffers(window);
  glFinish();
  glfwPollEvents();
}

struct FrameTime {
  double wall = 0.0;  // milliseconds
  double cpu = 0.0;   // processor milliseconds, all threads
};

// Median times of `frames` frames, the view turned a little before each.
FrameTime MedianFrame(GLFWwindow* window, CDisplay* d, int frames, const std::function<void(int)>& before = {}) {
  std::vector<double> wall, cpu;
  for (int f = 0; f < frames; ++f) {
    if (d != nullptr) d->SetTrackRotation(0.4f + 0.05f * f, 0.3f + 0.03f * f);
    if (before) before(f);
    const double c0 = CpuMs();
    const auto t0 = Clock::now();
    Frame(window, d);
    wall.push_back(Ms(Clock::now() - t0));
    cpu.push_back(CpuMs() - c0);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The block is written atom by atom: held whole, it would stay in this
// process's heap and count in the viewer's peak memory.
void WriteFccBlock(const std::string& path, int cells) {
  std::ofstream out(path);
  out << 4LL * cells * cells * cells << "\ncopper fcc block\n";
  char line[96];
  ForEachFccAtom(cells, lattice, [&](const dvec3& p) {
    std::snprintf(line, sizeof(line), "Cu %.5f %.5f %.5f\n", p.x, p.y, p.z);
    out << line;
  });
}

// `d` after the frames, for how many atom and bond copies its last frame drew.
void Row(const char* what, size_t atoms, FrameTime t, FrameTime empty, const CDisplay* d = nullptr) {
  std::string drawn;
  if (d != nullptr) {
    drawn = std::to_string(d->listing.listed_atoms) + " atoms";
    if (d->is_show_bond) drawn += " + " + std::to_string(d->listing.listed_bonds) + " bonds";
  }
  std::printf("| %-22s | %9zu | %9.1f | %7.1f | %9.1f | %9.2f | %s |\n", what, atoms, t.wall, 1000.0 / t.wall, t.cpu,
              empty.wall, drawn.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Block edges in cells, or structure files (any argument that is not a
  // number), drawn in the order given.
  std::vector<std::string> inputs;
  bool quick = false;  // -q: the atoms and atoms + bonds rows only
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-q") {
      quick = true;
    } else if (std::string(argv[i]) == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::printf("--size needs WxH, such as 1920x1080\n");
        return 2;
      }
    } else {
      inputs.push_back(argv[i]);
    }
  }
  if (inputs.empty()) inputs = {"14", "29", "63"};

  const auto start = Clock::now();
  if (!glfwInit()) return 1;
  GLFWwindow* window = VornCreateWindow();
  if (window == nullptr) return 1;
  glfwSwapInterval(0);
  glfwSetWindowSize(window, width, height);
  // The virtual screen may hold less than was asked: draw what was given.
  for (int i = 0; i < 20; ++i) glfwWaitEventsTimeout(0.01);
  glfwGetFramebufferSize(window, &width, &height);
  auto* d = new CDisplay();
  const double window_ms = Ms(Clock::now() - start);

  const FrameTime empty = MedianFrame(window, nullptr, 60);
  std::printf("%dx%d window and renderer ready in %.0f ms; empty window %.2f ms a frame\n\n", width, height, window_ms,
              empty.wall);
  std::printf("| case                   |     atoms |  ms/frame |     fps |    cpu ms |  empty ms | drawn |\n");
  std::printf("|---|---|---|---|---|---|---|\n");

  for (const std::string& input : inputs) {
    const int n = std::atoi(input.c_str());
    const bool block = n > 0 && std::to_string(n) == input;
    std::string path = input;
    if (block) {
      path = "/tmp/bench_render_cu" + std::to_string(n) + ".xyz";
      WriteFccBlock(path, n);
    }

    // From the read to the first frame on screen, as opening the file does.
    const auto t0 = Clock::now();
    d->input_format = block ? FileFormat::xyz : FileFormat::automatic;
    if (!d->ReadFile("/tmp", path)) {
      std::printf("could not read %s: %s\n", path.c_str(), d->last_error.c_str());
      return 1;
    }
    const auto t1 = Clock::now();
    const size_t atoms = d->GetTotalAtoms();
    d->is_show_label = false;
    d->ShowBonds(false);
    d->SetAtomScale(false);
    d->OrientToStructure();
    Frame(window, d);
    const auto t2 = Clock::now();
    std::printf("| read + bonds (%u)       | %9zu | %9.1f |         |           | %9.2f | |\n", d->i_number_of_bonds,
                atoms, Ms(t1 - t0), empty.wall);
    std::printf("| first frame after read | %9zu | %9.1f |         |           | %9.2f | |\n", atoms, Ms(t2 - t1),
                empty.wall);

    const int frames = atoms > 500000 ? 7 : 21;
    Row("atoms", atoms, MedianFrame(window, d, frames), empty, d);

    d->ShowBonds(true);
    d->SetAtomScale(true);
    Row("atoms + bonds", atoms, MedianFrame(window, d, frames), empty, d);
    d->ShowBonds(false);
    d->SetAtomScale(false);
    if (quick) {
      if (block) std::remove(path.c_str());
      continue;
    }

    // Every 10th atom selected: with more atoms than labels fit, those are
    // the ones labelled.
    for (size_t i = 0; i < atoms; i += 10) d->PickAtom(static_cast<int>(i), true, false);
    d->is_show_label = true;
    Row("labels on", atoms, MedianFrame(window, d, frames), empty);
    d->is_show_label = false;
    d->selection.Clear();

    Row("pick frame", atoms, MedianFrame(window, d, frames, [&](int) { d->SetPicking(width / 2, height / 2, false); }),
        empty);

    d->SetPbcImages(2, 2, 2);
    d->FitView();
    Row("2x2x2 images, atoms", 8 * atoms, MedianFrame(window, d, atoms > 500000 ? 3 : 11), empty, d);
    d->SetPbcImages(1, 1, 1);
    if (block) std::remove(path.c_str());
  }
  std::printf("\npeak memory %.0f MB\n", PeakMegabytes());
  d->DeleteAllResources();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
