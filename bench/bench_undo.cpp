// Undo of a deletion of 10^4 atoms from a copper fcc block of 10^6 atoms:
// the atoms put back in their places, the census and the bonds found again.
#include <benchmark/benchmark.h>

#include "cmodel.h"
#include "model_atoms.h"

namespace {

void BM_UndoDeletion(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const size_t removed = static_cast<size_t>(state.range(1));
  CModel m;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  AddFccBlock(n, 3.61, 28, xyz, idx);
  LoadAtoms(m, xyz, idx);
  const size_t atoms = m.GetTotalAtoms();
  std::vector<bool> flags(atoms, false);
  for (size_t i = 0; i < removed; ++i) flags[i * (atoms / removed)] = true;
  for (auto _ : state) {
    state.PauseTiming();
    m.DeleteAtoms(flags);
    state.ResumeTiming();
    if (!m.Undo()) state.SkipWithError("nothing to undo");
    benchmark::DoNotOptimize(m.i_number_of_bonds);
  }
  if (m.GetTotalAtoms() != atoms || m.i_number_of_bonds != FccBlockBonds(n))
    state.SkipWithError("undo did not give the block back");
  state.counters["atoms"] = static_cast<double>(atoms);
  state.counters["history_MB"] = static_cast<double>(m.history.Bytes()) / 1e6;
}

}  // namespace

// 63^3 x 4 = 1 000 188 atoms, 10^4 of them deleted.
BENCHMARK(BM_UndoDeletion)->Args({63, 10000})->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
