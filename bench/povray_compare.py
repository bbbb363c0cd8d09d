#!/usr/bin/python3
"""The same copper block pictured by ASE's POV-Ray writer + POV-Ray and by
`vorn render --renderer raytrace`, each timed, with the ratio of the times.

The block (an fcc copper cube of `--cells` cells a side, 29: 97,556 atoms)
is written as the XYZ file vorn reads; ASE gets the same atoms, finds the
same nearest-neighbour bonds (1.1 x the sum of covalent radii) and writes
the .pov/.ini pair, which POV-Ray renders at the same size with as many work
threads as vorn gets. Atom and bond radii are vorn's ball and stick (0.6 x
1.17 A, 0.1 A); the light, the finish and the anti-aliasing are what ASE
writes. vorn is run --repeat times and its median taken.

    /usr/bin/python3 bench/povray_compare.py                # 97,556 atoms
    /usr/bin/python3 bench/povray_compare.py --cells 14     # 10,976 atoms

Needs ASE (Debian's python3-ase) and povray (apt-get install -y povray).
"""
import argparse
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import ase
import ase.io
from ase import Atoms
from ase.io.pov import get_bondpairs

LATTICE = 3.61  # copper, A, as the benchmarks build it
BALL_RADIUS = 0.6 * 1.17  # vorn's ball-and-stick copper atom
BOND_RADIUS = 0.1


def fcc_block(cells):
    basis = [(0, 0, 0), (0.5, 0.5, 0), (0.5, 0, 0.5), (0, 0.5, 0.5)]
    positions = [((i + b[0]) * LATTICE, (j + b[1]) * LATTICE, (k + b[2]) * LATTICE)
                 for i in range(cells) for j in range(cells) for k in range(cells) for b in basis]
    return Atoms('Cu%d' % len(positions), positions=positions, pbc=False)


def write_xyz(path, atoms):
    with open(path, 'w') as out:
        out.write('%d\ncopper fcc block\n' % len(atoms))
        for p in atoms.positions:
            out.write('Cu %.6f %.6f %.6f\n' % tuple(p))


def first_line(cmd):
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return 'unavailable (%s)' % e
    text = (r.stdout + r.stderr).strip().splitlines()
    lines = [l for l in text if l.strip() and 'configuration file' not in l]
    return lines[0].strip() if lines else 'unknown'


def package_version(name):
    return first_line(['dpkg-query', '-W', '-f=${Version}', name])


def write_pov(pov, atoms, width, height):
    """ASE's .pov and .ini for a width x height picture of the whole block."""
    lo = atoms.positions.min(0) - BALL_RADIUS
    hi = atoms.positions.max(0) + BALL_RADIUS
    centre = (lo + hi) / 2
    # A frame of the picture's shape around the block seen along z, with the
    # margin ASE leaves (5%).
    h = 1.05 * max(hi[1] - lo[1], (hi[0] - lo[0]) * height / width)
    w = h * width / height
    bbox = (centre[0] - w / 2, centre[1] - h / 2, centre[0] + w / 2, centre[1] + h / 2)
    t0 = time.perf_counter()
    bonds = get_bondpairs(atoms, radius=1.1)
    t1 = time.perf_counter()
    ase.io.write(pov, atoms, format='pov', rotation='', show_unit_cell=0, bbox=bbox,
                 radii=[BALL_RADIUS] * len(atoms),
                 povray_settings=dict(canvas_width=width, bondatoms=bonds, bondlinewidth=BOND_RADIUS,
                                      transparent=False, background='White'))
    t2 = time.perf_counter()
    # The writer derives the height from the frame's ratio in floats: set
    # both exactly.
    ini = os.path.splitext(pov)[0] + '.ini'
    with open(ini) as f:
        text = f.read()
    text = re.sub(r'(?m)^Width=.*$', 'Width=%d' % width, text)
    text = re.sub(r'(?m)^Height=.*$', 'Height=%d' % height, text)
    with open(ini, 'w') as f:
        f.write(text)
    return ini, len(bonds), t1 - t0, t2 - t1


def povray_times(log):
    """POV-Ray's own parse, bounding and render times from its report, seconds."""
    found = {}
    for name in ('Parse', 'Bounding', 'Trace'):
        m = re.search(r'%s Time:\s+(\d+) hours?\s+(\d+) minutes?\s+(\d+) seconds? \(([\d.]+) seconds\)' % name, log)
        if m:
            found[name.lower()] = float(m.group(4))
    return found


