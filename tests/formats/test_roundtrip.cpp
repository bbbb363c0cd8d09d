// Read, save, read again through the model: every format keeps its atoms,
// elements and cell; images written by the XYZ and VASP writers are the cell
// repeated; a VASP file named by its POTCAR comes back with a symbol line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmodel.h"
#include "file_text.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = VORN_TEST_DATA;

class RoundTrip : public ::testing::Test {
protected:
  fs::path dir;
  void SetUp() override { dir = UniqueTempDir("vorn_roundtrip"); }
  void TearDown() override { fs::remove_all(dir); }

  // Copies a test file into the scratch directory alone (no POTCAR beside it).
  std::string Copy(const std::string& rel) {
    fs::path to = dir / fs::path(rel).filename();
    fs::copy_file(kData + "/" + rel, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to.string();
  }
};

// Position written in single precision: agrees to about 7 significant digits.
void ExpectSamePosition(const dvec3& a, const dvec3& b, const std::string& what) {
  for (int k = 0; k < 3; ++k) {
    double tol = 2e-6 * std::max(1.0, std::fabs(a[k]));
    EXPECT_NEAR(a[k], b[k], tol) << what << " component " << k;
  }
}

// Every position of `want` appears in `got` (order free), and the sizes agree.
void ExpectSameAtomSet(const CModel& got, const std::vector<dvec3>& want, const std::vector<unsigned int>& want_idx,
                       const std::string& what) {
  ASSERT_EQ(got.v_real_xyz.size(), want.size()) << what;
  std::vector<bool> used(want.size(), false);
  for (size_t u = 0; u < want.size(); ++u) {
    bool found = false;
    for (size_t v = 0; v < got.v_real_xyz.size() && !found; ++v) {
      if (used[v] || got.v_atom_index[v] != want_idx[u]) continue;
      if (glm::length(got.v_real_xyz[v] - want[u]) < 1e-4) found = used[v] = true;
    }
    EXPECT_TRUE(found) << what << ": atom " << u << " at " << want[u].x << " " << want[u].y << " " << want[u].z;
  }
}

}  // namespace

TEST_F(RoundTrip, XyzAndVaspFilesComeBackAsTheyWereRead) {
  struct Case {
    const char* file;
    FileFormat fmt;
  } cases[] = {
      {"xyz/C60.xyz", FileFormat::xyz},
      {"xyz/caffeine.xyz", FileFormat::xyz},
      {"xyz/mol1.xyz", FileFormat::xyz},
      {"xyz/feff_radial_shell.xyz", FileFormat::xyz},
      {"xyz/opls_structure_ext.xyz", FileFormat::xyz},
      {"xyz/NaCl.xyz", FileFormat::xyz},
      {"vasp/CONTCAR.MD", FileFormat::vasp},
      {"vasp/POSCAR.Li2O", FileFormat::vasp},
      {"vasp/POSCAR.Fe3O4", FileFormat::vasp},
      {"vasp/Cu111_CO_slab.vasp", FileFormat::vasp},
      {"vasp/Si_prim_scale5.43.vasp", FileFormat::vasp},
      {"vasp/Mg_hcp.vasp", FileFormat::vasp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Copy(c.file);
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, c.fmt)) << m.last_error;
    ASSERT_TRUE(m.SaveStructureFile(path, path, c.fmt)) << m.last_error;
    CModel back;
    ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, c.fmt)) << back.last_error;
    // These files list their atoms grouped by species already, so even the
    // VASP writer keeps their order.
    ASSERT_EQ(back.v_real_xyz.size(), m.v_real_xyz.size());
    EXPECT_EQ(back.v_atom_index, m.v_atom_index);
    for (size_t u = 0; u < m.v_real_xyz.size(); ++u)
      ExpectSamePosition(back.v_real_xyz[u], m.v_real_xyz[u], "atom " + std::to_string(u));
    EXPECT_EQ(back.is_periodic, m.is_periodic);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.m_cell_box[k][j], m.m_cell_box[k][j], 1e-11);
    if (c.fmt == FileFormat::vasp) {
      EXPECT_EQ(back.vasp.parameter, m.vasp.parameter);
      EXPECT_EQ(back.vasp.is_dynamics, m.vasp.is_dynamics);
      EXPECT_EQ(back.vasp.is_direct, m.vasp.is_direct);
      EXPECT_EQ(back.vasp.header_info[0], m.vasp.header_info[0]);
      ASSERT_EQ(back.vasp.v_dynamics.size(), m.vasp.v_dynamics.size());
      for (size_t u = 0; u < m.vasp.v_dynamics.size(); ++u)
        EXPECT_EQ(std::string(back.vasp.v_dynamics[u].d, 3), std::string(m.vasp.v_dynamics[u].d, 3));
    }
  }
}

