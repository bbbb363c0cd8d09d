// The command-line dispatcher and the viewer's own options.
#include "cli.h"

#include "cfile.h"
#include "cformat.h"
#include "cli_common.h"
#include "format_table.h"
#include "options.h"
#include "version.h"

namespace {

const std::string help =
    "Vorn: a viewer and editor of atomic structures.\n\n"
    "  vorn [FILE] [--format FMT]   open FILE in the viewer at start; without\n"
    "                               --format the format is told from the name\n"
    "                               and, failing that, from the first lines\n"
    "  vorn convert IN OUT          write the structure in IN to OUT\n"
    "  vorn info FILE               print what FILE holds as JSON\n"
    "  vorn render FILE OUT         draw FILE into a PNG picture or a film, with\n"
    "                               OpenGL or the ray tracer (which needs no\n"
    "                               display)\n\n"
    "Formats: " +
    FormatOptionNames() +
    ". Run 'vorn convert --help',\n"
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

  vorncli::Command c;
  c.name = "vorn";
  c.operands = "[FILE]";
  c.options = {
      vorncli::Stop("--help", "-h", [] { return vorncli::Print(help + "\n", true); }),
      vorncli::Stop("--version", "-V",
                    [] { return vorncli::Print(std::string("vorn ") + vornversion::version + "\n"); }),
      vorncli::Valued("--format", FormatOptionList(AnyFormat, true, "|"), "needs a format name",
                      [&options](const std::string& name) {
                        const FileFormat fmt = FormatFromOption(name);
                        if (fmt == FileFormat::unknown)
                          return vorncli::UsageError("unknown format \"" + name + "\" (" + FormatOptionNames() + ")");
                        options.format = fmt;
                        options.has_format = fmt != FileFormat::automatic;
                        return vorncli::Next();
                      }),
  };
  c.operand = [&options](const std::string& a) {
    if (!options.file.empty()) return vorncli::UsageError("one file at a time (" + options.file + ", " + a + ")");
    options.file = a;
    return vorncli::Next();
  };
  c.usage = vorncli::UsageLine("usage: ", c) + vorncli::ConvertUsageLine("       ") +
            vorncli::InfoUsageLine("       ") + vorncli::RenderUsageLine("       ") +
            "       vorn --help | --version\n";
  return vorncli::ParseOptions(c, args, out, err);
}
