#!/usr/bin/python3
"""Makes the CIF and mmCIF fixtures and what the field's tools read from them.

Run with Debian's /usr/bin/python3 (python3-ase, python3-pymatgen,
python3-gemmi) from the repository root:

    /usr/bin/python3 tests/data/cif/make_fixtures.py

CIF files: written by ASE (all atoms, P1) and by pymatgen's symmetrised
writer (asymmetric unit + operations). mmCIF files: the PDB fixtures in
tests/data/pdb converted with gemmi. expected/*.txt hold, per file, what
ASE (CIF) or gemmi (mmCIF) reads back: cell, elements, positions.
"""
import os

import ase.build
import ase.io
import gemmi
from pymatgen.core import Lattice, Structure
from pymatgen.io.cif import CifWriter

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MMCIF = os.path.join(ROOT, "mmcif")


def ase_files():
    nacl = ase.build.bulk("NaCl", "rocksalt", a=5.64, cubic=True)
    ase.io.write(os.path.join(HERE, "nacl_ase.cif"), nacl, format="cif")
    # A triclinic cell, so orientation and angles are tested.
    tri = ase.Atoms("SiO2", scaled_positions=[(0.1, 0.2, 0.3), (0.5, 0.45, 0.1), (0.8, 0.7, 0.65)],
                    cell=[4.9, 5.3, 6.1, 78.0, 95.0, 105.0], pbc=True)
    ase.io.write(os.path.join(HERE, "triclinic_ase.cif"), tri, format="cif")


def pymatgen_files():
    # Rock salt in Fm-3m: 192 operations, two sites, eight atoms in the cell.
    nacl = Structure.from_spacegroup("Fm-3m", Lattice.cubic(5.64), ["Na", "Cl"],
                                     [[0, 0, 0], [0.5, 0.5, 0.5]])
    CifWriter(nacl, symprec=0.01).write_file(os.path.join(HERE, "nacl_symmetrized.cif"))
    # Rutile, P4_2/mnm: Ti on a special position, O on another.
    rutile = Structure.from_spacegroup("P4_2/mnm", Lattice.tetragonal(4.594, 2.959), ["Ti", "O"],
                                       [[0, 0, 0], [0.3053, 0.3053, 0]])
    CifWriter(rutile, symprec=0.01).write_file(os.path.join(HERE, "rutile_symmetrized.cif"))
    # Wurtzite ZnO, P6_3mc: hexagonal axes.
    zno = Structure.from_spacegroup("P6_3mc", Lattice.hexagonal(3.25, 5.21), ["Zn", "O"],
                                    [[1 / 3, 2 / 3, 0], [1 / 3, 2 / 3, 0.382]])
    CifWriter(zno, symprec=0.01).write_file(os.path.join(HERE, "zno_symmetrized.cif"))
    # The same rutile with its operations left out: the H-M symbol decides.
    with open(os.path.join(HERE, "rutile_symmetrized.cif")) as f:
        lines = f.read().split("\n")
    start = lines.index(" _symmetry_equiv_pos_site_id") - 1
    end = start + 1
    while not lines[end + 1].startswith("loop_"):
        end += 1
    with open(os.path.join(HERE, "rutile_hm_only.cif"), "w") as f:
        f.write("\n".join(lines[:start] + lines[end + 1:]))


def mmcif_files():
    for name in ["1ubq", "1d3z_models1-2", "3al1"]:
        st = gemmi.read_structure(os.path.join(ROOT, "pdb", name + ".pdb"))
        st.setup_entities()
        st.make_mmcif_document().write_file(os.path.join(MMCIF, name + ".cif"))


def write_expected(path, cell, extra, elements, coords):
    with open(path, "w") as out:
        out.write("cell " + " ".join("%.6f" % v for v in cell) + extra + "\n")
        for e, p in zip(elements, coords):
            out.write("%s %.6f %.6f %.6f\n" % (e, p[0], p[1], p[2]))


def read_back():
    """expected/NAME.txt: 'cell a b c alpha beta gamma [models N]', then one
    'Element x y z' line per atom: fractional for CIF (as ASE reads it,
    wrapped into the cell), Cartesian for mmCIF (gemmi, first model)."""
    os.makedirs(os.path.join(HERE, "expected"), exist_ok=True)
    os.makedirs(os.path.join(MMCIF, "expected"), exist_ok=True)
    for f in sorted(os.listdir(HERE)):
        if not f.endswith(".cif"):
            continue
        atoms = ase.io.read(os.path.join(HERE, f))
        write_expected(os.path.join(HERE, "expected", f[:-4] + ".txt"), atoms.cell.cellpar(), "",
                       atoms.get_chemical_symbols(), atoms.get_scaled_positions(wrap=True))
    for f in sorted(os.listdir(MMCIF)):
        if not f.endswith(".cif"):
            continue
        st = gemmi.read_structure(os.path.join(MMCIF, f))
        atoms = [c.atom for c in st[0].all()]
        c = st.cell
        write_expected(os.path.join(MMCIF, "expected", f[:-4] + ".txt"),
                       [c.a, c.b, c.c, c.alpha, c.beta, c.gamma], " models %d" % len(st),
                       [a.element.name for a in atoms], [[a.pos.x, a.pos.y, a.pos.z] for a in atoms])


if __name__ == "__main__":
    ase_files()
    pymatgen_files()
    mmcif_files()
    read_back()
