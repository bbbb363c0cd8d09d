// The band listing alone, without a window: a copper fcc block with its
// bonds, drawn as the viewer draws it with bonds shown (spheres of 0.70,
// tubes of 0.1), turned a little between listings (21 views, each listed once a run), through a 1280 x 720
// window in two bands as the renderer splits it. Counters use CPU time.
#include <benchmark/benchmark.h>

#include "block_view.h"

namespace {

void BM_ListTurningBlock(benchmark::State& state, ScanBuild build) {
  const int n = static_cast<int>(state.range(0));
  BlockView block(n, 1.17f * 0.6f, 0.1f);
  // About what the window shows of the block when it opens: its edge over
  // nine tenths of the window's height.
  const float scale = 0.9f * 720.0f / (3.61f * static_cast<float>(n));
  std::vector<std::pair<int, int>> atoms;
  std::vector<glm::ivec4> bonds;
  double listed_atoms = 0.0, listed_bonds = 0.0;  // over every listing
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const BandScan& view = block.Turned(0.4f + 0.05f * static_cast<float>(turn % 21),
                                        0.3f + 0.03f * static_cast<float>(turn % 21), 1280, 720, scale);
    ++turn;
    state.ResumeTiming();
    for (const auto& band : {std::make_pair(0, 639), std::make_pair(640, 1279)}) {
      ScanBand(view, band.first, band.second, atoms, bonds, build);
      listed_atoms += static_cast<double>(atoms.size());
      listed_bonds += static_cast<double>(bonds.size());
    }
  }
  state.counters["atoms"] = static_cast<double>(block.atoms);
  // A listing's copies, both bands, on average.
  state.counters["listed_atoms"] = listed_atoms / static_cast<double>(turn);
  state.counters["listed_bonds"] = listed_bonds / static_cast<double>(turn);
}

}  // namespace

// Each run lists every view once.
BENCHMARK_CAPTURE(BM_ListTurningBlock, fastest, ScanBuild::fastest)
    ->Arg(14)
    ->Arg(29)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListTurningBlock, baseline, ScanBuild::baseline)
    ->Arg(14)
    ->Arg(29)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
