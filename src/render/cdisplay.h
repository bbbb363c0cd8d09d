// The renderer's words (copy, band, cover, brick, listing, pacing...): README.md here.
// The renderer: the structure model plus everything needed to draw it --
// programs, unit meshes, the trackball, picking state, glyphs -- and the
// per-frame scene pass. Needs a current OpenGL 3.3 core context from
// construction on.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>  // for pair
#include <vector>

#include "atom_bricks.h"
#include "cmodel.h"
#include "cpalette.h"
#include "cpicker.h"
#include "cshader.h"  // for GL types and the handle owners
#include "ctrack.h"
#include "draw_style.h"
#include "traced_view.h"
#include "view_camera.h"

struct BandScan;  // visible_scan.h

// One cached label glyph: where its coverage bitmap sits in the glyph atlas.
struct Character {
  glm::vec4 Atlas{0.0f};  // texture coordinates u0, v0 (top row), u1, v1
  glm::ivec2 Size{0};     // bitmap width, rows
  glm::ivec2 Bearing{0};  // left, top above the baseline
  GLuint Advance = 0;     // pen advance in 1/64 pixel
};

// What the GPU buffers hold, counted at each upload: atoms and images
// uploaded, the model's bonds the bond program draws (listed, or from the
// pairs when uploaded), and the pieces of the bonds across the cell faces.
struct DrawnCounts {
  size_t atoms = 0;
  size_t bonds = 0;
  size_t images = 0;
  size_t wrap_pieces = 0;
};

// The text labels (cdisplay_labels.cpp): the glyphs and their atlas, and
// every label's quads in one batch, with what the batch was made from.
class LabelBatch {
public:
  GlTexture glyph_atlas;
  std::map<char, Character> Characters;
  // The batch's vertex array and buffer, and its vertex count.
  GlVertexArray VAOF;
  GlBuffer VBOF;
  GLsizei vertices = 0;

private:
  friend class CDisplay;
  // What the batch was made from, and why it is not every label (or empty).
  std::vector<size_t> key;
  std::string note;
};

// A list of atom or bond copies to draw, as the programs read it (an atom:
// its copy and its quad's share; a bond: image, both atoms and share). Used
// only while `ready`; else every copy is drawn.
struct CopyList {
  GlBuffer buffer;
  GlTexture texture;
  size_t count = 0;
  bool ready = false;
  void Reset() {
    buffer.reset();
    texture.reset();
    count = 0;
    ready = false;
  }
};

// The visibility listing (cdisplay_visible.cpp): whether it runs, what the
// last frame kept, and the bands' lists, bricks and key it keeps between frames.
class VisibleListing {
public:
  // Off: every copy is drawn, hidden or not (the same picture, slower).
  bool enabled = true;
  // Copies (atom or bond of one image) the last frame drew: only those the
  // front atoms do not hide from the view.
  size_t listed_atoms = 0;
  size_t listed_bonds = 0;

private:
  friend class CDisplay;
  // The copies that can show in one of two bands of the viewport's
  // columns, [x0, x1], drawn with the scissor on the band.
  struct Band {
    CopyList atoms, bonds;
    int x0 = 0, x1 = -1;
    // The copies found, as their entries go to the GPU (a bond's copy
    // number stands where its image goes); kept from frame to frame, so
    // that they grow only once.
    std::vector<std::pair<GLint, GLint>> found_atoms;  // copy, quad share
    std::vector<glm::ivec4> found_bonds;               // copy, first atom, second atom, length share
  };
  Band bands[2];
  // The atom copies that can cover a clicked pixel.
  CopyList pick;
  // The first band's share of the width, as the two threads finding the
  // lists last kept pace (see CDisplay::ListBands).
  float band_share = 0.5f;
  // What the lists were made for: view, viewport, scale, buffer uploads.
  std::vector<float> key;
  // The uploaded atoms in bricks of space, made when CDisplay's `shapes`
  // was bricks_shapes.
  AtomBricks bricks;
  unsigned long long bricks_shapes = ~0ull;
};

// Above this many atoms, labelling every atom would only cover the window in
// text (and cost the frame); then only the selected atoms are labelled.
constexpr size_t max_labelled_atoms = 5000;