TEST_F(RoundTrip, VaspWithoutSymbolLineTakesItsSpeciesFromPotcarAndIsWrittenWithThem) {
  for (const char* sub : {"LiFePO4_vasp4", "TiO2_rutile_vasp4"}) {
    SCOPED_TRACE(sub);
    const std::string src_dir = kData + "/vasp/" + sub;
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(src_dir, src_dir + "/POSCAR", FileFormat::vasp)) << m.last_error;
    EXPECT_FALSE(m.vasp.is_extended);

    // Saved into a directory without POTCAR: the symbol line carries them now.
    const std::string path = (dir / (std::string(sub) + ".vasp")).string();
    ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::vasp)) << m.last_error;
    CModel back;
    ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, FileFormat::vasp)) << back.last_error;
    EXPECT_TRUE(back.vasp.is_extended);
    EXPECT_EQ(back.v_atom_index, m.v_atom_index);
    EXPECT_EQ(back.vasp.v_table_atoms, m.vasp.v_table_atoms);
    ASSERT_EQ(back.v_real_xyz.size(), m.v_real_xyz.size());
    for (size_t u = 0; u < m.v_real_xyz.size(); ++u)
      ExpectSamePosition(back.v_real_xyz[u], m.v_real_xyz[u], "atom " + std::to_string(u));
    EXPECT_NEAR(glm::determinant(back.m_cell_box), glm::determinant(m.m_cell_box), 1e-9);
  }
}

TEST_F(RoundTrip, CartesianVaspWithScaleKeepsItsNumbers) {
  const std::string text =
      "cartesian, scale 2\n2\n1 0 0\n0 1.5 0\n0 0 2\nZn O\n1 1\nCartesian\n"
      "0.125 0.25 0.375\n0.5 0.625 0.75\n";
  const std::string path = (dir / "POSCAR").string();
  std::ofstream(path) << text;
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, FileFormat::vasp)) << m.last_error;
  EXPECT_EQ(m.v_real_xyz[1], dvec3(1.0, 1.25, 1.5));  // scaled like the cell
  ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::vasp)) << m.last_error;
  const std::string saved = FileText(path);
  EXPECT_NE(saved.find("\n   0.500000000000   0.625000000000   0.750000000000\n"), std::string::npos) << saved;
}

TEST_F(RoundTrip, ImagesAreWrittenAsTheRepeatedCell) {
  struct Case {
    const char* file;
    FileFormat fmt;
    ivec3 images;
  } cases[] = {
      {"xyz/NaCl.xyz", FileFormat::xyz, {2, 1, 1}},
      {"xyz/NaCl.xyz", FileFormat::xyz, {2, 2, 1}},
      {"vasp/POSCAR.Fe3O4", FileFormat::vasp, {2, 1, 1}},
      {"vasp/POSCAR.Fe3O4", FileFormat::vasp, {2, 2, 1}},
      {"vasp/Cu111_CO_slab.vasp", FileFormat::vasp, {2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " images " + std::to_string(c.images.x) + "x" + std::to_string(c.images.y) +
                 "x" + std::to_string(c.images.z));
    const std::string path = Copy(c.file);
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, c.fmt)) << m.last_error;
    const dmat3 cell = m.m_cell_box;
    std::vector<dvec3> want;
    std::vector<unsigned int> want_idx;
    for (int i = 0; i < c.images.x; ++i)
      for (int j = 0; j < c.images.y; ++j)
        for (size_t u = 0; u < m.v_real_xyz.size(); ++u) {
          want.push_back(m.v_real_xyz[u] + double(i) * cell[0] + double(j) * cell[1]);
          want_idx.push_back(m.v_atom_index[u]);
        }
    m.SetPbcImages(c.images.x, c.images.y, c.images.z);
    m.is_box_visible = true;
    ASSERT_TRUE(m.SaveStructureFile(path, path, c.fmt, true)) << m.last_error;

    CModel back;
    ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, c.fmt)) << back.last_error;
    ExpectSameAtomSet(back, want, want_idx, c.file);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.m_cell_box[k][j], cell[k][j] * c.images[k], 1e-9);
    if (c.fmt == FileFormat::vasp && m.vasp.is_dynamics) {
      EXPECT_EQ(back.vasp.v_dynamics.size(), want.size());
    }
  }
}

