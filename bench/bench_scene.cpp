// Building the scene of a copper fcc block of about 10^6 atoms with its
// bonds shown: into a scene that already holds one (a rebuild, as when the
// selection changes) and into a fresh one (the first build after a read).
// Reports the spheres, cylinders and the bytes the scene holds.
#include <benchmark/benchmark.h>

#include <string>

#include "copper_block.h"
#include "draw_style.h"

namespace {

SceneView BallAndStick() {
  SceneView v;
  v.atom_scale = draw_small_atom_scale;
  v.show_bonds = true;
  return v;
}

void Report(benchmark::State& state, const CModel& m, const Scene& s) {
  state.counters["atoms"] = static_cast<double>(m.v_real_xyz.size());
  state.counters["spheres"] = static_cast<double>(s.spheres.size());
  state.counters["cylinders"] = static_cast<double>(s.cylinders.size());
  state.counters["MB"] = static_cast<double>(SceneBytes(s)) / 1e6;
}

void BM_RebuildSceneCopperFcc(benchmark::State& state) {
  const CModel& m = CopperBlock(static_cast<int>(state.range(0)));
  Scene s;
  std::string why;
  if (!BuildScene(m, BallAndStick(), s, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    BuildScene(m, BallAndStick(), s, why);
    benchmark::DoNotOptimize(s.spheres.centre_radius.data());
  }
  Report(state, m, s);
}

void BM_FirstSceneCopperFcc(benchmark::State& state) {
  const CModel& m = CopperBlock(static_cast<int>(state.range(0)));
  std::string why;
  for (auto _ : state) {
    Scene s;
    if (!BuildScene(m, BallAndStick(), s, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    benchmark::DoNotOptimize(s.spheres.centre_radius.data());
    state.PauseTiming();  // freeing the scene is not part of the build
    s = Scene();
    state.ResumeTiming();
  }
}

// 29: 97,556 atoms; 63: 1,000,188 atoms.
BENCHMARK(BM_RebuildSceneCopperFcc)->Arg(29)->Arg(63)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSceneCopperFcc)->Arg(29)->Arg(63)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
