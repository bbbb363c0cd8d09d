// `vorn info FILE`: what a structure file holds, as one JSON object.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>

#include "cformat.h"
#include "cli.h"
#include "cli_common.h"
#include "cmodel.h"
#include "elements.h"
#include "options.h"

namespace {

const char usage_text[] =
    "Prints one JSON object: atoms, formula, cell (three Cartesian vectors in\n"
    "Angstrom, or null), periodic, bonds (by the viewer's bond rule), frames\n"
    "(the structures the file holds one after the other); with --atoms also\n"
    "elements and positions. The atoms are those of frame K (counted from 0;\n"
    "default 0) as the viewer draws them: of atoms with alternate locations\n"
    "one conformation, and then altlocs gives the atoms left out. Exit status\n"
    "1 with the reason on standard error when FILE or its frame K cannot be\n"
    "read; what the reader passed over (a later model, records it could not\n"
    "use) and what stopped the frames short (a last frame cut off) are noted\n"
    "on standard error.\n";

// The shortest text that reads back as the same double: 50.84, not
// 50.84000015.
std::string Number(double v) {
  char buf[40];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v == 0.0 ? 0.0 : v);
  return std::string(buf, r.ptr);
}

std::string Vector(const dvec3& v) { return "[" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + "]"; }

// Hill order: carbon, hydrogen, then the rest alphabetically; without
// carbon, all alphabetically.
bool HillLess(const std::string& a, const std::string& b, bool carbon) {
  if (carbon) {
    for (const char* first : {"C", "H"}) {
      if (a == first) return b != first;
      if (b == first) return false;
    }
  }
  return a < b;
}

struct InfoArgs {
  std::string file;
  FileFormat fmt = FileFormat::automatic;
  bool atoms = false;
  size_t frame = 0;
};

vorncli::Command InfoCommand(InfoArgs& a) {
  vorncli::Command c;
  c.name = "vorn info";
  c.operands = "FILE";
  c.options = {
      vorncli::Stop("--help", "-h", [] { return vorncli::Print("", true); }),
      vorncli::Valued("--format", "FMT", "needs one of " + FormatOptionNames(),
                      [&a](const std::string& name) {
                        a.fmt = FormatFromOption(name);
                        return a.fmt == FileFormat::unknown ? vorncli::UsageError() : vorncli::Next();
                      }),
      vorncli::Integer("--frame", "K", "needs a frame number from 0", 0, vorncli::last_frame_option,
                       [&a](long long k) { a.frame = static_cast<size_t>(k); }),
      vorncli::Flag("--atoms", [&a] { a.atoms = true; }),
  };
  c.operand = [&a](const std::string& file) {
    if (!a.file.empty()) return vorncli::UsageError("unexpected argument " + file);
    a.file = file;
    return vorncli::Next();
  };
  c.unknown = "unexpected argument";
  c.usage = vorncli::UsageLine("usage: ", c) + usage_text;
  return c;
}

}  // namespace

namespace vorncli {

bool ReadStructure(CModel& model, const std::string& path, FileFormat fmt, size_t frame, std::string& why) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(st)) {
    why = "no such file";
    return false;
  }
  if (!std::filesystem::is_regular_file(st)) {
    why = std::filesystem::is_directory(st) ? "is a folder" : "not a regular file";
    return false;
  }
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (!model.ReadStructureFile(dir.empty() ? "." : dir, path, fmt)) {
    why = model.last_error.empty() ? "unreadable file" : model.last_error;
    return false;
  }
  model.trajectory.IndexNow();
  // A trajectory's frames, the first too, come from its index: a PDB model
  // then stands alone as the viewer shows it.
  if ((frame > 0 || model.IsTrajectory()) && !model.ReadFrame(frame)) {
    why = model.last_error;
    return false;
  }
  return true;
}

}  // namespace vorncli

std::string vorncli::InfoUsageLine(const std::string& lead) {
  InfoArgs a;
  return UsageLine(lead, InfoCommand(a));
}

int VornInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  InfoArgs given;
  const vorncli::Command command = InfoCommand(given);
  if (const int status = vorncli::ParseOptions(command, args, out, err); status >= 0) return status;
  const std::string& file = given.file;
  const FileFormat fmt = given.fmt;
  const bool atoms = given.atoms;
  const size_t frame = given.frame;
  if (file.empty()) return vorncli::Report(command, vorncli::UsageError("needs FILE"), out, err);
  CModel model;
  std::string why;
  if (!vorncli::ReadStructure(model, file, fmt, frame, why)) {
    err << "vorn info: " << file << ": " << why << "\n";
    return 1;
  }
  if (!model.read_note.empty()) err << "vorn info: " << file << ": " << model.read_note << "\n";
  if (const std::string note = model.FrameIndexNote(); !note.empty())
    err << "vorn info: " << file << ": " << note << "\n";

  // The atoms as drawn: those of the conformations not shown are left out.
  std::map<std::string, unsigned long> counts;
  for (size_t u = 0; u < model.v_atom_index.size(); ++u)
    if (!model.IsLeftOut(u)) ++counts[symbol[model.v_atom_index[u]]];
  std::vector<std::string> order;
  order.reserve(counts.size());
  for (const auto& c : counts) order.push_back(c.first);
  const bool carbon = counts.count("C") != 0;
  std::sort(order.begin(), order.end(),
            [carbon](const std::string& a, const std::string& b) { return HillLess(a, b, carbon); });

  std::string json = "{\"atoms\": " + std::to_string(model.ShownAtomCount());
  if (model.LeftOutCount() > 0) json += ", \"altlocs\": " + std::to_string(model.LeftOutCount());
  json += ", \"formula\": {";
  for (size_t i = 0; i < order.size(); ++i)
    json += (i ? ", \"" : "\"") + order[i] + "\": " + std::to_string(counts[order[i]]);
  json += "}, \"cell\": ";
  if (model.is_periodic)
    json += "[" + Vector(model.m_cell_box[0]) + ", " + Vector(model.m_cell_box[1]) + ", " +
            Vector(model.m_cell_box[2]) + "]";
  else
    json += "null";
  json += std::string(", \"periodic\": ") + (model.is_periodic ? "true" : "false");
  json +=
      ", \"bonds\": " + std::to_string(model.i_number_of_bonds) + ", \"frames\": " + std::to_string(model.FrameCount());
  if (atoms) {
    json += ", \"elements\": [";
    const char* comma = "";
    for (size_t u = 0; u < model.v_atom_index.size(); ++u) {
      if (model.IsLeftOut(u)) continue;
      json += comma + ("\"" + symbol[model.v_atom_index[u]] + "\"");
      comma = ", ";
    }
    json += "], \"positions\": [";
    comma = "";
    for (size_t u = 0; u < model.v_real_xyz.size(); ++u) {
      if (model.IsLeftOut(u)) continue;
      json += comma + Vector(model.v_real_xyz[u]);
      comma = ", ";
    }
    json += "]";
  }
  json += "}\n";
  out << json;
  return 0;
}
