// The overlay --check runs the run on: every change kept in memory and seen
// by every look, the disk below never changed (a disk below that fails the
// test on any change or lock), refusals where the real disk would refuse.
#include "platform/overlay_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "testkit.h"

namespace dirweave {
namespace {

using testkit::TempDir;

// The disk below: reads pass, any change or lock fails the test.
class UntouchedDisk : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  int Open(const std::string& path, int flags) override {
    if (flags & (kOpenWrite | kOpenCreate | kOpenTruncate)) ADD_FAILURE() << "opened for a change: " << path;
    return ForwardingDisk::Open(path, flags);
  }
  long Write(int, const char*, std::size_t) override { return Refused("write"); }
  int Truncate(int, long) override { return Refused("truncate"); }
  int Rename(const std::string& from, const std::string&) override { return Refused("rename " + from); }
  int Replace(const std::string& from, const std::string&) override { return Refused("replace " + from); }
  int Remove(const std::string& path) override { return Refused("remove " + path); }
  int MakeDir(const std::string& path) override { return Refused("mkdir " + path); }
  int LockExclusive(int) override { return Refused("flock"); }
  int AddReadBits(const std::string& path, bool only_tell) override {
    return only_tell ? ForwardingDisk::AddReadBits(path, true) : Refused("chmod " + path);
  }
  bool Writable(const std::string& dir) override {
    return std::find(read_only.begin(), read_only.end(), dir) == read_only.end() && ForwardingDisk::Writable(dir);
  }
  std::vector<std::string> read_only;  // directories and files this user may not write

 private:
  int Refused(const std::string& what) {
    ADD_FAILURE() << "the disk below was changed: " << what;
    return -EROFS;
  }
};

class OverlayDiskTest : public ::testing::Test {
 protected:
  OverlayDiskTest() : below(posix), overlay(below, [this] { return now += 1000; }) {}

