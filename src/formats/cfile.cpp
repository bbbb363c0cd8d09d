// The checks the structure-file writers share.
#include "cfile.h"

#include <cmath>
#include <string>
#include <utility>

#include "elements.h"  // for periodic_table_atoms, GetAtomIndex

bool StructureFile::SaveFile(std::string, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx,
                             const AtomOrigin& origin) {
  return vornio::SaveToFile(
      f, [&](std::ostream& out) { return WriteStream(out, xyz, idx, origin); }, error_message);
}

unsigned int StructureFile::GetAtomIndex(std::string s) const { return ::GetAtomIndex(std::move(s)); }

namespace vornio {

bool IsSingularCell(const dmat3& cell) {
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(cell[k][j])) return true;
  double la = glm::length(cell[0]), lb = glm::length(cell[1]), lc = glm::length(cell[2]);
  double scale = la * lb * lc;
  if (!(scale > 0.0) || !std::isfinite(scale)) return true;
  // Relative to the box of the same edge lengths, so the test does not
  // depend on the length unit.
  return std::fabs(glm::determinant(cell)) <= 1e-10 * scale;
}

bool CheckAtomsToWrite(const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx, std::string& error,
                       const AtomOrigin& origin) {
  const size_t n = xyz.size();
  if (n == 0) {
    error = "there are no atoms to save";
    return false;
  }
  if (idx.size() != n) {
    error = "the structure has " + std::to_string(n) + " positions but " + std::to_string(idx.size()) + " elements";
    return false;
  }
  for (size_t u = 0; u < n; ++u) {
    if (idx[u] >= periodic_table_atoms) {
      error = "atom " + std::to_string(u + 1) + " has no valid element (number " + std::to_string(idx[u]) + ")";
      return false;
    }
    if (!std::isfinite(xyz[u].x) || !std::isfinite(xyz[u].y) || !std::isfinite(xyz[u].z)) {
      error = "atom " + std::to_string(u + 1) + " has a non-finite coordinate";
      return false;
    }
  }
  if (!origin.empty() && origin.size() != n) {
    error = "the atom origins are out of step with the atoms";
    return false;
  }
  return true;
}

void AppendFixed(std::string& line, double v, int width, int decimals) {
  char buf[400];  // the widest double in fixed point with 12 decimals fits
  int len = std::snprintf(buf, sizeof(buf), "%.*f", decimals, v);
  if (len < 0) return;
  if (len >= static_cast<int>(sizeof(buf))) len = static_cast<int>(sizeof(buf)) - 1;
  line.append(len < width ? static_cast<size_t>(width - len) : 1, ' ');
  line.append(buf, static_cast<size_t>(len));
}

bool CellSurvivesFixed(const dmat3& cell, int decimals) {
  dmat3 written(0.0);
  char buf[400];  // as in AppendFixed
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) {
      std::snprintf(buf, sizeof(buf), "%.*f", decimals, cell[k][j]);
      written[k][j] = std::strtod(buf, nullptr);
    }
  return !IsSingularCell(written);
}

}  // namespace vornio