class CDisplay : public CModel {
public:
  // Radius of every bond, in model units, whatever the atom scale.
  static constexpr float bond_radius = draw_bond_radius;
  CTrack track;
  CPalette palette;
  CPicker picker;
  bool is_visible = false;
  bool is_show_bond = false;
  bool is_show_label = false;
  bool is_show_symbol = true;
  bool is_show_index = false;
  bool is_ctrl_on = false;
  bool is_context_pick = false;
  FileFormat input_format = FileFormat::xyz;
  // Atoms: an attribute-less vertex array, the per-atom buffer (drawing
  // position; element and selection state) and the buffer texture the
  // shaders read it through. Bonds: the same for the atom pairs, held only
  // while frames draw every bond copy (a listed frame names each bond's atoms
  // in its list). Images: the offsets of the periodic images.
  GlVertexArray VAOM;
  GlBuffer VBOM;
  GlTexture atom_texture;
  GlVertexArray VAOB;
  GlBuffer VBOB;
  GlTexture bond_texture;
  GlBuffer image_buffer;
  GlBuffer quad_corners;
  GlTexture image_texture;
  GlVertexArray VAOC;
  GlBuffer VBOC;
  GlVertexArray VAOA;
  GlBuffer VBOA;
  GlVertexArray VAOT;
  GlBuffer VBOT;
  GLfloat atom_scale = 1.0f;
  GLfloat bond_scale = 1.0f;
  GLfloat view_zoom = 1.0f;
  // Label size: the height of the label font in screen pixels, whatever
  // the zoom.
  GLfloat font_scale = 16.0f;
  GLfloat target_width = 0.0f;
  GLfloat target_height = 0.0f;
  std::vector<vec3> v_arrow;
  std::vector<vec3> v_cone;
  // The cell box as drawn: a line strip over its corners, from the cell's
  // origin (BoxOrigin) less the shift every atom is drawn with, so that each
  // atom sits at its fractional position in the box; box_offset is that
  // corner as the strip was last made.
  std::vector<vec3> v_supercell;
  vec3 box_offset{0.0f};
  GLint arrow_vertex = 0;
  DrawnCounts drawn_counts;
  VisibleListing listing;
  LabelBatch labels;
  // The picture traced by the CPU ray tracer where it draws instead of
  // OpenGL (Settings: Renderer), and whether the last frame was traced.
  TracedView traced;
  bool is_traced_frame = false;
  // A trajectory plays: OpenGL draws its frames (the frame loop sets it).
  bool is_trajectory_playing = false;
  // Pictures and other off-screen frames are drawn by OpenGL whatever the
  // window shows.
  bool is_opengl_forced = false;
  // Says why the picture is not what the model holds (GPU memory ran out,
  // too many labels); empty when there is nothing to say. The Activity window
  // shows it.
  std::string render_note;
  GLfloat box_side = 0.0f;
  GLfloat fix_side = 0.0f;
  // The background of the scene, of the window and of pictures; the
  // Settings window edits it.
  vec4 background_color{0.0f, 0.0f, 0.0f, 1.0f};
  vec3 initial_axis_position{0.85f, -0.8f, 0.5f};
  vec3 axis_position{-0.85f, 0.8f, -0.5f};
  vec2 view_offset{0.0f};
  // The framebuffer size of the last frame drawn, which FitView fits into
  // and labels are sized in; 0 before the first frame.
  int view_width = 0;
  int view_height = 0;
  // FitView was asked for before a frame gave the window's size; with
  // is_fit_out_only it may only zoom out from zoom 1, as ResetZoomAndPan asks.
  bool is_fit_pending = false;
  bool is_fit_out_only = false;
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
  // Flat colour, no lighting: the cell box lines.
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
  // Per frame it sets a few uniforms and issues a few draw calls; the GPU
  // buffers are rebuilt only when the atoms, bonds, selection, images or
  // labels changed since the last frame.
  void DrawScene(int w, int h);
  // The atom copies of `list` (every copy of every image if null) with the
  // atom program `Program`; with `pick` each in its index colour.
  void DrawAtoms(GLuint Program, bool pick, const CopyList* list);
  // The bond copies of `list`, every copy if null.
  void DrawBonds(GLuint Program, const CopyList* list);
  // The bonds across the cell faces (cdisplay_wrap.cpp): two halves ending
  // at the faces of the cell, or whole between two images both drawn.
  void DrawBondsAcrossCell(GLuint Program);
  // The pieces DrawBondsAcrossCell draws, two ends each, for the images in
  // force, in drawing coordinates; an end's w is its atom's element, or 1000
  // at a face.
  std::vector<vec4> BondPiecesAcrossCell() const;
  // Turns the bonds across the cell faces on or off (found at once).
  void ShowBondsAcrossCell(bool on);
  void DrawBox(GLuint Program);

  // View settings.
  void ShowBonds(bool b) { is_show_bond = b; }
  void ShowSymbols(bool b) { is_show_symbol = b; }
  void ShowIndex(bool b) { is_show_index = b; }
  void SetAtomScale(bool b) { atom_scale = b ? draw_small_atom_scale : 1.0f; }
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
  // fits the window; the orientation stays. With `out_only` a structure
  // that already fits at zoom 1 keeps zoom 1 and no pan.
  void FitView(bool out_only = false);
  // The named axis (0 x, 1 y, 2 z) pointing at the viewer, the other two in
  // the usual right-handed screen orientation (x right, y up for z).
  void SetAxisView(int axis);
  void SetClearColor(float x, float y, float z, float w) { background_color = vec4(x, y, z, w); }

