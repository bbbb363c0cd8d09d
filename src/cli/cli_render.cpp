// `vorn render FILE OUT`: the structure drawn as the viewer opens it into a
// picture (or the pictures of a film) of the size asked for: by OpenGL in a window that is never shown,
// or by the ray tracer with no display and no GL at all.
#include "cli_render.h"

#include "cdisplay.h"  // first: it brings the GL header GLFW must follow

#include <unistd.h>  // for isatty

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>  // for getenv
#include <filesystem>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>  // for rotate

#include <GLFW/glfw3.h>

#include "cformat.h"
#include "cli_common.h"
#include "ctrack.h"
#include "film_file.h"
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
    "A film: OUT named .mp4, .mkv, .avi or .mov (H.264 where the system has it,\n"
    "else MPEG-4), or with a counter such as frame%04d.png (numbered pictures\n"
    "from 0), with --frames FIRST:LAST[:STEP] (trajectory frames counted from 0,\n"
    "LAST included) and/or --turntable DEGREES (a turn about the screen's\n"
    "vertical axis, spread over the frames, or in steps of 3 degrees without\n"
    "--frames); --fps N frames a second (30 unless given).\n"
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
  // A film: trajectory frames first to last by step (last < 0: none asked),
  // a turn in degrees, frames a second.
  long long first_frame = 0, last_frame = -1, frame_step = 1;
  double turntable = 0.0;
  bool has_turntable = false;
  double fps = 30.0;
};

// The containers a film is written in, by the name's ending.
bool IsVideoName(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  std::string lower;
  for (char ch : ext) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower == ".mp4" || lower == ".mkv" || lower == ".avi" || lower == ".mov";
}
bool IsFilmName(const std::string& path) {
  return IsVideoName(path) || std::filesystem::path(path).filename().string().find('%') != std::string::npos;
}

// "FIRST:LAST" or "FIRST:LAST:STEP", whole numbers from 0 (a step from 1).
bool ParseFrames(const std::string& text, RenderOptions& o, std::string& why) {
  const size_t a = text.find(':');
  const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  long long first = 0, last = 0, step = 1;
  const bool ok =
      a != std::string::npos && vornio::ParseIntegerInRange(text.substr(0, a), 0, vorncli::last_frame_option, first) &&
      vornio::ParseIntegerInRange(text.substr(a + 1, b == std::string::npos ? b : b - a - 1), 0,
                                  vorncli::last_frame_option, last) &&
      (b == std::string::npos || vornio::ParseIntegerInRange(text.substr(b + 1), 1, vorncli::last_frame_option, step));
  if (!ok) {
    why = "--frames must be FIRST:LAST or FIRST:LAST:STEP, frames counted from 0, such as 0:99 or 0:999:10, not \"" +
          text + "\"";
    return false;
  }
  if (first > last) {
    why = "--frames " + text + ": the first frame comes after the last, so the film would have no frames";
    return false;
  }
  o.first_frame = first;
  o.last_frame = last;
  o.frame_step = step;
  return true;
}

bool ParseImages(const std::string& text, int n[3], std::string& why) {
  const bool ok = vornio::ParseIntegerList(text, ',', 1, max_images_per_axis, n, 3);
  if (!ok)
    why = "--images must be three counts from 1 to " + std::to_string(max_images_per_axis) + " such as 2,2,1, not \"" +
          text + "\"";
  return ok;
}

// A flag of the ray tracer's effects: it sets `field` and asks for the ray tracer.
vorncli::Option EffectFlag(const std::string& name, RenderOptions& o, bool& field) {
  return vorncli::Flag(name, [&o, &field] {
    field = true;
    o.effects = true;
  });
}