TEST_F(RoundTrip, ImagesAreAViewThatASaveWritesOnlyWhenAskedTo) {
  fs::create_directory(dir / "TiO2");
  for (const char* name : {"POSCAR", "POTCAR"})
    fs::copy_file(kData + "/vasp/TiO2_rutile_vasp4/" + name, dir / "TiO2" / name);
  const std::string path = (dir / "TiO2" / "POSCAR").string();
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile((dir / "TiO2").string(), path, FileFormat::vasp)) << m.last_error;
  ASSERT_EQ(m.GetTotalAtoms(), 6u);
  EXPECT_TRUE(m.IsSaved()) << "a file just read has no unsaved edits";
  m.SetPbcImages(2, 2, 2);
  EXPECT_TRUE(m.IsSaved()) << "images are not an edit";
  m.DeleteAtomIndex(5);
  EXPECT_FALSE(m.IsSaved());
  ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::vasp)) << m.last_error;
  EXPECT_TRUE(m.IsSaved());
  CModel back;
  ASSERT_TRUE(back.ReadStructureFile((dir / "TiO2").string(), path, FileFormat::vasp));
  EXPECT_EQ(back.GetTotalAtoms(), 5u);
  EXPECT_EQ(back.m_cell_box, m.m_cell_box);

  ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::vasp, true)) << m.last_error;
  ASSERT_TRUE(back.ReadStructureFile((dir / "TiO2").string(), path, FileFormat::vasp));
  EXPECT_EQ(back.GetTotalAtoms(), 40u);
}

TEST_F(RoundTrip, TheCellFollowsTheFileWhateverTheBoxShows) {
  // water.xyz and formaldehyde.pdb have no cell: showing their box gives
  // them none. NaCl.xyz has one: it keeps it with the box hidden.
  struct Case {
    const char* file;
    FileFormat fmt;
    bool box;
    bool periodic_after;
  } cases[] = {{"xyz/water.xyz", FileFormat::xyz, true, false},
               {"xyz/water.xyz", FileFormat::xyz, false, false},
               {"app/formaldehyde.pdb", FileFormat::pdb, true, false},
               {"xyz/NaCl.xyz", FileFormat::xyz, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.box ? " box shown" : " box hidden"));
    const std::string path = Copy(c.file);
    const std::string before = FileText(path);
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, c.fmt)) << m.last_error;
    m.is_box_visible = c.box;
    ASSERT_TRUE(m.SaveStructureFile(path, path, c.fmt)) << m.last_error;
    const std::string text = FileText(path);
    if (!c.periodic_after) {
      for (const char* cell : {"Cell=", "Lattice=", "CRYST1"})
        EXPECT_EQ(text.find(cell) == std::string::npos, before.find(cell) == std::string::npos) << cell;
    }
    CModel back;
    ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, c.fmt)) << back.last_error;
    EXPECT_EQ(back.is_periodic, c.periodic_after);
    EXPECT_EQ(back.GetTotalAtoms(), m.GetTotalAtoms());
  }
}

