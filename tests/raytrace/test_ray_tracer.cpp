// The ray tracer on scenes made by hand: the pixel rays and their inverse,
// what a pixel shows and with which light, the effects, picking through the
// bonds, see-through meshes, the lines, and the refusals.
#include "ray_tracer.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "ctrack.h"
#include "tile_pool.h"
#include "view_camera.h"

namespace {

constexpr int W = 80, H = 60;
const glm::vec3 background(0.1f, 0.2f, 0.3f);

// Looking down -z at the plane z = 0, which spans +-5 across the longer side.
ViewCamera Camera(bool perspective = false, const glm::mat4& turn = glm::mat4(1.0f)) {
  ViewCamera c;
  glm::mat4 fixed;
  OrthoProjections(5.0f, glm::vec2(0.0f), W, H, 40.0f, c.projection, fixed);
  c.model_view = CTrack().View * turn;
  c.width = W;
  c.height = H;
  c.perspective = perspective;
  return c;
}

void AddSphere(Scene& s, glm::vec3 p, float r, Rgba8 colour) {
  s.spheres.centre_radius.emplace_back(p, r);
  s.spheres.colour.push_back(colour);
  s.spheres.atom.push_back(static_cast<uint32_t>(s.spheres.atom.size()));
  s.spheres.image.push_back(0);
}

void AddCylinder(Scene& s, glm::vec3 a, glm::vec3 b, float r, Rgba8 ca, Rgba8 cb) {
  s.cylinders.ends.emplace_back(a, r);
  s.cylinders.ends.emplace_back(b, r);
  s.cylinders.colour.push_back(ca);
  s.cylinders.colour.push_back(cb);
  s.cylinders.bond.push_back(0);
  s.cylinders.image.push_back(0);
  s.cylinders.kind.push_back(CylinderKind::bond);
}

struct Picture {
  std::vector<unsigned char> rgba;
  glm::ivec4 At(glm::vec2 p) const {
    const size_t i = 4 * (static_cast<size_t>(p.y) * W + static_cast<size_t>(p.x));
    return glm::ivec4(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
  }
};

Picture Render(RayTracer& t, const ViewCamera& c, TraceSettings s = TraceSettings()) {
  s.background = background;
  Picture p;
  std::string why;
  EXPECT_TRUE(t.Render(c, s, p.rgba, why)) << why;
  EXPECT_EQ(p.rgba.size(), static_cast<size_t>(W * H * 4));
  return p;
}

glm::vec2 PixelOf(const ViewCamera& c, glm::vec3 p) {
  glm::vec2 px;
  float d;
  EXPECT_TRUE(RayMaker(c).Project(p, px, d));
  return px;
}

int Brightness(const glm::ivec4& c) { return c.r + c.g + c.b; }

}  // namespace

TEST(RayMaker, RaysAndProjectionAreInverse) {
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.3f, 1.0f, 0.2f));
  for (bool perspective : {false, true}) {
    const RayMaker rays(Camera(perspective, turn));
    for (glm::vec2 px : {glm::vec2(0.5f, 0.5f), glm::vec2(40.0f, 30.0f), glm::vec2(79.5f, 12.25f)}) {
      const CameraRay r = rays.At(px.x, px.y);
      EXPECT_NEAR(glm::length(r.direction), 1.0f, 1e-5f);
      EXPECT_GT(r.far, 0.0f);
      for (float t : {5.0f, 30.0f}) {
        glm::vec2 back;
        float distance;
        ASSERT_TRUE(rays.Project(r.origin + t * r.direction, back, distance));
        EXPECT_NEAR(back.x, px.x, 2e-3f) << perspective;
        EXPECT_NEAR(back.y, px.y, 2e-3f) << perspective;
        EXPECT_NEAR(distance, t, 1e-3f * t) << perspective;
      }
    }
  }
  // Orthographic: every ray runs along the view; the plane of the origin
  // spans +-5 across the 80 pixels, so pixel centres are 0.125 apart.
  const RayMaker flat(Camera());
  const CameraRay a = flat.At(40.0f, 30.0f), b = flat.At(48.0f, 30.0f);
  EXPECT_NEAR(glm::dot(a.direction, b.direction), 1.0f, 1e-6f);
  EXPECT_NEAR(b.origin.x - a.origin.x, 1.0f, 1e-5f);
  EXPECT_NEAR(a.direction.z, -1.0f, 1e-6f);
}

