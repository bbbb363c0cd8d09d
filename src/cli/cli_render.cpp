// `vorn render FILE OUT.png`: the structure drawn as the viewer opens it into
// a picture of the size asked for: by OpenGL in a window that is never shown,
// or by the ray tracer with no display and no GL at all.
#include "cli_render.h"

#include "cdisplay.h"  // first: it brings the GL header GLFW must follow

#include <cstdio>
#include <cstdlib>  // for getenv
#include <filesystem>

#include <GLFW/glfw3.h>

#include "cformat.h"
#include "cli_common.h"
#include "ctrack.h"
#include "gl_window.h"
#include "image_limits.h"
#include "options.h"
#include "picture_file.h"
#include "ray_tracer.h"
#include "scene.h"
#include "text_io.h"
#include "view_camera.h"

namespace {

const char usage_text[] =
    "Draws the structure in FILE as the viewer opens it (bonds shown, no labels)\n"
    "into a PNG picture, 1280x720 unless --size says otherwise (at most 8192 a\n"
    "side). --images repeats a periodic cell, --view puts that axis toward the\n"
    "viewer, --transparent leaves the background transparent.\n"
    "--renderer opengl draws with OpenGL, in a window that is never shown (it\n"
    "needs an X display); --renderer raytrace traces rays on the processor and\n"
    "needs no display. Without --renderer: OpenGL where there is a display and\n"
    "no ray tracer's effect is asked for, else the ray tracer. Its effects:\n"
    "--shadows, --ao N (ambient occlusion rays a pixel), --outline, --depth-cue,\n"
    "--samples N (rays a pixel, smoothing edges), --perspective (--ortho, the\n"
    "viewer's flat view, is the default), --threads N (all cores unless given).\n"
    "On failure OUT is not written and the reason goes to standard error (exit\n"
    "status 1).\n";

enum class Renderer { automatic, opengl, raytrace };

// The viewer's background until its colour is changed.
constexpr glm::vec3 viewer_background{0.07f, 0.34f, 0.47f};

struct RenderOptions {
  std::string file, out;
  int width = 1280, height = 720;
  int images[3] = {1, 1, 1};
  bool has_images = false;
  int view = -1;  // 0 x, 1 y, 2 z; -1 the viewer's opening view
  bool transparent = false;
  bool bonds = true;
  FileFormat format = FileFormat::automatic;
  Renderer renderer = Renderer::automatic;
  TraceSettings trace;
  bool perspective = false;
  int threads = 0;
  // The ray tracer's effects were asked for (they need it).
  bool effects = false;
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
      vorncli::Valued("--renderer", "opengl|raytrace", "needs a value",
                      [&o](const std::string& v) {
                        if (v != "opengl" && v != "raytrace")
                          return vorncli::UsageError("--renderer must be opengl or raytrace, not \"" + v + "\"");
                        o.renderer = v == "opengl" ? Renderer::opengl : Renderer::raytrace;
                        return vorncli::Next();
                      }),
      vorncli::Flag("--shadows",
                    [&o] {
                      o.trace.shadows = true;
                      o.effects = true;
                    }),
      vorncli::Integer("--ao", "N", "needs a number of rays from 0 to " + std::to_string(max_ao_samples), 0,
                       max_ao_samples,
                       [&o](long long n) {
                         o.trace.ao_samples = static_cast<int>(n);
                         o.effects = o.effects || n > 0;
                       }),
      vorncli::Flag("--outline",
                    [&o] {
                      o.trace.outline = true;
                      o.effects = true;
                    }),
      vorncli::Flag("--depth-cue",
                    [&o] {
                      o.trace.depth_cue = true;
                      o.effects = true;
                    }),
      vorncli::Integer("--samples", "N", "needs a number of rays from 1 to " + std::to_string(max_samples_per_pixel), 1,
                       max_samples_per_pixel,
                       [&o](long long n) {
                         o.trace.samples_per_pixel = static_cast<int>(n);
                         o.effects = o.effects || n > 1;
                       }),
      vorncli::Flag("--ortho", [&o] { o.perspective = false; }),
      vorncli::Flag("--perspective",
                    [&o] {
                      o.perspective = true;
                      o.effects = true;
                    }),
      vorncli::Integer("--threads", "N", "needs a number of threads from 1 to 1024", 1, 1024,
                       [&o](long long n) { o.threads = static_cast<int>(n); }),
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
  if (o.renderer == Renderer::opengl && o.effects)
    return vorncli::Report(
        c,
        vorncli::UsageError("--shadows, --ao, --outline, --depth-cue, --samples and --perspective need the ray "
                            "tracer (--renderer raytrace)"),
        out, err);
  return -1;
}

// Whether FILE is a regular file; else the reason on `err`.
bool CheckInput(const RenderOptions& o, std::ostream& err) {
  std::error_code ec;
  const auto st = std::filesystem::status(o.file, ec);
  if (std::filesystem::is_regular_file(st)) return true;
  err << "vorn render: " << o.file << ": "
      << (!std::filesystem::exists(st)        ? "no such file"
          : std::filesystem::is_directory(st) ? "is a folder"
                                              : "not a regular file")
      << "\n";
  return false;
}

// The periodic images asked for, lowered to what may be drawn.
bool SetImages(CModel& m, const RenderOptions& o, std::ostream& err) {
  m.SetPbcImages(1, 1, 1);
  if (!o.has_images) return true;
  if (!m.is_periodic) {
    err << "vorn render: --images needs a periodic structure\n";
    return false;
  }
  int n[3] = {o.images[0], o.images[1], o.images[2]};
  FitImageCounts(n, m.GetTotalAtoms());
  if (n[0] != o.images[0] || n[1] != o.images[1] || n[2] != o.images[2])
    err << "vorn render: images lowered to " << n[0] << "," << n[1] << "," << n[2] << " (at most " << max_image_atoms
        << " atoms drawn)\n";
  m.SetPbcImages(n[0], n[1], n[2]);
  m.UpdateView();
  return true;
}

// Draws and writes the picture with a current context.
int Render(const RenderOptions& o, std::ostream& err) {
  CDisplay d;
  d.input_format = o.format;
  if (!CheckInput(o, err)) return 1;
  const std::string dir = std::filesystem::path(o.file).parent_path().string();
  if (!d.ReadFile(dir.empty() ? "." : dir, o.file)) {
    err << "vorn render: " << o.file << ": " << (d.last_error.empty() ? "unreadable file" : d.last_error) << "\n";
    return 1;
  }
  d.SetClearColor(viewer_background.r, viewer_background.g, viewer_background.b, 1.0f);
  d.is_show_bond = o.bonds;
  d.SetAtomScale(o.bonds);
  d.is_show_label = false;
  if (!SetImages(d, o, err)) return 1;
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

// Traces and writes the picture, with no display and no GL.
int Trace(const RenderOptions& o, std::ostream& err) {
  CModel m;
  std::string why;
  if (!vorncli::ReadStructure(m, o.file, o.format, 0, why)) {
    err << "vorn render: " << o.file << ": " << why << "\n";
    return 1;
  }
  FitImagesToAtoms(m);
  if (!SetImages(m, o, err)) return 1;
  if (m.v_real_xyz.empty()) {
    err << "vorn render: " << o.file << ": there is no structure to draw\n";
    return 1;
  }
  // As the viewer opens it: bonds in small balls, the box of a periodic
  // structure, turned onto its principal axes (or the axis asked for) and
  // fitted to the picture.
  SceneView view;
  view.show_bonds = o.bonds;
  view.atom_scale = o.bonds ? draw_small_atom_scale : 1.0f;
  view.show_box = m.is_periodic;
  CTrack track;
  if (o.view >= 0)
    track.SetRotation(AxisViewRotation(o.view));
  else
    track.SetRotation(PrincipalAxesRotation(std::min(m.v_real_xyz.size(), m.v_atom_index.size()),
                                            [&m](size_t n) { return m.DrawPosition(n); }));
  float zoom = 1.0f;
  glm::vec2 pan(0.0f);
  const std::vector<glm::vec3> box = view.show_box ? BoxStrip(m) : std::vector<glm::vec3>();
  ViewCamera camera;
  if (!FitZoomAndPan(m, glm::mat3(track.Model), view.atom_scale, box, o.width, o.height, false, zoom, pan) ||
      !MakeViewCamera(m, track.Model, zoom, pan, o.width, o.height, camera)) {
    err << "vorn render: " << o.file << ": there is no structure to draw\n";
    return 1;
  }
  camera.perspective = o.perspective;
  Scene scene;
  if (!BuildScene(m, view, scene, why)) {
    err << "vorn render: " << o.file << ": " << why << "\n";
    return 1;
  }
  RayTracer tracer(o.threads);
  if (!tracer.Ready()) {
    err << "vorn render: " << tracer.Error() << "\n";
    return 1;
  }
  if (!tracer.Build(scene, why)) {
    err << "vorn render: " << o.file << ": " << why << "\n";
    return 1;
  }
  TraceSettings settings = o.trace;
  settings.background = viewer_background;
  settings.transparent = o.transparent;
  std::vector<unsigned char> rgba;
  if (!tracer.Render(camera, settings, rgba, why) || !SavePng(o.out, o.width, o.height, rgba, why)) {
    err << "vorn render: " << o.out << ": " << why << "\n";
    return 1;
  }
  return 0;
}

// Whether an X or Wayland display is named for OpenGL to draw on.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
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
  if (o.renderer == Renderer::raytrace || (o.renderer == Renderer::automatic && (o.effects || !HasDisplay())))
    return Trace(o, err);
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
