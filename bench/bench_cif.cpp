// Reading CIF and mmCIF: a CIF of Fm-3m (192 operations) whose sites expand
// to ~10^4 atoms, and the same 10^5-atom structure as mmCIF and as PDB
// (targets: each read at most 1 s; mmCIF at most 2x the PDB). The reader
// alone and the whole model read (with the bond search) are timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>  // for getpid
#include <vector>

#include "ccif.h"
#include "cmodel.h"
#include "cpdb.h"

namespace {

std::string Scratch(const char* name) {
  static const std::string dir = [] {
    const std::string d =
        (std::filesystem::temp_directory_path() / ("vorn_bench_cif_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir + "/" + name;
}

// A file made once per run by `write`, kept for every benchmark that reads it.
template <class Writer>
const std::string& CachedFile(const char* name, Writer write) {
  static std::string path;  // one per writer type: each file has its own lambda
  if (path.empty()) {
    path = Scratch(name);
    std::ofstream out(path);
    write(out);
  }
  return path;
}

// 52 sites in general positions of Fm-3m: 52 x 192 = 9984 atoms in the cell.
const std::string& Fm3mFile() {
  return CachedFile("fm3m.cif", [](std::ofstream& out) {
    out << "data_bench\n_cell_length_a 60.0\n_cell_length_b 60.0\n_cell_length_c 60.0\n"
           "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
           "_symmetry_space_group_name_H-M 'F m -3 m'\n"
           "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
           "_atom_site_fract_z\n_atom_site_occupancy\n";
    for (int s = 0; s < 52; ++s) {
      // Spread over the asymmetric unit 0 <= z <= y <= x <= 1/4, clear of
      // its special planes.
      const double x = 0.03 + 0.2 * ((s * 7) % 52) / 52.0 + 0.001 * s;
      const double y = x * (0.15 + 0.7 * ((s * 11) % 13) / 13.0);
      const double z = y * (0.1 + 0.8 * ((s * 5) % 17) / 17.0);
      char line[128];
      std::snprintf(line, sizeof(line), "C%d C %.6f %.6f %.6f 1.0\n", s + 1, x, y, z);
      out << line;
    }
  });
}

// The same 47^3 = 103823 atoms on a 1.5 A grid, written as mmCIF (the
// columns gemmi writes) or as PDB.
const int kGrid = 47;  // 103823 atoms

void AtomAt(int n, double& x, double& y, double& z, const char*& el) {
  x = 1.5 * (n % kGrid);
  y = 1.5 * ((n / kGrid) % kGrid);
  z = 1.5 * (n / (kGrid * kGrid));
  static const char* const els[] = {"C", "N", "O", "C", "S"};
  el = els[n % 5];
}

const std::string& MmcifFile() {
  return CachedFile("grid.cif", [](std::ofstream& out) {
    out << "data_GRID\n_cell.entry_id GRID\n_cell.length_a 80\n_cell.length_b 80\n_cell.length_c 80\n"
           "_cell.angle_alpha 90\n_cell.angle_beta 90\n_cell.angle_gamma 90\n"
           "loop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
           "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
           "_atom_site.label_entity_id\n_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n"
           "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.occupancy\n"
           "_atom_site.B_iso_or_equiv\n_atom_site.pdbx_formal_charge\n_atom_site.auth_seq_id\n"
           "_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
    for (int n = 0; n < kGrid * kGrid * kGrid; ++n) {
      double x, y, z;
      const char* el;
      AtomAt(n, x, y, z, el);
      char line[200];
      std::snprintf(line, sizeof(line), "ATOM %d %s %s . ALA A 1 %d ? %.3f %.3f %.3f 1 20.00 ? %d A 1\n", n + 1, el, el,
                    n / 10 + 1, x, y, z, n / 10 + 1);
      out << line;
    }
  });
}

const std::string& PdbFile() {
  return CachedFile("grid.pdb", [](std::ofstream& out) {
    out << "CRYST1   80.000   80.000   80.000  90.00  90.00  90.00 P 1           1\n";
    for (int n = 0; n < kGrid * kGrid * kGrid; ++n) {
      double x, y, z;
      const char* el;
      AtomAt(n, x, y, z, el);
      char line[100];
      std::snprintf(line, sizeof(line), "ATOM  %5d  %-3s ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00          %2s\n",
                    (n + 1) % 100000, el, (n / 10 + 1) % 10000, x, y, z, el);
      out << line;
    }
  });
}

template <class Reader>
void ReadOnly(benchmark::State& state, const std::string& path, Reader read) {
  size_t atoms = 0;
  for (auto _ : state) {
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    if (!read(path, xyz, idx)) state.SkipWithError("read failed");
    atoms = xyz.size();
    benchmark::DoNotOptimize(xyz.data());
  }
  state.counters["atoms"] = static_cast<double>(atoms);
}

void WholeModel(benchmark::State& state, const std::string& path, FileFormat fmt) {
  size_t atoms = 0;
  for (auto _ : state) {
    CModel m;
    if (!m.ReadStructureFile("", path, fmt)) state.SkipWithError(m.last_error.c_str());
    atoms = m.v_real_xyz.size();
  }
  state.counters["atoms"] = static_cast<double>(atoms);
}

void BM_CifFm3m_Reader(benchmark::State& state) {
  ReadOnly(state, Fm3mFile(), [](const std::string& p, std::vector<dvec3>& x, std::vector<unsigned int>& i) {
    CCif c;
    return c.ReadFile("", p, x, i);
  });
}
void BM_CifFm3m_Model(benchmark::State& state) { WholeModel(state, Fm3mFile(), FileFormat::cif); }
void BM_Mmcif100k_Reader(benchmark::State& state) {
  ReadOnly(state, MmcifFile(), [](const std::string& p, std::vector<dvec3>& x, std::vector<unsigned int>& i) {
    CCif c(true);
    return c.ReadFile("", p, x, i);
  });
}
void BM_Pdb100k_Reader(benchmark::State& state) {
  ReadOnly(state, PdbFile(), [](const std::string& p, std::vector<dvec3>& x, std::vector<unsigned int>& i) {
    CPdb c;
    return c.ReadFile("", p, x, i);
  });
}
void BM_Mmcif100k_Model(benchmark::State& state) { WholeModel(state, MmcifFile(), FileFormat::mmcif); }
void BM_Pdb100k_Model(benchmark::State& state) { WholeModel(state, PdbFile(), FileFormat::pdb); }

}  // namespace

BENCHMARK(BM_CifFm3m_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CifFm3m_Model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mmcif100k_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdb100k_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mmcif100k_Model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdb100k_Model)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
