// Renderer on a real GL context: program build, the gizmo mesh, cell box,
// projection, pixels of the scene pass (ray-cast atoms and bonds, their
// depth, colours and images), buffers that follow the model, loads that
// fail, the paced draws' fences, and the release of GL objects.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>  // for exchange

#include <glm/gtc/matrix_transform.hpp>

#include "cdisplay.h"
#include "elements.h"
#include "display_fixture.h"
#include "image_limits.h"
#include "model_atoms.h"
#include "shaders/arrow.h"
#include "shaders/atom.h"
#include "shaders/bond.h"
#include "shaders/pick.h"

namespace {

using namespace displaytest;

bool IsBackground(const glm::u8vec3& p) {
  const glm::ivec3 bg(glm::round(glm::vec3(background) * 255.0f));
  return std::abs(p.r - bg.r) <= 1 && std::abs(p.g - bg.g) <= 1 && std::abs(p.b - bg.b) <= 1;
}

using RenderTest = DisplayTest;

TEST_F(RenderTest, ProgramsBuildSilentlyWithTheirUniforms) {
  testing::internal::CaptureStdout();
  CDisplay fresh;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("ERROR::SHADER::"), std::string::npos) << out;

  struct Case {
    const char* name;
    GLuint program;
    std::vector<const char*> uniforms;
  };
  const Case cases[] = {
      {"atom",
       fresh.AtomShader.Program,
       {"Atoms", "Images", "AtomCount", "First", "MV", "P", "V", "Elements", "Scale", "Pick"}},
      {"bond",
       fresh.BondShader.Program,
       {"Bonds", "Atoms", "Images", "BondCount", "First", "MV", "P", "V", "Radius", "MinLength", "C"}},
      {"flat", fresh.PickShader.Program, {"MVP", "S", "C"}},
      {"arrow", fresh.ArrowShader.Program, {"MVP", "M", "V", "P", "S", "C"}},
      {"font", fresh.FontShader.Program, {"MV", "P", "Lift", "Viewport"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.program, 0u);
    GLint linked = 0;
    glGetProgramiv(c.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    for (const char* u : c.uniforms) EXPECT_GE(glGetUniformLocation(c.program, u), 0) << u;
  }
  fresh.DeleteAllResources();
}

TEST_F(RenderTest, BrokenStageIsReportedWithItsLog) {
  const char* broken = "#version 330 core\nvoid main() { undeclared_name = 1.0; }\n";
  struct Case {
    const char* vs;
    const char* fs;
    const char* message;
  };
  const Case cases[] = {
      {broken, pick_frag, "ERROR::SHADER::VERTEX::COMPILATION_FAILED\n"},
      {pick_vs, broken, "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CShader s;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.SetShader(c.vs, c.fs));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("undeclared_name"), std::string::npos) << "driver log missing: " << out;
    EXPECT_NE(out.find("ERROR::SHADER::PROGRAM::LINKING_FAILED\n"), std::string::npos) << out;
    EXPECT_NE(s.Program, 0u);  // the name is kept whatever the outcome
  }
}

TEST_F(RenderTest, GizmoArrowMesh) {
  for (const unsigned int res : {0u, 24u}) {
    d->CreateArrow(res);
    const size_t count = std::max(res, 20u);
    EXPECT_EQ(d->arrow_vertex, static_cast<GLint>(count));
    ASSERT_EQ(d->v_arrow.size(), count);
    ASSERT_EQ(d->v_cone.size(), count);
  }
  d->CreateArrow(20);
  EXPECT_EQ(d->v_arrow[0], vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(d->v_arrow[1].z, 1.0f);
  EXPECT_EQ(d->v_cone[0], vec3(0.0f, 0.0f, 1.2f));
  EXPECT_NEAR(glm::length(vec2(d->v_cone[5])), 2.0f, 1e-6f);
  EXPECT_EQ(d->v_cone[5].z, 1.0f);
}

TEST_F(RenderTest, CellBoxFollowsTheCellAndReplacesTheOldOne) {
  // A periodic cell's box starts at the cell's origin, less the atoms' shift.
  d->is_periodic = true;
  d->m_cell_box = dmat3(10.0);
  d->CreateCube();
  ASSERT_EQ(d->v_supercell.size(), 16u);
  for (const vec3& p : d->v_supercell)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(p[k] == 0.0f || p[k] == 10.0f) << p[k];
  EXPECT_EQ(d->v_supercell[0], vec3(0.0f));
  EXPECT_EQ(d->v_supercell[15], vec3(10.0f));

  const GLuint old_vao = d->VAOC, old_vbo = d->VBOC;
  ASSERT_TRUE(glIsVertexArray(old_vao));
  d->m_cell_box = dmat3(dvec3(4, 0, 0), dvec3(1, 3, 0), dvec3(0, 0, 2));
  d->CreateCube();
  EXPECT_FALSE(glIsVertexArray(old_vao)) << "the previous box was left allocated";
  EXPECT_FALSE(glIsBuffer(old_vbo));
  EXPECT_TRUE(glIsVertexArray(d->VAOC));
  // A skewed cell: corner (1, 1, 1) = a + b + c.
  EXPECT_EQ(d->v_supercell[3], vec3(5.0f, 3.0f, 2.0f));

  // The atoms drawn shifted (centred): the box moves with them.
  d->draw_shift = vec3(1.0f, 2.0f, 3.0f);
  d->FollowBoxOrigin();
  EXPECT_EQ(d->v_supercell[0], vec3(-1.0f, -2.0f, -3.0f));
  EXPECT_EQ(d->v_supercell[3], vec3(4.0f, 1.0f, -1.0f));
}

TEST_F(RenderTest, RockSaltCornerAtomsSitOnTheBoxCorners) {
  // Na at the cell's origin and on the face centres, Cl between them: with
  // the structure centred or not, each Na at a lattice point is drawn on a
  // corner of the box, to the pixel.
  ASSERT_TRUE(d->ReadFile(std::string(VORN_TEST_DATA) + "/xyz/", std::string(VORN_TEST_DATA) + "/xyz/NaCl.xyz"))
      << d->last_error;
  ASSERT_TRUE(d->is_periodic);
  d->is_box_visible = true;
  for (bool centred : {true, false}) {
    SCOPED_TRACE(centred ? "centred" : "not centred");
    d->IsCentered(centred);
    d->UpdateView();
    Frame(800, 600);
    const glm::ivec2 atom = ToPixel(d->DrawPosition(0), 800, 600);
    EXPECT_EQ(ToPixel(d->v_supercell[0], 800, 600), atom) << "the Na at (0, 0, 0) off the box's corner";
    // The far corner is a + b + c away from it.
    const vec3 far = d->DrawPosition(0) + vec3(d->m_cell_box[0] + d->m_cell_box[1] + d->m_cell_box[2]);
    EXPECT_EQ(ToPixel(d->v_supercell[3], 800, 600), ToPixel(far, 800, 600));
  }
}

TEST_F(RenderTest, ProjectionSpansTheLongerSideAroundThePanPoint) {
  struct Case {
    int w, h;
    vec2 offset;
    float zoom;
    vec2 corner;  // model point at NDC (1, 1)
    vec2 centre;  // model point at NDC (0, 0)
    vec2 fixed;   // model point at NDC (1, 1) of the gizmo projection (no pan)
  };
  // The pan along the shorter side is scaled with it, as the ranges are.
  const Case cases[] = {
      {1000, 500, {0, 0}, 1.0f, {4, 2}, {0, 0}, {4, 2}},
      {500, 1000, {0, 0}, 1.0f, {2, 4}, {0, 0}, {2, 4}},
      {800, 800, {0, 0}, 2.0f, {8, 8}, {0, 0}, {8, 8}},
      {1000, 500, {1, 0.5f}, 1.0f, {3, 1.75f}, {-1, -0.25f}, {4, 2}},
      {500, 1000, {1, 0.5f}, 1.0f, {1.5f, 3.5f}, {-0.5f, -0.5f}, {2, 4}},
  };
  d->v_box_size = vec3(4, 2, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pan " << c.offset.x << "," << c.offset.y);
    d->view_offset = c.offset;
    d->view_zoom = c.zoom;
    d->DrawScene(c.w, c.h);
    EXPECT_FLOAT_EQ(d->target_width, 4.0f * c.zoom);
    EXPECT_FLOAT_EQ(d->fix_side, 0.2f * c.zoom);
    const glm::vec4 hi = d->Projection * glm::vec4(c.corner, 0, 1);
    EXPECT_NEAR(hi.x, 1.0f, 1e-6f);
    EXPECT_NEAR(hi.y, 1.0f, 1e-6f);
    const glm::vec4 mid = d->Projection * glm::vec4(c.centre, 0, 1);
    EXPECT_NEAR(mid.x, 0.0f, 1e-6f);
    EXPECT_NEAR(mid.y, 0.0f, 1e-6f);
    const glm::vec4 fixed = d->FixView * glm::vec4(c.fixed, 0, 1);
    EXPECT_NEAR(fixed.x, 1.0f, 1e-6f);
    EXPECT_NEAR(fixed.y, 1.0f, 1e-6f);
  }
}

TEST_F(RenderTest, EmptyFramebufferSkipsTheFrame) {
  d->v_box_size = vec3(4, 2, 1);
  d->DrawScene(1000, 500);
  const glm::mat4 before = d->Projection;
  for (const glm::ivec2 size : {glm::ivec2(0, 0), glm::ivec2(0, 500), glm::ivec2(1000, 0)}) {
    d->DrawScene(size.x, size.y);
    EXPECT_EQ(d->Projection, before);
    EXPECT_FLOAT_EQ(d->track.width, 1000.0f);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTest, ZoomHasAFloor) {
  struct Case {
    float from, step, expected;
  };
  const Case cases[] = {{1.0f, -5.0f, 0.1f}, {0.1f, 0.05f, 0.15f}, {1.0f, 0.1f, 1.1f}, {1.0f, NAN, 0.1f}};
  for (const Case& c : cases) {
    d->view_zoom = c.from;
    d->SetZoom(c.step);
    EXPECT_FLOAT_EQ(d->view_zoom, c.expected) << c.from << " + " << c.step;
  }
}

TEST_F(RenderTest, ViewResetsAndDefaults) {
  // Labels follow the label content from the start (symbols are on).
  EXPECT_TRUE(d->is_show_label);
  EXPECT_EQ(d->axis_position, vec3(-0.85f, 0.8f, -0.5f));
  d->view_zoom = 3.0f;
  d->view_offset = vec2(2, -1);
  vec3 centre(0.0f);
  d->SetAxesPosition(centre);
  EXPECT_EQ(d->axis_position, vec3(0.0f));
  vec3 on_screen(0.5f, -0.25f, 0.1f);
  d->SetAxesPosition(on_screen);
  EXPECT_EQ(d->axis_position, -on_screen);
  d->SetTrackRotation(0.3f, 0.7f);
  const glm::mat4 model = d->track.Model;
  d->ResetScene();
  EXPECT_EQ(d->view_zoom, 1.0f);
  EXPECT_EQ(d->view_offset, vec2(0.0f));
  EXPECT_EQ(d->axis_position, -d->initial_axis_position);
  EXPECT_EQ(d->track.Model, model);
  d->SetAtomScale(true);
  EXPECT_FLOAT_EQ(d->atom_scale, 0.6f);
  d->SetAtomScale(false);
  EXPECT_FLOAT_EQ(d->atom_scale, 1.0f);
}

TEST_F(RenderTest, AtomsDrawnInElementColourAtTheirProjectedCentres) {
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  d->is_show_label = false;  // glyphs are not what is checked here
  const int w = window_width, h = window_height;
  Frame(w, h);

  const unsigned int elements[2] = {d->v_atom_index[0], d->v_atom_index[1]};
  ASSERT_EQ(symbol[elements[0]], "O");
  ASSERT_EQ(symbol[elements[1]], "N");
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(symbol[elements[n]]);
    const glm::ivec2 c = ToPixel(d->DrawPosition(n), w, h);
    const glm::u8vec3 p = ReadPixel(c.x, c.y);
    EXPECT_FALSE(IsBackground(p)) << Dump(p);
    EXPECT_EQ(Dominant(glm::vec3(p)), Dominant(glm::vec3(atom_rgbs[elements[n]]))) << Dump(p);
    // Just outside the drawn radius the background shows.
    const float radius = atom_rgbs[elements[n]].w * d->atom_scale;
    const glm::ivec2 out = ToPixel(d->DrawPosition(n) + vec3(0, 1.15f * radius, 0), w, h);
    const glm::ivec2 in = ToPixel(d->DrawPosition(n) + vec3(0, 0.85f * radius, 0), w, h);
    EXPECT_TRUE(IsBackground(ReadPixel(out.x, out.y))) << Dump(ReadPixel(out.x, out.y));
    EXPECT_FALSE(IsBackground(ReadPixel(in.x, in.y)));
  }
  EXPECT_NE(ReadPixel(ToPixel(d->DrawPosition(0), w, h).x, ToPixel(d->DrawPosition(0), w, h).y),
            ReadPixel(ToPixel(d->DrawPosition(1), w, h).x, ToPixel(d->DrawPosition(1), w, h).y));
  // Between the atoms and in the corners: background only.
  const glm::ivec2 mid = ToPixel(vec3(0.0f), w, h);
  EXPECT_TRUE(IsBackground(ReadPixel(mid.x, mid.y))) << Dump(ReadPixel(mid.x, mid.y));
  EXPECT_TRUE(IsBackground(ReadPixel(2, h - 3)));
}

TEST_F(RenderTest, ShrunkenAtomsAreLitAsFullSizeOnes) {
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  d->is_show_label = false;
  const int w = window_width, h = window_height;
  Frame(w, h);
  const glm::ivec2 c = ToPixel(d->DrawPosition(0), w, h);
  const glm::u8vec3 full = ReadPixel(c.x, c.y);
  d->SetAtomScale(true);
  Frame(w, h);
  const glm::u8vec3 shrunk = ReadPixel(c.x, c.y);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(shrunk[k], full[k], 1) << Dump(shrunk) << " vs " << Dump(full);
}

// The point light as it has always been written: white light at (4, 4, 4)
// in world space, ambient 0.2, diffuse 0.6 x 50 / d^2, highlight
// 0.3 x 0.6 x 50 cos^5 / d^2, for the unit vertex with normal n (camera
// space) of a view V.
glm::vec3 TextbookLight(const glm::vec3& diffuse, const glm::vec3& n, const glm::mat4& V) {
  const glm::vec3 eye = -(n + glm::vec3(V[3]));
  const glm::vec3 light = glm::vec3(V * glm::vec4(4.0f, 4.0f, 4.0f, 1.0f)) + eye;
  const float distance2 = glm::dot(light, light);
  const glm::vec3 l = glm::normalize(light);
  const float cos_theta = glm::clamp(glm::dot(n, l), 0.0f, 1.0f);
  const float cos_alpha = glm::clamp(glm::dot(glm::normalize(eye), glm::reflect(-l, n)), 0.0f, 1.0f);
  const float falloff = 50.0f / distance2;
  return 0.2f * diffuse + diffuse * 0.6f * cos_theta * falloff +
         glm::vec3(0.3f * 0.6f * std::pow(cos_alpha, 5.0f) * falloff);
}

TEST_F(RenderTest, SpheresLitAsTheTextbookPointLight) {
  // Over the face of a large oxygen, every few pixels: the colour the
  // point-light formula gives for the sphere's normal there, to within the
  // rounding of 8-bit colour.
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  d->is_show_label = false;
  d->view_zoom = 0.4f;
  const int w = window_width, h = window_height;
  Frame(w, h);
  const glm::vec3 diffuse(atom_rgbs[d->v_atom_index[0]]);
  const float r = atom_rgbs[d->v_atom_index[0]].w * d->atom_scale;
  const glm::vec4 clip = d->Projection * d->track.View * d->track.Model * glm::vec4(d->DrawPosition(0), 1.0f);
  const glm::vec2 centre((clip.x + 1.0f) * 0.5f * w, (clip.y + 1.0f) * 0.5f * h);
  const glm::vec2 per_px(1.0f / (r * d->Projection[0][0] * 0.5f * w), 1.0f / (r * d->Projection[1][1] * 0.5f * h));
  int checked = 0;
  for (int y = static_cast<int>(centre.y) - 200; y <= static_cast<int>(centre.y) + 200; y += 9)
    for (int x = static_cast<int>(centre.x) - 200; x <= static_cast<int>(centre.x) + 200; x += 9) {
      const glm::vec2 corner = (glm::vec2(x, y) + 0.5f - centre) * per_px;
      if (glm::dot(corner, corner) > 0.9f || x < 0 || y < 0 || x >= w || y >= h) continue;
      const glm::vec3 n(corner, std::sqrt(1.0f - glm::dot(corner, corner)));
      const glm::vec3 want = glm::clamp(TextbookLight(diffuse, n, d->track.View), 0.0f, 1.0f) * 255.0f;
      const glm::u8vec3 got = ReadPixel(x, y);
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 1.5f) << "at (" << x << ", " << y << ")";
      ++checked;
    }
  EXPECT_GT(checked, 100);
}

TEST_F(RenderTest, PickedAndSelectedAtomsChangeColour) {
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  d->is_show_label = false;
  const int w = window_width, h = window_height;
  Frame(w, h);
  const glm::ivec2 c = ToPixel(d->DrawPosition(1), w, h);
  const glm::u8vec3 plain = ReadPixel(c.x, c.y);
  // The picked nitrogen is drawn orange, no longer blue.
  d->PickAtom(1, false, false);
  Frame(w, h);
  const glm::u8vec3 picked = ReadPixel(c.x, c.y);
  EXPECT_NE(picked, plain);
  EXPECT_EQ(Dominant(glm::vec3(picked)), 0) << Dump(picked);
  EXPECT_GT(picked.g, picked.b) << Dump(picked);
}

TEST_F(RenderTest, PeriodicImagesRepeatAtomsAlongTheCell) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;
  d->is_show_label = false;
  ASSERT_TRUE(d->is_periodic);
  d->is_box_visible = false;  // the box lines would cross the probe points
  const int w = window_width, h = window_height;
  d->view_zoom = 10.0f / std::max({d->v_box_size.x, d->v_box_size.y, d->v_box_size.z});
  const vec3 a(d->m_cell_box[0]);
  const vec3 p = d->DrawPosition(0);

  Frame(w, h);
  const glm::ivec2 base = ToPixel(p, w, h), next = ToPixel(p + a, w, h), prev = ToPixel(p - a, w, h);
  EXPECT_FALSE(IsBackground(ReadPixel(base.x, base.y)));
  EXPECT_TRUE(IsBackground(ReadPixel(next.x, next.y)));

  d->m_pbc[0][0] = 0;
  d->m_pbc[0][1] = 2;
  Frame(w, h);
  EXPECT_FALSE(IsBackground(ReadPixel(base.x, base.y)));
  EXPECT_EQ(ReadPixel(next.x, next.y), ReadPixel(base.x, base.y)) << "the second image sits at +a";
  EXPECT_TRUE(IsBackground(ReadPixel(prev.x, prev.y)));
}

TEST_F(RenderTest, BondsDrawnPerImageOnlyWhenShown) {
  ASSERT_TRUE(Load("c2_bond.xyz")) << d->last_error;
  ASSERT_TRUE(d->is_bond_eval);
  ASSERT_EQ(d->i_number_of_bonds, 1u);
  d->is_show_label = false;
  d->atom_scale = 0.0f;  // atoms vanish, only bonds can cover pixels
  // Two images along a (the box of a molecule is its padded extent).
  d->m_pbc[0][0] = 0;
  d->m_pbc[0][1] = 2;
  d->view_zoom = 3.0f;
  const int w = window_width, h = window_height;
  const vec3 mid = 0.5f * (d->DrawPosition(0) + d->DrawPosition(1));
  const vec3 a(d->m_cell_box[0]);

  Frame(w, h);  // bonds hidden
  glm::ivec2 m0 = ToPixel(mid, w, h), m1 = ToPixel(mid + a, w, h);
  EXPECT_TRUE(IsBackground(ReadPixel(m0.x, m0.y)));

  d->ShowBonds(true);
  Frame(w, h);
  m0 = ToPixel(mid, w, h);
  m1 = ToPixel(mid + a, w, h);
  const glm::u8vec3 p0 = ReadPixel(m0.x, m0.y), p1 = ReadPixel(m1.x, m1.y);
  EXPECT_FALSE(IsBackground(p0)) << Dump(p0);
  // The second image lands on another pixel grid phase: shading within a step.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p1[k], p0[k], 3) << Dump(p1) << " vs " << Dump(p0);
  // Grey, as every bond is.
  EXPECT_NEAR(p0.r, p0.g, 2);
  EXPECT_NEAR(p0.g, p0.b, 2);
  // Radius 0.1: 0.2 model units off the axis is background again.
  const glm::ivec2 off = ToPixel(mid + vec3(0, 0.2f, 0), w, h);
  EXPECT_TRUE(IsBackground(ReadPixel(off.x, off.y)));
}

TEST_F(RenderTest, OverlappingSpheresMeetWhereTheirSurfacesDo) {
  // An oxygen and a nitrogen overlapping side by side: each pixel shows the
  // nearer of the two surfaces, so the seam lies where the spheres' fronts
  // are equally near, not where one flat disc ends.
  constexpr unsigned int N = 6, O = 7;
  const float ro = atom_rgbs[O].w, rn = atom_rgbs[N].w;
  const float gap = 0.8f * (ro + rn);
  LoadAtoms(*d, {{0, 0, 0}, {gap, 0, 0}}, {O, N});
  d->is_show_label = false;
  d->view_zoom = 0.5f;
  const int w = window_width, h = window_height;
  Frame(w, h);
  const vec3 o = d->DrawPosition(0);
  // sqrt(ro^2 - x^2) = sqrt(rn^2 - (x - gap)^2)
  const float seam = (ro * ro - rn * rn + gap * gap) / (2.0f * gap);
  const float step = 0.15f * std::min(ro, rn);
  const glm::ivec2 left = ToPixel(o + vec3(seam - step, 0, 0), w, h),
                   right = ToPixel(o + vec3(seam + step, 0, 0), w, h);
  EXPECT_EQ(Dominant(ReadPixel(left.x, left.y)), 0) << Dump(ReadPixel(left.x, left.y));
  EXPECT_EQ(Dominant(ReadPixel(right.x, right.y)), 2) << Dump(ReadPixel(right.x, right.y));
  // Lit from the upper right in front: brighter there than at the lower left.
  const glm::ivec2 lit = ToPixel(o + vec3(-0.3f * ro, 0.5f * ro, 0), w, h);
  const glm::ivec2 shade = ToPixel(o + vec3(-0.7f * ro, -0.5f * ro, 0), w, h);
  EXPECT_GT(ReadPixel(lit.x, lit.y).r, ReadPixel(shade.x, shade.y).r + 20);
}

TEST_F(RenderTest, EditsAndSelectionShowInTheNextFrame) {
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  d->is_show_label = false;
  const int w = window_width, h = window_height;
  Frame(w, h);
  const glm::ivec2 o = ToPixel(d->DrawPosition(0), w, h), n = ToPixel(d->DrawPosition(1), w, h);
  const glm::ivec2 mid = ToPixel(vec3(0.0f), w, h);
  ASSERT_EQ(Dominant(ReadPixel(n.x, n.y)), 2);
  const GLuint atoms_buffer = d->VBOM;

  d->PickAtom(1, false, false);
  Frame(w, h);
  EXPECT_EQ(Dominant(ReadPixel(n.x, n.y)), 0) << "picked: orange " << Dump(ReadPixel(n.x, n.y));
  EXPECT_EQ(static_cast<GLuint>(d->VBOM), atoms_buffer) << "as many atoms: written into the buffer there was";
  d->PickAtom(0, true, false);  // Ctrl: oxygen picked, nitrogen selected (pink)
  Frame(w, h);
  const glm::u8vec3 pink = ReadPixel(n.x, n.y);
  EXPECT_EQ(Dominant(pink), 0);
  EXPECT_NEAR(pink.g, pink.b, 2) << "pink, where orange has more green than blue " << Dump(pink);
  d->PickAtom(-1, false, false);
  Frame(w, h);
  EXPECT_EQ(Dominant(ReadPixel(n.x, n.y)), 2) << "selection cleared " << Dump(ReadPixel(n.x, n.y));

  // The oxygen moved to the middle, then the nitrogen deleted.
  vec3 middle = vec3(d->v_real_xyz[0] + d->v_real_xyz[1]) * 0.5f;
  ASSERT_TRUE(d->SetNewCoordinates(0, middle));
  Frame(w, h);
  EXPECT_TRUE(IsBackground(ReadPixel(o.x, o.y))) << Dump(ReadPixel(o.x, o.y));
  EXPECT_EQ(Dominant(ReadPixel(mid.x, mid.y)), 0) << Dump(ReadPixel(mid.x, mid.y));
  d->DeleteAtom(1);
  Frame(w, h);
  EXPECT_TRUE(IsBackground(ReadPixel(n.x, n.y))) << Dump(ReadPixel(n.x, n.y));
  EXPECT_EQ(d->drawn_counts.atoms, 1u);
}

TEST_F(RenderTest, TenThousandImagesInOneFrame) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;
  d->is_show_label = false;
  d->is_box_visible = false;
  int counts[3] = {100, 100, 1};
  FitImageCounts(counts, d->GetTotalAtoms());
  ASSERT_EQ(counts[0] * counts[1], 10000) << "the bound on drawn copies leaves room for them";
  d->SetPbcImages(counts[0], counts[1], counts[2]);
  const int w = window_width, h = window_height;
  Frame(w, h);  // the window's size, which the fit needs
  d->FitView();
  Frame(w, h);
  EXPECT_EQ(d->drawn_counts.images, 10000u);
  const vec3 a(d->m_cell_box[0]), b(d->m_cell_box[1]);
  const vec3 p = d->DrawPosition(0);
  for (const vec3 corner : {p + float(d->m_pbc[0][0]) * a + float(d->m_pbc[1][0]) * b,
                            p + float(d->m_pbc[0][1] - 1) * a + float(d->m_pbc[1][1] - 1) * b}) {
    const glm::ivec2 c = ToPixel(corner, w, h);
    EXPECT_EQ(Dominant(ReadPixel(c.x, c.y)), 0) << Dump(ReadPixel(c.x, c.y));
  }
  EXPECT_TRUE(d->render_note.empty()) << d->render_note;
}

TEST_F(RenderTest, CellBoxLinesAreRedAlongTheirWholeLength) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;
  ASSERT_TRUE(d->is_box_visible);
  d->SetTrackRotation(0.3f, 0.4f);  // edges at all sorts of angles to the light
  // The view spans the atom's extent; widen it so the whole 6 A box shows.
  d->view_zoom = 16.0f / std::max({d->v_box_size.x, d->v_box_size.y, d->v_box_size.z});
  const int w = 640, h = 480;
  Frame(w, h);
  // Sample every edge of the strip at a few points; a lit line turned nearly
  // black where its direction faced away from the light.
  const auto& strip = d->v_supercell;
  int sampled = 0;
  for (size_t k = 0; k + 1 < strip.size(); ++k) {
    for (float t : {0.3f, 0.5f, 0.7f}) {
      const vec3 p = glm::mix(strip[k], strip[k + 1], t);
      const glm::vec4 clip = d->Projection * d->track.Model * glm::vec4(p, 1.0f);
      const int x = static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * w);
      const int y = static_cast<int>((clip.y / clip.w + 1.0f) * 0.5f * h);
      if (x < 1 || y < 1 || x >= w - 1 || y >= h - 1) continue;
      bool red = false;
      for (int dy = -1; dy <= 1 && !red; ++dy)
        for (int dx = -1; dx <= 1 && !red; ++dx) {
          const glm::u8vec3 c = ReadPixel(x + dx, y + dy);
          red = c.r > 200 && c.g < 60 && c.b < 60;
        }
      // An atom in front of the line may hide it; count only clear hits.
      sampled += red;
    }
  }
  EXPECT_GE(sampled, 30) << sampled << " of " << 3 * (strip.size() - 1) << " points on the box edges";
}

