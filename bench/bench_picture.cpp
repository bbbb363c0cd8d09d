// Time and peak memory of `vorn render` on a copper fcc block: the file read,
// the bonds found, the picture drawn off-screen, encoded and written. A timing
// program: one picture is what is wanted, and its peak memory. Run it under a
// virtual display:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench_picture [cells] [WxH]
// 29 cells (97 556 atoms) at 4096x4096 by default.
#include <sys/resource.h>  // for getrusage

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>  // for getpid

#include "cli_render.h"
#include "cmodel.h"
#include "model_atoms.h"

namespace {

double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int cells = argc > 1 ? std::atoi(argv[1]) : 29;
  const std::string size = argc > 2 ? argv[2] : "4096x4096";
  const std::string stem = "/tmp/bench_picture_" + std::to_string(getpid());
  {
    CModel m;
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    AddFccBlock(cells, 3.61, 28, xyz, idx);
    LoadAtoms(m, xyz, idx);
    m.file_format = FileFormat::xyz;
    if (!m.SaveStructureAs(stem + ".xyz", FileFormat::xyz)) {
      std::fprintf(stderr, "cannot write the block: %s\n", m.last_error.c_str());
      return 1;
    }
    std::printf("%u atoms, %u bonds\n", m.GetTotalAtoms(), m.i_number_of_bonds);
  }
  const double before = PeakMegabytes();
  const double cpu = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const int status = VornRender({stem + ".xyz", stem + ".png", "--size", size}, std::cout, std::cerr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "vorn render %s: status %d, %.2f s wall, %.2f s processor (all threads), peak memory %.0f MB "
      "(%.0f MB before the render)\n",
      size.c_str(), status, seconds, CpuSeconds() - cpu, PeakMegabytes(), before);
  std::remove((stem + ".xyz").c_str());
  std::remove((stem + ".png").c_str());
  return status;
}
