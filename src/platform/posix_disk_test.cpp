#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/disk.h"

namespace dirweave {
namespace {

namespace fs = std::filesystem;

// A directory's entries by name, as stat(2) gives them through their names.
std::map<std::string, HostStat> StatEach(const std::string& dir) {
  std::map<std::string, HostStat> out;
  PosixDisk disk;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    HostStat st;
    if (disk.Stat(e.path().string(), &st) == 0) out[e.path().filename().string()] = st;
  }
  return out;
}

// Large directories are stated by two threads: every entry that can be
// stated is there once with its own stat, whatever the directory's size,
// and those that cannot (a link to nothing) are left out, as in small ones.
TEST(PosixDiskTest, ListStatGivesEveryEntryItsOwnStatInDirectoriesOfAnySize) {
  for (int files : {0, 3, 1023, 1024, 1025, 4001}) {
    SCOPED_TRACE(files);
    std::string dir = ::testing::TempDir() + "dirweave-liststat-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    for (int k = 0; k < files; ++k) std::ofstream(dir + "/f" + std::to_string(k)) << std::string(k % 97, 'x');
    fs::create_directory(dir + "/sub");
    fs::create_symlink(dir + "/nothing", dir + "/dangling");
    fs::create_symlink(dir + "/f0", dir + "/to-f0");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    PosixDisk disk;
    std::vector<HostEntry> entries;
    ASSERT_EQ(disk.ListStat(dir, &entries), 0);
    std::map<std::string, HostStat> want = StatEach(dir);
    std::map<std::string, HostStat> got;
    for (const HostEntry& e : entries) EXPECT_TRUE(got.emplace(e.name, e.stat).second) << e.name << " twice";
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got.count("dangling"), 0u);
    for (const auto& [name, st] : want) {
      ASSERT_EQ(got.count(name), 1u) << name;
      EXPECT_EQ(got[name].ino, st.ino) << name;
      EXPECT_EQ(got[name].size, st.size) << name;
      EXPECT_EQ(got[name].is_dir, st.is_dir) << name;
      EXPECT_EQ(got[name].is_fifo, st.is_fifo) << name;
    }
    fs::remove_all(dir);
  }
}

// chmod a+r of what the pages publish: the read bits added, no other bit
// touched, nothing done to a link (nor to what it names), to a FIFO or a
// directory; asked only to tell, nothing changes.
TEST(PosixDiskTest, AddReadBitsAddsOnlyTheReadBitsOfAPlainFileAndFollowsNoLink) {
  std::string dir = ::testing::TempDir() + "dirweave-readbits-XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  auto mode_of = [](const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  auto file = [&](const std::string& name, int mode) {
    std::ofstream(dir + "/" + name) << name;
    ::chmod((dir + "/" + name).c_str(), static_cast<mode_t>(mode));
    return dir + "/" + name;
  };
  const std::string secret = file("secret", 0600);
  fs::create_symlink(secret, dir + "/link");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_directory(dir + "/sub");
  ::chmod((dir + "/sub").c_str(), 0700);
  struct Case {
    std::string path;
    bool only_tell;
    int result, mode_after;
  } cases[] = {
      {file("upload", 0600), false, 1, 0644},   {file("group", 0620), false, 1, 0664},
      {file("script", 0711), false, 1, 0755},   {file("others", 0604), false, 1, 0644},
      {file("sticky", 01600), false, 1, 01644}, {file("public", 0644), false, 0, 0644},
      {file("told", 0600), true, 1, 0600},      {dir + "/link", false, -ELOOP, -2},
      {dir + "/fifo", false, -EINVAL, 0600},    {dir + "/sub", false, -EINVAL, 0700},
      {dir + "/none", false, -ENOENT, -1},
  };
  PosixDisk disk;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(disk.AddReadBits(k.path, k.only_tell), k.result);
    if (k.mode_after != -2) {
      EXPECT_EQ(mode_of(k.path), k.mode_after);
    }
  }
  EXPECT_EQ(mode_of(secret), 0600);  // what the link names stays as it was
  EXPECT_EQ(disk.AddReadBits(dir + "/upload", false), 0);  // once is enough
  ReadOnlyDisk read_only(disk);
  EXPECT_EQ(read_only.AddReadBits(secret, false), -EROFS);
  EXPECT_EQ(read_only.AddReadBits(secret, true), 1);
  EXPECT_EQ(mode_of(secret), 0600);
  fs::remove_all(dir);
}

// An owned file is closed once: when it goes, on any way out, or when
// closed before (with the close's result); a file handed over or moved away
// is not closed by the one that gave it.
TEST(OpenFileTest, ClosedOnceWhereverItGoesAndNeverWhenHandedOver) {
  class Counting : public ForwardingDisk {
   public:
    using ForwardingDisk::ForwardingDisk;
    int Close(int fd) override {
      closed.push_back(fd);
      return ForwardingDisk::Close(fd);
    }
    std::vector<int> closed;
  };
  std::string dir = ::testing::TempDir() + "dirweave-openfile-XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::ofstream(dir + "/f") << "f";
  PosixDisk posix;
  Counting disk(posix);
  auto open = [&] { return disk.Open(dir + "/f", kOpenRead); };
  int a = -1;
  {
    OpenFile f(disk, open());
    a = f.fd();
    ASSERT_TRUE(f);
  }
  EXPECT_EQ(disk.closed, std::vector<int>{a});
  disk.closed.clear();
  try {
    OpenFile f(disk, open());
    a = f.fd();
    throw std::runtime_error("a way out");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(disk.closed, std::vector<int>{a});
  disk.closed.clear();
  {
    OpenFile f(disk, open());
    a = f.fd();
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.Close(), 0);  // nothing open any more
    EXPECT_FALSE(f);
  }
  EXPECT_EQ(disk.closed, std::vector<int>{a});
  disk.closed.clear();
  int kept = -1;
  {
    OpenFile f(disk, open());
    OpenFile g = std::move(f);
    a = g.fd();
    EXPECT_FALSE(f);
    OpenFile h(disk, open());
    kept = h.Release();
  }
  EXPECT_EQ(disk.closed, std::vector<int>{a});  // the moved one once, the released one not
  EXPECT_EQ(disk.Close(kept), 0);
  OpenFile none(disk, -ENOENT);
  EXPECT_FALSE(none);
  EXPECT_EQ(none.fd(), -ENOENT);
  EXPECT_EQ(none.Close(), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dirweave