TEST_F(RoundTrip, AMoleculeWrittenWhereACellIsNeededGetsABoxOfVacuumAndReadsBackWhole) {
  // Caffeine has no cell; CIF and VASP must have one. The file gets the
  // atoms' extent plus 10 A on every side with the atoms inside it, so a
  // reader that wraps atoms into the cell keeps the molecule whole; the
  // structure on screen is neither moved nor given a cell.
  const std::string source = Copy("xyz/caffeine.xyz");
  for (const auto& [name, fmt] : {std::pair{"caffeine.cif", FileFormat::cif}, {"POSCAR", FileFormat::vasp}}) {
    SCOPED_TRACE(name);
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(dir.string(), source, FileFormat::xyz)) << m.last_error;
    ASSERT_FALSE(m.is_periodic);
    const std::vector<dvec3> xyz = m.v_real_xyz;
    const dmat3 box = m.m_cell_box;
    const unsigned int bonds = m.i_number_of_bonds;
    ASSERT_EQ(bonds, 25u);
    m.is_box_visible = true;
    const std::string path = (dir / name).string();
    // Save As, then Save in the format now the structure's own.
    for (int save = 0; save < 2; ++save) {
      ASSERT_TRUE(save == 0 ? m.SaveStructureAs(path, fmt) : m.SaveStructureFile(path, path, FileFormat::automatic))
          << m.last_error;
      EXPECT_NE(m.save_note.find("no cell"), std::string::npos) << m.save_note;
      EXPECT_NE(m.save_note.find("10 A of vacuum"), std::string::npos) << m.save_note;
      EXPECT_EQ(m.v_real_xyz, xyz);
      EXPECT_FALSE(m.is_periodic);
      EXPECT_EQ(m.m_cell_box, box);
      EXPECT_TRUE(m.IsSaved());

      CModel back;
      ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, fmt)) << back.last_error;
      ASSERT_TRUE(back.is_periodic);
      ASSERT_EQ(back.GetTotalAtoms(), m.GetTotalAtoms());
      EXPECT_EQ(back.i_number_of_bonds, bonds);
      dvec3 lo = xyz[0], hi = xyz[0];
      for (const dvec3& p : xyz) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(back.m_cell_box[k][j], k == j ? hi[k] - lo[k] + 20.0 : 0.0, 1e-6) << k << j;
      const dmat3 to_fraction = glm::inverse(back.m_cell_box);
      for (const dvec3& p : back.v_real_xyz) {
        const dvec3 f = to_fraction * p;
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(f[k] >= 0.0 && f[k] < 1.0) << "fraction " << f[k];
      }
      // The same molecule moved whole (VASP lists it by element): every
      // atom read back is an atom on screen moved by one shift, the
      // atoms' midpoint to the cell's centre.
      const dvec3 shift = 0.5 * (back.m_cell_box[0] + back.m_cell_box[1] + back.m_cell_box[2]) - 0.5 * (lo + hi);
      std::vector<dvec3> moved = xyz;
      for (dvec3& p : moved) p += shift;
      ExpectSameAtomSet(back, moved, m.v_atom_index, name);
    }
  }
}

TEST_F(RoundTrip, ACellSetFromTheBoxIsSavedAndItsUndoSavesNone) {
  struct Case {
    const char* file;
    FileFormat fmt;
    const char* cell_mark;  // how the file says it has a cell
    double tolerance;       // of the cell as written
  } cases[] = {{"xyz/caffeine.xyz", FileFormat::xyz, "Lattice=", 1e-9},
               {"app/formaldehyde.pdb", FileFormat::pdb, "CRYST1", 1e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Copy(c.file);
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, c.fmt)) << m.last_error;
    ASSERT_TRUE(m.SetCellFromBox(10.0)) << m.last_error;
    ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::automatic)) << m.last_error;
    EXPECT_NE(FileText(path).find(c.cell_mark), std::string::npos);
    CModel back;
    ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, c.fmt)) << back.last_error;
    ASSERT_TRUE(back.is_periodic);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.m_cell_box[k][j], m.m_cell_box[k][j], c.tolerance);
    ASSERT_EQ(back.GetTotalAtoms(), m.GetTotalAtoms());
    for (size_t u = 0; u < m.v_real_xyz.size(); ++u)
      EXPECT_NEAR(glm::length(back.v_real_xyz[u] - m.v_real_xyz[u]), 0.0, c.tolerance) << "atom " << u;

    ASSERT_TRUE(m.Undo());
    EXPECT_FALSE(m.IsSaved()) << "the file has the cell";
    ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::automatic)) << m.last_error;
    EXPECT_EQ(FileText(path).find(c.cell_mark), std::string::npos);
    ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, c.fmt)) << back.last_error;
    EXPECT_FALSE(back.is_periodic);
  }

  // mmCIF is written back with the cell it was read with: a cell set since
  // is refused, not dropped.
  const std::string nmr = Copy("mmcif/1d3z_models1-2.cif");
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), nmr, FileFormat::mmcif)) << m.last_error;
  ASSERT_FALSE(m.is_periodic);
  ASSERT_TRUE(m.SetCellFromBox(10.0)) << m.last_error;
  const std::string out = (dir / "1d3z_boxed.cif").string();
  EXPECT_FALSE(m.SaveStructureAs(out, FileFormat::mmcif));
  EXPECT_NE(m.last_error.find("save it as CIF or PDB"), std::string::npos) << m.last_error;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(m.IsSaved());
}