  std::string ReadAll(const std::string& path) {
    int fd = overlay.Open(path, kOpenRead | kOpenNoBlock);
    if (fd < 0) return "<" + std::string(std::strerror(-fd)) + ">";
    std::string out;
    char buf[100];
    for (long got; (got = overlay.Read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(got));
    overlay.Close(fd);
    return out;
  }
  void WriteAt(int fd, long at, const std::string& bytes) {
    ASSERT_EQ(overlay.Seek(fd, at, From::Start), at);
    ASSERT_EQ(overlay.Write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  std::vector<std::string> Names(const std::string& dir) {
    std::vector<HostEntry> entries;
    EXPECT_EQ(overlay.ListStat(dir, &entries), 0);
    std::vector<std::string> names;
    for (const HostEntry& e : entries) names.push_back(e.name + ":" + std::to_string(e.stat.size));
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string P(const std::string& rel) { return t.path() + "/" + rel; }

  TempDir t;
  PosixDisk posix;
  UntouchedDisk below;
  std::int64_t now = 1797933907LL * 1000000000;
  OverlayDisk overlay;
};

TEST_F(OverlayDiskTest, WhatIsWrittenIsReadAndListedAndTheDiskBelowStaysAsItWas) {
  t.Write("d/old.txt", "0123456789");
  const auto before = t.Files();
  HostStat dir_before;
  ASSERT_EQ(overlay.Stat(P("d"), &dir_before), 0);

  int fd = overlay.Open(P("d/NEW.TXT"), kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow);
  ASSERT_GE(fd, 0);
  WriteAt(fd, 0, "hello ");
  WriteAt(fd, 6, "world");
  EXPECT_EQ(overlay.LinkCount(fd), 1);
  EXPECT_EQ(overlay.Close(fd), 0);
  EXPECT_EQ(ReadAll(P("d/NEW.TXT")), "hello world");
  EXPECT_EQ(Names(P("d")), (std::vector<std::string>{"NEW.TXT:11", "old.txt:10"}));
  std::vector<std::string> names;
  ASSERT_EQ(overlay.List(P("d"), &names), 0);
  EXPECT_EQ(names.size(), 2u);
  // The directory shows a change, so that a listing kept for it is dropped.
  HostStat dir_after;
  ASSERT_EQ(overlay.Stat(P("d"), &dir_after), 0);
  EXPECT_NE(dir_after.mtime_ns, dir_before.mtime_ns);
  // An old file rewritten shorter, in place: its own name, size, identity.
  HostStat real;
  ASSERT_EQ(posix.Stat(P("d/old.txt"), &real), 0);
  fd = overlay.Open(P("d/old.txt"), kOpenWrite | kOpenCreate | kOpenNoFollow);
  ASSERT_GE(fd, 0);
  WriteAt(fd, 0, "ab");
  EXPECT_EQ(ReadAll(P("d/old.txt")), "ab23456789");  // the rest is the real file's, until cut
  ASSERT_EQ(overlay.Truncate(fd, 2), 0);
  HostStat now_st;
  ASSERT_EQ(overlay.FileStat(fd, &now_st), 0);
  EXPECT_EQ(now_st.size, 2u);
  EXPECT_EQ(now_st.ino, real.ino);
  ASSERT_EQ(overlay.Truncate(fd, 5), 0);  // grown again: zeros, not the old bytes
  overlay.Close(fd);
  EXPECT_EQ(ReadAll(P("d/old.txt")), std::string("ab\0\0\0", 5));
  EXPECT_EQ(t.Read("d/old.txt"), "0123456789");
  EXPECT_EQ(t.Files(), before);
}

TEST_F(OverlayDiskTest, RemovesAndRenamesHideAndMoveWhatTheDiskBelowKeeps) {
  t.Write("d/A", "a");
  t.Write("d/B", "b");
  t.MakeDir("d/SUB");
  EXPECT_EQ(overlay.Rename(P("d/A"), P("d/B")), -EEXIST);  // never over one
  EXPECT_EQ(overlay.Rename(P("d/A"), P("d/C")), 0);
  EXPECT_EQ(overlay.Rename(P("d/A"), P("d/D")), -ENOENT);
  EXPECT_EQ(ReadAll(P("d/C")), "a");
  HostStat st;
  EXPECT_EQ(overlay.LinkStat(P("d/A"), &st), -ENOENT);
  // Replace puts one in another's place; the one replaced has no name left.
  int held = overlay.Open(P("d/B"), kOpenRead);
  ASSERT_GE(held, 0);
  EXPECT_EQ(overlay.Replace(P("d/C"), P("d/B")), 0);
  EXPECT_EQ(ReadAll(P("d/B")), "a");
  EXPECT_EQ(overlay.Remove(P("d/B")), 0);
  EXPECT_EQ(overlay.Stat(P("d/B"), &st), -ENOENT);
  EXPECT_EQ(overlay.Remove(P("d/B")), -ENOENT);
  EXPECT_EQ(overlay.Remove(P("d/SUB")), -EISDIR);
  EXPECT_EQ(Names(P("d")), std::vector<std::string>{"SUB:" + std::to_string([&] {
                             HostStat d;
                             posix.Stat(P("d/SUB"), &d);
                             return d.size;
                           }())});
  overlay.Close(held);
  std::vector<std::string> names;  // the names alone say the same
  ASSERT_EQ(overlay.List(P("d"), &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"SUB"});
  // A file made where one was removed starts empty.
  int fd = overlay.Open(P("d/B"), kOpenWrite | kOpenCreate | kOpenExclusive);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(overlay.LinkCount(fd), 1);
  EXPECT_EQ(overlay.Remove(P("d/B")), 0);
  EXPECT_EQ(overlay.LinkCount(fd), 0);  // unlinked while open, as FBB's delete leaves the writer
  overlay.Close(fd);
  // A directory moved aside and back (a stale lock that is one) stands again.
  EXPECT_EQ(overlay.Rename(P("d/SUB"), P("d/SUB.aside")), 0);
  EXPECT_EQ(overlay.Rename(P("d/SUB.aside"), P("d/SUB")), 0);
  ASSERT_EQ(overlay.Stat(P("d/SUB"), &st), 0);
  EXPECT_TRUE(st.is_dir);
  EXPECT_EQ(t.Read("d/A"), "a");
  EXPECT_EQ(t.Read("d/B"), "b");
}

TEST_F(OverlayDiskTest, ADirectoryIsKnownByWhatItIsNotByThePathToIt) {
  // Pages made through the page directory show in a listing of a link to
  // it, and a file written through one of two hard links shows through the
  // other.
  t.MakeDir("html");
  ASSERT_EQ(::symlink("html", P("web").c_str()), 0);
  t.Write("html/one", "1");
  ASSERT_EQ(::link(P("html/one").c_str(), P("html/two").c_str()), 0);
  int fd = overlay.Open(P("html/YAPP.HTM"), kOpenWrite | kOpenCreate | kOpenExclusive);
  WriteAt(fd, 0, "<HTML>");
  overlay.Close(fd);
  EXPECT_EQ(Names(P("web")), (std::vector<std::string>{"YAPP.HTM:6", "one:1", "two:1"}));
  EXPECT_EQ(ReadAll(P("web/YAPP.HTM")), "<HTML>");
  fd = overlay.Open(P("html/one"), kOpenWrite);
  WriteAt(fd, 0, "111");
  overlay.Close(fd);
  EXPECT_EQ(ReadAll(P("html/two")), "111");
  HostStat st;
  ASSERT_EQ(overlay.Stat(P("web/two"), &st), 0);
  EXPECT_EQ(st.size, 3u);
  EXPECT_EQ(Names(P("html")), (std::vector<std::string>{"YAPP.HTM:6", "one:3", "two:3"}));
}

TEST_F(OverlayDiskTest, DirectoriesMadeHoldFilesAndDirectoriesAsRealOnesDo) {
  t.MakeDir("html");
  const auto before = t.Files();
  ASSERT_EQ(overlay.MakeDir(P("html/ham")), 0);
  ASSERT_EQ(overlay.MakeDir(P("html/ham/deep")), 0);
  EXPECT_EQ(overlay.MakeDir(P("html/ham")), -EEXIST);
  HostStat st;
  ASSERT_EQ(overlay.LinkStat(P("html/ham/deep"), &st), 0);
  EXPECT_TRUE(st.is_dir);
  EXPECT_TRUE(overlay.Writable(P("html/ham/deep")));
  int fd = overlay.Open(P("html/ham/deep/index.htm"), kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow);
  ASSERT_GE(fd, 0);
  WriteAt(fd, 0, "<page>");
  overlay.Close(fd);
  EXPECT_EQ(ReadAll(P("html/ham/deep/index.htm")), "<page>");
  EXPECT_EQ(Names(P("html")), (std::vector<std::string>{"ham:0"}));
  EXPECT_EQ(Names(P("html/ham/deep")), (std::vector<std::string>{"index.htm:6"}));
  std::vector<std::string> names;
  ASSERT_EQ(overlay.List(P("html/ham"), &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"deep"}));
  EXPECT_EQ(overlay.Open(P("html/ham"), kOpenWrite | kOpenNoFollow), -EISDIR);
  EXPECT_EQ(t.Files(), before);  // nothing made on the disk
  EXPECT_NE(::access(P("html/ham").c_str(), F_OK), 0);
}

TEST_F(OverlayDiskTest, RefusesWhereTheDiskWouldAndNeverWaits) {
  t.Write("d/file", "f");
  t.MakeDir("d/dir");
  ASSERT_EQ(::mkfifo(P("d/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("file", P("d/link").c_str()), 0);
  t.MakeDir("ro");
  t.Write("ro/kept", "k");
  below.read_only = {P("ro"), P("ro/kept")};
  const int write = kOpenWrite | kOpenCreate | kOpenNoFollow | kOpenNoBlock;
  struct Case {
    const char* what;
    std::string path;
    int flags, result;
  } cases[] = {
      {"a FIFO: no reader waits", "d/fifo", write, -ENXIO},
      {"a link as the last component", "d/link", write, -ELOOP},
      {"a directory", "d/dir", write, -EISDIR},
      {"an existing file made exclusively", "d/file", write | kOpenExclusive, -EEXIST},
      {"a new file in a directory this user may not write", "ro/new", write, -EACCES},
      {"a file this user may not write", "ro/kept", write, -EACCES},
      {"a missing directory", "gone/new", write, -ENOENT},
      {"a missing file read", "d/none", kOpenRead, -ENOENT},
  };
  for (const Case& k : cases) {
    int fd = overlay.Open(P(k.path), k.flags);
    EXPECT_EQ(fd, k.result) << k.what;
    if (fd >= 0) overlay.Close(fd);
  }
  EXPECT_EQ(overlay.Remove(P("ro/kept")), -EACCES);
  EXPECT_EQ(overlay.Rename(P("ro/kept"), P("d/moved")), -EACCES);
  EXPECT_EQ(overlay.MakeDir(P("ro/new")), -EACCES);
  EXPECT_EQ(overlay.MakeDir(P("d/file")), -EEXIST);
  EXPECT_EQ(overlay.MakeDir(P("d/link")), -EEXIST);
  EXPECT_EQ(overlay.MakeDir(P("gone/new")), -ENOENT);
  // The run lock: made in memory, opened for reading, its flock granted.
  int fd = overlay.Open(P("d/DIRWEAVE.LCK"), kOpenRead | kOpenCreate | kOpenNoFollow | kOpenNoBlock);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(overlay.LockExclusive(fd), 0);
  EXPECT_EQ(overlay.Write(fd, "x", 1), -EBADF);  // opened for reading
  overlay.Close(fd);
  fd = overlay.Open(P("d/file"), kOpenRead | kOpenCreate | kOpenNoFollow | kOpenNoBlock);  // an existing one: read
  ASSERT_GE(fd, 0);
  EXPECT_EQ(overlay.LockExclusive(fd), 0);
  overlay.Close(fd);
  EXPECT_FALSE(t.Exists("d/DIRWEAVE.LCK"));
}

TEST_F(OverlayDiskTest, AFileOnlyAppendedToKeepsItsEndAlone) {
  OverlayDisk pages(below, [this] { return now += 1000; },
                    [](const std::string& path) { return path.size() < 4 || path.substr(path.size() - 4) != ".HTM"; });
  int fd = pages.Open(P("PAGE.HTM"), kOpenReadWrite | kOpenCreate | kOpenExclusive);
  ASSERT_GE(fd, 0);
  std::string page;
  for (int k = 0; k < 500; ++k) page += "<tr><td>row " + std::to_string(k) + "</TR>\r\n";
  for (std::size_t at = 0; at < page.size(); at += 700) {
    std::string piece = page.substr(at, 700);
    ASSERT_EQ(pages.Write(fd, piece.data(), piece.size()), static_cast<long>(piece.size()));
  }
  EXPECT_EQ(pages.KeptBytes(), OverlayDisk::kTail);
  // The end, as the closing pass looks for the end of the text: there.
  char end[OverlayDisk::kTail];
  ASSERT_EQ(pages.ReadAt(fd, end, sizeof end, page.size() - sizeof end), static_cast<long>(sizeof end));
  EXPECT_EQ(std::string(end, sizeof end), page.substr(page.size() - sizeof end));
  // What lies before it was never to be read back: a read of it fails.
  char first[10];
  EXPECT_EQ(pages.ReadAt(fd, first, sizeof first, 0), -EIO);
  // The register, the log, the list: kept whole.
  int reg = pages.Open(P("DIRWEAVE.DIR"), kOpenReadWrite | kOpenCreate | kOpenExclusive);
  ASSERT_EQ(pages.Write(reg, page.data(), page.size()), static_cast<long>(page.size()));
  char all[40];
  ASSERT_EQ(pages.ReadAt(reg, all, sizeof all, 0), static_cast<long>(sizeof all));
  EXPECT_EQ(std::string(all, sizeof all), page.substr(0, sizeof all));
  pages.Close(reg);
  pages.Close(fd);
}

// A mode made readable lives in memory: every look shows it, the file below
// keeps its own, a link is refused as the real disk refuses it.
TEST_F(OverlayDiskTest, AFileMadeReadableIsShownSoAndStaysAsItWasBelow) {
  t.Write("upload.txt", "u");
  ::chmod(P("upload.txt").c_str(), 0600);
  ::symlink(P("upload.txt").c_str(), P("link").c_str());
  EXPECT_EQ(overlay.AddReadBits(P("link"), false), -ELOOP);
  EXPECT_EQ(overlay.AddReadBits(P("upload.txt"), true), 1);
  HostStat st;
  ASSERT_EQ(overlay.Stat(P("upload.txt"), &st), 0);
  EXPECT_EQ(st.mode & 0777, 0600u);  // only told
  EXPECT_EQ(overlay.AddReadBits(P("upload.txt"), false), 1);
  ASSERT_EQ(overlay.Stat(P("upload.txt"), &st), 0);
  EXPECT_EQ(st.mode & 0777, 0644u);
  EXPECT_EQ(overlay.AddReadBits(P("upload.txt"), false), 0);
  struct stat real;
  ASSERT_EQ(::stat(P("upload.txt").c_str(), &real), 0);
  EXPECT_EQ(real.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace dirweave
