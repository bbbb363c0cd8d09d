// Failed saves: whatever stops a save part of the way (the writer giving up
// or throwing, the disk filling up, a temporary file that cannot be made, a
// rename that fails), the file on disk keeps its old bytes, no temporary file
// is left beside it, and the caller is told why.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>  // for SIGXFSZ
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <ftw.h>           // for nftw, to remove the scratch directory
#include <sys/resource.h>  // for setrlimit(RLIMIT_FSIZE, RLIMIT_NOFILE)
#include <sys/stat.h>
#include <unistd.h>

#include "cfile.h"
#include "cinit.h"
#include "cmodel.h"
#include "file_text.h"

namespace {

const std::string kData = VORN_TEST_DATA;

mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// While it lives, writing a file past `bytes` fails with EFBIG, as writing
// does on a full disk; SIGXFSZ is ignored so the write returns the error
// instead of ending the process.
class FullDisk {
public:
  explicit FullDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  bool active() const { return active_; }

private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = nullptr;
  bool active_ = false;
};

// While it lives, the process may open no more files (EMFILE), which no
// privilege of root's overrides.
class NoFreeDescriptor {
public:
  NoFreeDescriptor() {
    getrlimit(RLIMIT_NOFILE, &old_limit_);
    const int lowest = dup(0);  // the descriptor the next open would take
    if (lowest < 0) return;
    close(lowest);
    rlimit limit = old_limit_;
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    active_ = setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  NoFreeDescriptor(const NoFreeDescriptor&) = delete;
  NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;
  ~NoFreeDescriptor() { setrlimit(RLIMIT_NOFILE, &old_limit_); }
  bool active() const { return active_; }

private:
  rlimit old_limit_{};
  bool active_ = false;
};

class SaveSafety : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "vorn_save.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    target = dir + "/structure.xyz";
    WriteAll(target, old_text);
    chmod(target.c_str(), 0640);
  }
  void TearDown() override {
    chmod(dir.c_str(), 0755);
    nftw(
        dir.c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  // The target as it was, alone in its directory.
  void ExpectUntouched(const std::string& what) {
    EXPECT_EQ(FileText(target), old_text) << what;
    EXPECT_EQ(Mode(target), 0640u) << what;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{target.substr(dir.size() + 1)})
        << what << ": a file was left behind";
  }

  const std::string old_text = "1\nthe file as it was\nH 0 0 0\n";
  std::string dir, target;
};

// More than the stream buffers, so a part of it reaches the file before the
// writer stops.
const std::string kBigText(256 * 1024, 'x');

}  // namespace

TEST_F(SaveSafety, SaveAtomicallyReplacesTheFileAndKeepsItsMode) {
  std::string error;
  ASSERT_TRUE(vornio::SaveAtomically(
      target, [](std::ostream& out) { return static_cast<bool>(out << "new\n"); }, error))
      << error;
  EXPECT_EQ(FileText(target), "new\n");
  EXPECT_EQ(Mode(target), 0640u);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"structure.xyz"});
}

TEST_F(SaveSafety, SaveAtomicallyStoppedPartWayLeavesTheOldFile) {
  struct Case {
    const char* what;
    std::function<bool(std::ostream&)> write;
    rlim_t disk_room;  // 0: no limit
  } cases[] = {
      {"writer gives up",
       [](std::ostream& out) {
         out << kBigText;
         return false;
       },
       0},
      {"writer throws",
       [](std::ostream& out) -> bool {
         out << kBigText;
         throw std::runtime_error("interrupted");
       },
       0},
      {"disk fills up",
       [](std::ostream& out) {
         out << kBigText;
         return true;
       },
       4096},
      // Small enough to wait in the stream buffer: the failure shows only
      // when the file is flushed and closed.
      {"disk fills at the last flush",
       [](std::ostream& out) {
         out << "short\n";
         return true;
       },
       1},
  };
  for (const Case& c : cases) {
    std::string error;
    bool saved;
    if (c.disk_room) {
      FullDisk full(c.disk_room);
      ASSERT_TRUE(full.active());
      saved = vornio::SaveAtomically(target, c.write, error);
    } else {
      saved = vornio::SaveAtomically(target, c.write, error);
    }
    EXPECT_FALSE(saved) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    ExpectUntouched(c.what);
  }
}

TEST_F(SaveSafety, SaveAtomicallyWhereNoTemporaryFileCanBeMade) {
  bool called = false;
  auto write = [&](std::ostream& out) {
    called = true;
    return static_cast<bool>(out << "new\n");
  };
  std::string error;
  EXPECT_FALSE(vornio::SaveAtomically(dir + "/no/such/dir/structure.xyz", write, error));
  EXPECT_NE(error.find("cannot write in the folder"), std::string::npos) << error;
  EXPECT_FALSE(called);
  ExpectUntouched("missing directory");
}

// The folder of the file takes no temporary file beside it. A read-only
// folder stops everyone but root; a process with no file descriptor left to
// open the temporary file with stops root too.
TEST_F(SaveSafety, SaveAtomicallyWhereTheFolderTakesNoTemporaryFile) {
  struct Case {
    const char* what;
    bool read_only;
  } cases[] = {{"no file descriptor left", false}, {"read-only directory", true}};
  for (const Case& c : cases) {
    if (c.read_only && geteuid() == 0) continue;  // root writes there all the same
    std::string error;
    bool saved;
    auto write = [](std::ostream& out) { return static_cast<bool>(out << "new\n"); };
    if (c.read_only) {
      ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
      saved = vornio::SaveAtomically(target, write, error);
      chmod(dir.c_str(), 0755);
    } else {
      NoFreeDescriptor none;
      ASSERT_TRUE(none.active());
      saved = vornio::SaveAtomically(target, write, error);
    }
    EXPECT_FALSE(saved) << c.what;
    EXPECT_NE(error.find("cannot write in the folder"), std::string::npos) << c.what << ": " << error;
    ExpectUntouched(c.what);
  }
}