TEST_F(RoundTrip, PdbEditedInTheModelLosesOnlyWhatWasEdited) {
  // 1ubq: delete atom 10 (serial 11) and make atom 11 (serial 12) a
  // sulfur; every other line comes back as it was, less one serial after
  // the gap.
  const std::string path = Copy("pdb/1ubq.pdb");
  const std::string before = FileText(path);
  CModel m;
  ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, FileFormat::pdb)) << m.last_error;
  m.DeleteAtomIndex(10);
  ASSERT_TRUE(m.SetElement(10, 15));
  m.SetPbcImages(2, 2, 2);  // a view: the PDB file never gets images
  ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::pdb, true)) << m.last_error;

  std::vector<std::string> old_lines, new_lines;
  for (auto [text, lines] : {std::pair{&before, &old_lines}, {nullptr, &new_lines}}) {
    std::istringstream in(text ? *text : FileText(path));
    for (std::string line; std::getline(in, line);) lines->push_back(line);
  }
  ASSERT_EQ(new_lines.size() + 1, old_lines.size());
  size_t differ = 0;
  for (size_t i = 0, j = 0; i < old_lines.size(); ++i) {
    const std::string& was = old_lines[i];
    if (was.compare(0, 11, "ATOM     11") == 0) continue;  // the deleted atom
    const std::string& now = new_lines[j++];
    if (was == now) continue;
    ++differ;
    if (was.compare(0, 11, "ATOM     12") == 0) {
      EXPECT_EQ(now.substr(76, 2), " S") << now;
      continue;
    }
    // Serials after the gap, in ATOM and TER lines, and the MASTER count.
    if (was.compare(0, 6, "MASTER") == 0) continue;
    ASSERT_GE(was.size(), 11u);
    EXPECT_EQ(now.substr(0, 6) + now.substr(11), was.substr(0, 6) + was.substr(11)) << was;
    EXPECT_EQ(std::stol(now.substr(6, 5)) + 1, std::stol(was.substr(6, 5))) << was;
  }
  EXPECT_GT(differ, 500u) << "the serials after the gap";
}

TEST_F(RoundTrip, PdbFilesComeBackWithTheirAtoms) {
  for (const char* file : {"pdb/1ubq.pdb", "pdb/gly.pdb", "pdb/tip3p.pdb"}) {
    SCOPED_TRACE(file);
    const std::string path = Copy(file);
    CModel m;
    ASSERT_TRUE(m.ReadStructureFile(dir.string(), path, FileFormat::pdb)) << m.last_error;
    ASSERT_TRUE(m.SaveStructureFile(path, path, FileFormat::pdb)) << m.last_error;
    CModel back;
    ASSERT_TRUE(back.ReadStructureFile(dir.string(), path, FileFormat::pdb)) << back.last_error;
    ASSERT_EQ(back.v_real_xyz.size(), m.v_real_xyz.size());
    EXPECT_EQ(back.v_atom_index, m.v_atom_index);
    for (size_t u = 0; u < m.v_real_xyz.size(); ++u)
      EXPECT_LT(glm::length(back.v_real_xyz[u] - m.v_real_xyz[u]), 1e-3) << "atom " << u;
  }
}
