#include <gtest/gtest.h>

#include <cctype>
#include <istream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cfile.h"
#include "cformat.h"
#include "endless_stream.h"
#include "format_table.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every name a row claims is detected as that row's format, in either case,
// and no two rows claim the same name, option or number.
TEST(FormatTable, RowsAreDetectedAndDistinct) {
  std::set<std::string> names, options, labels;
  std::set<int> numbers;
  for (const FormatRow& r : FormatTable()) {
    SCOPED_TRACE(r.option);
    EXPECT_TRUE(numbers.insert(StoredFormat(r.format)).second);
    EXPECT_TRUE(options.insert(r.option).second);
    EXPECT_TRUE(labels.insert(r.label).second);
    for (const char* const* s = r.suffixes; *s; ++s) {
      EXPECT_TRUE(names.insert(*s).second) << *s;
      EXPECT_EQ(FormatFromName(std::string("dir.xyz/structure") + *s), r.format) << *s;
      EXPECT_EQ(FormatFromName(Upper(std::string("a") + *s)), r.format) << *s;
    }
    for (const char* const* p = r.prefixes; *p; ++p) {
      EXPECT_TRUE(names.insert(*p).second) << *p;
      EXPECT_EQ(FormatFromName(std::string("/tmp/") + *p + "_run2"), r.format) << *p;
      EXPECT_EQ(FormatFromName(Upper(*p)), r.format) << *p;
    }
    for (const char* const* a = r.aliases; *a; ++a) EXPECT_TRUE(options.insert(*a).second) << *a;
  }
}

// Option names and stored numbers lead back to their row; "auto" and the
// numbers without a reader do not become a format.
TEST(FormatTable, OptionsAndNumbersRoundTrip) {
  for (const FormatRow& r : FormatTable()) {
    EXPECT_EQ(FormatFromOption(r.option), r.format) << r.option;
    EXPECT_EQ(FormatFromOption(Upper(r.option)), r.format) << r.option;
    EXPECT_STREQ(FormatName(r.format), r.option);
    EXPECT_EQ(FormatFromStored(StoredFormat(r.format)), r.format) << r.option;
    EXPECT_EQ(FindFormat(r.format), &r);
  }
  EXPECT_EQ(FormatFromOption("Auto"), FileFormat::automatic);
  EXPECT_EQ(FormatFromStored(99), FileFormat::automatic);
  EXPECT_STREQ(FormatName(FileFormat::automatic), "auto");
  for (long n : {-1L, 3L, 4L, 5L, 9L, 100L, 1000L}) EXPECT_EQ(FormatFromStored(n), FileFormat::unknown) << n;
  EXPECT_EQ(FindFormat(FileFormat::gau), nullptr);
  EXPECT_STREQ(FormatName(FileFormat::unknown), "");
}

// A name that two rows could claim goes to the row that has always won it.
TEST(FormatTable, NamePrecedence) {
  const struct {
    const char* name;
    FileFormat fmt;
  } cases[] = {{"POSCAR.xyz", FileFormat::xyz},       {"XDATCAR.pdb", FileFormat::pdb},
               {"XDATCAR.vasp", FileFormat::xdatcar}, {"contcar.cif", FileFormat::cif},
               {"poscar.mmcif", FileFormat::mmcif},   {"notes.txt", FileFormat::unknown}};
  for (const auto& c : cases) EXPECT_EQ(FormatFromName(c.name), c.fmt) << c.name;
}

// The lists the messages and usage texts are made of.
TEST(FormatTable, Lists) {
  EXPECT_EQ(FormatOptionNames(), "xyz, vasp, xdatcar, pdb, cif, mmcif");
  EXPECT_EQ(FormatOptionList(AnyFormat, true, "|"), "xyz|vasp|xdatcar|pdb|cif|mmcif");
  EXPECT_EQ(FormatOptionList(WrittenBack, false, ", ", ", and "), "xyz, vasp, pdb, cif, and mmcif");
  EXPECT_EQ(FormatOptionList(ReadNotWritten, false, ", "), "xdatcar");
  EXPECT_EQ(FormatOptionList(FreshlyWritten, false, "|"), "xyz|vasp|pdb|cif|mmcif");
}

// A file without line ends (or one huge line after some good ones) is
// refused once a line passes the bound, with the line's number, by every
// reader that reads lines; the stream here never ends, so a reader that
// kept reading would never return.
TEST(FormatTable, LineReadersRefuseAnEndlessLine) {
  const struct {
    FileFormat fmt;
    const char* start;
    unsigned long line;
  } cases[] = {
      {FileFormat::xyz, "", 1},
      {FileFormat::xyz, "2\n", 2},
      {FileFormat::xyz, "2\nwater\nO 0 0 0\n", 4},
      {FileFormat::pdb, "", 1},
      {FileFormat::pdb, "ATOM      1  O   HOH A   1       1.000   2.000   3.000  1.00  0.00           O\n", 2},
      {FileFormat::vasp, "", 1},
      {FileFormat::vasp, "Si\n1.0\n5 0 0\n0 5 0\n0 0 5\nSi\n2\nDirect\n0 0 0\n", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FindFormat(c.fmt)->label) + " after \"" + c.start + "\"");
    EndlessLine src(c.start);
    std::istream in(&src);
    std::unique_ptr<StructureFile> reader = FindFormat(c.fmt)->make();
    std::vector<dvec3> xyz;
    std::vector<unsigned int> idx;
    EXPECT_FALSE(reader->ReadFrom(in, "", xyz, idx));
    EXPECT_EQ(reader->error_message, vornio::LineTooLong(c.line, vornio::kMaxLineBytes));
    EXPECT_LE(src.given, vornio::kMaxLineBytes + (4u << 20));
  }
}

}  // namespace
