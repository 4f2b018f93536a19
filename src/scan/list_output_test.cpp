/*
 * Checks, on real files in a scratch directory, that adding a list over an existing one makes a
 * temp file only when the bytes differ. A helper feeds the new list in pieces, ends and closes the
 * output, then reports the temp's bytes and the number of disk writes. The first test runs a table
 * of old and new lists through it at several piece sizes, and the second covers a failing write
 * and a temp name already taken.
 */
#include "scan/list_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dosfs.h"
#include "text/errors.h"
#include "testkit.h"

namespace dirweave {
namespace {

using testkit::FaultyDisk;
using testkit::TempDir;

struct Made {
  bool unchanged = false;
  std::string temp;  // the new file's bytes, "<missing>" when none was made
  int writes = 0;
};

// The list `next` added in pieces of `piece` bytes over a list there that
// holds `old` (none for null; a FIFO for "<fifo>").
Made Output(const char* old, const std::string& next, std::size_t piece = 7) {
  TempDir dir;
  if (old && std::string(old) == "<fifo>")
    ::mkfifo((dir.path() + "/LIST.TXT").c_str(), 0644);
  else if (old)
    dir.Write("LIST.TXT", old);
  PosixDisk posix;
  FaultyDisk disk(posix);
  Made made;
  {
    ListOutput out(disk, dir.path() + "/LIST.TXT", dir.path() + "/LIST.TMP", "C:\\LIST.TXT");
    // An empty `next` makes no Add call at all, so End alone must settle whether the lists differ.
    for (std::size_t at = 0; at < next.size(); at += piece) EXPECT_EQ(out.Add(next.substr(at, piece)), 0);
    // When 13 bytes are added over a 19-byte list that starts with them, no added byte differs;
    // only here can the leftover 6 show.
    EXPECT_EQ(out.End(), 0);
    made.unchanged = out.unchanged();
    EXPECT_EQ(out.Close(), 0);
  }
  // Read once `out` is destroyed, so its destructor's effects on the temp are included.
  made.temp = dir.Read("LIST.TMP");
  made.writes = disk.count(FaultyDisk::Op::Write);
  return made;
}

TEST(ListOutputTest, WritesOnlyAListThatDiffersAndCopiesWhatComesBeforeTheFirstDifference) {
  const std::string big(kListWrite + 1000, 'a');  // copied over in more than one piece
  struct Case {
    const char* what;
    const char* old;
    std::string next;
    bool unchanged;
  } cases[] = {
      {"no list there", nullptr, "HEADER\r\nROW\r\n", false},
      {"the same list", "HEADER\r\nROW\r\n", "HEADER\r\nROW\r\n", true},
      {"a byte differs in the middle", "HEADER\r\nROW\r\n", "HEADER\r\nRAW\r\n", false},
      {"the list there is longer", "HEADER\r\nROW\r\nMORE\r\n", "HEADER\r\nROW\r\n", false},
      {"the list there is shorter", "HEADER\r\n", "HEADER\r\nROW\r\n", false},
      {"an empty list over a list", "HEADER\r\n", "", false},
      {"an empty list over an empty one", "", "", true},
      {"a FIFO there is no list", "<fifo>", "HEADER\r\n", false},
      {"a long list differing at its end", big.c_str(), big + "b", false},
  };
  for (const Case& k : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(k.what) + ", pieces of " + std::to_string(piece));
      Made made = Output(k.old, k.next, piece);
      EXPECT_EQ(made.unchanged, k.unchanged);
      if (k.unchanged) {
        EXPECT_EQ(made.temp, "<missing>");
        EXPECT_EQ(made.writes, 0);
      } else {
        // Sizes go first and the bytes through EXPECT_TRUE, so a failure on the long list does not
        // print it whole.
        EXPECT_EQ(made.temp.size(), k.next.size());
        EXPECT_TRUE(made.temp == k.next);
      }
    }
  }
}

TEST(ListOutputTest, AFailedWriteIsItsErrorNumberAndAFileThatCannotBeMadeRaisesIt) {
  TempDir dir;
  dir.Write("LIST.TXT", "HEADER\r\n");
  PosixDisk posix;
  FaultyDisk disk(posix);
  disk.FailAt(FaultyDisk::Op::Write, 1, ENOSPC);
  {
    ListOutput out(disk, dir.path() + "/LIST.TXT", dir.path() + "/LIST.TMP", "C:\\LIST.TXT");
    // The first 8 bytes match the list there; ROW runs past its end, which forces a write within
    // this call.
    EXPECT_EQ(out.Add("HEADER\r\nROW\r\n"), ErrorFromErrno(ENOSPC, HostOp::Write));
  }
  dir.Write("LIST.TMP", "a file of a dead run under the temp's name");
  ListOutput out(posix, dir.path() + "/LIST.TXT", dir.path() + "/LIST.TMP", "C:\\LIST.TXT");
  try {
    // Differs from HEADER at the first byte, so the temp is needed at once.
    out.Add("OTHER\r\n");
    ADD_FAILURE() << "the temp file was made over one there";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), ErrorFromErrno(EEXIST, HostOp::OpenOutput));
    // The error carries the DOS name given last to the constructor, not the temp's host path.
    EXPECT_EQ(e.file(), "C:\\LIST.TXT");
  }
}

}  // namespace
}  // namespace dirweave