TEST_F(RenderTest, FailedReadLeavesEverythingAsItWas) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;
  ASSERT_TRUE(d->is_visible);
  ASSERT_TRUE(d->is_box_visible);
  d->PickAtom(0, false, false);
  const auto xyz = d->v_real_xyz;
  const auto drawn = DrawnPositions(*d);
  const auto elements = d->v_atom_index;
  const auto box = d->v_supercell;
  const GLuint vao = d->VAOC;
  const size_t palette = d->palette.IndexColours();
  const vec3 extent = d->v_box_size;

  struct Case {
    const char* what;
    std::string path;
    FileFormat format;
  };
  const Case cases[] = {
      {"missing file", data_dir + "no_such_file.xyz", FileFormat::xyz},
      {"truncated file", data_dir + "cut_short.xyz", FileFormat::xyz},
      {"wrong format chosen", data_dir + "o_n_pair.xyz", FileFormat::pdb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d->input_format = c.format;
    d->last_error.clear();
    EXPECT_FALSE(d->ReadFile(data_dir, c.path));
    EXPECT_FALSE(d->last_error.empty());
    EXPECT_EQ(d->v_real_xyz, xyz);
    EXPECT_EQ(DrawnPositions(*d), drawn);
    EXPECT_EQ(d->v_atom_index, elements);
    EXPECT_EQ(d->file_format, FileFormat::xyz);
    EXPECT_TRUE(d->is_periodic);
    EXPECT_TRUE(d->is_box_visible);
    EXPECT_EQ(d->v_box_size, extent);
    EXPECT_EQ(d->v_supercell, box);
    EXPECT_EQ(static_cast<GLuint>(d->VAOC), vao);
    EXPECT_TRUE(glIsVertexArray(vao));
    EXPECT_EQ(d->palette.IndexColours(), palette);
    EXPECT_TRUE(d->selection.Contains(0));
    EXPECT_EQ(d->selection.Picked(), 0);
    EXPECT_TRUE(d->selection.HasPicked());
  }

  // A good read then replaces the scene: no box for a molecule, selection cleared.
  ASSERT_TRUE(Load("o_n_pair.xyz")) << d->last_error;
  EXPECT_FALSE(d->is_box_visible);
  EXPECT_EQ(d->selection.Flags(), std::vector<bool>(2, false));
  EXPECT_EQ(d->selection.Picked(), -1);
  EXPECT_FALSE(d->selection.HasPicked());
  EXPECT_EQ(d->palette.IndexColours(), 3u);
  EXPECT_FALSE(glIsVertexArray(vao)) << "the old box was not released";
}

