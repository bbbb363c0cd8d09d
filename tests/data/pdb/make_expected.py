#!/usr/bin/python3
"""Writes expected/<fixture>.tsv: what gemmi (Debian's python3-gemmi) reads
from the first model of each PDB fixture, one atom per line in file order.

Run with the system Python, which has gemmi:  /usr/bin/python3 make_expected.py
The C++ test (tests/test_cpdb.cpp, PdbGemmi) compares CPdb's reading with
these tables field by field; Python is not needed at test time.

Columns (tab-separated): serial, name, altloc, resname, chain, resseq, icode,
element (gemmi's symbol, upper case; D is deuterium), x, y, z, occupancy, B.
gemmi groups the atoms of a residue that reappears later in a chain; the
table puts them back into file order, matching each atom to its ATOM/HETATM
line by serial, name, altloc and residue.
"""
import os
import sys

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))

# gly.pdb is tab-separated and has no columns: gemmi reads nonsense from it
# (and CPdb reads it by its tokens), so it has no table.
SKIP = {"gly.pdb"}


def file_order(path):
    """Keys of the ATOM/HETATM lines of model 1, in file order."""
    keys = []
    with open(path, newline="") as f:
        for line in f:
            line = line.rstrip("\r\n")
            rec = line[:6]
            if rec in ("ENDMDL", "END", "END   ") or (rec == "MODEL " and keys):
                break
            if rec in ("ATOM  ", "HETATM"):
                keys.append((line[6:11].strip(), line[12:16].strip(), line[16:17].strip(),
                             line[17:20].strip(), line[22:27].strip()))
    return keys


def main():
    os.makedirs(os.path.join(HERE, "expected"), exist_ok=True)
    for name in sorted(os.listdir(HERE)):
        if not name.endswith(".pdb") or name in SKIP:
            continue
        path = os.path.join(HERE, name)
        st = gemmi.read_structure(path)
        rows = {}
        for ch in st[0]:
            for res in ch:
                for a in res:
                    key = (str(a.serial) if a.serial else "", a.name, a.altloc.strip("\0"),
                           res.name, (str(res.seqid.num) + res.seqid.icode).strip())
                    rows.setdefault(key, []).append(
                        "\t".join([
                            str(a.serial), a.name, a.altloc.strip("\0"), res.name, ch.name,
                            str(res.seqid.num), res.seqid.icode.strip(), a.element.name.upper(),
                            "%.4f" % a.pos.x, "%.4f" % a.pos.y, "%.4f" % a.pos.z,
                            "%.2f" % a.occ, "%.2f" % a.b_iso]))
        out = []
        for key in file_order(path):
            if key not in rows or not rows[key]:
                sys.exit("%s: no gemmi atom for line key %s" % (name, key))
            out.append(rows[key].pop(0))
        left = sum(len(v) for v in rows.values())
        if left:
            sys.exit("%s: %d gemmi atoms not matched to a line" % (name, left))
        target = os.path.join(HERE, "expected", name[:-4] + ".tsv")
        with open(target, "w") as f:
            f.write("\n".join(out) + "\n")
        print("%s: %d atoms" % (target, len(out)))


if __name__ == "__main__":
    main()
