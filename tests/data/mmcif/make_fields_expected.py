#!/usr/bin/python3
"""Makes fields.cif, a few residues of 3al1 over two chains, and what gemmi
reads of every atom field after converting it to PDB.

Run with Debian 12's /usr/bin/python3 (python3-gemmi 0.5.7) from the
repository root:

    /usr/bin/python3 tests/data/mmcif/make_fields_expected.py

fields.cif: tests/data/pdb/3al1.pdb read by gemmi, cut to residues 100-101
and 104 of chain A (104 with alternate locations), 200-201 of chain B, the
first MPD ligand and three waters; then, so that every field is there to be
converted, GLU B 201 becomes 200A (an insertion code) and the NZ atoms of
LYS A 104 get charge 1+. Written by gemmi: the cell, symmetry, entities
and the atom sites with group_PDB.

expected/fields_pdb.txt: fields.cif converted to PDB by gemmi and read back
by gemmi, one line per atom record, "TER" where gemmi's PDB file has one:

    ATOM|HETATM name altloc resname chain seq icode occupancy B element charge x y z

with "." for a blank altloc, chain or insertion code. The script checks that
gemmi reads the same fields from fields.cif itself.
"""
import os
import tempfile

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

KEEP = {("A", 100), ("A", 101), ("A", 104), ("B", 200), ("B", 201)}


def cut():
    st = gemmi.read_structure(os.path.join(ROOT, "pdb", "3al1.pdb"))
    model = st[0]
    mpd_seen = 0
    waters = 0
    for chain in model:
        for i in reversed(range(len(chain))):
            r = chain[i]
            keep = (chain.name, r.seqid.num) in KEEP
            if r.name == "MPD":
                keep = r.seqid.num == min(x.seqid.num for x in chain if x.name == "MPD")
            if r.name == "HOH":
                keep = r.seqid.num in sorted(x.seqid.num for x in chain if x.name == "HOH")[:3]
            if not keep:
                del chain[i]
    for chain in model:
        for r in chain:
            if chain.name == "B" and r.seqid.num == 201:
                r.seqid = gemmi.SeqId(200, "A")
            if chain.name == "A" and r.name == "LYS":
                for a in r:
                    if a.name == "NZ":
                        a.charge = 1
    st.remove_empty_chains()
    st.setup_entities()
    return st


def rows(st):
    out = []
    for chain in st[0]:
        for r in chain:
            for a in r:
                out.append("%s %s %s %s %s %d %s %.2f %.2f %s %d %.3f %.3f %.3f" % (
                    "HETATM" if r.het_flag == "H" else "ATOM", a.name, a.altloc if a.altloc != "\0" else ".",
                    r.name, chain.name or ".", r.seqid.num, r.seqid.icode if r.seqid.icode != " " else ".",
                    a.occ, a.b_iso, a.element.name, a.charge, a.pos.x, a.pos.y, a.pos.z))
    return out


def main():
    st = cut()
    groups = gemmi.MmcifOutputGroups(False)
    for g in ("block_name", "entry", "cell", "symmetry", "entity", "struct_asym", "atoms", "group_pdb"):
        setattr(groups, g, True)
    cif_path = os.path.join(HERE, "fields.cif")
    st.make_mmcif_document(groups).write_file(cif_path)
    back = gemmi.read_structure(cif_path)
    pdb_path = os.path.join(tempfile.mkdtemp(), "fields.pdb")
    back.write_pdb(pdb_path)
    from_pdb = gemmi.read_structure(pdb_path)
    assert rows(from_pdb) == rows(back), "gemmi reads other fields from its own PDB"
    table = iter(rows(from_pdb))
    lines = []
    with open(pdb_path) as f:
        for line in f:
            if line.startswith(("ATOM", "HETATM")):
                lines.append(next(table))
            elif line.startswith("TER"):
                lines.append("TER")
    os.remove(pdb_path)
    os.rmdir(os.path.dirname(pdb_path))
    with open(os.path.join(HERE, "expected", "fields_pdb.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
