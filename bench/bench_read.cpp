// Reading large structure files: the XYZ reader against a floor pass that
// only splits the same file into numbers with strtod (target: at most 3x)
// and one that parses 1 MiB blocks by hand (target: at most 2x),
// the reader's peak heap against 2x (final arrays + file size), the whole
// model read with its bond search against a plain C read (fgets and strtod
// into arrays) plus a linked-cell bond search (target: at most 1.5x) and
// against the same search after the block parse, and a PDB file of 10^5 atoms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>  // for pow
#include <ctime>  // for clock_gettime
#include <cstdio>
#include <cstdlib>
#include <cstring>  // for memcmp
#include <filesystem>
#include <fstream>
#include <new>
#include <unistd.h>  // for getpid
#include <string>
#include <vector>

#include "cbond_rule.h"
#include "cmodel.h"
#include "cpdb.h"
#include "cxyz.h"
#include "elements.h"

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
      std::fprintf(f, "ATOM  %5ld  %-3s UNK A%4ld    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n", (i + 1) % 100000, e,
                   (i / 10) % 10000, q.x, q.y, q.z, e);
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

// The floor of the whole model read: the file read as a plain C program
// reads it, into malloc'd arrays of element numbers and float coordinates,
// then a textbook linked-cell search with the model's bond rule (cells as
// wide as the longest bond; each cell's pairs among its own atoms and with
// the 13 cells ahead of it) storing the bonded pairs in a plain array.
struct PlainStructure {
  long n = 0;
  unsigned int* element = nullptr;
  float* xyz = nullptr;  // x, y, z of each atom in turn
  long bonds = 0;
  unsigned int* pairs = nullptr;  // two atom numbers per bond
};

void FreePlain(PlainStructure* s) {
  std::free(s->element);
  std::free(s->xyz);
  std::free(s->pairs);
  *s = PlainStructure();
}

// Element number of the symbol s[0, len) by the table of symbols; the dummy
// for a symbol the table does not have.
unsigned int PlainElement(const char* s, size_t len) {
  for (unsigned int k = 0; k < periodic_table_atoms; ++k)
    if (symbol_t[k] == len && std::memcmp(symbol[k].data(), s, len) == 0) return k;
  return vornbond::dummy_element;
}

// One atom line, "symbol x y z", into atom i of `s`; the numbers are
// converted by `number`, which moves the pointer past what it read. False
// for a line without a symbol and three numbers.
template <typename Number>
bool PlainAtomLine(const char* p, long i, PlainStructure* s, Number number) {
  while (*p == ' ' || *p == '\t') ++p;
  const char* sym = p;
  while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
  if (p == sym) return false;
  s->element[i] = PlainElement(sym, static_cast<size_t>(p - sym));
  for (int a = 0; a < 3; ++a) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    s->xyz[3 * i + a] = static_cast<float>(number(p));
    if (p == start) return false;
  }
  return true;
}

bool PlainAlloc(long n, PlainStructure* s) {
  if (n <= 0) return false;
  s->n = n;
  s->element = static_cast<unsigned int*>(std::malloc(n * sizeof(unsigned int)));
  s->xyz = static_cast<float*>(std::malloc(3 * n * sizeof(float)));
  return s->element && s->xyz;
}

// fgets a line at a time, strtod for the numbers.
bool PlainReadLines(const char* path, PlainStructure* s) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[512];
  bool ok = std::fgets(line, sizeof line, f) && PlainAlloc(std::strtol(line, nullptr, 10), s) &&
            std::fgets(line, sizeof line, f);
  auto strtod_number = [](const char*& p) {
    char* end;
    const double v = std::strtod(p, &end);
    p = end;
    return v;
  };
  for (long i = 0; ok && i < s->n; ++i)
    ok = std::fgets(line, sizeof line, f) && PlainAtomLine(line, i, s, strtod_number);
  std::fclose(f);
  return ok;
}

