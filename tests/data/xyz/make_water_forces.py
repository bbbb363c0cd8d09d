#!/usr/bin/python3
# Writes water_forces.ext.xyz: three water molecules in a box, with the
# per-atom forces and charges columns ASE's extended-XYZ writer adds after
# the positions. Run with Debian's python3-ase (3.22.1):
#   /usr/bin/python3 make_water_forces.py
import numpy as np
from ase import Atoms
from ase.calculators.singlepoint import SinglePointCalculator
from ase.io import write

positions = [
    (0.0, 0.0, 0.1192), (0.0, 0.7632, -0.4770), (0.0, -0.7632, -0.4770),
    (3.0, 0.0, 0.1192), (3.0, 0.7632, -0.4770), (3.0, -0.7632, -0.4770),
    (1.5, 2.5, 1.2265), (1.5, 3.2632, 0.6303), (1.5, 1.7368, 0.6303),
]
atoms = Atoms("OH2OH2OH2", positions=positions, cell=[6.0, 5.0, 4.0], pbc=True)
atoms.set_initial_charges([-0.8, 0.4, 0.4] * 3)
forces = np.array([[0.01 * i, -0.02 * i, 0.5 - 0.1 * i] for i in range(len(atoms))])
atoms.calc = SinglePointCalculator(atoms, energy=-42.25, forces=forces)
write("water_forces.ext.xyz", atoms, format="extxyz")
