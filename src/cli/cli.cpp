// The command-line dispatcher and the viewer's own options.
#include "cli.h"

#include "cfile.h"
#include "cformat.h"
#include "format_table.h"
#include "version.h"

namespace {

const std::string usage =
    "usage: vorn [FILE] [--format " + FormatOptionList(AnyFormat, true, "|") + "]\n"
    "       vorn convert IN OUT [--from FMT] [--to FMT] [--frame K]\n"
    "       vorn info FILE [--format FMT] [--frame K] [--atoms]\n"
    "       vorn render FILE OUT.png [--size WxH] [--images a,b,c] [--view x|y|z] [--transparent]\n"
    "       vorn --help | --version\n";

const std::string help =
    "Vorn: a viewer and editor of atomic structures.\n\n"
    "  vorn [FILE] [--format FMT]   open FILE in the viewer at start; without\n"
    "                               --format the format is told from the name\n"
    "                               and, failing that, from the first lines\n"
    "  vorn convert IN OUT          write the structure in IN to OUT\n"
    "  vorn info FILE               print what FILE holds as JSON\n"
    "  vorn render FILE OUT.png     draw FILE into a PNG picture (needs a display)\n\n"
    "Formats: " + FormatOptionNames() + ". Run 'vorn convert --help',\n"
    "'vorn info --help' or 'vorn render --help' for their options.\n";

}  // namespace

int VornCommandLine(const std::vector<std::string>& args, ViewerOptions& options, std::ostream& out,
                    std::ostream& err) {
  options = ViewerOptions();
  options.format = FileFormat::automatic;
  if (!args.empty() && args[0] == "convert")
    return VornConvert(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  if (!args.empty() && args[0] == "info")
    return VornInfo(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_end && (a == "--help" || a == "-h")) {
      out << help << "\n" << usage;
      return 0;
    }
    if (!options_end && (a == "--version" || a == "-V")) {
      out << "vorn " << AutoVersion::FULLVERSION_STRING << "\n";
      return 0;
    }
    if (!options_end && (a == "--format" || a.rfind("--format=", 0) == 0)) {
      std::string name;
      if (a == "--format") {
        if (i + 1 >= args.size()) {
          err << "vorn: --format needs a format name\n" << usage;
          return 2;
        }
        name = args[++i];
      } else {
        name = a.substr(9);
      }
      const FileFormat fmt = FormatFromOption(name);
      if (fmt == FileFormat::unknown) {
        err << "vorn: unknown format \"" << name << "\" (" << FormatOptionNames() << ")\n" << usage;
        return 2;
      }
      options.format = fmt;
      options.has_format = fmt != FileFormat::automatic;
      continue;
    }
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && a.size() > 1 && a[0] == '-') {
      err << "vorn: unknown option " << a << "\n" << usage;
      return 2;
    }
    if (!options.file.empty()) {
      err << "vorn: one file at a time (" << options.file << ", " << a << ")\n" << usage;
      return 2;
    }
    options.file = a;
  }
  return -1;
}
