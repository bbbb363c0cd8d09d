// `vorn render FILE OUT.png`: the structure drawn as the viewer opens it, in
// a window that is never shown, into a picture of the size asked for.
#include "cli_render.h"

#include "cdisplay.h"  // first: it brings the GL header GLFW must follow

#include <cstdio>
#include <filesystem>

#include <GLFW/glfw3.h>

#include "cformat.h"
#include "cpicture.h"
#include "gl_window.h"
#include "image_limits.h"

namespace {

const char usage[] =
    "usage: vorn render FILE OUT.png [--size WxH] [--images a,b,c] [--view x|y|z]\n"
    "                   [--transparent] [--no-bonds] [--format FMT]\n"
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
  char tail = '\0';
  bool ok = std::sscanf(text.c_str(), "%d,%d,%d%c", &n[0], &n[1], &n[2], &tail) == 3;
  for (int k = 0; k < 3; ++k) ok = ok && n[k] >= 1 && n[k] <= max_images_per_axis;
  if (!ok)
    why = "--images must be three counts from 1 to " + std::to_string(max_images_per_axis) +
          " such as 2,2,1, not \"" + text + "\"";
  return ok;
}

// 0 to go on, else the exit status (the reason is on `err`).
int ParseArguments(const std::vector<std::string>& args, RenderOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << usage;
      return -1;
    }
    if (a == "--transparent") {
      o.transparent = true;
      continue;
    }
    if (a == "--no-bonds") {
      o.bonds = false;
      continue;
    }
    if (a == "--size" || a == "--images" || a == "--view" || a == "--format") {
      if (i + 1 >= args.size()) {
        err << "vorn render: " << a << " needs a value\n" << usage;
        return 2;
      }
      const std::string& v = args[++i];
      std::string why;
      if (a == "--size" && !ParsePictureSize(v, o.width, o.height, why)) {
        err << "vorn render: " << why << "\n";
        return 1;
      }
      if (a == "--images") {
        if (!ParseImages(v, o.images, why)) {
          err << "vorn render: " << why << "\n";
          return 1;
        }
        o.has_images = true;
      }
      if (a == "--view") {
        if (v != "x" && v != "y" && v != "z") {
          err << "vorn render: --view must be x, y or z, not \"" << v << "\"\n";
          return 1;
        }
        o.view = v[0] - 'x';
      }
      if (a == "--format") {
        o.format = FormatFromOption(v);
        if (o.format == FileFormat::unknown) {
          err << "vorn render: unknown format \"" << v << "\" (" << FormatOptionNames() << ")\n" << usage;
          return 2;
        }
      }
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      err << "vorn render: unknown option " << a << "\n" << usage;
      return 2;
    }
    files.push_back(a);
  }
  if (files.size() != 2) {
    err << "vorn render: needs FILE and OUT.png\n" << usage;
    return 2;
  }
  o.file = files[0];
  o.out = files[1];
  return 0;
}

// Draws and writes the picture with a current context.
int Render(const RenderOptions& o, std::ostream& err) {
  CDisplay d;
  d.input_format = o.format;
  std::error_code ec;
  const auto st = std::filesystem::status(o.file, ec);
  if (!std::filesystem::is_regular_file(st)) {
    err << "vorn render: " << o.file << ": "
        << (!std::filesystem::exists(st) ? "no such file" : std::filesystem::is_directory(st) ? "is a folder" : "not a regular file")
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
      err << "vorn render: images lowered to " << n[0] << "," << n[1] << "," << n[2] << " (at most "
          << max_image_atoms << " atoms drawn)\n";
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

int VornRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RenderOptions o;
  if (const int status = ParseArguments(args, o, out, err); status != 0) return status < 0 ? 0 : status;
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