vorncli::Command RenderCommand(RenderOptions& o, std::vector<std::string>& files) {
  vorncli::Command c;
  c.name = "vorn render";
  c.operands = "FILE OUT";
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
      EffectFlag("--shadows", o, o.trace.shadows),
      vorncli::Integer("--ao", "N", "needs a number of rays from 0 to " + std::to_string(max_ao_samples), 0,
                       max_ao_samples,
                       [&o](long long n) {
                         o.trace.ao_samples = static_cast<int>(n);
                         o.effects = o.effects || n > 0;
                       }),
      EffectFlag("--outline", o, o.trace.outline),
      EffectFlag("--depth-cue", o, o.trace.depth_cue),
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
      vorncli::Valued("--frames", "FIRST:LAST[:STEP]", "needs a value",
                      [&o](const std::string& v) {
                        std::string why;
                        if (!ParseFrames(v, o, why)) return vorncli::Failure(why);
                        return vorncli::Next();
                      }),
      vorncli::Valued("--turntable", "DEGREES", "needs a value",
                      [&o](const std::string& v) {
                        double deg = 0.0;
                        if (!vornio::ParseDouble(v, deg) || !std::isfinite(deg) || std::abs(deg) > 36000.0)
                          return vorncli::Failure(
                              "--turntable must be a turn in degrees from -36000 to 36000, such "
                              "as 360, not \"" +
                              v + "\"");
                        o.turntable = deg;
                        o.has_turntable = true;
                        return vorncli::Next();
                      }),
      vorncli::Valued("--fps", "N", "needs a value",
                      [&o](const std::string& v) {
                        double fps = 0.0;
                        if (!vornio::ParseDouble(v, fps) || !(fps >= min_film_fps && fps <= max_film_fps))
                          return vorncli::Failure(
                              "--fps must be a number of frames a second from 0.01 to 1000, not \"" + v + "\"");
                        o.fps = fps;
                        return vorncli::Next();
                      }),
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
  if (files.size() != 2) return vorncli::Report(c, vorncli::UsageError("needs FILE and OUT"), out, err);
  o.file = files[0];
  o.out = files[1];
  const bool film = IsFilmName(o.out), film_asked = o.last_frame >= 0 || o.has_turntable;
  if (film && !film_asked)
    return vorncli::Report(c, vorncli::UsageError("a film (" + o.out + ") needs --frames or --turntable"), out, err);
  if (!film && film_asked)
    return vorncli::Report(c,
                           vorncli::UsageError("--frames and --turntable make a film: OUT must end in .mp4, .mkv, "
                                               ".avi or .mov, or hold a counter such as frame%04d.png"),
                           out, err);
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

// One picture of a film: the trajectory frame it shows and the turn about
// the screen's vertical axis, in degrees.
struct FilmFrame {
  size_t frame = 0;
  float degrees = 0.0f;
};

// The pictures to make: one (the frame read) for a PNG picture; for a film
// the trajectory frames asked for, or the frame read as often as the turn
// takes in steps of 3 degrees, the turn spread evenly over them (the last
// one short of the whole turn, so that a film of a full turn loops).
bool PlanPictures(const RenderOptions& o, CModel& m, std::vector<FilmFrame>& plan, std::string& why) {
  plan.clear();
  if (o.last_frame >= 0) {
    m.trajectory.IndexNow();
    const size_t count = m.FrameCount();
    if (static_cast<unsigned long long>(o.last_frame) >= count) {
      why = "--frames asks for frame " + std::to_string(o.last_frame) + ", but the file has " + std::to_string(count) +
            (count == 1 ? " frame (0)" : " frames (0 to " + std::to_string(count - 1) + ")");
      return false;
    }
    for (long long k = o.first_frame; k <= o.last_frame; k += o.frame_step)
      plan.push_back({static_cast<size_t>(k), 0.0f});
  } else {
    const size_t n =
        o.has_turntable ? std::max<size_t>(1, static_cast<size_t>(std::lround(std::abs(o.turntable) / 3.0))) : 1;
    plan.assign(n, FilmFrame{m.current_frame, 0.0f});
  }
  for (size_t i = 0; i < plan.size(); ++i)
    plan[i].degrees = static_cast<float>(o.turntable * static_cast<double>(i) / static_cast<double>(plan.size()));
  return true;
}

// The model turn of a picture: `base`, then the turn about the screen's
// vertical axis.
glm::mat4 Turned(const glm::mat4& base, float degrees) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f)) * base;
}

// The zoom and pan of every picture: the fit of the first, zoomed out to
// hold the structure at every step of a turn, and centred across on the
// axis it turns about.
bool FitPictures(const CModel& m, const glm::mat4& base, float atom_scale, const std::vector<glm::vec3>& box,
                 const RenderOptions& o, float& zoom, glm::vec2& pan) {
  if (!FitZoomAndPan(m, glm::mat3(base), atom_scale, box, o.width, o.height, false, zoom, pan)) return false;
  if (!o.has_turntable || o.turntable == 0.0) return true;
  for (int step = 1; step < 24; ++step) {
    float z = zoom;
    glm::vec2 p = pan;
    FitZoomAndPan(m, glm::mat3(Turned(base, static_cast<float>(o.turntable * step / 24.0))), atom_scale, box, o.width,
                  o.height, false, z, p);
    zoom = std::max(zoom, z);
  }
  pan.x = 0.0f;
  return true;
}

// Draws every picture of `plan` with `draw` and writes them: one PNG, or a
// film with a line of progress on a terminal.
int WritePictures(const RenderOptions& o, const std::vector<FilmFrame>& plan,
                  const std::function<bool(const FilmFrame&, std::vector<unsigned char>&, std::string&)>& draw,
                  std::ostream& err) {
  std::vector<unsigned char> rgba;
  std::string why;
  if (!IsFilmName(o.out)) {
    if (!draw(plan.front(), rgba, why) || !SavePng(o.out, o.width, o.height, rgba, why)) {
      err << "vorn render: " << o.out << ": " << why << "\n";
      return 1;
    }
    return 0;
  }
  FilmWriter film;
  if (!film.Open(o.out, o.width, o.height, o.fps, why)) {
    err << "vorn render: " << o.out << ": " << why << "\n";
    return 1;
  }
  const bool terminal = isatty(2) != 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!draw(plan[i], rgba, why) || !film.AddFrame(rgba, why)) {
      if (terminal) err << "\n";
      err << "vorn render: " << o.out << ": picture " << i + 1 << " of " << plan.size() << " (frame " << plan[i].frame
          << "): " << why << "\n";
      return 1;  // the film is cancelled with the writer
    }
    if (terminal) err << "\rvorn render: picture " << i + 1 << " of " << plan.size() << std::flush;
  }
  if (terminal) err << "\n";
  if (!film.Finish(why)) {
    err << "vorn render: " << o.out << ": " << why << "\n";
    return 1;
  }
  return 0;
}

