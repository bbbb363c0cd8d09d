// The renderer: the structure model plus everything needed to draw it --
// programs, unit meshes, the trackball, picking state, glyphs -- and the
// per-frame scene pass. Needs a current OpenGL 3.3 core context from
// construction on.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cmodel.h"
#include "cpalette.h"
#include "cpicker.h"
#include "cshader.h"  // for GL types and the handle owners
#include "ctrack.h"

// One face of a mesh, corners in order.
struct triangle {
  vec3 pt[3];
};

namespace icosahedron_vertex {
// A unit icosahedron with a vertex at each pole: two rings of five at
// z = +-1/sqrt(5), ring radius 2/sqrt(5).
const float zr = 0.44721359f;
const vec3 T{0.0f, 0.0f, 1.0f};
const vec3 B{0.0f, 0.0f, -1.0f};
const vec3 U0{0.0f, 0.89442718f, zr};
const vec3 U1{0.850650787f, 0.276393205f, zr};
const vec3 U2{0.525731087f, -0.723606825f, zr};
const vec3 U3{-0.525731087f, -0.723606825f, zr};
const vec3 U4{-0.850650787f, 0.276393205f, zr};
const vec3 L0{0.0f, -0.89442718f, -zr};
const vec3 L1{0.850650787f, -0.276393205f, -zr};
const vec3 L2{0.525731087f, 0.723606825f, -zr};
const vec3 L3{-0.525731087f, 0.723606825f, -zr};
const vec3 L4{-0.850650787f, -0.276393205f, -zr};
}  // namespace icosahedron_vertex

inline const triangle icosahedron[20] = {
    {{icosahedron_vertex::T, icosahedron_vertex::U3, icosahedron_vertex::U2}},
    {{icosahedron_vertex::T, icosahedron_vertex::U4, icosahedron_vertex::U3}},
    {{icosahedron_vertex::T, icosahedron_vertex::U0, icosahedron_vertex::U4}},
    {{icosahedron_vertex::T, icosahedron_vertex::U1, icosahedron_vertex::U0}},
    {{icosahedron_vertex::T, icosahedron_vertex::U2, icosahedron_vertex::U1}},
    {{icosahedron_vertex::U3, icosahedron_vertex::L4, icosahedron_vertex::L0}},
    {{icosahedron_vertex::L4, icosahedron_vertex::U3, icosahedron_vertex::U4}},
    {{icosahedron_vertex::U4, icosahedron_vertex::L3, icosahedron_vertex::L4}},
    {{icosahedron_vertex::L3, icosahedron_vertex::U4, icosahedron_vertex::U0}},
    {{icosahedron_vertex::U0, icosahedron_vertex::L2, icosahedron_vertex::L3}},
    {{icosahedron_vertex::L2, icosahedron_vertex::U0, icosahedron_vertex::U1}},
    {{icosahedron_vertex::U1, icosahedron_vertex::L1, icosahedron_vertex::L2}},
    {{icosahedron_vertex::L1, icosahedron_vertex::U1, icosahedron_vertex::U2}},
    {{icosahedron_vertex::U2, icosahedron_vertex::L0, icosahedron_vertex::L1}},
    {{icosahedron_vertex::L0, icosahedron_vertex::U2, icosahedron_vertex::U3}},
    {{icosahedron_vertex::L2, icosahedron_vertex::L1, icosahedron_vertex::B}},
    {{icosahedron_vertex::L3, icosahedron_vertex::L2, icosahedron_vertex::B}},
    {{icosahedron_vertex::L4, icosahedron_vertex::L3, icosahedron_vertex::B}},
    {{icosahedron_vertex::L0, icosahedron_vertex::L4, icosahedron_vertex::B}},
    {{icosahedron_vertex::L1, icosahedron_vertex::L0, icosahedron_vertex::B}},
};

// The cube [-0.5, 0.5]^3 as one line strip through all 12 edges.
inline const vec3 cube_strip2[16] = {
    {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, -0.5f},   {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f},
    {0.5f, -0.5f, 0.5f},   {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f},  {-0.5f, 0.5f, -0.5f},
    {0.5f, 0.5f, -0.5f},   {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f},  {0.5f, 0.5f, 0.5f}};