TEST(RayMaker, TheAxesStandInTheWindowsCorner) {
  CModel m;
  m.v_real_xyz = {glm::dvec3(0.0), glm::dvec3(10.0, 4.0, 2.0)};
  m.v_atom_index = {5u, 5u};
  m.v_box_size = glm::vec3(12.0f, 6.0f, 4.0f);  // the atoms' padded box, which the view is sized by
  Scene axes;
  AxesScene(m, 1.0f, axes);
  ASSERT_EQ(axes.cylinders.size(), 6u);  // a shaft and a cone each
  // The cones end in a point.
  EXPECT_EQ(axes.cylinders.ends[3].w, 0.0f);
  ViewCamera corner;
  ASSERT_TRUE(MakeAxesCamera(m, glm::mat4(1.0f), 1.0f, W, H, axes_corner, corner));
  glm::vec2 foot;
  float distance;
  ASSERT_TRUE(RayMaker(corner).Project(glm::vec3(0.0f), foot, distance));
  EXPECT_NEAR(foot.x, (axes_corner.x + 1.0f) * 0.5f * W, 1e-3f);
  EXPECT_NEAR(foot.y, (1.0f - axes_corner.y) * 0.5f * H, 1e-3f);
}

TEST(RayTracer, PixelsShowTheSurfacesLitAsTheOpenGLPictureIs) {
  Scene s;
  AddSphere(s, glm::vec3(-2.0f, 0.0f, 0.0f), 1.0f, Rgba8{255, 0, 0, 255});
  AddSphere(s, glm::vec3(2.0f, 0.0f, 0.0f), 1.0f, Rgba8{0, 0, 255, 255});
  // Along a row of pixel centres, so that its front faces the viewer.
  AddCylinder(s, glm::vec3(-2.0f, -0.0625f, 0.0f), glm::vec3(2.0f, -0.0625f, 0.0f), 0.2f, Rgba8{255, 255, 0, 255},
              Rgba8{0, 255, 255, 255});
  RayTracer t(2);
  ASSERT_TRUE(t.Ready()) << t.Error();
  std::string why;
  ASSERT_TRUE(t.Build(s, why)) << why;
  const ViewCamera c = Camera();
  const Picture p = Render(t, c);
  // The front of a sphere faces the viewer: n = (0, 0, 1), lit 0.2 + 30 cos
  // falloff with the light at (4, 4, 4) from the camera's centre, and the
  // highlight, as the fragment program works them out.
  const float nl = 4.0f, dist2 = 49.0f - 2.0f * nl, inv_l = 1.0f / std::sqrt(dist2);
  const float inv_e = 1.0f / std::sqrt(17.0f + 2.0f * -4.0f);
  const float cos_theta = (nl - 1.0f) * inv_l;
  const float cos_alpha = (-16.0f + 4.0f - (nl - 1.0f) * (1.0f - 8.0f)) * inv_l * inv_e;
  const float lit = 0.2f + 30.0f * cos_theta * inv_l * inv_l;
  const float highlight = 9.0f * std::pow(cos_alpha, 5.0f) * inv_l * inv_l;
  const glm::ivec4 red = p.At(PixelOf(c, glm::vec3(-2.0f, 0.0f, 1.0f)));
  EXPECT_NEAR(red.r, std::min(255.0f, 255.0f * (lit + highlight)), 2.0f);
  EXPECT_NEAR(red.g, std::min(255.0f, 255.0f * highlight), 2.0f);
  EXPECT_EQ(red.a, 255);
  const int L = red.r, S = red.g;  // a channel lit, and the highlight alone
  EXPECT_NEAR(p.At(PixelOf(c, glm::vec3(2.0f, 0.0f, 1.0f))).b, L, 2);
  // Each half of the cylinder in its own colour, lit the same.
  const glm::ivec4 left = p.At(PixelOf(c, glm::vec3(-0.5f, -0.0625f, 0.2f)));
  const glm::ivec4 right = p.At(PixelOf(c, glm::vec3(0.5f, -0.0625f, 0.2f)));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(left[k], k < 2 ? L : S, 2) << k;
    EXPECT_NEAR(right[k], k > 0 ? L : S, 2) << k;
  }
  // Nothing there: the background.
  const glm::ivec4 bg = p.At(glm::vec2(2.0f, 2.0f));
  EXPECT_EQ(glm::ivec3(bg), glm::ivec3(glm::round(background * 255.0f)));
  EXPECT_EQ(bg.a, 255);

  TraceSettings clear;
  clear.transparent = true;
  EXPECT_EQ(Render(t, c, clear).At(glm::vec2(2.0f, 2.0f)).a, 0);
  EXPECT_EQ(Render(t, c, clear).At(PixelOf(c, glm::vec3(-2.0f, 0.0f, 1.0f))).a, 255);
}

