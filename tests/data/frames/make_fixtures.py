#!/usr/bin/python3
"""Multi-frame fixtures written by ASE 3.22.1 (Debian's python3-ase), and
broken copies of them for tests/data/bad/. Run from anywhere:

    /usr/bin/python3 tests/data/frames/make_fixtures.py
"""
import os

import numpy as np
from ase.build import bulk, molecule
from ase.io import write

here = os.path.dirname(os.path.abspath(__file__))
bad = os.path.join(here, '..', 'bad')
rng = np.random.default_rng(15)


expected = {}  # name: the frames written, for expected/


def rattled(atoms, n, cell_step=0.0):
    frames = []
    for k in range(n):
        a = atoms.copy()
        if cell_step:
            a.set_cell(a.cell * (1.0 + cell_step * k), scale_atoms=True)
        a.positions += rng.normal(0.0, 0.05, a.positions.shape)
        frames.append(a)
    return frames


# 108 copper atoms in a 3x3x3 fcc block, five frames of a small MD-like
# jiggle, the cell growing by 1% a frame (extended XYZ with Lattice=).
cu = bulk('Cu', 'fcc', a=3.61, cubic=True).repeat((3, 3, 3))
expected['Cu108_5frames.xyz'] = rattled(cu, 5, cell_step=0.01)
write(os.path.join(here, 'Cu108_5frames.xyz'), expected['Cu108_5frames.xyz'], format='extxyz')

# Plain XYZ: water, then a frame of other atoms (ammonia), then water again.
water, ammonia = molecule('H2O'), molecule('NH3')
expected['water_ammonia.xyz'] = [water, ammonia, water]
write(os.path.join(here, 'water_ammonia.xyz'), expected['water_ammonia.xyz'], format='xyz')

# XDATCAR of a constant cell: Si, 8 atoms, 4 configurations.
si = bulk('Si', 'diamond', a=5.43, cubic=True)
expected['XDATCAR_Si'] = rattled(si, 4)
write(os.path.join(here, 'XDATCAR_Si'), expected['XDATCAR_Si'], format='vasp-xdatcar')

# PDB with a MODEL per frame and a CRYST1 line before each.
expected['NaCl_3models.pdb'] = rattled(bulk('NaCl', 'rocksalt', a=5.64, cubic=True), 3)
write(os.path.join(here, 'NaCl_3models.pdb'), expected['NaCl_3models.pdb'], format='proteindatabank')


# A variable-cell XDATCAR, as VASP writes it for ISIF=3 runs: every frame
# repeats the header. ASE writes only the constant-cell form, so this one
# is put together here from ASE's header lines.
def xdatcar_header(atoms):
    lines = ['Si variable cell', '           1']
    lines += ['    %11.6f %11.6f %11.6f' % tuple(v) for v in atoms.cell]
    lines += ['   Si', '     %d' % len(atoms)]
    return lines


text = []
expected['XDATCAR_variable_cell'] = rattled(si, 3, cell_step=0.02)
for k, a in enumerate(expected['XDATCAR_variable_cell']):
    text += xdatcar_header(a)
    text.append('Direct configuration=%6d' % (k + 1))
    text += ['  %.8f  %.8f  %.8f' % tuple(p) for p in a.get_scaled_positions()]
with open(os.path.join(here, 'XDATCAR_variable_cell'), 'w') as f:
    f.write('\n'.join(text) + '\n')


# What the files hold, for the tests: per file its frame count, then per
# frame its atom count and its atoms, "symbol x y z" (Cartesian, Angstrom).
os.makedirs(os.path.join(here, 'expected'), exist_ok=True)
for name, frames in expected.items():
    with open(os.path.join(here, 'expected', name + '.txt'), 'w') as f:
        f.write('%d\n' % len(frames))
        for a in frames:
            f.write('%d\n' % len(a))
            # XDATCAR holds fractional coordinates wrapped into the cell.
            positions = a.get_scaled_positions() @ a.cell.array if 'XDATCAR' in name else a.positions
            for sym, p in zip(a.get_chemical_symbols(), positions):
                f.write('%s %.10f %.10f %.10f\n' % (sym, p[0], p[1], p[2]))


# ---- broken copies ----
def lines_of(name):
    with open(os.path.join(here, name)) as f:
        return f.read().split('\n')


def write_bad(name, lines):
    with open(os.path.join(bad, name), 'w') as f:
        f.write('\n'.join(lines))


xyz = lines_of('water_ammonia.xyz')  # 3 + 2 lines, 4 + 2, 3 + 2
# A running simulation: the third frame stops after one of its atoms.
write_bad('frames_cut_short.xyz', xyz[:14] + [''])
# The second count line says 3, but the frame has the 4 atoms of ammonia.
write_bad('frames_count_lies.xyz', xyz[:5] + ['3'] + xyz[6:])
# A second frame whose third atom has no z.
broken = list(xyz)
broken[9] = ' '.join(broken[9].split()[:3])
write_bad('frames_bad_atom.xyz', broken)

pdb = lines_of('NaCl_3models.pdb')
# The second ENDMDL is missing: MODEL 2 runs into MODEL 3.
endmdl = [i for i, l in enumerate(pdb) if l.startswith('ENDMDL')]
write_bad('frames_model_without_endmdl.pdb', pdb[:endmdl[1]] + pdb[endmdl[1] + 1:])

xd = lines_of('XDATCAR_Si')
# The counts announce 8 atoms; every configuration has 7.
configs = [i for i, l in enumerate(xd) if 'configuration' in l]
short = xd[:configs[0]]
for i in configs:
    short += xd[i:i + 8]
write_bad('XDATCAR_counts_mismatch', short + [''])