// fread 1 MiB blocks, the numbers by the hand-written parser above.
bool PlainReadBlocks(const char* path, PlainStructure* s) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  const size_t block = 1 << 20;
  // A line longer than a block is an error, so the buffer holds at most a
  // block's worth of unfinished line plus a block.
  char* buf = static_cast<char*>(std::malloc(2 * block + 1));
  size_t have = 0;
  long line = 0;  // lines read so far, the two header lines included
  bool ok = buf != nullptr;
  while (ok && line < s->n + 2) {
    const size_t got = std::fread(buf + have, 1, block, f);
    have += got;
    buf[have] = '\0';
    char* p = buf;
    char* eol;
    while (ok && line < s->n + 2 && (eol = std::strchr(p, '\n'))) {
      *eol = '\0';
      if (line == 0)
        ok = PlainAlloc(std::strtol(p, nullptr, 10), s);
      else if (line >= 2)
        ok = PlainAtomLine(p, line - 2, s, HandParse);
      ++line;
      p = eol + 1;
    }
    have -= static_cast<size_t>(p - buf);
    std::memmove(buf, p, have);
    if (got == 0 || have >= block) break;  // the file ended, or a line too long
  }
  std::free(buf);
  std::fclose(f);
  return ok && line == s->n + 2;
}

// The bond search over the atoms of `s`, the pairs into s->pairs. False when
// memory runs out.
bool PlainBonds(PlainStructure* s) {
  const long n = s->n;
  const unsigned int* el = s->element;
  const float* x = s->xyz;
  float rmax = 0.0f;
  float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
  long taking_part = 0;
  for (long i = 0; i < n; ++i) {
    if (!vornbond::TakesPart(el[i], vec3(x[3 * i], x[3 * i + 1], x[3 * i + 2]))) continue;
    if (atom_rgbs[el[i]].w > rmax) rmax = atom_rgbs[el[i]].w;
    for (int a = 0; a < 3; ++a) {
      if (taking_part == 0 || x[3 * i + a] < lo[a]) lo[a] = x[3 * i + a];
      if (taking_part == 0 || x[3 * i + a] > hi[a]) hi[a] = x[3 * i + a];
    }
    ++taking_part;
  }
  s->bonds = 0;
  long capacity = 4 * n;
  s->pairs = static_cast<unsigned int*>(std::malloc(2 * capacity * sizeof(unsigned int)));
  if (!s->pairs) return false;
  if (taking_part < 2) return true;

  // Cells a little wider than the longest bond, fewer than a few per atom.
  double width = std::sqrt(static_cast<double>(vornbond::BondLimit(rmax, rmax))) * 1.001;
  long side[3];
  for (;;) {
    for (int a = 0; a < 3; ++a) side[a] = static_cast<long>((hi[a] - lo[a]) / width) + 1;
    if (side[0] * side[1] * side[2] <= 4 * taking_part + 27) break;
    width *= 1.5;
  }
  const long cells = side[0] * side[1] * side[2];
  long* head = static_cast<long*>(std::malloc(cells * sizeof(long)));
  long* next = static_cast<long*>(std::malloc(n * sizeof(long)));
  bool ok = head && next;
  if (ok) {
    for (long c = 0; c < cells; ++c) head[c] = -1;
    for (long i = 0; i < n; ++i) {
      if (!vornbond::TakesPart(el[i], vec3(x[3 * i], x[3 * i + 1], x[3 * i + 2]))) continue;
      long c[3];
      for (int a = 0; a < 3; ++a) {
        c[a] = static_cast<long>((x[3 * i + a] - lo[a]) / width);
        if (c[a] >= side[a]) c[a] = side[a] - 1;
      }
      const long k = (c[2] * side[1] + c[1]) * side[0] + c[0];
      next[i] = head[k];
      head[k] = i;
    }
  }
  auto test = [&](long i, long j) {
    const float dx = x[3 * j] - x[3 * i], dy = x[3 * j + 1] - x[3 * i + 1], dz = x[3 * j + 2] - x[3 * i + 2];
    const float d2 = (dx * dx + dy * dy) + dz * dz;
    if (d2 <= vornbond::BondLimit(atom_rgbs[el[i]].w, atom_rgbs[el[j]].w) &&
        static_cast<double>(d2) > vornbond::min_bond_length2) {
      if (s->bonds == capacity) {
        capacity *= 2;
        unsigned int* more = static_cast<unsigned int*>(std::realloc(s->pairs, 2 * capacity * sizeof(unsigned int)));
        if (!more) return false;
        s->pairs = more;
      }
      s->pairs[2 * s->bonds] = static_cast<unsigned int>(i);
      s->pairs[2 * s->bonds + 1] = static_cast<unsigned int>(j);
      ++s->bonds;
    }
    return true;
  };
  for (long cz = 0; ok && cz < side[2]; ++cz)
    for (long cy = 0; ok && cy < side[1]; ++cy)
      for (long cx = 0; ok && cx < side[0]; ++cx) {
        const long c = (cz * side[1] + cy) * side[0] + cx;
        for (long i = head[c]; ok && i >= 0; i = next[i]) {
          for (long j = next[i]; ok && j >= 0; j = next[j]) ok = test(i, j);
          // The 13 neighbour cells ahead of this one: each pair of cells once.
          for (int dz = 0; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                if (dz == 0 && (dy < 0 || (dy == 0 && dx <= 0))) continue;
                const long nx = cx + dx, ny = cy + dy, nz = cz + dz;
                if (nx < 0 || ny < 0 || nx >= side[0] || ny >= side[1] || nz >= side[2]) continue;
                for (long j = head[(nz * side[1] + ny) * side[0] + nx]; ok && j >= 0; j = next[j]) ok = test(i, j);
              }
        }
      }
  std::free(head);
  std::free(next);
  return ok;
}

