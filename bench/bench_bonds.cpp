// Bond search over a perfect copper fcc block of about 1e5 and 1e6 atoms.
// Reports the time per atom (counters use CPU time, which a busy machine
// inflates less than wall time) and checks the bond count against the closed form.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "cmodel.h"
#include "model_atoms.h"

namespace {

constexpr unsigned int copper = 28;
constexpr double lattice = 3.61;

void LoadFccBlock(CModel& m, int n) {
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  AddFccBlock(n, lattice, copper, xyz, idx);
  LoadAtoms(m, xyz, idx);
}

void BM_BondSearchCopperFcc(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CModel m;
  LoadFccBlock(m, n);
  m.UpdateAtomPositions();  // the search runs on the coordinates before centring
  for (auto _ : state) {
    m.bond_grid.is_linked_list = false;
    m.EvalAtomicBonds();
    benchmark::DoNotOptimize(m.i_number_of_bonds);
  }
  const double atoms = static_cast<double>(m.GetTotalAtoms());
  if (m.i_number_of_bonds != FccBlockBonds(n)) {
    state.SkipWithError("bond count differs from 6 n (2n - 1)^2");
    return;
  }
  state.counters["atoms"] = atoms;
  state.counters["bonds"] = m.i_number_of_bonds;
  state.counters["cells"] = m.bond_grid.cells;
  state.counters["s_per_atom"] =
      benchmark::Counter(atoms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same search as a fresh read meets it: the bond list not yet allocated.
void BM_FirstBondSearchCopperFcc(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CModel m;
  LoadFccBlock(m, n);
  m.UpdateAtomPositions();
  for (auto _ : state) {
    state.PauseTiming();
    m.m_bond_indices.Release();
    m.bond_grid.is_linked_list = false;
    state.ResumeTiming();
    m.EvalAtomicBonds();
    benchmark::DoNotOptimize(m.i_number_of_bonds);
  }
  if (m.i_number_of_bonds != FccBlockBonds(n)) {
    state.SkipWithError("bond count differs from 6 n (2n - 1)^2");
    return;
  }
  state.counters["s_per_atom"] =
      benchmark::Counter(static_cast<double>(m.GetTotalAtoms()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same block as a periodic crystal with the bonds across the cell faces
// also searched; every atom then has its twelve neighbours.
void BM_BondSearchCopperFccAcrossCell(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CModel m;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  AddFccBlock(n, lattice, copper, xyz, idx);
  m.v_real_xyz = xyz;
  m.v_atom_index = idx;
  m.is_bond_wrap = true;
  m.LoadAtoms(dvec3(0.0), dvec3((n - 0.5) * lattice), true, dmat3(n * lattice));
  m.UpdateAtomPositions();
  for (auto _ : state) {
    m.bond_grid.is_linked_list = false;
    m.EvalAtomicBonds();
    benchmark::DoNotOptimize(m.m_wrap_bonds.size());
  }
  if (m.i_number_of_bonds + m.m_wrap_bonds.size() != 6ull * m.GetTotalAtoms()) {
    state.SkipWithError("bond count differs from 6 per atom");
    return;
  }
  state.counters["across_cell"] = static_cast<double>(m.m_wrap_bonds.size());
  state.counters["s_per_atom"] =
      benchmark::Counter(static_cast<double>(m.GetTotalAtoms()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The block as a PDB file might give it: residues of ten atoms, and in
// every residue of `share` percent of them (spread evenly) the atoms
// alternate between locations A and B, so that the B atoms are left out.
// Share -1 gives no records at all. The difference to share 0 is what
// looking through the records costs a file without alternate locations;
// to the others, what finding the conformation costs.
void BM_BondSearchCopperFccAltlocs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int share = static_cast<int>(state.range(1));
  CModel m;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  AddFccBlock(n, lattice, copper, xyz, idx);
  if (share >= 0) {
    m.file_format = FileFormat::pdb;
    AtomSites& sites = m.pdb.sites;
    const std::uint32_t cu = sites.Intern("CU"), chain = sites.Intern("A");
    sites.rows.resize(xyz.size());
    for (size_t i = 0; i < xyz.size(); ++i) {
      AtomSite& a = sites.rows[i];
      a.name = a.residue_name = cu;
      a.chain = chain;
      a.residue_number = static_cast<int>(i / 10);
      a.Set(AtomSite::kResidue);
      if (static_cast<int>(i / 10 % 100) < share) a.altloc = i % 2 == 0 ? 'A' : 'B';
    }
  }
  LoadAtoms(m, xyz, idx);
  m.UpdateAtomPositions();
  for (auto _ : state) {
    m.bond_grid.is_linked_list = false;
    m.EvalAtomicBonds();
    benchmark::DoNotOptimize(m.i_number_of_bonds);
  }
  state.counters["left_out"] = static_cast<double>(m.LeftOutCount());
  state.counters["bonds"] = m.i_number_of_bonds;
  state.counters["s_per_atom"] =
      benchmark::Counter(static_cast<double>(m.GetTotalAtoms()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_BondSearchCopperFccAltlocs)
    ->Args({63, -1})
    ->Args({63, 0})
    ->Args({63, 10})
    ->Args({63, 100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BondSearchCopperFccAcrossCell)->Arg(29)->Arg(63)->Unit(benchmark::kMillisecond);
// 29^3 x 4 = 97 556 atoms; 63^3 x 4 = 1 000 188 atoms.
BENCHMARK(BM_BondSearchCopperFcc)->Arg(29)->Arg(63)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBondSearchCopperFcc)->Arg(29)->Arg(63)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
