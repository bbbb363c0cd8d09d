// The record every structure-file format shares (cell, atom count, extent),
// the format numbers, and the checked helpers the readers and writers use.
#pragma once

#include <cstdint>  // for uintptr_t
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#ifdef __linux__
#include <sys/mman.h>  // for madvise
#endif

using glm::dmat3;
using glm::dvec3;
using glm::ivec3;
using glm::mat3;
using glm::mat4;
using glm::uvec2;
using glm::vec2;
using glm::vec3;
using glm::vec4;
typedef glm::ivec3 tvec3;
typedef glm::mat<3, 2, int, glm::defaultp> tmat3x2;

const unsigned int INPUT_FILE_TYPE_UNKNOWN = 100;
const unsigned int INPUT_FILE_TYPE_XYZ = 0;
const unsigned int INPUT_FILE_TYPE_VSP = 1;
const unsigned int INPUT_FILE_TYPE_PDB = 2;
const unsigned int INPUT_FILE_TYPE_GAU = 3;
const unsigned int INPUT_FILE_TYPE_DLP = 4;
const unsigned int INPUT_FILE_TYPE_ZMT = 5;
const unsigned int INPUT_FILE_TYPE_CIF = 6;    // small-molecule / inorganic CIF
const unsigned int INPUT_FILE_TYPE_MMCIF = 7;  // PDBx/mmCIF
const unsigned int INPUT_FILE_TYPE_XDATCAR = 8;  // VASP trajectory
// Not a format: the reader is chosen from the file's name and first lines.
const unsigned int INPUT_FILE_TYPE_AUTO = 99;

class CFile {
public:
  bool is_periodic = false;
  unsigned int header_lines = 0;
  unsigned int total_atoms = 0;
  unsigned int total_cells = 1;
  dvec3 min_coord{0.0};
  dvec3 max_coord{0.0};
  ivec3 v_pbc{1, 1, 1};
  dmat3 cell_xyz{0.0};
  // Why the last read or save failed, for the GUI; empty after a success.
  std::string error_message;
  // What a successful read wants the user to know although nothing failed
  // ("model 1 of 20 shown", lines skipped); empty when there is nothing.
  std::string read_note;

  void SetCellVectors(dmat3& m1, ivec3& v1, unsigned int c) {
    cell_xyz = m1;
    v_pbc = v1;
    total_cells = c;
    is_periodic = true;
  }
  dvec3 GetMinCoordinate() { return min_coord; }
  dvec3 GetMaxCoordinate() { return max_coord; }
};

// Where each atom on screen came from: origin[u] is the position, in the
// order of the file last read, of the atom record that atom u is. An empty
// list means atom u is record u; a value at or past the number of records
// read marks an atom the file did not have. Writers use it to give back what
// the file said about each atom after atoms were deleted.
using AtomOrigin = std::vector<unsigned int>;

namespace vornio {

// Reads one line without its line end; a "\r" before the "\n" (CRLF files)
// is dropped too. False at the end of the stream with nothing read.
bool ReadLine(std::istream& in, std::string& line);

// Splits at blanks and tabs (and any other white space).
std::vector<std::string_view> SplitTokens(std::string_view text);

// Lines of a stream read in blocks of 1 MiB rather than one by one: each
// line as a view into the block, without its line end (and without a "\r"
// before the "\n"), valid until the next call. Same lines as ReadLine.
class BlockLines {
public:
  explicit BlockLines(std::istream& in) : in_(in) {}
  bool Next(std::string_view& line);
  // True when the stream failed for another reason than its end.
  bool Failed() const { return in_.bad(); }

private:
  std::istream& in_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

// The whole token must be a finite decimal number ("1.5", "-2e3"); "nan",
// "inf", "1.5x" and "" are refused.
bool ParseDouble(std::string_view token, double& value);

// The whole token must be a decimal integer that fits a long long.
bool ParseInteger(std::string_view token, long long& value);

// "line N: what" — the reason format every reader uses.
std::string LineError(unsigned long line, const std::string& what);

// Writes a file through a temporary file beside `path` and renames it over
// `path` only when `write` returned true and every byte reached the disk, so
// a failed or interrupted save leaves the old file as it was. The new file
// keeps the permissions of the file it replaces; a symbolic link stays and
// the file it names is replaced. On failure `error` says why.
bool SaveAtomically(const std::string& path,
                    const std::function<bool(std::ostream&)>& write,
                    std::string& error);

// The file a save of `path` writes: `path` itself, or where the chain of
// symbolic links it names ends (relative links taken from their own
// folder). False with a reason for a loop of links or an unreadable one.
bool FollowLinks(const std::string& path, std::string& target, std::string& error);

// Asks the kernel to back a large array with huge pages: an array filled
// in one sweep (atoms of a large file, bonds of a large structure) then
// takes a few hundred page faults instead of hundreds of thousands.
template <typename T>
void PreferHugePages(const std::vector<T>& v) {
#ifdef __linux__
  const std::uintptr_t page = 2u << 20;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t end = begin + v.capacity() * sizeof(T);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = end & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)v;
#endif
}

// Bytes left between the read position and the end of the stream, or -1 when
// the stream cannot tell (not seekable). Lets a reader refuse an announced
// atom count the file cannot hold before allocating for it.
long long RemainingBytes(std::istream& in);

// True when the three columns of `cell` span no volume (a zero vector, or
// vectors in one plane up to rounding), or a component is not finite.
bool IsSingularCell(const dmat3& cell);

// A token quoted for a message, cut to 24 characters so a huge token cannot
// flood the message.
std::string Quote(std::string_view token);

// The file ends of a format's ReadFile: opens `path` and hands the stream
// to `read`, which leaves its own reason in `error` when it refuses. A file
// that cannot be opened and every exception give false with a reason.
bool ReadFromFile(const std::string& path, const std::function<bool(std::istream&)>& read,
                  std::string& error);

// The file end of a format's SaveFile: SaveAtomically with a writer that
// leaves its own reason in `error` when it refuses; every exception gives
// false with a reason. `error` is empty after a success.
bool SaveToFile(const std::string& path, const std::function<bool(std::ostream&)>& write,
                std::string& error);

// Runs a reader's body and turns every exception into false with a reason
// in `error`; the stream entry points are called without the file wrappers
// (by tests and fuzzers) and must never throw either.
bool CatchAll(std::string& error, const std::function<bool()>& body);

// The checks every writer makes before it writes a byte: at least one atom,
// one element per position, element numbers inside the tables and finite
// coordinates. False with a reason in `error` otherwise.
bool CheckAtomsToWrite(const std::vector<dvec3>& xyz, const std::vector<unsigned int>& idx,
                       std::string& error);

// Appends `v` in fixed point with `decimals` digits, right-justified in
// `width` characters; a number as wide as the field or wider gets a blank in
// front, so it never runs into the field before it and the line reads back.
void AppendFixed(std::string& line, double v, int width, int decimals);

// True when `cell`, each component written by AppendFixed with `decimals`
// digits and read back, still spans a volume: a vector shorter than the last
// written digit would come back as zero and the saved file would not read.
bool CellSurvivesFixed(const dmat3& cell, int decimals);

}  // namespace vornio