def run_timed(cmd, cwd, timeout):
    t0 = time.perf_counter()
    try:
        r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, '', time.perf_counter() - t0
    return r.returncode, r.stdout + r.stderr, time.perf_counter() - t0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--cells', type=int, default=29, help='cells a side (14: 10,976 atoms, 29: 97,556)')
    ap.add_argument('--size', default='1920x1080', help='picture size WxH')
    ap.add_argument('--threads', type=int, default=2, help='threads for both renderers')
    ap.add_argument('--ao', type=int, default=16, help="vorn's ambient occlusion rays a pixel")
    ap.add_argument('--vorn', default=os.path.join(here, '..', 'build', 'vorn'), help='the vorn program')
    ap.add_argument('--povray', default='povray')
    ap.add_argument('--repeat', type=int, default=3, help='vorn runs (the median is reported)')
    ap.add_argument('--timeout', type=float, default=1800, help='seconds POV-Ray may take')
    ap.add_argument('--keep', metavar='DIR', help='keep the files and pictures in DIR')
    a = ap.parse_args()
    width, height = (int(v) for v in a.size.lower().split('x'))
    vorn = os.path.abspath(a.vorn)
    if not os.access(vorn, os.X_OK):
        sys.exit('no vorn program at %s (build it, or name it with --vorn)' % vorn)
    if shutil.which(a.povray) is None:
        sys.exit('no %s (apt-get install -y povray)' % a.povray)

    work = a.keep or tempfile.mkdtemp(prefix='vorn_povray_')
    os.makedirs(work, exist_ok=True)
    print('python      %s (%s)' % (platform.python_version(), sys.executable))
    print('ase         %s' % ase.__version__)
    print('povray      %s (Debian package %s)' % (first_line([a.povray, '--version']), package_version('povray')))
    print('vorn        %s' % first_line([vorn, '--version']))
    print('embree      Debian package libembree3-3 %s' % package_version('libembree3-3'))
    print('machine     %s, %d processors reported, load average %s' %
          (platform.machine(), os.cpu_count(), ' '.join('%.2f' % l for l in os.getloadavg())))
    print('files in    %s' % work)

    atoms = fcc_block(a.cells)
    xyz = os.path.join(work, 'cu.xyz')
    write_xyz(xyz, atoms)
    pov = os.path.join(work, 'cu.pov')
    ini, bonds, bond_s, write_s = write_pov(pov, atoms, width, height)
    print('\n%d Cu atoms, %d bonds, %dx%d, %d threads' % (len(atoms), bonds, width, height, a.threads))
    print('ASE         bonds found in %.1f s, .pov written in %.1f s (%.0f MB)' %
          (bond_s, write_s, os.path.getsize(pov) / 1e6))

    # POV-Ray: the ini ASE wrote, on `threads` work threads, no display.
    pov_code, log, pov_s = run_timed([a.povray, os.path.basename(ini), '+WT%d' % a.threads, '-D'], work, a.timeout)
    if pov_code is None:
        print('POV-Ray     stopped after %.0f s, unfinished: try --cells 14' % pov_s)
    elif pov_code != 0:
        print('POV-Ray     failed (status %d):\n%s' % (pov_code, log[-2000:]))
        return 1
    else:
        parts = povray_times(log)
        print('POV-Ray     %.1f s wall (its own report: parse %s s, bounding %s s, trace %s s); '
              'area light 3x3, anti-aliasing 0.1, as ASE writes them' %
              (pov_s, parts.get('parse', '?'), parts.get('bounding', '?'), parts.get('trace', '?')))

    # vorn: read, bonds, scene, build and picture, the PNG written.
    cmd = [vorn, 'render', xyz, os.path.join(work, 'vorn.png'), '--renderer', 'raytrace', '--size', a.size,
           '--shadows', '--ao', str(a.ao), '--threads', str(a.threads)]
    times = []
    for _ in range(a.repeat):
        code, log, s = run_timed(cmd, work, a.timeout)
        if code != 0:
            print('vorn        failed (status %s):\n%s' % (code, log[-2000:]))
            return 1
        times.append(s)
    vorn_s = statistics.median(times)
    print('vorn        %.2f s wall, median of %s (%s)' % (vorn_s, ' '.join('%.2f' % t for t in times), ' '.join(cmd[1:])))
    if pov_code == 0:
        print('\nratio       POV-Ray / vorn = %.1f' % (pov_s / vorn_s))
    print('pictures    %s, %s' % (os.path.join(work, 'cu.png'), os.path.join(work, 'vorn.png')))
    if a.keep is None:
        print('(removed with the folder: pass --keep DIR to keep them)')
        shutil.rmtree(work)
    return 0


if __name__ == '__main__':
    sys.exit(main())