// The plain C read of the XYZ file and its bonds, by lines or by blocks.
bool PlainRead(const std::string& path, bool blocks, PlainStructure* s) {
  const bool read = blocks ? PlainReadBlocks(path.c_str(), s) : PlainReadLines(path.c_str(), s);
  return read && PlainBonds(s);
}

// The best of three plain C reads, in CPU seconds (the arrays are freed
// outside the timing, as the model's are), and the bonds found; -1 bonds
// when the read failed.
struct PlainFloor {
  double seconds = 1e30;
  long bonds = -1;
};

PlainFloor BestPlainOfThree(bool blocks) {
  PlainFloor best;
  for (int r = 0; r < 3; ++r) {
    PlainStructure s;
    double t0 = CpuNow();
    const bool ok = PlainRead(XyzFile(), blocks, &s);
    best.seconds = std::min(best.seconds, CpuNow() - t0);
    best.bonds = ok ? s.bonds : -1;
    FreePlain(&s);
    if (!ok) break;
  }
  return best;
}

const PlainFloor& PlainLines() {
  static const PlainFloor best = BestPlainOfThree(false);
  return best;
}

const PlainFloor& PlainBlocks() {
  static const PlainFloor best = BestPlainOfThree(true);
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

void BM_XyzFloorPlainBonds(benchmark::State& state) {
  const bool blocks = state.range(0) != 0;
  long bonds = -1;
  for (auto _ : state) {
    PlainStructure s;
    if (!PlainRead(XyzFile(), blocks, &s)) state.SkipWithError("the plain C read failed");
    bonds = s.bonds;
    FreePlain(&s);
  }
  state.counters["atoms"] = 1e6;
  state.counters["bonds"] = static_cast<double>(bonds);
}
// 0: fgets and strtod; 1: 1 MiB blocks and the hand-written parser.
BENCHMARK(BM_XyzFloorPlainBonds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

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
  state.counters["x_floor"] = best / floor;            // target <= 3
  state.counters["x_blocks"] = best / BlockSeconds();  // target <= 2
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["limit_MB"] = 2.0 * (arrays + file_bytes) / 1e6;  // target: peak below
}
BENCHMARK(BM_XyzRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ModelReadXyz(benchmark::State& state) {
  const std::string& path = XyzFile();
  const PlainFloor& lines = PlainLines();
  const PlainFloor& blocks = PlainBlocks();
  double best = 1e30;
  for (auto _ : state) {
    CModel m;
    double t0 = CpuNow();
    if (!m.ReadStructureFile("", path, FileFormat::xyz)) state.SkipWithError(m.last_error.c_str());
    best = std::min(best, CpuNow() - t0);
    state.counters["bonds"] = m.i_number_of_bonds;
    // A floor that finds other bonds is not doing the same work.
    for (const PlainFloor* floor : {&lines, &blocks}) {
      if (floor->bonds == static_cast<long>(m.i_number_of_bonds)) continue;
      const std::string why = floor->bonds < 0 ? std::string("the plain C read failed")
                                               : "the plain C read found " + std::to_string(floor->bonds) +
                                                     " bonds, the model " + std::to_string(m.i_number_of_bonds);
      state.SkipWithError(why.c_str());
    }
  }
  state.counters["x_floor"] = best / lines.seconds;  // target <= 1.5
  state.counters["x_blocks"] = best / blocks.seconds;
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
    if (!m.ReadStructureFile("", path, FileFormat::pdb)) state.SkipWithError(m.last_error.c_str());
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
