// The INI settings store: dialect, typed lookups and the file it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>  // for symlink, readlink

#include "cinit.h"
#include "file_text.h"

namespace {

// An ini_reader over a string, with the piece-by-piece behaviour of fgets.
struct StringStream {
  std::string text;
  size_t pos = 0;
};

char* ReadPiece(char* str, int num, void* stream) {
  StringStream* s = static_cast<StringStream*>(stream);
  if (num <= 1 || s->pos >= s->text.size()) return nullptr;
  int n = 0;
  while (n < num - 1 && s->pos < s->text.size()) {
    char c = s->text[s->pos++];
    str[n++] = c;
    if (c == '\n') break;
  }
  str[n] = '\0';
  return str;
}

CInit Parse(const std::string& text) {
  CInit store;
  StringStream stream{text};
  store._error = ini_parse_stream(ReadPiece, &stream, CInit::ValueHandler, &store);
  return store;
}

const char* kMissing = "<missing>";

class CInitFiles : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "cinit.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl + "/";
  }
  void TearDown() override {
    for (const std::string& f : Files()) std::remove((dir + f).c_str());
    rmdir(dir.c_str());
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + name, std::ios::binary) << text; }
  std::string dir;
};

}  // namespace

TEST(CInitDialect, Values) {
  const struct {
    const char* text;
    const char* section;
    const char* name;
    const char* value;  // kMissing: no such key
  } cases[] = {
      {"[Settings]\nBGR = 0.5\n", "settings", "bgr", "0.5"},
      {"[s]\na = b ; comment\n", "s", "a", "b"},
      {"[s]\na = b;c\n", "s", "a", "b;c"},
      {"[s]\na = ;x\n", "s", "a", ";x"},
      {"[s]\na = b\t; comment\n", "s", "a", "b"},
      {"[s]\n# a = 1\n", "s", "a", kMissing},
      {"[s]\n  ; a = 1\n", "s", "a", kMissing},
      {"[s]\n\t# a = 1\n", "s", "a", kMissing},
      {"[s]\nkey: value\n", "s", "key", "value"},
      {"[s]\npath = x=y\n", "s", "path", "x=y"},
      {"[s]\nurl = a:b\n", "s", "url", "a:b"},
      {"[s]\n  my key  =  two  words \t\n", "s", "my key", "two  words"},
      {"[s]\na = b\r\n", "s", "a", "b"},
      {"[s]\na = 1\n  2\na = 3\n", "s", "a", "1\n2\n3"},
      {"[s]\na = 1\n\t2 ; note\n", "s", "a", "1\n2"},
      {"[s]\na =\na = 2\n", "s", "a", "2"},
      {"[s]\na =\n", "s", "a", ""},
      {"[s]\na = 1\na =\n", "s", "a", "1\n"},
      {"k = v\n", "", "k", "v"},
      {"\xEF\xBB\xBF[s]\nk = v\n", "s", "k", "v"},
      {"\xEF\xBB\xBFk = v\n", "", "k", "v"},
      {"[ settings ]\nk = v\n", " settings ", "k", "v"},
      {"[ settings ]\nk = v\n", "settings", "k", kMissing},
      {"[s] trailing text\nk = v\n", "s", "k", "v"},
      {"[s]\nk = v\n[t]\n", "t", "k", kMissing},
      // A continuation needs a name before it in the same section.
      {"[s]\na = 1\n[t]\n  2\n", "s", "a", "1"},
  };
  for (const auto& c : cases) {
    CInit store = Parse(c.text);
    EXPECT_EQ(store.Get(c.section, c.name, kMissing), c.value) << "input:\n" << c.text;
  }
}

TEST(CInitDialect, SectionsKeepTheirCase) {
  CInit store = Parse("[Settings]\nBGR = 0.5\n");
  EXPECT_EQ(store.ParseError(), 0);
  EXPECT_FLOAT_EQ(store.GetFloat("settings", "bgr", 1.0f), 0.5f);
  EXPECT_EQ(store.Sections(), std::set<std::string>{"Settings"});
}