TEST(RayTracer, EffectsDarkenWhereTheyShould) {
  // A small sphere between the light (up, right, toward the viewer) and a
  // large one casts its shadow on it; the large one's rim is far from all.
  Scene s;
  AddSphere(s, glm::vec3(0.0f), 2.0f, Rgba8{200, 200, 200, 255});
  AddSphere(s, glm::vec3(1.6f, 1.6f, 3.2f), 0.5f, Rgba8{200, 200, 200, 255});
  RayTracer t(2);
  std::string why;
  ASSERT_TRUE(t.Build(s, why)) << why;
  const ViewCamera c = Camera();
  // Where the line from the light through the small sphere meets the large one.
  const glm::vec3 shaded = glm::normalize(glm::vec3(0.33f, 0.33f, 1.93f)) * 2.0f;
  const glm::vec2 at = PixelOf(c, shaded);
  const Picture plain = Render(t, c);
  TraceSettings shadows;
  shadows.shadows = true;
  EXPECT_LT(Brightness(Render(t, c, shadows).At(at)), Brightness(plain.At(at)) - 60);
  // Ambient occlusion darkens only: nowhere brighter, somewhere darker.
  TraceSettings ao;
  ao.ao_samples = 16;
  const Picture occluded = Render(t, c, ao);
  int darker = 0;
  for (size_t i = 0; i < plain.rgba.size(); i += 4) {
    ASSERT_LE(occluded.rgba[i], plain.rgba[i]) << i / 4;
    darker += occluded.rgba[i] < plain.rgba[i];
  }
  EXPECT_GT(darker, 100);
  // Outlines: the large sphere's rim against the background turns dark.
  TraceSettings outline;
  outline.outline = true;
  const glm::vec2 rim = PixelOf(c, glm::vec3(-1.96f, 0.0f, 0.3f));
  EXPECT_LT(Brightness(Render(t, c, outline).At(rim)), Brightness(plain.At(rim)) / 4);
  // Depth cueing: the back of the scene nearer the background than without.
  TraceSettings cue;
  cue.depth_cue = true;
  const glm::vec2 middle = PixelOf(c, glm::vec3(-1.0f, -1.0f, 1.4f));
  EXPECT_NE(Render(t, c, cue).At(middle), plain.At(middle));
  // Several rays a pixel: the same picture away from any edge.
  TraceSettings smooth;
  smooth.samples_per_pixel = 4;
  const glm::ivec4 a = Render(t, c, smooth).At(PixelOf(c, glm::vec3(0.0f, -1.0f, 1.7f)));
  const glm::ivec4 b = plain.At(PixelOf(c, glm::vec3(0.0f, -1.0f, 1.7f)));
  EXPECT_LE(std::abs(a.r - b.r), 6);
}

TEST(RayTracer, PicksTheAtomThroughBondsAndMeshes) {
  Scene s;
  AddSphere(s, glm::vec3(0.0f, 0.0f, -3.0f), 1.0f, Rgba8{255, 0, 0, 255});
  AddSphere(s, glm::vec3(3.0f, 0.0f, 0.0f), 1.0f, Rgba8{0, 0, 255, 255});
  // A bond and a sheet in front of the first sphere.
  AddCylinder(s, glm::vec3(-2.0f, 0.0f, 0.0f), glm::vec3(2.0f, 0.0f, 0.0f), 0.3f, Rgba8{}, Rgba8{});
  TriangleMesh sheet;
  sheet.positions = {{-1, -1, 2}, {1, -1, 2}, {0, 1, 2}};
  sheet.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  sheet.colours = {Rgba8{0, 255, 0, 128}, Rgba8{0, 255, 0, 128}, Rgba8{0, 255, 0, 128}};
  sheet.indices = {0, 1, 2};
  s.meshes.push_back(sheet);
  RayTracer t(1);
  std::string why;
  ASSERT_TRUE(t.Build(s, why)) << why;
  const ViewCamera c = Camera();
  const glm::vec2 front = PixelOf(c, glm::vec3(0.0f));
  TraceHit hit = t.Pick(c, front.x, front.y);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.sphere, 0u);
  const glm::vec2 blue = PixelOf(c, glm::vec3(3.0f, 0.0f, 0.0f));
  hit = t.Pick(c, blue.x, blue.y);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.sphere, 1u);
  EXPECT_FALSE(t.Pick(c, 1.0f, 1.0f).hit);
  // Behind hundreds of bonds on the ray, still the atom.
  Scene deep;
  AddSphere(deep, glm::vec3(0.0f, 0.0f, -20.0f), 1.0f, Rgba8{255, 0, 0, 255});
  for (int k = 0; k < 300; ++k)
    AddCylinder(deep, glm::vec3(-1.0f, 0.0f, 0.1f * k), glm::vec3(1.0f, 0.0f, 0.1f * k), 0.04f, Rgba8{}, Rgba8{});
  RayTracer through(1);
  ASSERT_TRUE(through.Build(deep, why)) << why;
  hit = through.Pick(c, front.x, front.y);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.sphere, 0u);
  // The half see-through sheet: green over the red sphere behind it.
  const glm::ivec4 mixed = Render(t, c).At(PixelOf(c, glm::vec3(0.0f, 0.5f, 2.0f)));
  EXPECT_GT(mixed.g, 60);
  EXPECT_GT(mixed.r, 60);
}