TEST_F(SaveSafety, SaveAtomicallyOntoADirectoryFailsAtTheRenameAndCleansUp) {
  const std::string sub = dir + "/folder";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  WriteAll(sub + "/inside", "kept");
  std::string error;
  EXPECT_FALSE(vornio::SaveAtomically(
      sub, [](std::ostream& out) { return static_cast<bool>(out << "new\n"); }, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(FileText(sub + "/inside"), "kept");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"folder", "structure.xyz"}));
}

TEST_F(SaveSafety, SaveThroughALinkWritesItsTargetAndKeepsTheLink) {
  // An absolute link, a relative link to that link, and a loop.
  const std::string sub = dir + "/links";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  const std::string absolute = sub + "/absolute.xyz", relative = sub + "/relative.xyz";
  ASSERT_EQ(symlink(target.c_str(), absolute.c_str()), 0);
  ASSERT_EQ(symlink("absolute.xyz", relative.c_str()), 0);
  for (const std::string& link : {absolute, relative}) {
    SCOPED_TRACE(link);
    std::string error;
    ASSERT_TRUE(vornio::SaveAtomically(
        link, [&](std::ostream& out) { return static_cast<bool>(out << "new " << link << "\n"); }, error))
        << error;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(FileText(target), "new " + link + "\n");
    EXPECT_EQ(Mode(target), 0640u);
  }
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"links", "structure.xyz"}));
  EXPECT_EQ(Entries(sub), (std::vector<std::string>{"absolute.xyz", "relative.xyz"}));

  const std::string loop = sub + "/loop";
  ASSERT_EQ(symlink("loop", loop.c_str()), 0);
  std::string error;
  EXPECT_FALSE(vornio::SaveAtomically(
      loop, [](std::ostream& out) { return static_cast<bool>(out << "x"); }, error));
  EXPECT_NE(error.find("symbolic links"), std::string::npos) << error;
}

TEST_F(SaveSafety, SettingsSaveOnAFullDiskKeepsTheOldSettings) {
  const std::string ini = dir + "/vorndata.ini";
  const std::string old_ini = "[settings]\nbgr = 0.070000\n\n";
  WriteAll(ini, old_ini);
  CInit store(ini);
  store.SetFloat("settings", "bgr", 0.5f);
  store._values["settings=padding"] = kBigText;
  {
    FullDisk full(4096);
    ASSERT_TRUE(full.active());
    EXPECT_FALSE(store.SaveInit());
  }
  EXPECT_FALSE(store._save_error.empty());
  EXPECT_EQ(FileText(ini), old_ini);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"structure.xyz", "vorndata.ini"}));
}

// Through the model, for each format: a structure read from a copy of a real
// file, then saved back over that copy.
TEST_F(SaveSafety, ModelSaveFailuresLeaveTheFileAndTheUnsavedMark) {
  struct Case {
    FileFormat fmt;
    const char* file;    // under tests/data
    const char* potcar;  // beside it, or null
  } cases[] = {
      {FileFormat::xyz, "xyz/caffeine.xyz", nullptr},
      {FileFormat::pdb, "pdb/small02.pdb", nullptr},
      {FileFormat::vasp, "vasp/Cu111_CO_slab.vasp", nullptr},
      {FileFormat::vasp, "vasp/LiFePO4_vasp4/POSCAR", "vasp/LiFePO4_vasp4/POTCAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string work = dir + "/model";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    const std::string path = work + "/input";
    const std::string original = FileText(kData + "/" + c.file);
    ASSERT_FALSE(original.empty());
    WriteAll(path, original);
    if (c.potcar) WriteAll(work + "/POTCAR", FileText(kData + "/" + c.potcar));
    const std::vector<std::string> entries = Entries(work);

    CModel model;
    ASSERT_TRUE(model.ReadStructureFile(work, path, c.fmt)) << model.last_error;
    const unsigned int atoms = model.GetTotalAtoms();
    model.DeleteAtomIndex(0);  // an unsaved edit
    ASSERT_FALSE(model.IsSaved());

    {
      FullDisk full(64);
      ASSERT_TRUE(full.active());
      EXPECT_FALSE(model.SaveStructureFile(work, path, c.fmt));
    }
    EXPECT_FALSE(model.last_error.empty());
    EXPECT_FALSE(model.IsSaved());
    EXPECT_EQ(FileText(path), original);
    EXPECT_EQ(Entries(work), entries) << "a file was left behind";

    model.last_error.clear();
    EXPECT_FALSE(model.SaveStructureFile(work + "/gone", work + "/gone/input", c.fmt));
    EXPECT_FALSE(model.last_error.empty());
    EXPECT_FALSE(model.IsSaved());

    // The same save with room on the disk goes through, so the failures above
    // came from the disk, not from a writer that cannot write this structure.
    ASSERT_TRUE(model.SaveStructureFile(work, path, c.fmt)) << model.last_error;
    EXPECT_TRUE(model.IsSaved());
    CModel again;
    ASSERT_TRUE(again.ReadStructureFile(work, path, c.fmt)) << again.last_error;
    EXPECT_EQ(again.GetTotalAtoms(), atoms - 1);
    EXPECT_EQ(Entries(work), entries);

    nftw(
        work.c_str(), [](const char* p, const struct stat*, int, FTW*) { return std::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
}