// One cached label glyph.
struct Character {
  GlTexture TextureID;   // coverage bitmap, one 8-bit red channel
  glm::ivec2 Size{0};     // bitmap width, rows
  glm::ivec2 Bearing{0};  // left, top above the baseline
  GLuint Advance = 0;     // pen advance in 1/64 pixel
};

class CDisplay : public CModel {
public:
  CTrack track;
  CPalette palette;
  CPicker picker;
  bool is_visible = false;
  bool is_selected = false;
  bool is_show_bond = false;
  bool is_show_label = false;
  bool is_show_symbol = true;
  bool is_show_index = false;
  bool is_ctrl_on = false;
  bool is_context_pick = false;
  int input_format = 0;
  int picked_atom = -1;
  unsigned int selected_zatom = 0;
  std::string selected_symbol;
  vec3 selected_xyz{0.0f};
  GlVertexArray VAOM;
  GlBuffer VBOM;
  GlVertexArray VAOB;
  GlBuffer VBOB;
  GlVertexArray VAOC;
  GlBuffer VBOC;
  GlVertexArray VAOA;
  GlBuffer VBOA;
  GlVertexArray VAOT;
  GlBuffer VBOT;
  GlVertexArray VAOF;
  GlBuffer VBOF;
  GLfloat atom_scale = 1.0f;
  GLfloat bond_scale = 1.0f;
  GLfloat view_zoom = 1.0f;
  // Label size: the height of the label font in screen pixels, whatever
  // the zoom.
  GLfloat font_scale = 16.0f;
  GLfloat target_width = 0.0f;
  GLfloat target_height = 0.0f;
  std::vector<bool> selected_index;
  std::vector<vec3> v_cylinder;
  std::vector<vec3> v_arrow;
  std::vector<vec3> v_cone;
  std::vector<vec3> v_sphere;
  std::vector<vec3> v_supercell;
  std::map<char, Character> Characters;
  GLint nvtx = 0;
  GLint cylinder_vertex = 0;
  GLint arrow_vertex = 0;
  GLfloat box_side = 0.0f;
  GLfloat fix_side = 0.0f;
  vec4 CColor{0.0f, 0.0f, 0.0f, 1.0f};
  vec3 initial_axis_position{0.85f, -0.8f, 0.5f};
  vec3 axis_position{-0.85f, 0.8f, -0.5f};
  vec2 view_offset{0.0f};
  // The framebuffer size of the last frame drawn, which FitView fits into
  // and labels are sized in; 0 before the first frame.
  int view_width = 0;
  int view_height = 0;
  // FitView was asked for before a frame gave the window's size.
  bool is_fit_pending = false;
  // The orientation ResetView returns to: the start orientation until a
  // structure is oriented.
  mat4 start_rotation{1.0f};
  mat4 Projection{1.0f};
  mat4 FixView{1.0f};
  mat4 mvp{1.0f};
  mat3 Rot{1.0f};
  CShader AtomShader;
  CShader BondShader;
  CShader FontShader;
  CShader PickShader;
  CShader ArrowShader;

  CDisplay();
  CDisplay(const CDisplay&) = delete;
  CDisplay& operator=(const CDisplay&) = delete;

  // Structure files. True on success; on failure the structure, its format
  // and the scene stay as they were and last_error says why.
  bool ReadFile(std::string d, std::string f);
  bool SaveFile(std::string f, bool with_images = false);

  // Scene (one frame into a w x h framebuffer; nothing for an empty one).
  void DrawScene(int w, int h);
  void DrawAtoms(GLuint Program, bool b);
  void DrawBonds(GLuint Program);
  void DrawBox(GLuint Program);

