#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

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

}  // namespace
}  // namespace dirweave