TEST(CInitDialect, MalformedLinesAreSkippedAndTheFirstReported) {
  const struct {
    const char* text;
    int error;
  } cases[] = {
      {"[s]\nok = 1\n[broken\nnoseparator\n", 3},
      {"[s]\nnoseparator\n[broken\nok = 1\n", 2},
      {"[s]\n[t ;x]\nok = 1\n", 2},   // the comment hides the "]"
      {"[s]\na ; = b\nok = 1\n", 2},  // the comment hides the "="
      {"[s]\n  2\nok = 1\n", 2},      // indented, but nothing to continue
      {"[s]\nok = 1\n", 0},
  };
  for (const auto& c : cases) {
    CInit store = Parse(c.text);
    EXPECT_EQ(store.ParseError(), c.error) << c.text;
    EXPECT_NE(store.Get("s", "ok", kMissing), kMissing) << c.text;
  }
}

TEST(CInitDialect, RefusedValueReportsItsLine) {
  StringStream stream{"a = 1\nbad = 2\nc = 3\nbad = 4\n"};
  int seen = 0;
  auto handler = [](void* user, const char*, const char* name, const char*) {
    ++*static_cast<int*>(user);
    return std::strcmp(name, "bad") != 0 ? 1 : 0;
  };
  EXPECT_EQ(ini_parse_stream(ReadPiece, &stream, handler, &seen), 2);
  EXPECT_EQ(seen, 4);
}

TEST(CInitDialect, LongLinesAreReadIn199CharacterPieces) {
  // The second piece of the long value line has no separator: an error line.
  CInit store = Parse("k = " + std::string(246, 'x') + "\nnext = 1\n");
  EXPECT_EQ(store.Get("", "k", ""), std::string(195, 'x'));
  EXPECT_EQ(store.ParseError(), 2);
  EXPECT_EQ(store.Get("", "next", ""), "1");

  // A piece that starts a new "line" is parsed as one.
  store = Parse("# " + std::string(197, '-') + "hidden = yes\n");
  EXPECT_EQ(store.Get("", "hidden", kMissing), "yes");
  EXPECT_EQ(store.ParseError(), 0);
}

TEST(CInitDialect, LongSectionNamesAreCut) {
  CInit store = Parse("[" + std::string(60, 'S') + "]\nk = v\n");
  EXPECT_EQ(store.Sections(), std::set<std::string>{std::string(49, 'S')});
  EXPECT_EQ(store.Get(std::string(49, 's'), "k", kMissing), "v");
}

TEST(CInitSupport, StripAndCopy) {
  char text[] = " \t value \r\n";
  EXPECT_STREQ(lskip(rstrip(text)), "value");
  char empty[] = "";
  EXPECT_STREQ(rstrip(empty), "");
  EXPECT_STREQ(find_chars_or_comment("ab;c d ;e", nullptr), ";e");
  EXPECT_STREQ(find_chars_or_comment("ab:c=d", "=:"), ":c=d");
  char dest[4];
  strncpy0(dest, "abcdef", sizeof(dest));
  EXPECT_STREQ(dest, "abc");
}

