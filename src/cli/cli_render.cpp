// `vorn render FILE OUT.png`: the structure drawn as the viewer opens it, in
// a window that is never shown, into a picture of the size asked for.
#include "cli_render.h"

#include "cdisplay.h"  // first: it brings the GL header GLFW must follow

#include <cstdio>
#include <filesystem>

#include <GLFW/glfw3.h>

#include "cformat.h"
#include "cli_common.h"
#include "picture_file.h"
#include "gl_window.h"
#include "image_limits.h"
#include "options.h"
#include "text_io.h"

namespace {

const char usage_text[] =
    "Draws the structure in FILE as the viewer opens it (bonds shown, no labels)\n"
    "into a PNG picture, 1280x720 unless --size says otherwise (at most 8192 a\n"
    "side). --images repeats a periodic cell, --view puts that axis toward the\n"
    "viewer, --transparent leaves the background transparent. Needs an X display\n"
    "(run it under xvfb-run where there is none); no window is shown. On failure\n"
    "OUT is not written and the reason goes to standard error (exit status 1).\n";

struct RenderOptions {
  std::string file, out;
  int width = 1280, height = 720;
  int images[3] = {1, 1, 1};
  bool has_images = false;
  int view = -1;  // 0 x, 1 y, 2 z; -1 the viewer's opening view
  bool transparent = false;
  bool bonds = true;
  FileFormat format = FileFormat::automatic;
};

bool ParseImages(const std::string& text, int n[3], std::string& why) {
  const bool ok = vornio::ParseIntegerList(text, ',', 1, max_images_per_axis, n, 3);
  if (!ok)
    why = "--images must be three counts from 1 to " + std::to_string(max_images_per_axis) + " such as 2,2,1, not \"" +
          text + "\"";
  return ok;
}

vorncli::Command RenderCommand(RenderOptions& o, std::vector<std::string>& files) {
  vorncli::Command c;
  c.name = "vorn render";
  c.operands = "FILE OUT.png";
  c.options = {
      vorncli::Stop("--help", "-h", [] { return vorncli::Print("", true); }),
      vorncli::Valued("--size", "WxH", "needs a value",
                      [&o](const std::string& v) {
                        std::string why;
                        if (!ParsePictureSize(v, o.width, o.height, why)) return vorncli::Failure(why);
                        return vorncli::Next();
                      }),
      vorncli::Valued("--images", "a,b,c", "needs a value",
                      [&o](const std::string& v) {
                        std::string why;
                        if (!ParseImages(v, o.images, why)) return vorncli::Failure(why);
                        o.has_images = true;
                        return vorncli::Next();
                      }),
      vorncli::Valued("--view", "x|y|z", "needs a value",
                      [&o](const std::string& v) {
                        if (v != "x" && v != "y" && v != "z")
                          return vorncli::Failure("--view must be x, y or z, not \"" + v + "\"");
                        o.view = v[0] - 'x';
                        return vorncli::Next();
                      }),
      vorncli::Flag("--transparent", [&o] { o.transparent = true; }),
      vorncli::Flag("--no-bonds", [&o] { o.bonds = false; }),
      vorncli::Valued("--format", "FMT", "needs a value",
                      [&o](const std::string& v) {
                        o.format = FormatFromOption(v);
                        if (o.format == FileFormat::unknown)
                          return vorncli::UsageError("unknown format \"" + v + "\" (" + FormatOptionNames() + ")");
                        return vorncli::Next();
                      }),
  };
  c.operand = [&files](const std::string& file) {
    files.push_back(file);
    return vorncli::Next();
  };
  c.usage = vorncli::UsageLine("usage: ", c) + usage_text;
  return c;
}

// -1 to go on, else the exit status (the reason is on `err`).
int ParseArguments(const std::vector<std::string>& args, RenderOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  const vorncli::Command c = RenderCommand(o, files);
  if (const int status = vorncli::ParseOptions(c, args, out, err); status >= 0) return status;
  if (files.size() != 2) return vorncli::Report(c, vorncli::UsageError("needs FILE and OUT.png"), out, err);
  o.file = files[0];
  o.out = files[1];
  return -1;
}

// Draws and writes the picture with a current context.
int Render(const RenderOptions& o, std::ostream& err) {
  CDisplay d;
  d.input_format = o.format;
  std::error_code ec;
  const auto st = std::filesystem::status(o.file, ec);
  if (!std::filesystem::is_regular_file(st)) {
    err << "vorn render: " << o.file << ": "
        << (!std::filesystem::exists(st)        ? "no such file"
            : std::filesystem::is_directory(st) ? "is a folder"
                                                : "not a regular file")
        << "\n";
    return 1;
  }
  const std::string dir = std::filesystem::path(o.file).parent_path().string();
  if (!d.ReadFile(dir.empty() ? "." : dir, o.file)) {
    err << "vorn render: " << o.file << ": " << (d.last_error.empty() ? "unreadable file" : d.last_error) << "\n";
    return 1;
  }
  // The viewer's background until its colour is changed.
  d.SetClearColor(0.07f, 0.34f, 0.47f, 1.0f);
  d.is_show_bond = o.bonds;
  d.SetAtomScale(o.bonds);
  d.is_show_label = false;
  d.SetPbcImages(1, 1, 1);
  if (o.has_images) {
    if (!d.is_periodic) {
      err << "vorn render: --images needs a periodic structure\n";
      return 1;
    }
    int n[3] = {o.images[0], o.images[1], o.images[2]};
    FitImageCounts(n, d.GetTotalAtoms());
    if (n[0] != o.images[0] || n[1] != o.images[1] || n[2] != o.images[2])
      err << "vorn render: images lowered to " << n[0] << "," << n[1] << "," << n[2] << " (at most " << max_image_atoms
          << " atoms drawn)\n";
    d.SetPbcImages(n[0], n[1], n[2]);
    d.UpdateView();
  }
  // The view the viewer opens with, fitted to the picture.
  d.view_width = o.width;
  d.view_height = o.height;
  d.OrientToStructure();
  if (o.view >= 0) d.SetAxisView(o.view);
  d.FitView();
  std::string why;
  const bool ok = d.SavePicture(o.out, o.width, o.height, o.transparent, why);
  d.DeleteAllResources();
  if (!ok) {
    err << "vorn render: " << o.out << ": " << why << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

std::string vorncli::RenderUsageLine(const std::string& lead) {
  RenderOptions o;
  std::vector<std::string> files;
  return UsageLine(lead, RenderCommand(o, files));
}

int VornRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RenderOptions o;
  if (const int status = ParseArguments(args, o, out, err); status >= 0) return status;
  if (!glfwInit()) {
    err << "vorn render: no display to draw on (is DISPLAY set? run it under xvfb-run)\n";
    return 1;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = VornCreateWindow();
  if (!window) {
    glfwTerminate();
    err << "vorn render: no OpenGL 3.3 context\n";
    return 1;
  }
  const int status = Render(o, err);
  glfwDestroyWindow(window);
  glfwTerminate();
  return status;
}
