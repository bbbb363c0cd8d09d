// The option parser as every command uses it: values given either way, "--",
// unknown options, missing and refused values, range-checked numbers, and
// the usage lines made from the option tables.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_render.h"

namespace {

const std::string kData = VORN_TEST_DATA;

struct CommandRun {
  int status;
  std::string out, err;
  ViewerOptions options;
};

// `render` goes to its own entry point, as main sends it; its argument
// errors are all found before it looks for a display.
CommandRun Vorn(const std::vector<std::string>& args) {
  CommandRun r;
  std::ostringstream out, err;
  if (!args.empty() && args[0] == "render")
    r.status = VornRender(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  else
    r.status = VornCommandLine(args, r.options, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The usage a command prints after a usage error: what its --help ends with.
std::string Usage(const std::string& command) {
  if (command == "vorn") {
    const std::string help = Vorn({"--help"}).out;
    return help.substr(help.find("usage: vorn"));
  }
  return Vorn({command, "--help"}).out;
}

}  // namespace

TEST(Options, EachArgumentListGivesItsStatusAndMessage) {
  const std::string water = kData + "/xyz/water.xyz";
  const std::string frames = kData + "/frames/water_ammonia.xyz";
  const std::string formats = "xyz, vasp, xdatcar, pdb, cif, mmcif";
  const std::string images = "vorn render: --images must be three counts from 1 to 100 such as 2,2,1, not ";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string text;  // the whole first line on standard error; on standard output for status 0
  } cases[] = {
      // Values after the option or after "=", and "--" before operands.
      {{"info", "--frame=1", "--format=xyz", frames},
       0,
       "{\"atoms\": 4, \"formula\": {\"H\": 3, \"N\": 1}, \"cell\": null, \"periodic\": false, \"bonds\": 3, "
       "\"frames\": 3}"},
      {{"info", "--format", "xyz", "--", water},
       0,
       "{\"atoms\": 3, \"formula\": {\"H\": 2, \"O\": 1}, \"cell\": null, \"periodic\": false, \"bonds\": 2, "
       "\"frames\": 1}"},
      {{"info", "--", "--atoms"}, 1, "vorn info: --atoms: no such file"},
      {{"convert", "--", "-in.xyz", "out.xyz"}, 1, "vorn convert: -in.xyz: no such file"},
      // The argument after an option is its value, whatever it looks like.
      {{"--format", "--help"}, 2, "vorn: unknown format \"--help\" (" + formats + ")"},
      {{"--format=gaussian"}, 2, "vorn: unknown format \"gaussian\" (" + formats + ")"},
      // Unknown options, "=" given to a flag included.
      {{"--bogus"}, 2, "vorn: unknown option --bogus"},
      {{"--version=2"}, 2, "vorn: unknown option --version=2"},
      {{"convert", "a", "b", "--bogus=1"}, 2, "vorn convert: unknown option --bogus=1"},
      {{"info", "--atoms=yes", "a"}, 2, "vorn info: unexpected argument --atoms=yes"},
      {{"render", "a", "b", "-x"}, 2, "vorn render: unknown option -x"},
      // Missing values.
      {{"--format"}, 2, "vorn: --format needs a format name"},
      {{"convert", "a", "b", "--to"}, 2, "vorn convert: --to needs a format name"},
      {{"info", "a", "--format"}, 2, "vorn info: --format needs one of " + formats},
      {{"info", "a", "--format="}, 2, "vorn info: --format needs one of " + formats},
      {{"render", "a", "b", "--size"}, 2, "vorn render: --size needs a value"},
      // Frame numbers: whole numbers from 0, eighteen digits at most.
      {{"convert", "a", "b", "--frame=-1"}, 2, "vorn convert: --frame needs a frame number from 0"},
      {{"info", "a", "--frame", "+1"}, 2, "vorn info: --frame needs a frame number from 0"},
      {{"info", "a", "--frame", "1000000000000000000"}, 2, "vorn info: --frame needs a frame number from 0"},
      {{"info", "a", "--frame", "99999999999999999999"}, 2, "vorn info: --frame needs a frame number from 0"},
      {{"info", water, "--frame", "999999999999999999"},
       1,
       "vorn info: " + water + ": frame 999999999999999999: the file has 1 frame (counted from 0)"},
      // Image counts: refused, never wrapped, beyond an int.
      {{"render", "a", "b", "--images", "4294967297,1,1"}, 1, images + "\"4294967297,1,1\""},
      {{"render", "a", "b", "--images=0,1,1"}, 1, images + "\"0,1,1\""},
      {{"render", "a", "b", "--images", "2,2"}, 1, images + "\"2,2\""},
      {{"render", "a", "b", "--images", "2,2,1,"}, 1, images + "\"2,2,1,\""},
      {{"render", "a", "b", "--images", " 2,2,1"}, 1, images + "\" 2,2,1\""},
      {{"render", "a", "b", "--size=0x10"}, 1, "vorn render: the picture size must be positive, not 0 x 10"},
      {{"render", "a", "b", "--size", "99999999999999999999x1"},
       1,
       "vorn render: the picture size must be two whole numbers such as 1920x1080, not \"99999999999999999999x1\""},
      {{"render", "a", "b", "--view", "w"}, 1, "vorn render: --view must be x, y or z, not \"w\""},
      {{"render", "a", "b", "--format=zz"}, 2, "vorn render: unknown format \"zz\" (" + formats + ")"},
      // The renderers and the ray tracer's effects.
      {{"render", "a", "b", "--renderer", "vulkan"},
       2,
       "vorn render: --renderer must be opengl or raytrace, not \"vulkan\""},
      {{"render", "a", "b", "--ao", "1025"}, 2, "vorn render: --ao needs a number of rays from 0 to 1024"},
      {{"render", "a", "b", "--samples=0"}, 2, "vorn render: --samples needs a number of rays from 1 to 256"},
      {{"render", "a", "b", "--threads", "0"}, 2, "vorn render: --threads needs a number of threads from 1 to 1024"},
      {{"render", "a", "b", "--renderer=opengl", "--ao", "4"},
       2,
       "vorn render: --shadows, --ao, --outline, --depth-cue, --samples and --perspective need the ray tracer "
       "(--renderer raytrace)"},
      // Films: what makes one, and the frames and turns asked for.
      {{"render", "a", "b.mp4"}, 2, "vorn render: a film (b.mp4) needs --frames or --turntable"},
      {{"render", "a", "b.png", "--turntable", "360"},
       2,
       "vorn render: --frames and --turntable make a film: OUT must end in .mp4, .mkv, .avi or .mov, or hold a "
       "counter such as frame%04d.png"},
      {{"render", "a", "b.mp4", "--frames", "5:3"},
       1,
       "vorn render: --frames 5:3: the first frame comes after the last, so the film would have no frames"},
      {{"render", "a", "b.mp4", "--frames", "0:9:0"},
       1,
       "vorn render: --frames must be FIRST:LAST or FIRST:LAST:STEP, frames counted from 0, such as 0:99 or 0:999:10, "
       "not \"0:9:0\""},
      {{"render", "a", "b.mp4", "--turntable", "nan"},
       1,
       "vorn render: --turntable must be a turn in degrees from -36000 to 36000, such as 360, not \"nan\""},
      {{"render", "a", "b.mp4", "--turntable", "360", "--fps", "0"},
       1,
       "vorn render: --fps must be a number of frames a second from 0.01 to 1000, not \"0\""},
      {{"render", water, "b.mp4", "--frames", "0:3"},
       1,
       "vorn render: " + water + ": --frames asks for frame 3, but the file has 1 frame (0)"},
      // Operands, taken in order among the options.
      {{"a", "b"}, 2, "vorn: one file at a time (a, b)"},
      {{"info", "a", "b", "--help"}, 2, "vorn info: unexpected argument b"},
      {{"info", "--atoms"}, 2, "vorn info: needs FILE"},
      {{"convert", "a", "b", "c"}, 2, "vorn convert: needs IN and OUT"},
      {{"render", "a", "--transparent", "--no-bonds"}, 2, "vorn render: needs FILE and OUT"},
      // --help wherever it comes first.
      {{"convert", "--help", "--bogus"}, 0, "usage: vorn convert IN OUT [--from FMT] [--to FMT] [--frame K] [--names]"},
      {{"render", "-h"}, 0, "usage: vorn render FILE OUT [--size WxH] [--images a,b,c] [--view x|y|z]"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const CommandRun r = Vorn(c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string& shown = c.status == 0 ? r.out : r.err;
    EXPECT_EQ(shown.substr(0, shown.find('\n')), c.text);
    if (c.status == 0) {
      EXPECT_TRUE(r.err.empty()) << r.err;
    } else {
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // A usage error ends with the usage of its command, a failure without.
    const std::string command =
        c.args[0] == "convert" || c.args[0] == "info" || c.args[0] == "render" ? c.args[0] : "vorn";
    if (c.status == 2) {
      EXPECT_EQ(r.err, c.text + "\n" + Usage(command));
    } else if (c.status == 1) {
      EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    }
  }
}

TEST(Options, ViewerOptionsAfterTheDoubleDashAreFiles) {
  CommandRun r = Vorn({"--format=pdb", "--", "--help"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.options.file, "--help");
  EXPECT_TRUE(r.options.has_format);
  r = Vorn({"-", "--format", "auto"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.options.file, "-");
  EXPECT_FALSE(r.options.has_format);
}

TEST(Options, UsageLinesComeFromTheOptionTables) {
  EXPECT_EQ(Usage("vorn"),
            "usage: vorn [FILE] [--format xyz|vasp|xdatcar|pdb|cif|mmcif]\n"
            "       vorn convert IN OUT [--from FMT] [--to FMT] [--frame K] [--names]\n"
            "       vorn info FILE [--format FMT] [--frame K] [--atoms]\n"
            "       vorn render FILE OUT [--size WxH] [--images a,b,c] [--view x|y|z]\n"
            "                   [--transparent] [--no-bonds] [--renderer opengl|raytrace]\n"
            "                   [--shadows] [--ao N] [--outline] [--depth-cue] [--samples N]\n"
            "                   [--ortho] [--perspective] [--threads N]\n"
            "                   [--frames FIRST:LAST[:STEP]] [--turntable DEGREES] [--fps N]\n"
            "                   [--format FMT]\n"
            "       vorn --help | --version\n");
  // Each subcommand's own usage starts with the lines the viewer lists.
  const std::string all = Usage("vorn");
  for (const char* command : {"convert", "info", "render"}) {
    // The usage line and the lines that continue it, indented under it.
    const std::string own = Usage(command);
    size_t end = own.find('\n') + 1;
    while (own.compare(end, 19, std::string(19, ' ')) == 0) end = own.find('\n', end) + 1;
    const std::string lines = own.substr(0, end);
    ASSERT_EQ(lines.rfind("usage: vorn ", 0), 0u) << lines;
    EXPECT_NE(all.find("       " + lines.substr(7)), std::string::npos) << command << ":\n" << lines;
  }
}
