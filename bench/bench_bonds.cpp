// Bond search over a perfect copper fcc block of about 1e5 and 1e6 atoms.
// Reports the time per atom and checks the bond count against the closed form.
#include <benchmark/benchmark.h>

#include "cmodel.h"

namespace {

constexpr unsigned int copper = 28;
constexpr double lattice = 3.61;

// n x n x n conventional cells. On the half-lattice grid (i, j, k), 0 <= i, j, k
// < 2n with i + j + k even, the nearest neighbours lie along the six pair
// directions (1, +-1, 0), (1, 0, +-1), (0, 1, +-1); each direction joins
// n (2n - 1)^2 pairs inside the block, so there are 6 n (2n - 1)^2 bonds.
unsigned long long FccBonds(long long n) { return 6ULL * n * (2 * n - 1) * (2 * n - 1); }

void LoadFccBlock(CModel& m, int n) {
  const dvec3 basis[4] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  m.v_real_xyz.clear();
  m.v_real_xyz.reserve(4ULL * n * n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const dvec3& b : basis) m.v_real_xyz.push_back((dvec3(i, j, k) + b) * lattice);
  m.v_atom_index.assign(m.v_real_xyz.size(), copper);
  m.LoadAtoms(dvec3(0.0), dvec3((n - 0.5) * lattice), false, dmat3(0.0));
}

void BM_BondSearchCopperFcc(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CModel m;
  LoadFccBlock(m, n);
  m.UpdateAtomPositions();  // the search runs on the coordinates before centring
  for (auto _ : state) {
    m.is_linked_list = false;
    m.EvalAtomicBonds();
    benchmark::DoNotOptimize(m.i_number_of_bonds);
  }
  const double atoms = static_cast<double>(m.GetTotalAtoms());
  if (m.i_number_of_bonds != FccBonds(n)) {
    state.SkipWithError("bond count differs from 6 n (2n - 1)^2");
    return;
  }
  state.counters["atoms"] = atoms;
  state.counters["bonds"] = m.i_number_of_bonds;
  state.counters["cells"] = m.u_cell_number;
  state.counters["s_per_atom"] =
      benchmark::Counter(atoms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same search as a fresh read meets it: bond arrays not yet allocated.
void BM_FirstBondSearchCopperFcc(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CModel m;
  LoadFccBlock(m, n);
  m.UpdateAtomPositions();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float>().swap(m.v_bond_length);
    std::vector<uvec2>().swap(m.m_bond_indices);
    std::vector<vec3>().swap(m.m_bond_xyz);
    std::vector<vec2>().swap(m.m_bond_ang);
    m.is_linked_list = false;
    state.ResumeTiming();
    m.EvalAtomicBonds();
    benchmark::DoNotOptimize(m.i_number_of_bonds);
  }
  if (m.i_number_of_bonds != FccBonds(n)) {
    state.SkipWithError("bond count differs from 6 n (2n - 1)^2");
    return;
  }
  state.counters["s_per_atom"] = benchmark::Counter(static_cast<double>(m.GetTotalAtoms()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

}  // namespace

// 29^3 x 4 = 97 556 atoms; 63^3 x 4 = 1 000 188 atoms.
BENCHMARK(BM_BondSearchCopperFcc)->Arg(29)->Arg(63)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstBondSearchCopperFcc)->Arg(29)->Arg(63)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
