// Reading large structure files: the XYZ reader against a floor pass that
// only splits the same file into numbers with strtod (target: at most 3x)
// and one that parses 1 MiB blocks by hand (target: at most 2x),
// the reader's peak heap against 2x (final arrays + file size), the whole
// model read with its bond search, and a PDB file of 10^5 atoms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>  // for pow
#include <ctime>  // for clock_gettime
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <unistd.h>  // for getpid
#include <string>
#include <vector>

#include "cmodel.h"
#include "cpdb.h"
#include "cxyz.h"

// Heap accounting: every allocation of the program goes through these, so
// the peak during one call is its own working memory.
namespace {
std::atomic<long long> g_heap_now{0};
std::atomic<long long> g_heap_peak{0};

void* CountedAlloc(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  long long now = g_heap_now += static_cast<long long>(n);
  long long peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}

void CountedFree(void* p) {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_heap_now -= static_cast<long long>(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}
}  // namespace

void* operator new(std::size_t n) { return CountedAlloc(n); }
void* operator new[](std::size_t n) { return CountedAlloc(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace {

namespace fs = std::filesystem;

const fs::path& BenchDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vorn_bench_read_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A cubic grid with spacing 1.5 A and a little jitter, elements C, H, O in
// turn: every atom has bonded neighbours, as in a real structure.
dvec3 GridPoint(long i, long side) {
  long x = i % side, y = (i / side) % side, z = i / (side * side);
  double jitter = ((i * 7919) % 101) * 1e-4;
  return dvec3(1.5 * x + jitter, 1.5 * y - jitter, 1.5 * z + 0.5 * jitter);
}
const char* const kSymbols[3] = {"C", "H", "O"};

const std::string& XyzFile() {
  static const std::string path = [] {
    const long n = 1000000, side = 100;
    std::string p = (BenchDir() / "big.xyz").string();
    FILE* f = std::fopen(p.c_str(), "w");
    std::fprintf(f, "%ld\ngenerated grid\n", n);
    for (long i = 0; i < n; ++i) {
      dvec3 q = GridPoint(i, side);
      std::fprintf(f, "%-2s %15.8f %15.8f %15.8f\n", kSymbols[i % 3], q.x, q.y, q.z);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

const std::string& PdbFile() {
  static const std::string path = [] {
    const long n = 100000, side = 47;
    std::string p = (BenchDir() / "big.pdb").string();
    FILE* f = std::fopen(p.c_str(), "w");
    std::fprintf(f, "HEADER    GENERATED GRID\n");
    for (long i = 0; i < n; ++i) {
      dvec3 q = GridPoint(i, side);
      const char* e = kSymbols[i % 3];
      // cols 1-6 record, 7-11 serial, 13-16 name, 18-20 residue, 22 chain,
      // 23-26 residue number, 31-54 x y z, 55-60 occupancy, 61-66 B, 77-78 element
      std::fprintf(f, "ATOM  %5ld  %-3s UNK A%4ld    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n",
                   (i + 1) % 100000, e, (i / 10) % 10000, q.x, q.y, q.z, e);
    }
    std::fprintf(f, "END\n");
    std::fclose(f);
    return p;
  }();
  return path;
}

std::string Slurp(const std::string& path) {
  std::string text(fs::file_size(path), '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  size_t got = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  text.resize(got);
  return text;
}

// The sum of the number tokens of `s`, each converted by `convert`, which
// moves `s` past what it read; tokens starting with a letter are skipped.
template <typename Convert>
double SumNumbers(const char* s, Convert convert) {
  double sum = 0.0;
  while (*s) {
    while (*s == ' ' || *s == '\n' || *s == '\t' || *s == '\r') ++s;
    if (!*s) break;
    if ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')) {
      while (*s && *s != ' ' && *s != '\n') ++s;
      continue;
    }
    const char* start = s;
    sum += convert(s);
    if (s == start) ++s;
  }
  return sum;
}

// The floor: read the file and convert every number token with strtod.
double FloorPass(const std::string& path) {
  const std::string text = Slurp(path);
  return SumNumbers(text.c_str(), [](const char*& s) {
    char* end;
    const double v = std::strtod(s, &end);
    s = end;
    return v;
  });
}

// A second floor: the file read in 1 MiB blocks and every number token
// converted by a hand-written parser (digits, point, exponent; no checks),
// as a reader that only wants the numbers fast would do it.
double HandParse(const char*& s) {
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  double v = 0.0;
  while (*s >= '0' && *s <= '9') v = v * 10.0 + (*s++ - '0');
  if (*s == '.') {
    ++s;
    double scale = 0.1;
    while (*s >= '0' && *s <= '9') {
      v += (*s++ - '0') * scale;
      scale *= 0.1;
    }
  }
  if (*s == 'e' || *s == 'E') {
    ++s;
    int sign = *s == '-' ? -1 : 1;
    if (*s == '-' || *s == '+') ++s;
    int e = 0;
    while (*s >= '0' && *s <= '9') e = e * 10 + (*s++ - '0');
    v *= std::pow(10.0, sign * e);
  }
  return neg ? -v : v;
}

double BlockPass(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<char> block((1 << 20) + 256);
  std::string carry;
  double sum = 0.0;
  for (;;) {
    size_t got = std::fread(block.data(), 1, 1 << 20, f);
    if (got == 0) break;
    // Only whole lines are parsed; the rest waits for the next block.
    std::string text = carry;
    text.append(block.data(), got);
    size_t last = text.rfind('\n');
    carry = last == std::string::npos ? text : text.substr(last + 1);
    if (last == std::string::npos) continue;
    text.resize(last + 1);
    sum += SumNumbers(text.c_str(), HandParse);
  }
  std::fclose(f);
  return sum;
}

// Process CPU time: the machine is shared, so wall time would measure the
// neighbours as well.
double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// The best of three runs of a floor pass over the XYZ file, in CPU seconds.
double BestOfThree(double (*pass)(const std::string&)) {
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    double t0 = CpuNow();
    benchmark::DoNotOptimize(pass(XyzFile()));
    best = std::min(best, CpuNow() - t0);
  }
  return best;
}

double FloorSeconds() {
  static const double best = BestOfThree(FloorPass);
  return best;
}

double BlockSeconds() {
  static const double best = BestOfThree(BlockPass);
  return best;
}

void BM_XyzFloorBlocks(benchmark::State& state) {
  const std::string& path = XyzFile();
  for (auto _ : state) benchmark::DoNotOptimize(BlockPass(path));
  state.counters["atoms"] = 1e6;
}
BENCHMARK(BM_XyzFloorBlocks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XyzFloorStrtod(benchmark::State& state) {
  const std::string& path = XyzFile();
  for (auto _ : state) benchmark::DoNotOptimize(FloorPass(path));
  state.counters["atoms"] = 1e6;
}
BENCHMARK(BM_XyzFloorStrtod)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XyzRead(benchmark::State& state) {
  const std::string& path = XyzFile();
  const double floor = FloorSeconds();
  double best = 1e30;
  long long peak = 0;
  size_t atoms = 0;
  for (auto _ : state) {
    CXyz xyz;
    std::vector<dvec3> pos;
    std::vector<unsigned int> idx;
    long long before = g_heap_now.load();
    g_heap_peak.store(before);
    double t0 = CpuNow();
    if (!xyz.ReadFile("", path, pos, idx)) state.SkipWithError(xyz.error_message.c_str());
    best = std::min(best, CpuNow() - t0);
    peak = std::max(peak, g_heap_peak.load() - before);
    atoms = pos.size();
  }
  const double file_bytes = static_cast<double>(fs::file_size(path));
  const double arrays = static_cast<double>(atoms) * (sizeof(dvec3) + sizeof(unsigned int));
  state.counters["atoms"] = static_cast<double>(atoms);
  state.counters["x_floor"] = best / floor;  // target <= 3
  state.counters["x_blocks"] = best / BlockSeconds();  // target <= 2
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["limit_MB"] = 2.0 * (arrays + file_bytes) / 1e6;  // target: peak below
}
BENCHMARK(BM_XyzRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ModelReadXyz(benchmark::State& state) {
  const std::string& path = XyzFile();
  for (auto _ : state) {
    CModel m;
    if (!m.ReadStructureFile("", path, INPUT_FILE_TYPE_XYZ)) state.SkipWithError(m.last_error.c_str());
    state.counters["bonds"] = m.i_number_of_bonds;
  }
}
BENCHMARK(BM_ModelReadXyz)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PdbRead(benchmark::State& state) {
  const std::string& path = PdbFile();
  size_t atoms = 0;
  for (auto _ : state) {
    CPdb pdb;
    std::vector<dvec3> pos;
    std::vector<unsigned int> idx;
    if (!pdb.ReadFile("", path, pos, idx)) state.SkipWithError(pdb.error_message.c_str());
    atoms = pos.size();
  }
  state.counters["atoms"] = static_cast<double>(atoms);
}
BENCHMARK(BM_PdbRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ModelReadPdb(benchmark::State& state) {
  const std::string& path = PdbFile();
  for (auto _ : state) {
    CModel m;
    if (!m.ReadStructureFile("", path, INPUT_FILE_TYPE_PDB)) state.SkipWithError(m.last_error.c_str());
    state.counters["bonds"] = m.i_number_of_bonds;
  }
}
BENCHMARK(BM_ModelReadPdb)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(BenchDir(), ec);
  return 0;
}