TEST(CInitQueries, TypedGettersFallBackOnUnparseableText) {
  CInit store = Parse(
      "[n]\nint = 42\nneg = -7 apples\nzero = 010\nhex = 0x10\nhuge = 99999999999999999999999\n"
      "real = 2.5e3\nword = abc\nempty =\nnan = nan\ninf = inf\nbig = 1e999\n"
      "[b]\nt1 = true\nt2 = YES\nt3 = On\nt4 = 1\nf1 = false\nf2 = no\nf3 = OFF\nf4 = 0\nx = maybe\n");
  EXPECT_EQ(store.GetInteger("n", "int", -1), 42);
  EXPECT_EQ(store.GetInteger("n", "neg", -1), -7);
  EXPECT_EQ(store.GetInteger("n", "zero", -1), 10);
  EXPECT_EQ(store.GetInteger("n", "hex", -1), 0);
  EXPECT_EQ(store.GetInteger("n", "huge", -1), -1);
  EXPECT_EQ(store.GetInteger("n", "word", -1), -1);
  EXPECT_EQ(store.GetInteger("n", "empty", -1), -1);
  EXPECT_EQ(store.GetInteger("n", "absent", -1), -1);

  EXPECT_DOUBLE_EQ(store.GetReal("n", "real", -1.0), 2500.0);
  EXPECT_DOUBLE_EQ(store.GetReal("n", "neg", -1.0), -7.0);
  for (const char* name : {"word", "empty", "nan", "inf", "big", "absent"}) {
    EXPECT_DOUBLE_EQ(store.GetReal("n", name, -1.0), -1.0) << name;
    EXPECT_FLOAT_EQ(store.GetFloat("n", name, -1.0f), -1.0f) << name;
  }
  EXPECT_FLOAT_EQ(store.GetFloat("N", "REAL", -1.0f), 2500.0f);

  for (const char* name : {"t1", "t2", "t3", "t4"}) EXPECT_TRUE(store.GetBoolean("b", name, false)) << name;
  for (const char* name : {"f1", "f2", "f3", "f4"}) EXPECT_FALSE(store.GetBoolean("b", name, true)) << name;
  EXPECT_TRUE(store.GetBoolean("b", "x", true));
  EXPECT_FALSE(store.GetBoolean("b", "x", false));
  EXPECT_TRUE(store.GetBoolean("b", "absent", true));

  EXPECT_EQ(store.Get("n", "empty", "default"), "");
}

TEST(CInitQueries, SetFloatReplacesAndNamesTheSection) {
  CInit store = Parse("[settings]\nbgr = 1\nbgr = 2\n");
  store.SetFloat("settings", "BGR", 0.07f);
  EXPECT_EQ(store.Get("settings", "bgr", ""), "0.070000");
  store.SetFloat("View", "zoom", -1.5f);
  EXPECT_EQ(store.Get("view", "zoom", ""), "-1.500000");
  EXPECT_EQ(store.Sections(), (std::set<std::string>{"View", "settings"}));
}

TEST(CInitLayout, SectionsInOrderWithOnlyTheirOwnEntries) {
  CInit store = Parse("[settings]\nbgr = 0.1\n[set]\nq = 1\n[Other]\nZeta = 1\nalpha = two words\nempty =\n");
  store.SetFloat("settings", "bgg", 0.25f);
  EXPECT_EQ(store.Layout(),
            "[Other]\nalpha = two words\nempty = \nzeta = 1\n\n"
            "[set]\nq = 1\n\n"
            "[settings]\nbgg = 0.250000\nbgr = 0.1\n\n");
}

TEST(CInitLayout, SectionsDifferingInCaseShareEntries) {
  CInit store = Parse("[A]\nx = 1\n[a]\ny = 2\n");
  EXPECT_EQ(store.Layout(), "[A]\nx = 1\ny = 2\n\n[a]\nx = 1\ny = 2\n\n");
}

