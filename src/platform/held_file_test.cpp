/*
 * Runs HeldFile on real files in a temporary directory and checks both the bytes left behind and
 * how little was written to get there. Held prepares the old file, feeds the new bytes through Add
 * and Finish over a counting disk, and returns the figures that the table and the large-page test
 * compare. The last test calls Drop in place of Finish.
 */
#include "platform/held_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testkit.h"

namespace dirweave {
namespace {

using testkit::TempDir;

// A disk that counts the bytes written and the opens for writing.
class CountingDisk : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  int Open(const std::string& path, int flags) override {
    if (flags & kOpenWrite) ++write_opens;
    return ForwardingDisk::Open(path, flags);
  }
  long Write(int fd, const char* buf, std::size_t n) override {
    long put = ForwardingDisk::Write(fd, buf, n);
    // A failed write returns a negative number, which must not lower the total.
    if (put > 0) written += put;
    return put;
  }
  int write_opens = 0;
  long written = 0;
};

struct Outcome {
  std::string bytes;
  int write_opens = 0;
  long written = 0;
};

// The file's bytes after new bytes (added in pieces of piece bytes) went
// to it from start, the file holding old (or missing, for null).
Outcome Held(const char* old, const std::string& added, std::uint64_t start = 0, std::size_t piece = 7) {
  TempDir dir;
  PosixDisk posix;
  CountingDisk disk(posix);
  const std::string path = dir.path() + "/PAGE.HTM";
  if (old) dir.Write("PAGE.HTM", old);
  int read_fd = disk.Open(path, kOpenRead);
  HostStat st;
  if (read_fd >= 0) disk.FileStat(read_fd, &st);
  {
    HeldFile file(disk, OpenFile(disk, read_fd), read_fd < 0 ? 0 : st.size, start, [&](bool* created) {
      *created = !old;
      // Opened without truncation: HeldFile passes over matching bytes and does not rewrite them,
      // so emptying the file here would lose that prefix.
      return disk.Open(path, kOpenWrite | kOpenCreate);
    });
    // With nothing to add the loop is skipped, and Finish alone has to make the file.
    for (std::size_t at = 0; at < added.size(); at += piece) EXPECT_EQ(file.Add(added.substr(at, piece)), 0);
    EXPECT_EQ(file.Finish(), 0);
  }
  return Outcome{dir.Read("PAGE.HTM"), disk.write_opens, disk.written};
}

TEST(HeldFileTest, OnlyWhatDiffersIsWrittenAndTheSameFileIsNeverOpenedForWriting) {
  struct Case {
    const char* what;
    const char* old;
    std::string added;
    std::uint64_t start;
    std::string after;
    int write_opens;
    long written;
  } cases[] = {
      {"the same bytes", "<HTML>rows</HTML>", "<HTML>rows</HTML>", 0, "<HTML>rows</HTML>", 0, 0},
      {"a new file", nullptr, "<HTML></HTML>", 0, "<HTML></HTML>", 1, 13},
      {"a new empty file is still made", nullptr, "", 0, "", 1, 0},
      {"a change near the end: written from there", "<HTML>rows</HTML>", "<HTML>rowz</HTML>", 0, "<HTML>rowz</HTML>",
       1, 8},
      {"shorter: the same bytes, and cut", "<HTML>rows</HTML>tail", "<HTML>rows</HTML>", 0, "<HTML>rows</HTML>", 1, 0},
      {"longer", "<HTML>", "<HTML>rows", 0, "<HTML>rows", 1, 4},
      {"going on from the end of the text", "head<tail>", "more<tail>", 4, "headmore<tail>", 1, 10},
      {"going on with what is there", "headmore<tail>", "more<tail>", 4, "headmore<tail>", 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // In the "rowz" case 9 of 17 bytes match, so 8 are written. In the "tail" case all 17 match
    // but the old file has 21, so it is opened only to be cut.
    Outcome o = Held(k.old, k.added, k.start);
    EXPECT_EQ(o.bytes, k.after);
    EXPECT_EQ(o.write_opens, k.write_opens);
    EXPECT_EQ(o.written, k.written);
  }
}

TEST(HeldFileTest, APageOverTheHeldBytesIsComparedAndWrittenAsItGrows) {
  std::string page(3 * kHeldBytes + 123, 'r');
  Outcome same = Held(page.c_str(), page, 0, 4096);
  EXPECT_EQ(same.write_opens, 0);
  std::string changed = page;
  // The third settled block holds this byte: 5 bytes match, the other kHeldBytes - 5 are written,
  // and Finish adds the last 123 uncompared, which makes kHeldBytes + 118.
  changed[2 * kHeldBytes + 5] = 'X';
  Outcome o = Held(page.c_str(), changed, 0, 4096);
  EXPECT_EQ(o.bytes, changed);
  EXPECT_EQ(o.write_opens, 1);
  EXPECT_LT(o.written, static_cast<long>(kHeldBytes + 200));  // from the byte that changed on
}

TEST(HeldFileTest, APieceDroppedLeavesTheFileAsItWas) {
  TempDir dir;
  PosixDisk disk;
  dir.Write("PAGE.HTM", "old page");
  const std::string path = dir.path() + "/PAGE.HTM";
  int read_fd = disk.Open(path, kOpenRead);
  {
    HeldFile file(disk, OpenFile(disk, read_fd), 8, 0, [&](bool* created) {
      *created = false;
      return disk.Open(path, kOpenWrite);
    });
    // These 20 bytes stay below kHeldBytes, so Add only holds them and Drop discards them before
    // any open for writing.
    EXPECT_EQ(file.Add("a new page cut short"), 0);
    file.Drop();
  }
  EXPECT_EQ(dir.Read("PAGE.HTM"), "old page");
}

}  // namespace
}  // namespace dirweave