// Every fence the driver hands out, counted in the order made, and every
// deletion that comes before a later fence was waited for or all work was
// finished. llvmpipe can still be unlocking a fence that a wait has seen
// signalled; deleting it then corrupted the heap.
struct FenceLog {
  std::map<GLsync, int> serial;  // the fences not deleted yet
  int made = 0, waited = -1, finished = -1, deleted = 0, early = 0;

  static FenceLog* log;
  static PFNGLFENCESYNCPROC fence;
  static PFNGLCLIENTWAITSYNCPROC wait;
  static PFNGLDELETESYNCPROC erase;
  static PFNGLFINISHPROC finish;

  static GLsync Fence(GLenum condition, GLbitfield flags) {
    const GLsync made = fence(condition, flags);
    log->serial[made] = log->made++;
    return made;
  }
  static GLenum Wait(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    const GLenum result = wait(sync, flags, timeout);
    const auto it = log->serial.find(sync);
    if ((result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) && it != log->serial.end())
      log->waited = std::max(log->waited, it->second);
    return result;
  }
  static void Delete(GLsync sync) {
    const auto it = log->serial.find(sync);
    if (it != log->serial.end()) {
      ++log->deleted;
      if (it->second >= log->waited && it->second > log->finished) ++log->early;
      log->serial.erase(it);
    }
    erase(sync);
  }
  static void Finish() {
    finish();
    log->finished = log->made - 1;
  }