TEST_F(CInitFiles, SaveInitWritesTheExactLayout) {
  CInit store;
  store.InitFile(dir + "vorndata.ini");
  EXPECT_EQ(store.ParseError(), -1);  // not there yet
  store.SetFloat("settings", "bgr", 0.07f);
  ASSERT_TRUE(store.SaveInit()) << store._save_error;
  EXPECT_EQ(FileText(dir + "vorndata.ini"), "[settings]\nbgr = 0.070000\n\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"vorndata.ini"});  // no temporary left
}

TEST_F(CInitFiles, HandWrittenSectionsSurviveASave) {
  Write("vorndata.ini", "; my settings\n[Other]\nkeep = this ; not this\n[settings]\nbgr = 0.5\n");
  chmod((dir + "vorndata.ini").c_str(), 0640);
  CInit store(dir + "vorndata.ini");
  EXPECT_EQ(store.ParseError(), 0);
  EXPECT_FLOAT_EQ(store.GetFloat("settings", "bgr", 0.0f), 0.5f);
  store.SetFloat("settings", "bgr", 0.25f);
  ASSERT_TRUE(store.SaveInit()) << store._save_error;
  EXPECT_EQ(FileText(dir + "vorndata.ini"), "[Other]\nkeep = this\n\n[settings]\nbgr = 0.250000\n\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "vorndata.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(CInitFiles, SaveThroughASymbolicLinkKeepsTheLinkAndWritesItsTarget) {
  // Settings kept elsewhere (a dotfiles folder) and linked in: the link stays
  // and the file it names gets the new text, with its own permissions.
  Write("kept.ini", "[settings]\nbgr = 0.5\n");
  chmod((dir + "kept.ini").c_str(), 0640);
  ASSERT_EQ(symlink("kept.ini", (dir + "vorndata.ini").c_str()), 0);
  CInit store(dir + "vorndata.ini");
  EXPECT_FLOAT_EQ(store.GetFloat("settings", "bgr", 0.0f), 0.5f);
  store.SetFloat("settings", "bgr", 0.25f);
  ASSERT_TRUE(store.SaveInit()) << store._save_error;

  struct stat st;
  ASSERT_EQ(lstat((dir + "vorndata.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
  char name[64] = {};
  ASSERT_GT(readlink((dir + "vorndata.ini").c_str(), name, sizeof(name) - 1), 0);
  EXPECT_STREQ(name, "kept.ini");
  EXPECT_EQ(FileText(dir + "kept.ini"), "[settings]\nbgr = 0.250000\n\n");
  ASSERT_EQ(stat((dir + "kept.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A link to a file not made yet: the first save makes it where the link points.
  ASSERT_EQ(symlink("later.ini", (dir + "new.ini").c_str()), 0);
  CInit fresh(dir + "new.ini");
  fresh.SetFloat("settings", "bgr", 1.0f);
  ASSERT_TRUE(fresh.SaveInit()) << fresh._save_error;
  ASSERT_EQ(lstat((dir + "new.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FileText(dir + "later.ini"), "[settings]\nbgr = 1.000000\n\n");
  std::vector<std::string> files = Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"kept.ini", "later.ini", "new.ini", "vorndata.ini"}));
}

TEST_F(CInitFiles, ValuesOfSeveralLinesReadBackUnchanged) {
  Write("a.ini", "[s]\nlist = 1\n  2\nlist = 3\n");
  CInit store(dir + "a.ini");
  ASSERT_EQ(store.Get("s", "list", ""), "1\n2\n3");
  ASSERT_TRUE(store.SaveInit()) << store._save_error;
  EXPECT_EQ(FileText(dir + "a.ini"), "[s]\nlist = 1\n  2\n  3\n\n");
  CInit again(dir + "a.ini");
  EXPECT_EQ(again.ParseError(), 0);
  EXPECT_EQ(again.Get("s", "list", ""), "1\n2\n3");
}

TEST_F(CInitFiles, FailedSaveIsReportedAndWritesNothing) {
  CInit store;
  store.InitFile(dir + "missing/vorndata.ini");
  EXPECT_EQ(store.ParseError(), -1);
  EXPECT_EQ(store._init, dir + "missing/vorndata.ini");
  store.SetFloat("settings", "bgr", 0.5f);
  EXPECT_FALSE(store.SaveInit());
  EXPECT_NE(store._save_error, "");
  EXPECT_TRUE(Files().empty());

  CInit nameless;
  EXPECT_FALSE(nameless.SaveInit());
}

TEST_F(CInitFiles, InitFileAddsToWhatIsThere) {
  Write("a.ini", "[s]\nx = 1\n");
  CInit store = Parse("[s]\nx = 0\ny = 2\n");
  store.InitFile(dir + "a.ini");
  EXPECT_EQ(store.Get("s", "x", ""), "0\n1");
  EXPECT_EQ(store.Get("s", "y", ""), "2");
  EXPECT_EQ(store._init, dir + "a.ini");
}

TEST_F(CInitFiles, ConstructorFromAnOpenFile) {
  Write("a.ini", "[s]\nx = 1\nbroken\n");
  FILE* file = std::fopen((dir + "a.ini").c_str(), "r");
  ASSERT_NE(file, nullptr);
  CInit store(file);
  std::fclose(file);
  EXPECT_EQ(store.Get("s", "x", ""), "1");
  EXPECT_EQ(store.ParseError(), 3);
  EXPECT_EQ(store._init, "");
  EXPECT_FALSE(store.SaveInit());
}
