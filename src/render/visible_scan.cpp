// The band listing, built twice: for the processor's baseline and, on x86
// processors that have it, for AVX2, chosen once at run time. Both builds
// do the same arithmetic (AVX2 without fused multiply-adds), so they list
// the same copies; AVX2 only does more pixels a step.
#include "visible_scan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>  // for memcpy
#include <limits>

#include "elements.h"

namespace {

// An atom or a bond of a brick, by the front of its surface; sorted
// nearest first by a comparison that both builds share, so that the
// library's sort, built for the baseline, can take it in.
struct ScanItem {
  float front;
  uint32_t index;  // atom, or bond + the top bit
};
struct NearerFirst {
  bool operator()(const ScanItem& x, const ScanItem& y) const { return x.front > y.front; }
};

}  // namespace

namespace visible_scan_base {
#include "visible_scan_body.inc"
}  // namespace visible_scan_base

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VISIBLE_SCAN_AVX2 1
// Only what is defined between these lines is built for AVX2; the standard
// library's functions, defined above, stay as the baseline builds them, so
// no copy of them that needs AVX2 can stand in for another.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace visible_scan_avx2 {
#include "visible_scan_body.inc"
}  // namespace visible_scan_avx2
#pragma GCC pop_options
#endif

void ScanBand(const BandScan& scan, int x_lo, int x_hi, std::vector<std::pair<int, int>>& atoms,
              std::vector<glm::ivec4>& bonds, ScanBuild build) {
#ifdef VISIBLE_SCAN_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && build == ScanBuild::fastest) return visible_scan_avx2::ScanBand(scan, x_lo, x_hi, atoms, bonds);
#else
  (void)build;
#endif
  visible_scan_base::ScanBand(scan, x_lo, x_hi, atoms, bonds);
}

int WholeBondShare() { return visible_scan_base::WholeShare(); }
