// Format detection: the name first, then the first lines.
#include "cformat.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <vector>

#include "cfile.h"
#include "format_table.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// True when the CIF at `path` has an _atom_site.Cartn_x data name (any
// case): the mark of mmCIF. Read in chunks, so a large file is never held.
bool HasCartesianAtomSites(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  static const char key[] = "_atom_site.cartn_x";
  const size_t klen = sizeof(key) - 1;
  std::vector<char> buf(1 << 16);
  std::string carry;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    std::string text = carry;
    text.append(buf.data(), got);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text.find(key) != std::string::npos) return true;
    carry = text.size() >= klen ? text.substr(text.size() - (klen - 1)) : text;
  }
  return false;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> t;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const size_t s = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > s) t.push_back(line.substr(s, i - s));
  }
  return t;
}

bool IsNumber(const std::string& t, bool integer) {
  if (t.empty()) return false;
  char* end = nullptr;
  if (integer) {
    std::strtol(t.c_str(), &end, 10);
  } else {
    std::strtod(t.c_str(), &end);
  }
  return end == t.c_str() + t.size();
}

bool Matches(const std::string& base, const FormatRow& r) {
  for (const char* const* s = r.suffixes; *s; ++s)
    if (EndsWith(base, *s)) return true;
  for (const char* const* p = r.prefixes; *p; ++p)
    if (base.compare(0, std::strlen(*p), *p) == 0) return true;
  return false;
}

}  // namespace

FileFormat FormatFromOption(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "auto") return FileFormat::automatic;
  for (const FormatRow& r : FormatTable()) {
    if (n == r.option) return r.format;
    for (const char* const* a = r.aliases; *a; ++a)
      if (n == *a) return r.format;
  }
  return FileFormat::unknown;
}

const std::string& FormatOptionNames() {
  static const std::string names = FormatOptionList(AnyFormat, true, ", ");
  return names;
}

const char* FormatName(FileFormat fmt) {
  if (fmt == FileFormat::automatic) return "auto";
  const FormatRow* r = FindFormat(fmt);
  return r ? r->option : "";
}

FileFormat FormatFromName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string base = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
  const FormatRow* best = nullptr;
  for (const FormatRow& r : FormatTable())
    if (Matches(base, r) && (!best || r.name_rank < best->name_rank)) best = &r;
  return best ? best->format : FileFormat::unknown;
}

FileFormat FormatFromText(const std::string& head) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < head.size() && lines.size() < 8) {
    size_t end = head.find('\n', pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  // CIF: comments and blank lines, then a data block.
  for (const std::string& line : lines) {
    const std::vector<std::string> t = Tokens(line);
    if (t.empty() || t[0][0] == '#') continue;
    if (Lower(t[0]).compare(0, 5, "data_") == 0)
      return Lower(head).find("_atom_site.cartn_x") != std::string::npos ? FileFormat::mmcif : FileFormat::cif;
    break;
  }
  // PDB: records named in the first six columns.
  static const char* const pdb_records[] = {"HEADER", "TITLE ", "COMPND", "REMARK", "CRYST1",
                                            "ATOM  ", "HETATM", "MODEL ", "AUTHOR", "EXPDTA"};
  for (const std::string& line : lines)
    for (const char* r : pdb_records)
      if (line.compare(0, std::strlen(r), r) == 0) return FileFormat::pdb;
  // XYZ: a line with the atom count alone, then a comment.
  if (!lines.empty()) {
    const std::vector<std::string> t = Tokens(lines[0]);
    if (t.size() == 1 && IsNumber(t[0], true)) return FileFormat::xyz;
  }
  // VASP: a comment, the scale factor, three lattice vectors.
  if (lines.size() >= 5) {
    bool vasp = true;
    const std::vector<std::string> s = Tokens(lines[1]);
    vasp = (s.size() == 1 || s.size() == 3) && IsNumber(s[0], false);
    for (int k = 2; k < 5 && vasp; ++k) {
      const std::vector<std::string> t = Tokens(lines[static_cast<size_t>(k)]);
      vasp = t.size() >= 3 && IsNumber(t[0], false) && IsNumber(t[1], false) && IsNumber(t[2], false);
    }
    if (!vasp) return FileFormat::unknown;
    // An XDATCAR: the counts, then "Direct configuration=     1".
    for (size_t k = 6; k < lines.size() && k < 8; ++k)
      if (lines[k].find("configuration") != std::string::npos) return FileFormat::xdatcar;
    return FileFormat::vasp;
  }
  return FileFormat::unknown;
}

FileFormat DetectFormat(const std::string& path, std::string& why) {
  FileFormat fmt = FormatFromName(path);
  if (fmt == FileFormat::cif) return HasCartesianAtomSites(path) ? FileFormat::mmcif : fmt;
  if (fmt != FileFormat::unknown) return fmt;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open the file";
    return FileFormat::unknown;
  }
  std::string head(4096, '\0');
  in.read(&head[0], static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  fmt = FormatFromText(head);
  if (fmt == FileFormat::cif && HasCartesianAtomSites(path)) fmt = FileFormat::mmcif;
  if (fmt == FileFormat::unknown)
    why = "cannot tell the format from the name or the first lines; choose it (" + FormatOptionNames() + ")";
  return fmt;
}