  // Epoxy's entry points, resolved first (a first call would put the
  // driver's back over ours), point here while the log lives.
  FenceLog() {
    const GLsync warm = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glClientWaitSync(warm, 0, 0);
    glDeleteSync(warm);
    glFinish();
    log = this;
    fence = std::exchange(epoxy_glFenceSync, &Fence);
    wait = std::exchange(epoxy_glClientWaitSync, &Wait);
    erase = std::exchange(epoxy_glDeleteSync, &Delete);
    finish = std::exchange(epoxy_glFinish, &Finish);
  }
  ~FenceLog() {
    epoxy_glFenceSync = fence;
    epoxy_glClientWaitSync = wait;
    epoxy_glDeleteSync = erase;
    epoxy_glFinish = finish;
    log = nullptr;
  }
};
FenceLog* FenceLog::log = nullptr;
PFNGLFENCESYNCPROC FenceLog::fence = nullptr;
PFNGLCLIENTWAITSYNCPROC FenceLog::wait = nullptr;
PFNGLDELETESYNCPROC FenceLog::erase = nullptr;
PFNGLFINISHPROC FenceLog::finish = nullptr;

TEST_F(RenderTest, PacedDrawsDeleteAFenceOnlyOnceItIsCertainlyPassed) {
  ASSERT_TRUE(Load("o_in_cell.xyz")) << d->last_error;
  d->is_show_label = false;
  d->is_box_visible = false;
  d->listing.enabled = false;  // every copy drawn: 20,000 atoms, several paced draws a frame
  int counts[3] = {100, 100, 2};
  FitImageCounts(counts, d->GetTotalAtoms());
  d->SetPbcImages(counts[0], counts[1], counts[2]);
  int made = 0, deleted = 0, early = 0;
  {
    FenceLog log;
    for (int f = 0; f < 40; ++f) Frame(window_width, window_height);
    d->DeleteAllResources();
    made = log.made;
    deleted = log.deleted;
    early = log.early;
  }
  if (made == 0) GTEST_SKIP() << "this driver's draws are not paced";
  EXPECT_EQ(early, 0) << "of " << deleted << " fences deleted";
  EXPECT_EQ(deleted, made) << "every fence is deleted in the end";
}

