// The per-atom fields the PDB and mmCIF readers find: the same structure in
// either format gives the same rows, and the text table hands numbers back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atom_sites.h"
#include "ccif.h"
#include "cpdb.h"

namespace {

std::string DataPath(const std::string& name) { return std::string(VORN_TEST_DATA) + "/" + name; }

TEST(AtomSites, TextsAreNumberedOnceAndPickedRowsKeepThem) {
  AtomSites s;
  EXPECT_EQ(s.Intern(""), 0u);
  const auto ca = s.Intern("CA");
  EXPECT_EQ(s.Intern("CA"), ca);
  EXPECT_NE(s.Intern("CB"), ca);
  EXPECT_EQ(s.Text(ca), "CA");
  EXPECT_EQ(s.Text(999), "");
  AtomSite a;
  a.name = ca;
  a.altloc = 'B';
  s.rows = {AtomSite(), a};
  const AtomSites picked = AtomSites::Pick(s, {1, 7, 0});
  ASSERT_EQ(picked.rows.size(), 3u);
  EXPECT_EQ(picked.Text(picked.rows[0].name), "CA");
  EXPECT_EQ(picked.rows[1].name, 0u);  // past the rows: a blank row
  EXPECT_TRUE(picked.HasAltlocs());
}

// 3al1 as the archive gives it in both formats: every atom's name,
// alternate location, residue, chain, number, insertion code, occupancy,
// B-factor and charge agree, record by record. (This mmCIF was written by
// gemmi without group_PDB, and its ids skip no number for TER as PDB
// serials do, so neither kind nor serial is compared.)
TEST(AtomSites, PdbAndMmcifReadersAgreeOnEveryField) {
  CPdb pdb;
  CCif mmcif(true);
  std::vector<dvec3> x1, x2;
  std::vector<unsigned int> e1, e2;
  ASSERT_TRUE(pdb.ReadFile("", DataPath("pdb/3al1.pdb"), x1, e1)) << pdb.error_message;
  ASSERT_TRUE(mmcif.ReadFile("", DataPath("mmcif/3al1.cif"), x2, e2)) << mmcif.error_message;
  ASSERT_EQ(pdb.sites.rows.size(), x1.size());
  ASSERT_EQ(mmcif.sites.rows.size(), pdb.sites.rows.size());
  size_t altlocs = 0, hetatms = 0;
  for (size_t k = 0; k < x1.size(); ++k) {
    const AtomSite& p = pdb.sites.rows[k];
    const AtomSite& m = mmcif.sites.rows[k];
    SCOPED_TRACE("record " + std::to_string(k + 1));
    EXPECT_EQ(pdb.sites.Text(p.name), mmcif.sites.Text(m.name));
    EXPECT_EQ(pdb.sites.Text(p.residue_name), mmcif.sites.Text(m.residue_name));
    EXPECT_EQ(pdb.sites.Text(p.chain), mmcif.sites.Text(m.chain));
    EXPECT_EQ(p.residue_number, m.residue_number);
    EXPECT_EQ(p.insertion, m.insertion);
    EXPECT_EQ(p.altloc, m.altloc);
    EXPECT_FLOAT_EQ(p.occupancy, m.occupancy);
    EXPECT_FLOAT_EQ(p.b_factor, m.b_factor);
    EXPECT_EQ(p.charge, m.charge);
    altlocs += p.altloc != ' ';
    hetatms += p.Has(AtomSite::kHetatm);
  }
  EXPECT_EQ(altlocs, 367u);
  EXPECT_GT(hetatms, 0u);  // the PDB's waters and MPD
}

}  // namespace