// Draws and writes the pictures with a current context.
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
  std::vector<FilmFrame> plan;
  std::string why;
  if (!PlanPictures(o, d, plan, why)) {
    err << "vorn render: " << o.file << ": " << why << "\n";
    return 1;
  }
  // The view the viewer opens with, fitted to the picture.
  d.view_width = o.width;
  d.view_height = o.height;
  d.OrientToStructure();
  if (o.view >= 0) d.SetAxisView(o.view);
  d.FitView();
  const glm::mat4 base = d.track.Model;
  static const std::vector<glm::vec3> no_box;
  FitPictures(d, base, d.atom_scale, d.is_box_visible ? d.v_supercell : no_box, o, d.view_zoom, d.view_offset);
  const int status = WritePictures(
      o, plan,
      [&](const FilmFrame& f, std::vector<unsigned char>& rgba, std::string& reason) {
        if (f.frame != d.current_frame) {
          const dmat3 cell = d.m_cell_box;
          if (!d.ReadFrame(f.frame)) {
            reason = d.last_error;
            return false;
          }
          if (d.m_cell_box != cell) d.CreateCube();
        }
        d.track.SetRotation(Turned(base, f.degrees));
        return d.DrawPicture(o.width, o.height, o.transparent, rgba, reason);
      },
      err);
  d.DeleteAllResources();
  return status;
}

// Traces and writes the pictures, with no display and no GL.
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
  std::vector<FilmFrame> plan;
  if (!PlanPictures(o, m, plan, why)) {
    err << "vorn render: " << o.file << ": " << why << "\n";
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
  const glm::mat4 base = track.Model;
  float zoom = 1.0f;
  glm::vec2 pan(0.0f);
  const std::vector<glm::vec3> box = view.show_box ? BoxStrip(m) : std::vector<glm::vec3>();
  if (!FitPictures(m, base, view.atom_scale, box, o, zoom, pan)) {
    err << "vorn render: " << o.file << ": there is no structure to draw\n";
    return 1;
  }
  RayTracer tracer(o.threads);
  if (!tracer.Ready()) {
    err << "vorn render: " << tracer.Error() << "\n";
    return 1;
  }
  tracer.SetMemoryBudget(RayTracer::AvailableMemory());
  TraceSettings settings = o.trace;
  settings.background = viewer_background;
  settings.transparent = o.transparent;
  // The axes: a scene and a tracer of their own, on a clear background.
  Scene axes;
  AxesScene(m, zoom, axes);
  RayTracer axes_tracer(1);
  TraceSettings axes_settings;
  axes_settings.transparent = true;
  axes_settings.samples_per_pixel = o.trace.samples_per_pixel;
  std::vector<unsigned char> axes_rgba;
  if (!axes_tracer.Ready() || !axes_tracer.Build(axes, why)) {
    err << "vorn render: " << (axes_tracer.Ready() ? why : axes_tracer.Error()) << "\n";
    return 1;
  }
  Scene scene;
  bool built = false;
  return WritePictures(
      o, plan,
      [&](const FilmFrame& f, std::vector<unsigned char>& rgba, std::string& reason) {
        if (f.frame != m.current_frame) {
          if (!m.ReadFrame(f.frame)) {
            reason = m.last_error;
            return false;
          }
          built = false;
        }
        if (!built && (!BuildScene(m, view, scene, reason) || !tracer.Build(scene, reason))) return false;
        built = true;
        ViewCamera camera;
        if (!MakeViewCamera(m, Turned(base, f.degrees), zoom, pan, o.width, o.height, camera)) {
          reason = "there is no structure to draw";
          return false;
        }
        camera.perspective = o.perspective;
        if (!tracer.Render(camera, settings, rgba, reason)) return false;
        // The axes in the corner, as the window draws them, over the picture.
        ViewCamera corner;
        if (!MakeAxesCamera(m, Turned(base, f.degrees), zoom, o.width, o.height, axes_corner, corner) ||
            !axes_tracer.Render(corner, axes_settings, axes_rgba, reason))
          return false;
        for (size_t i = 0; i < rgba.size(); i += 4) {
          const unsigned a = axes_rgba[i + 3];
          if (a == 0) continue;
          for (size_t k = 0; k < 3; ++k)
            rgba[i + k] = static_cast<unsigned char>((axes_rgba[i + k] * a + rgba[i + k] * (255u - a) + 127u) / 255u);
          rgba[i + 3] = static_cast<unsigned char>(std::max<unsigned>(rgba[i + 3], a));
        }
        return true;
      },
      err);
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