  // Trackball pass-through.
  void SetTrackLastPosition(float x, float y) { track.SetLastVector(x, y); }
  void SetTrackCurrentPosition(float x, float y) { track.SetTrackMotion(x, y); }
  void SetTrackRotation(float x, float y) { track.SetInitialViewX(x, y); }
  void SetTrackLastRotation() { track.SetLastRotation(); }

  // Meshes.
  void CreateArrow(unsigned int res);
  void SetArrowBuffer();
  void CreateCube();
  // Makes the box again when the atoms' shift or the box's origin moved.
  void FollowBoxOrigin();
  void DeleteCube();
  void DeleteArrow();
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
  // All labels in one draw call from the glyph atlas; the batch is rebuilt
  // when the labels change, not when the view does.
  void RenderText();
  float GetFontSize() { return font_scale; }

  // Picking and selection.
  // A pick request at window pixel (cx, cy): a plain click makes the atom
  // there the selection (empty space clears it), Ctrl adds or removes it,
  // and the pie menu's click (`context`) keeps a selection it falls in.
  void SetPicking(int cx, int cy, bool ctrl, bool context = false);
  // The window's size in the units of pointer positions, which differ from
  // framebuffer pixels on a HiDPI screen; (0, 0): the same as pixels. The
  // frame loop sets it from the window system every frame.
  glm::ivec2 window_size{0, 0};
  // The pick pass names the copy clicked (atom and image) while every copy
  // has a colour of its own; beyond that, the atom alone.
  bool PicksCopies() const;
  // The selected atoms in increasing order.
  std::vector<unsigned int> SelectedAtoms() const { return selection.Sorted(); }
  void ProcessPicking(bool b);
  // Nothing selected or picked.
  void ResetSelected() { selection.Clear(); }
  void DeleteAtom(unsigned int u);
  // The model's DeleteSelection, with the pick colours for the atoms left.
  void DeleteSelection();
  // The pick colours for the atoms there are now.
  void RebuildPalette();
  // A picture of the scene as a frame draws it (no windows over it), w x h
  // pixels, rows from the top, RGBA; the background colour, or transparent.
  // False with the reason in `why` (cpicture.cpp).
  bool DrawPicture(int w, int h, bool transparent, std::vector<unsigned char>& rgba, std::string& why);
  // DrawPicture written to `path` as PNG, through a temporary file.
  bool SavePicture(const std::string& path, int w, int h, bool transparent, std::string& why);
  // The same picture traced by the ray tracer with `trace` (its background
  // and transparency set from `transparent` here), w x h RGBA rows from the top.
  bool TracePicture(int w, int h, bool transparent, TraceSettings trace, std::vector<unsigned char>& rgba,
                    std::string& why);
  // TracePicture on the ray tracer's own thread, the window going on:
  // started here, its progress in traced.StillProgress(), done when
  // traced.StillDone(), handed over by FinishTracedPicture. The tracer's
  // structure stays for the next picture until ReleaseTracedUnlessShown
  // lets it go (unless the window is traced).
  bool StartTracedPicture(int w, int h, bool transparent, TraceSettings trace, std::string& why);
  bool FinishTracedPicture(std::vector<unsigned char>& rgba, std::string& why);
  void ReleaseTracedUnlessShown();
  // What the scene is made from, as BuildScene reads it: a change means a
  // new scene for the ray tracer.
  std::vector<double> SceneKey() const;
  // The selection the spheres are coloured by.
  std::vector<double> ColourKey() const;
  SceneView CurrentSceneView() const;
  // Atom and bond copies a frame draws, every image counted.
  size_t CopiesDrawn() const;
  // The camera of a w x h picture of the view, for the ray tracer.
  bool TracedPictureCamera(int w, int h, ViewCamera& camera, std::string& why) const;
  // Undo and Redo of the model (which keeps the selection in step), with the
  // periodic images and pick colours fitted to the atoms there are then.
  bool UndoEdit();
  bool RedoEdit();
  // The model's SetCellFromBox, with the box drawn again around the new
  // cell and shown.
  bool SetCellFromBox(double vacuum = default_vacuum);

private:
  // After a step of the history that found `atoms_before` atoms and the
  // cell `cell_before`.
  void AfterHistoryStep(size_t atoms_before, const dmat3& cell_before);
  // Brings the GPU buffers up to date with the model and the selection.
  void UpdateSceneBuffers();
  bool UploadAtoms(size_t atoms);
  // The model's bond pairs into the bond buffer, for a frame that draws
  // every bond copy; tried once per change of the bonds. True when the
  // buffer holds them.
  bool UploadBonds();
  // Frees the bond buffer, stale once the bonds change.
  void ReleaseBonds();
  bool UploadImages();
  void UpdateLabelBatch();
  // The uniforms the atom and bond programs share.
  void SetElementUniforms(GLuint program);
  void SetSceneUniforms(GLuint program);
  // The bond program's vertex array and uniforms, but for the bonds' source.
  void SetBondUniforms(GLuint program);
  // Draws `count` copies, four corners and six indices each, in chunks the
  // driver handles well.
  void DrawInstances(GLuint program, size_t count);
  // On a software rasteriser: flushes the chunk just drawn and waits for
  // the ones before it (see DrawChunk). ForgetChunks, at a frame's end,
  // waits for no more; the fences are deleted once they are certainly
  // passed, at the latest when `finish` finishes all work first.
  void PaceChunk();
  void ForgetChunks(bool finish);
  static void DeleteFences(std::vector<GLsync>& fences);
  std::deque<GLsync> chunks_in_flight;
  std::vector<GLsync> chunks_passed;  // waited for or left, not yet deleted
  void PickPass();
  // Draws the atom and bond copies that can show in the current view, in
  // their order, band by band; the lists are made again only when the view
  // or the buffers change.
  void DrawVisible();
  // Lists the copies that can show in view `mv` on viewport `vp`, band by
  // band, calling `ready` with each band as soon as its lists are uploaded;
  // a band it is not called for could not be listed.
  void ListVisible(const GLint vp[4], const glm::mat4& mv, bool want_bonds, const std::function<void(int)>& ready);
  // Camera x and y to pixels of the viewport (sx x + tx, sy y + ty) for an
  // orthographic projection without skew; false for any other.
  struct PixelMap {
    int width = 0, height = 0;
    float sx = 0.0f, tx = 0.0f, sy = 0.0f, ty = 0.0f;
  };
  bool MapToPixels(const GLint viewport[4], PixelMap& map) const;
  // The view of `atoms` atoms and `bonds` bonds on pixel map `map` as the
  // bands read it, the bricks made ready and `radius` filled; false when
  // every copy must be drawn instead.
  bool PrepareScan(const PixelMap& map, const glm::mat4& mv, size_t atoms, size_t bonds, bool want_bonds,
                   float radius[], BandScan& view);
  // Lists both bands of `view` (the second on a thread of its own unless
  // `small`), uploads each band's lists and calls `ready` with it.
  void ListBands(const BandScan& view, size_t images, bool small, const std::function<void(int)>& ready);
  // Band k's found lists in copy order, uploaded, and counted.
  void FinishBand(int k, const BandScan& view, size_t images, GLint whole_bond);
  // Puts the uploaded atoms in bricks if they may have moved or the bonds
  // changed since; fills each element's drawn radius and returns the largest drawn.
  float ReadyBricks(size_t atoms, float radius[]);
  // Lists the atom copies that can cover window pixel (x, y), for a
  // click; false when every copy must be drawn instead.
  bool ListAtPixel(int x, int y);
  // Bonds shorter on screen than this are not drawn (the bond program's
  // MinLength).
  float MinBondLength() const;
  // The pieces of the bonds across the cell faces, and what they were made from.
  GlBuffer wrap_buffer;
  GlTexture wrap_texture;
  std::vector<double> wrap_key;
  // What the uploaded buffers were made from.
  unsigned long long atoms_generation = ~0ull, bonds_generation = ~0ull;
  size_t atoms_selection = 0, atoms_count = ~size_t(0);
  std::vector<float> images_key;
  std::string gpu_note, bond_note;
  // Whether the atom buffer holds the model's atoms as they are, so that
  // what is hidden can be found on the CPU from the model; the offsets the
  // image buffer holds; and whether the bond buffer holds the model's bonds,
  // and whether that was tried since they changed.
  bool atoms_listable = false;
  std::vector<vec3> image_offsets;
  bool bonds_uploaded = false, bond_upload_tried = false;
  // Counts the buffer uploads, for the listing's key; `shapes` counts those
  // that may move atoms or change the bonds, not those of a selection alone.
  unsigned long long uploads = 0;
  unsigned long long shapes = 0;
  // Offsets of the periodic images to draw, outer loop along a, inner along c.
  std::vector<vec3> ImageOffsets() const;
  // Zoom 1 and no pan, or the fit when periodic images are repeated.
  void ResetZoomAndPan();
  // Atoms that every per-atom array covers (they agree after any load).
  size_t DrawableAtoms() const;
};
