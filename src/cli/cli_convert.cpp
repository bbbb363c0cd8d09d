// `vorn convert IN OUT`: read a structure, write it in another format.
#include <filesystem>

#include "cformat.h"
#include "cli.h"
#include "cli_common.h"
#include "cmodel.h"
#include "format_table.h"

namespace {

const std::string usage =
    "usage: vorn convert IN OUT [--from FMT] [--to FMT] [--frame K]\n"
    "Reads IN and writes its structure to OUT. The formats are told from the\n"
    "names (and IN's first lines) unless given: " + FormatOptionList(WrittenBack, false, ", ", ", and ") + "\n"
    "and " + FormatOptionList(ReadNotWritten, false, ", ") + " for reading (mmCIF is written only from mmCIF). From a file\n"
    "of several frames, frame K (counted from 0; default 0) is written; OUT\n"
    "must then be another file. On failure OUT is not written and the reason\n"
    "goes to standard error (exit status 1).\n";

}  // namespace

int VornConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  FileFormat from = FileFormat::automatic, to = FileFormat::unknown;
  size_t frame = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << usage;
      return 0;
    }
    if (a == "--frame") {
      if (i + 1 >= args.size() || !vorncli::ParseFrameOption(args[++i], frame)) {
        err << "vorn convert: --frame needs a frame number from 0\n" << usage;
        return 2;
      }
      continue;
    }
    if (a == "--from" || a == "--to") {
      if (i + 1 >= args.size()) {
        err << "vorn convert: " << a << " needs a format name\n" << usage;
        return 2;
      }
      const FileFormat fmt = FormatFromOption(args[++i]);
      if (fmt == FileFormat::unknown ||
          (a == "--to" && (fmt == FileFormat::automatic || !FindFormat(fmt)->writes))) {
        err << "vorn convert: unknown format \"" << args[i] << "\"\n" << usage;
        return 2;
      }
      (a == "--from" ? from : to) = fmt;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      err << "vorn convert: unknown option " << a << "\n" << usage;
      return 2;
    }
    files.push_back(a);
  }
  if (files.size() != 2) {
    err << "vorn convert: needs IN and OUT\n" << usage;
    return 2;
  }
  if (to == FileFormat::unknown) {
    to = FormatFromName(files[1]);
    if (to == FileFormat::unknown) {
      err << "vorn convert: cannot tell the format of " << files[1]
          << " from its name; give --to " << FormatOptionList(FreshlyWritten, false, "|") << "\n";
      return 1;
    }
  }
  CModel model;
  std::string why;
  if (!vorncli::ReadStructure(model, files[0], from, frame, why)) {
    err << "vorn convert: " << files[0] << ": " << why << "\n";
    return 1;
  }

  if (!model.SaveStructureAs(files[1], to)) {
    err << "vorn convert: " << files[1] << ": " << model.last_error << "\n";
    return 1;
  }
  return 0;
}