TEST_F(RenderTest, DeleteAllResourcesReleasesOnce) {
  ASSERT_TRUE(Load("c2_bond.xyz")) << d->last_error;
  d->ShowBonds(true);
  d->listing.enabled = false;  // every copy drawn: the bond pairs are uploaded too
  Frame(640, 480);             // the atom, bond and label buffers exist once drawn
  const GLuint vaos[] = {d->VAOM, d->VAOB, d->VAOC, d->VAOA, d->VAOT, d->labels.VAOF};
  const GLuint vbos[] = {d->VBOM, d->VBOB, d->VBOC, d->VBOA, d->VBOT, d->image_buffer};
  const GLuint textures[] = {d->atom_texture, d->bond_texture, d->image_texture, d->labels.glyph_atlas};
  for (GLuint n : vbos) ASSERT_TRUE(glIsBuffer(n));
  const GLuint programs[] = {d->AtomShader.Program, d->BondShader.Program, d->FontShader.Program, d->PickShader.Program,
                             d->ArrowShader.Program};
  for (GLuint n : vaos) ASSERT_TRUE(glIsVertexArray(n));
  d->DeleteAllResources();
  for (GLuint n : vaos) EXPECT_FALSE(glIsVertexArray(n));
  for (GLuint n : vbos) EXPECT_FALSE(glIsBuffer(n));
  for (GLuint n : textures) EXPECT_FALSE(glIsTexture(n));
  for (GLuint n : programs) EXPECT_FALSE(glIsProgram(n));
  EXPECT_EQ(d->VAOM, 0u);
  EXPECT_EQ(d->VBOC, 0u);
  EXPECT_EQ(d->AtomShader.Program, 0u);
  // A second call, and the destructor after it, touch nothing.
  d->DeleteAllResources();
  d.reset();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

TEST_F(RenderTest, HiddenCopiesLeftOutChangeNoPixel) {
  // Atoms and bonds that the front ones hide are left out of the draw, and
  // the ones partly hidden drawn over a share of their quad: every pixel,
  // and the atom a click finds, must stay as with every copy drawn. A dense
  // copper block with oxygens in its holes (two radii), turned, zoomed in
  // and out, panned, with bonds, shrunken atoms, a selection and images.
  struct Case {
    const char* what;
    float turn_x, turn_y, zoom;
    glm::vec2 pan;
    bool bonds;
    int images;
    bool move = false;  // atom 0 moved out of the block after a listed frame
  };
  const Case cases[] = {
      {"front view", 0.0f, 0.0f, 1.0f, {0, 0}, false, 1},
      {"front view, 2x2x2 images", 0.0f, 0.0f, 1.0f, {0, 0}, false, 2},
      {"front view, very close up off the middle", 0.0f, 0.0f, 0.03f, {4.5f, -3.2f}, false, 1},
      {"turned", 0.7f, 0.4f, 1.0f, {0, 0}, false, 1},
      {"turned, bonds", 0.7f, 0.4f, 1.0f, {0, 0}, true, 1},
      {"along a diagonal, bonds", 0.785f, 0.615f, 1.0f, {0, 0}, true, 1},
      {"close up past the window's edges", 0.3f, 1.1f, 0.25f, {3.0f, -2.0f}, false, 1},
      {"close up, bonds", 0.3f, 1.1f, 0.3f, {-2.0f, 1.0f}, true, 1},
      {"very close up off the middle, bonds", 0.3f, 1.1f, 0.02f, {4.5f, -3.2f}, true, 1},
      {"far out, small atoms", 0.3f, 1.1f, 4.0f, {3.0f, -2.0f}, false, 1},
      {"far out, bonds thinner than a pixel", 0.5f, 0.9f, 12.0f, {0, 0}, true, 1},
      {"2x2x2 images, bonds", 0.5f, 0.9f, 1.0f, {0, 0}, true, 2},
      {"an atom moved out of the block", 0.5f, 0.9f, 1.2f, {0, 0}, true, 1, true},
  };
  const int w = window_width, h = window_height;
  std::vector<dvec3> xyz;
  std::vector<unsigned int> idx;
  AddFccBlock(6, 3.61, 28, xyz, idx);
  for (size_t k = 0; k < 40; ++k) {  // octahedral holes
    xyz.push_back(xyz[k * 17 % xyz.size()] + dvec3(1.805, 0, 0));
    idx.push_back(7);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d = std::make_unique<CDisplay>();
    d->SetClearColor(background.r, background.g, background.b, background.a);
    LoadAtoms(*d, xyz, idx);
    d->is_show_label = false;
    d->PickAtom(100, false, false);
    d->PickAtom(200, true, false);
    d->ShowBonds(c.bonds);
    d->SetAtomScale(c.bonds);
    d->SetPbcImages(c.images, c.images, c.images);
    d->SetTrackRotation(c.turn_x, c.turn_y);
    // The frame that sizes the view lists its copies: a read frame that
    // draws every copy is then the first to need the bond pairs since the
    // structure changed, and uploads them itself.
    auto draw = [&](bool listing) {
      d->listing.enabled = true;
      BeginFrame(w, h, background);
      d->DrawScene(w, h);
      if (c.images > 1) d->FitView();
      d->view_zoom = c.zoom * (c.images > 1 ? d->view_zoom : 1.0f);
      d->view_offset = c.pan;
      d->listing.enabled = listing;
      BeginFrame(w, h, background);
      d->DrawScene(w, h);
      std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
      return pixels;
    };
    if (c.move) {
      draw(true);
      EXPECT_EQ(d->VBOB, 0u) << "listed frames need no bond pairs on the GPU";
      draw(false);
      ASSERT_NE(d->VBOB, 0u);
      vec3 out = vec3(d->v_real_xyz[0]) - vec3(6.0f, 5.0f, 4.0f);
      ASSERT_TRUE(d->SetNewCoordinates(0, out));
      draw(true);
      EXPECT_EQ(d->VBOB, 0u) << "the stale bond pairs are kept";
    }
    const std::vector<unsigned char> all = draw(false);
    const float zoom = d->view_zoom;
    const std::vector<unsigned char> listed = draw(true);
    ASSERT_EQ(d->view_zoom, zoom);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_LT(d->listing.listed_atoms, d->drawn_counts.atoms * d->drawn_counts.images) << "some copies hidden";
    if (c.bonds) {
      EXPECT_LT(d->listing.listed_bonds, d->drawn_counts.bonds * d->drawn_counts.images);
    }
    size_t differ = 0, first = all.size();
    for (size_t k = 0; k < all.size(); ++k)
      if (all[k] != listed[k]) {
        ++differ;
        first = std::min(first, k);
      }
    EXPECT_EQ(differ, 0u) << "first at pixel (" << first / 3 % w << ", " << first / 3 / w << ")";
    // Clicks around the block's middle find the same atoms either way.
    for (const glm::ivec2 click :
         {glm::ivec2(w / 2, h / 2), glm::ivec2(w / 2 + 7, h / 2 + 3), glm::ivec2(w / 2 - 20, h / 2 + 11)}) {
      int found[2];
      for (const bool listing : {false, true}) {
        d->listing.enabled = listing;
        d->SetPicking(click.x, click.y, false);
        BeginFrame(w, h, background);
        d->DrawScene(w, h);
        found[listing ? 1 : 0] = d->selection.Picked();
      }
      EXPECT_EQ(found[0], found[1]) << "at (" << click.x << ", " << click.y << ")";
    }
    d->DeleteAllResources();
  }
}