  // View settings.
  void ShowBonds(bool b) { is_show_bond = b; }
  void ShowSymbols(bool b) { is_show_symbol = b; }
  void ShowIndex(bool b) { is_show_index = b; }
  void SetAtomScale(bool b) { atom_scale = b ? 0.6f : 1.0f; }
  void SetBondScale(float f) { bond_scale = f; }
  void SetZoom(float f);
  void SetFont(float f) { font_scale = f; }
  void ResetZoom() { view_zoom = 1.0f; }
  void ResetScene();
  // The orientation a structure opens with: its largest extent across the
  // screen, its thinnest along the view direction; zoom and pan reset. It is
  // what ResetView returns to.
  void OrientToStructure();
  // Back to the starting orientation, zoom and pan.
  void ResetView();
  // Zoom and pan refitted so that everything drawn (all periodic images)
  // fits the window; the orientation stays.
  void FitView();
  // The named axis (0 x, 1 y, 2 z) pointing at the viewer, the other two in
  // the usual right-handed screen orientation (x right, y up for z).
  void SetAxisView(int axis);
  void SetClearColor(float x, float y, float z, float w) { CColor = vec4(x, y, z, w); }

  // Trackball pass-through.
  void SetTrackLastPosition(float x, float y) { track.SetLastVector(x, y); }
  void SetTrackCurrentPosition(float x, float y) { track.SetTrackMotion(x, y); }
  void SetTrackRotation(float x, float y) { track.SetInitialViewX(x, y); }
  void SetTrackLastRotation() { track.SetLastRotation(); }

  // Meshes.
  void CreateSphere(unsigned int res);
  void CreateCylinder(unsigned int res);
  void CreateArrow(unsigned int res);
  void SetSphereBuffer();
  void SetCylinderBuffer();
  void SetArrowBuffer();
  void CreateCube();
  void DeleteCube();
  void DeleteCylinder();
  void DeleteArrow();
  void DeleteSphere();
  // Releases every GL object the renderer holds; safe to call more than once.
  void DeleteAllResources();

  // Axes gizmo.
  void ShowAxes(GLuint Program);
  void ResetAxes() { axis_position = -initial_axis_position; }
  // v is the on-screen position (as in the Settings control): the arrow
  // program subtracts axis_position, hence the negation.
  void SetAxesPosition(vec3& v) { axis_position = -v; }

  // Text labels.
  void LoadFont();
  // Glyphs from the first face in `paths` that loads, else from the first in
  // `fallbacks`; with none, no glyphs and so no labels. LoadFont() passes the
  // system font paths.
  void LoadFont(const std::vector<std::string>& paths, const std::vector<std::string>& fallbacks);
  // The text RenderText() draws for atom n.
  std::string LabelText(size_t n) const;
  void RenderText();
  void RenderText(GLuint Program, float s, std::string text);
  float GetFontSize() { return font_scale; }

  // Picking and selection.
  // A pick request at window pixel (cx, cy): a plain click makes the atom
  // there the selection (empty space clears it), Ctrl adds or removes it,
  // and the pie menu's click (`context`) keeps a selection it falls in.
  void SetPicking(int cx, int cy, bool ctrl, bool context = false);
  // What the pick pass found applied to the selection; -1 is empty space.
  void PickAtom(int atom, bool ctrl, bool context);
  // The selected atoms in increasing order.
  std::vector<unsigned int> SelectedAtoms() const;
  void ProcessPicking(bool b);
  void ResetSelected();
  void ResetPicker();
  void DeleteAtom(unsigned int u);
  // Deletes every selected atom (the picked one included), as the Delete key
  // and the pie menu do.
  void DeleteSelection();
  void UpdateAtomType(unsigned int u);

private:
  void RebuildPalette();
  vec3 AtomColor(unsigned int n, bool picking) const;
  // Offsets of the periodic images to draw, outer loop along a, inner along c.
  std::vector<vec3> ImageOffsets() const;
  // Zoom 1 and no pan, or the fit when periodic images are repeated.
  void ResetZoomAndPan();
  // Half the depth range that holds every image in front of the camera.
  float SceneDepth() const;
  // Atoms that every per-atom array covers (they agree after any load).
  size_t DrawableAtoms() const;
};