TEST(RayTracer, LinesShowUnlessASurfaceIsNearer) {
  Scene s;
  AddSphere(s, glm::vec3(0.0f), 1.0f, Rgba8{200, 200, 200, 255});
  // One line in front of the sphere, one behind it, across the picture.
  for (float z : {3.0f, -3.0f}) {
    s.lines.ends.emplace_back(-4.0f, 0.0f, z);
    s.lines.ends.emplace_back(4.0f, 0.0f, z);
    s.lines.colour.push_back(Rgba8{255, 0, 0, 255});
  }
  s.lines.ends.emplace_back(-4.0f, 2.0f, -3.0f);
  s.lines.ends.emplace_back(4.0f, 2.0f, -3.0f);
  s.lines.colour.push_back(Rgba8{0, 255, 0, 255});
  RayTracer t(1);
  std::string why;
  ASSERT_TRUE(t.Build(s, why)) << why;
  const ViewCamera c = Camera();
  const Picture p = Render(t, c);
  EXPECT_EQ(p.At(PixelOf(c, glm::vec3(0.0f, 0.0f, 3.0f))), glm::ivec4(255, 0, 0, 255));
  EXPECT_EQ(p.At(PixelOf(c, glm::vec3(-3.0f, 0.0f, 3.0f))), glm::ivec4(255, 0, 0, 255));
  // Behind a surface only where the sphere does not cover it.
  EXPECT_EQ(p.At(PixelOf(c, glm::vec3(0.0f, 2.0f, -3.0f))), glm::ivec4(0, 255, 0, 255));
}

TEST(RayTracer, RefusesWhatItCannotDo) {
  Scene s;
  AddSphere(s, glm::vec3(0.0f), 1.0f, Rgba8{200, 200, 200, 255});
  RayTracer t(1);
  std::string why;
  std::vector<unsigned char> rgba;
  EXPECT_FALSE(t.Render(Camera(), TraceSettings(), rgba, why));  // nothing built
  EXPECT_NE(why.find("no scene"), std::string::npos) << why;
  t.SetMemoryBudget(1000);
  EXPECT_FALSE(t.Build(s, why));
  EXPECT_NE(why.find("MB"), std::string::npos) << why;
  EXPECT_FALSE(t.Built());
  t.SetMemoryBudget(0);
  ASSERT_TRUE(t.Build(s, why)) << why;

  struct Case {
    const char* name;
    TraceSettings settings;
    int width, height;
    const char* says;
  };
  auto with = [](auto change) {
    TraceSettings x;
    change(x);
    return x;
  };
  const Case cases[] = {
      {"no samples", with([](TraceSettings& x) { x.samples_per_pixel = 0; }), W, H, "Samples per pixel"},
      {"too many samples", with([](TraceSettings& x) { x.samples_per_pixel = 1000000000; }), W, H, "Samples per pixel"},
      {"negative occlusion", with([](TraceSettings& x) { x.ao_samples = -1; }), W, H, "occlusion samples"},
      {"too much occlusion", with([](TraceSettings& x) { x.ao_samples = max_ao_samples + 1; }), W, H,
       "occlusion samples"},
      {"occlusion distance NaN",
       with([](TraceSettings& x) { x.ao_distance = std::numeric_limits<float>::quiet_NaN(); }), W, H, "distance"},
      {"empty picture", TraceSettings(), 0, H, "no size"},
  };
  for (const Case& k : cases) {
    ViewCamera c = Camera();
    c.width = k.width;
    c.height = k.height;
    rgba.assign(3, 7);
    why.clear();
    EXPECT_FALSE(t.Render(c, k.settings, rgba, why)) << k.name;
    EXPECT_NE(why.find(k.says), std::string::npos) << k.name << ": " << why;
  }
  // A stop asked for while tracing.
  EXPECT_FALSE(t.Render(Camera(), TraceSettings(), rgba, why, [](float) { return false; }));
  EXPECT_EQ(why, "cancelled");
}

TEST(TilePool, EveryTileOnceOverManyJobs) {
  TilePool pool(4);
  EXPECT_EQ(pool.Threads(), 4);
  for (size_t tiles : {size_t(1), size_t(3), size_t(1000)}) {
    std::vector<std::atomic<int>> seen(tiles);
    for (int job = 0; job < 50; ++job)
      pool.Run(tiles, [&](size_t tile, int thread) {
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, 4);
        seen[tile].fetch_add(1);
      });
    for (size_t k = 0; k < tiles; ++k) ASSERT_EQ(seen[k].load(), 50) << k;
  }
}
