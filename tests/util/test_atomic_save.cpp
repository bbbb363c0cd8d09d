// The atomic save beside its target: signals during a save, names as long
// as the file system allows, the owner of the file replaced, hard links,
// and messages that name the file the user asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <ftw.h>  // for nftw, to remove the scratch folder
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atomic_save.h"
#include "file_text.h"

namespace {

bool WriteNew(std::ostream& out) { return static_cast<bool>(out << "new\n"); }

class AtomicSave : public ::testing::Test {
protected:
  void SetUp() override {
    dir = UniqueTempDir("vorn_atomic");
    target = dir + "/structure.xyz";
    WriteAll(target, old_text);
    chmod(target.c_str(), 0640);
  }
  void TearDown() override {
    nftw(
        dir.c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  const std::string old_text = "1\nthe file as it was\nH 0 0 0\n";
  std::string dir, target;
};

}  // namespace

// A save stopped by a signal while its writer is under way: the process
// still dies of the signal, and neither the old file nor a temporary file
// is changed or left.
TEST_F(AtomicSave, ASignalDuringASaveRemovesTheTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int started[2], hold[2];
    ASSERT_EQ(pipe(started), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(started[0]);
      close(hold[1]);
      std::string error;
      vornio::SaveAtomically(
          target,
          [&](std::ostream& out) {
            out << "part of the new file\n" << std::flush;
            char c = 's';
            if (write(started[1], &c, 1) != 1) _exit(3);
            (void)!read(hold[0], &c, 1);  // until the signal comes
            return true;
          },
          error);
      _exit(2);  // the signal did not end the save
    }
    close(started[1]);
    close(hold[0]);
    char c = 0;
    ASSERT_EQ(read(started[0], &c, 1), 1) << "the writer never ran";
    ASSERT_EQ(kill(child, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(started[0]);
    close(hold[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(FileText(target), old_text);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"structure.xyz"}) << "a temporary file was left";
  }

  // The handlers last only as long as a save: the ones before come back.
  struct sigaction before, after;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
  std::string error;
  ASSERT_TRUE(vornio::SaveAtomically(target, WriteNew, error)) << error;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(AtomicSave, NamesAsLongAsTheFileSystemAllowsAreSaved) {
  const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 16);
  for (const long length : {name_max - 6, name_max - 1, name_max}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(static_cast<size_t>(length) - 4, 'x') + ".xyz";
    const std::string path = dir + "/" + name;
    for (const bool existed : {false, true}) {
      std::string error;
      ASSERT_TRUE(vornio::SaveAtomically(
          path, [&](std::ostream& out) { return static_cast<bool>(out << "saved " << existed << "\n"); }, error))
          << error;
      EXPECT_EQ(FileText(path), "saved " + std::to_string(existed) + "\n");
      EXPECT_EQ(Entries(dir), (std::vector<std::string>{"structure.xyz", name}));
    }
    std::remove(path.c_str());
  }
}

TEST_F(AtomicSave, TheFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(target.c_str(), 02750), 0);  // a change of owner must not drop it
  std::string error;
  ASSERT_TRUE(vornio::SaveAtomically(target, WriteNew, error)) << error;
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 02750u);
  EXPECT_EQ(FileText(target), "new\n");
}

// A rename would change one name of the file and leave the others with the
// old content: the save is refused with the reason, and nothing changes.
TEST_F(AtomicSave, AFileWithOtherHardLinksIsNotReplaced) {
  const std::string other = dir + "/other-name.xyz";
  ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
  bool called = false;
  std::string error;
  EXPECT_FALSE(vornio::SaveAtomically(
      target,
      [&](std::ostream& out) {
        called = true;
        return WriteNew(out);
      },
      error));
  EXPECT_NE(error.find("hard links"), std::string::npos) << error;
  EXPECT_NE(error.find("2 hard links"), std::string::npos) << error;
  EXPECT_FALSE(called);
  EXPECT_EQ(FileText(target), old_text);
  EXPECT_EQ(FileText(other), old_text);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"other-name.xyz", "structure.xyz"}));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);

  // A file with one name left is saved as usual.
  ASSERT_EQ(unlink(other.c_str()), 0);
  ASSERT_TRUE(vornio::SaveAtomically(target, WriteNew, error)) << error;
  EXPECT_EQ(FileText(target), "new\n");
}

// Every failure names the file the user asked for, never the temporary one.
TEST_F(AtomicSave, MessagesNameNoTemporaryFile) {
  const std::string folder = dir + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::string path;
    std::function<bool(std::ostream&)> write;
  } cases[] = {
      {"writer gives up", target, [](std::ostream&) { return false; }},
      {"writer throws", target, [](std::ostream&) -> bool { throw std::runtime_error("stopped"); }},
      {"no such folder", dir + "/gone/structure.xyz", WriteNew},
      {"rename onto a folder", folder, WriteNew},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(vornio::SaveAtomically(c.path, c.write, error)) << c.what;
    // The caller names the file it saved; the reason names no temporary file.
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(error.find(".vorn-"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find(dir), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"folder", "structure.xyz"})) << c.what;
  }
  EXPECT_EQ(FileText(target), old_text);
}
