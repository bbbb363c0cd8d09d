// `vorn convert IN OUT`: read a structure, write it in another format.
#include <filesystem>

#include "cformat.h"
#include "cli.h"
#include "cli_common.h"
#include "cmodel.h"
#include "format_table.h"
#include "options.h"

namespace {

const std::string usage_text =
    "Reads IN and writes its structure to OUT. The formats are told from the\n"
    "names (and IN's first lines) unless given: " +
    FormatOptionList(WrittenBack, false, ", ", ", and ") +
    "\n"
    "and " +
    FormatOptionList(ReadNotWritten, false, ", ") +
    " for reading. From a file\n"
    "of several frames, frame K (counted from 0; default 0) is written; OUT\n"
    "must then be another file. A structure without a cell written as VASP or\n"
    "CIF gets a box of 10 A of vacuum around its atoms, which are shifted into\n"
    "it (standard error says so). --names writes the atom names of a PDB or\n"
    "mmCIF into an XYZ as an extended-XYZ column (name:S:1), as ASE reads it.\n"
    "On failure OUT is not written and the reason goes to standard error\n"
    "(exit status 1).\n";

struct ConvertArgs {
  std::vector<std::string> files;
  FileFormat from = FileFormat::automatic, to = FileFormat::unknown;
  size_t frame = 0;
  bool names = false;
};

vorncli::Command ConvertCommand(ConvertArgs& a) {
  auto format = [&a](bool is_to) {
    return [&a, is_to](const std::string& name) {
      const FileFormat fmt = FormatFromOption(name);
      if (fmt == FileFormat::unknown || (is_to && (fmt == FileFormat::automatic || !FindFormat(fmt)->writes)))
        return vorncli::UsageError("unknown format \"" + name + "\"");
      (is_to ? a.to : a.from) = fmt;
      return vorncli::Next();
    };
  };
  vorncli::Command c;
  c.name = "vorn convert";
  c.operands = "IN OUT";
  c.options = {
      vorncli::Stop("--help", "-h", [] { return vorncli::Print("", true); }),
      vorncli::Valued("--from", "FMT", "needs a format name", format(false)),
      vorncli::Valued("--to", "FMT", "needs a format name", format(true)),
      vorncli::Integer("--frame", "K", "needs a frame number from 0", 0, vorncli::last_frame_option,
                       [&a](long long k) { a.frame = static_cast<size_t>(k); }),
      vorncli::Flag("--names", [&a] { a.names = true; }),
  };
  c.operand = [&a](const std::string& file) {
    a.files.push_back(file);
    return vorncli::Next();
  };
  c.usage = vorncli::UsageLine("usage: ", c) + usage_text;
  return c;
}

}  // namespace

std::string vorncli::ConvertUsageLine(const std::string& lead) {
  ConvertArgs a;
  return UsageLine(lead, ConvertCommand(a));
}

int VornConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ConvertArgs a;
  const vorncli::Command c = ConvertCommand(a);
  if (const int status = vorncli::ParseOptions(c, args, out, err); status >= 0) return status;
  const std::vector<std::string>& files = a.files;
  FileFormat from = a.from, to = a.to;
  size_t frame = a.frame;
  if (files.size() != 2) return vorncli::Report(c, vorncli::UsageError("needs IN and OUT"), out, err);
  if (to == FileFormat::unknown) {
    to = FormatFromName(files[1]);
    if (to == FileFormat::unknown) {
      err << "vorn convert: cannot tell the format of " << files[1] << " from its name; give --to "
          << FormatOptionList(FreshlyWritten, false, "|") << "\n";
      return 1;
    }
  }
  CModel model;
  std::string why;
  if (!vorncli::ReadStructure(model, files[0], from, frame, why)) {
    err << "vorn convert: " << files[0] << ": " << why << "\n";
    return 1;
  }

  model.xyz.write_names = a.names;
  if (!model.SaveStructureAs(files[1], to)) {
    err << "vorn convert: " << files[1] << ": " << model.last_error << "\n";
    return 1;
  }
  if (!model.save_note.empty()) err << "vorn convert: " << files[1] << ": " << model.save_note << "\n";
  return 0;
}
