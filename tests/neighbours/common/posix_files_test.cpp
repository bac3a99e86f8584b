// Replacing a file through a temporary one: many threads on one target, and
// the failures that must leave the old file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "neighbours/common/posix_files.h"
#include "tests/support/test_support.h"

namespace {

// Lists the bare file names in folder in directory order; a caller expecting more than one name
// sorts first, since that order is not fixed.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// The temporaries are named from path plus ".tmp-". WriteAll's result is handed to Commit, so a
// failed write makes Commit refuse; a negative fd returns false before anything is written.
bool Replace(const std::string& path, const std::string& text) {
  neighbours::FileReplacement file(AT_FDCWD, path, path + ".tmp-", "", 0644);
  return file.fd() >= 0 && file.Commit(neighbours::WriteAll(file.fd(), text.data(), text.size()));
}

TEST(FileReplacement, ThreadsReplacingOneFileNeverMeetInATemporaryFile) {
  kdwtest::TempDir dir;
  const std::string path = dir / "target";
  // Seeding the target first means the reader may count any empty read as a fault from its very
  // first pass.
  ASSERT_TRUE(Replace(path, std::string(10, 'a')));
  // Each writer's content is one letter repeated, its length its own: a reader
  // that sees a mixed or short file shows two writers shared a temporary file.
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, torn{0};
  std::thread reader([&] {
    while (!stop) {
      std::string got = kdwtest::ReadFileBytes(path);
      // Writer w writes 10 + w * 1000 copies of 'a' + w; writer 2, for example, writes 2010 'c'. A
      // file starting with 'c' that holds another byte or is not 2010 long counts as torn, and so
      // does an empty read.
      if (got.empty() || got.find_first_not_of(got[0]) != std::string::npos ||
          got.size() != static_cast<std::size_t>(10 + (got[0] - 'a') * 1000))
        ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      std::string text(static_cast<std::size_t>(10 + w * 1000), static_cast<char>('a' + w));
      for (int i = 0; i < 200; ++i)
        if (!Replace(path, text)) ++failures;
    });
  }
  for (auto& t : writers) t.join();
  // stop is set only after every writer has joined, so the reader samples the file for the whole
  // run.
  stop = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // After 4 writers times 200 replacements only the target is left: no temporary stayed behind.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
}

TEST(FileReplacement, AFailedOrAbandonedReplacementKeepsTheOldFile) {
  kdwtest::TempDir dir;
  const std::string path = dir / "target";
  ASSERT_TRUE(kdwtest::WriteFileBytes(path, "old"));
  struct Case {
    const char* what;
    bool commit, ok, allowRename;
  } cases[] = {
      {"the caller's writing failed", true, false, true},
      {"the step before the rename refused", true, true, false},
      {"never committed", false, true, true},
  };
  // Each case starts from the same "old" file, since none of them may change it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The replacement lives in an inner block, so the checks below run after its destruction and
      // see what that leaves.
      neighbours::FileReplacement file(AT_FDCWD, path, path + ".tmp-", "", 0644);
      ASSERT_GE(file.fd(), 0);
      ASSERT_TRUE(neighbours::WriteAll(file.fd(), "new", 3));
      if (c.commit) {
        // Commit gets the writing outcome and a step that runs before the rename; a false from
        // either must make Commit return false and leave the old file.
        EXPECT_FALSE(file.Commit(c.ok, [&] { return c.allowRename; }));
      }
    }
    EXPECT_EQ(kdwtest::ReadFileBytes(path), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
  }
}

TEST(FileReplacement, TheNewFileGetsTheModeAskedFor) {
  kdwtest::TempDir dir;
  const std::string path = dir / "secret";
  ASSERT_TRUE(kdwtest::WriteFileBytes(path, "old"));
  // Giving the old file 0644 first shows that the 0600 found afterwards comes from the mode
  // argument, not from the file replaced.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  neighbours::FileReplacement file(AT_FDCWD, path, path + ".tmp-", "", 0600);
  ASSERT_GE(file.fd(), 0);
  ASSERT_TRUE(file.Commit(neighbours::WriteAll(file.fd(), "new", 3)));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(kdwtest::ReadFileBytes(path), "new");
}

TEST(FileReplacement, TemporaryFilesOfDeadWritersGo) {
  kdwtest::TempDir dir;
  const std::string path = dir / "target";
  pid_t gone = fork();
  ASSERT_GE(gone, 0);
  // The child exits at once; once waitpid has reaped it, its pid names a process that is gone.
  if (gone == 0) std::_Exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  // Temporary names have the form target.tmp-<pid>-<number>: dead carries the reaped pid, live
  // this process's pid, and the third name has no pid at all.
  const std::string dead = "target.tmp-" + std::to_string(gone) + "-1", live = "target.tmp-" + std::to_string(getpid()) + "-99";
  for (const std::string& n : {dead, live, std::string("target.tmp-x-1")}) ASSERT_TRUE(kdwtest::WriteFileBytes(dir / n, "half"));
  ASSERT_TRUE(Replace(path, "new"));
  std::vector<std::string> names = Names(dir.path());
  std::sort(names.begin(), names.end());
  // The replacement removes only the dead writer's temporary; the live writer's and the one
  // without a pid stay.
  EXPECT_EQ(names, (std::vector<std::string>{"target", "target.tmp-" + std::to_string(getpid()) + "-99", "target.tmp-x-1"}));
}

}  // namespace
