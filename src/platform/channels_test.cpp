#include "platform/channels.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

using testkit::ErrorOf;
using testkit::TempDir;

class ChannelsTest : public ::testing::Test {
 protected:
  ChannelsTest() : fs(disk, {Drive{'C', dir.path()}}, dir.path()), ch(fs) {}

  // Every line of a file, read to its end as a reader of the tool does.
  std::vector<std::string> Lines(const std::string& bytes) {
    dir.Write("IN.TXT", bytes);
    ch.Open(1, "C:\\IN.TXT", OpenMode::Input);
    std::vector<std::string> lines;
    while (!ch.AtEnd(1)) lines.push_back(ch.ReadLine(1));
    EXPECT_EQ(ErrorOf([&] { ch.ReadLine(1); }), kEndOfFile);
    ch.Close(1);
    return lines;
  }

  TempDir dir;
  PosixDisk disk;
  DosFs fs;
  Channels ch;
};

TEST_F(ChannelsTest, ReadLineSplitsEveryByteSequence) {
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"A\r\nB", V{"A", "B"}},              // last line without a line end
      {"A\r\rB", V{"A", "", "B"}},          // a lone CR ends a line
      {"A\nB\r\n", V{"A", "B"}},            // and so does a lone LF
      {"A\n\rB\r\n", V{"A", "", "B"}},      // LF then CR: two line ends
      {"A\nB\nC", V{"A", "B", "C"}},        // a file typed on Linux
      {"A\n", V{"A"}},
      {"\n\n", V{"", ""}},
      {"A\n\r", V{"A", ""}},
      {"A\r\n\nB\r\n", V{"A", "", "B"}},
      // A Ctrl-Z ends the text only where nothing but Ctrl-Z, CR and LF follows;
      // anywhere else it is dropped like NUL.
      {"A\x1a" "B\r\n", V{"AB"}},
      {"\x1a" "A\r\n", V{"A"}},
      {"A\r\n\x1a", V{"A"}},
      {"A\x1a", V{"A"}},
      {"A\x1a\r\n\x1a\x1a\n", V{"A"}},
      {"A\r\n\x1a\r\nB", V{"A", "", "B"}},
      {"A\x1a" "B\x1a", V{"AB"}},
      {"A\r\n\x1a" "B\r\n\x1a", V{"A", "B"}},
      {std::string("A\0B\r\n\0", 6), V{"AB", ""}},  // NUL dropped
      {"", V{}},                            // empty file
      {"\x1a", V{}},
      {"A\r\n", V{"A"}},
      {"A\r", V{"A"}},
      {"\r\n\r\n", V{"", ""}},
      {std::string(300, 'x') + "\r\n", V{std::string(300, 'x')}},
      {std::string(1500, 'y'), V{std::string(1500, 'y')}},
      // A CR that ends one buffer fill and the LF that begins the next.
      {std::string(kChannelBuffer - 1, 'a') + "\r\nB",
       V{std::string(kChannelBuffer - 1, 'a'), "B"}},
      {std::string(kChannelBuffer - 3, 'a') + "\n\r\rB",
       V{std::string(kChannelBuffer - 3, 'a'), "", "", "B"}},
      // Ctrl-Z at a buffer's end, with more text after it or not.
      {"x\r\n" + std::string(kChannelBuffer - 4, 'a') + "\x1a" "B",
       V{"x", std::string(kChannelBuffer - 4, 'a') + "B"}},
      {std::string(20000, 'z') + "\r\n" + std::string(20000, 'w') + "\r\n\x1a\r\n",
       V{std::string(20000, 'z'), std::string(20000, 'w')}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
}

TEST_F(ChannelsTest, ALineOverTheTextMaximumIsTextSpaceError) {
  dir.Write("IN.TXT", std::string(32767, 'a') + "\r\n" + std::string(32768, 'b') + "\r\n");
  ch.Open(1, "C:\\IN.TXT", OpenMode::Input);
  EXPECT_EQ(ch.ReadLine(1).size(), 32767u);
  EXPECT_EQ(ErrorOf([&] { ch.ReadLine(1); }), kTextSpace);
}

TEST_F(ChannelsTest, AppendWritesOverAnEndOfTextCtrlZ) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"OLD\r\n\x1a", "OLD\r\nNEW\r\n"},
      {"", "NEW\r\n"},
      {"OLD\r\n", "OLD\r\nNEW\r\n"},
      // A Ctrl-Z with text after it is someone's end of text that more text
      // follows: never written over.
      {"A\x1a" "B\x1a" "CCCCCCCCC", "A\x1a" "B\x1a" "CCCCCCCCCNEW\r\n"},
      {"A\x1a\r\nB\r\n", "A\x1a\r\nB\r\nNEW\r\n"},
      // The first Ctrl-Z of a trailing run of Ctrl-Z, CR and LF, however far
      // back; what the new text does not cover of the run stays.
      {"OLD\r\n\x1a\r\n\x1a", "OLD\r\nNEW\r\n"},
      {std::string(200, 'x') + "\x1a", std::string(200, 'x') + "NEW\r\n"},
      {"OLD" + std::string(10, '\x1a'), "OLDNEW\r\n" + std::string(5, '\x1a')},
      {"OLD" + std::string(1000, '\n') + "\x1a", "OLD" + std::string(1000, '\n') + "NEW\r\n"},
      {"\x1a" + std::string(1000, '\r'), "NEW\r\n" + std::string(996, '\r')},
  };
  for (const Case& c : cases) {
    dir.Write("MAIL.IN", c.before);
    ch.Open(1, "C:\\MAIL.IN", OpenMode::Append);
    ch.WriteLine(1, "NEW");
    ch.Close(1);
    EXPECT_EQ(dir.Read("MAIL.IN"), c.after) << ::testing::PrintToString(c.before);
  }
  ch.Open(1, "C:\\NEW.LOG", OpenMode::Append);
  ch.Close(1);
  EXPECT_EQ(dir.Read("NEW.LOG"), "");
}

TEST_F(ChannelsTest, OutputEmptiesAnExistingFileAndWritesThroughTheBuffer) {
  dir.Write("P.HTM", "old contents");
  ch.Open(2, "C:\\P.HTM", OpenMode::Output);
  ch.Close(2);
  EXPECT_EQ(dir.Read("P.HTM"), "");
  // Shorter new text leaves nothing of the old one, on every way of closing.
  dir.Write("P.HTM", std::string(5000, 'o'));
  ch.Open(2, "C:\\P.HTM", OpenMode::Output);
  ch.WriteLine(2, "new");
  ch.CloseAll();
  EXPECT_EQ(dir.Read("P.HTM"), "new\r\n");
  dir.Write("P.HTM", std::string(5000, 'o'));
  ch.Open(2, "C:\\P.HTM", OpenMode::Output);
  ch.WriteText(2, "cut");
  ch.CloseAllQuietly();
  EXPECT_EQ(dir.Read("P.HTM"), "cut");
  ch.Open(2, "c:/p.htm", OpenMode::Output);
  std::string big(1300, 'z');
  ch.WriteText(2, big);
  ch.WriteNumberLine(2, 53);
  ch.Close(2);
  EXPECT_EQ(dir.Read("P.HTM"), big + " 53 \r\n");
}

TEST_F(ChannelsTest, CreatedFilesGetTheUpperCaseName) {
  ch.Open(4, "c:\\dirweave.qtc", OpenMode::Append);
  ch.Close(4);
  EXPECT_TRUE(dir.Exists("DIRWEAVE.QTC"));
  EXPECT_FALSE(dir.Exists("dirweave.qtc"));
}

TEST_F(ChannelsTest, OpeningRulesAndTheirNumbers) {
  dir.Write("FBB/X.DIR", "X\r\n");
  dir.Write("FBB/ham.txt", "");
  ch.Open(2, "C:\\FBB\\X.DIR", OpenMode::Input);
  struct Case {
    int channel;
    const char* name;
    OpenMode mode;
    int error;
  } cases[] = {
      {1, "C:\\FBB\\MISSING.CFG", OpenMode::Input, kFileNotFound},
      {1, "C:\\NODIR\\DIRWEAVE.CFG", OpenMode::Input, kPathNotFound},
      {1, "C:\\NODIR\\X.HTM", OpenMode::Output, kPathNotFound},
      {1, "C:\\FBB\\X.DIR\\Y.TXT", OpenMode::Input, kPathNotFound},  // a file as directory
      {1, "D:\\X.TXT", OpenMode::Input, kPathNotFound},              // drive not mapped
      {2, "C:\\FBB\\OTHER.TXT", OpenMode::Input, kAlreadyOpen},      // channel in use
      {3, "c:\\fbb\\x.dir", OpenMode::Append, kAlreadyOpen},         // same file, other case
      {3, "C:\\FBB\\X.DIR", OpenMode::Output, kAlreadyOpen},
      {0, "C:\\FBB\\X.DIR", OpenMode::Input, kBadChannel},
      {256, "C:\\FBB\\X.DIR", OpenMode::Input, kBadChannel},
      {1, "", OpenMode::Input, kBadChannel},
      {1, "C:\\FBB\\*.DWH", OpenMode::Input, kBadName},
      {1, "C:\\FBB\\HAM.RAD.HTM", OpenMode::Output, kBadName},
      {1, "C:\\..\\X.TXT", OpenMode::Input, kBadName},
      {1, "C:\\FBB\\..\\..\\X.TXT", OpenMode::Input, kBadName},
      {1, "C:\\FBB", OpenMode::Input, kAccess},  // a directory opened as a file
      {1, "C:\\", OpenMode::Append, kAccess},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { ch.Open(c.channel, c.name, c.mode); }), c.error) << c.name;
  // One file may be open for input on several channels, in any letter case.
  ch.Open(3, "c:\\FBB\\x.dir", OpenMode::Input);
  EXPECT_EQ(ch.ReadLine(3), "X");
  ch.Open(4, "C:\\FBB\\HAM.TXT", OpenMode::Input);  // a lower-case host name
}

TEST_F(ChannelsTest, ModeRules) {
  dir.Write("IN.TXT", "A\r\n");
  ch.Open(1, "C:\\IN.TXT", OpenMode::Input);
  ch.Open(2, "C:\\OUT.TXT", OpenMode::Output);
  ch.Open(3, "C:\\APP.TXT", OpenMode::Append);
  EXPECT_EQ(ErrorOf([&] { ch.AtEnd(2); }), kBadMode);
  EXPECT_EQ(ErrorOf([&] { ch.AtEnd(3); }), kBadMode);
  EXPECT_EQ(ErrorOf([&] { ch.ReadLine(3); }), kEndOfFile);
  EXPECT_EQ(ErrorOf([&] { ch.ReadLine(2); }), kEndOfFile);
  EXPECT_EQ(ErrorOf([&] { ch.WriteText(1, "x"); }), kBadMode);
  EXPECT_EQ(ErrorOf([&] { ch.AtEnd(9); }), kBadChannel);
  EXPECT_EQ(ErrorOf([&] { ch.ReadLine(9); }), kBadChannel);
  EXPECT_EQ(ErrorOf([&] { ch.WriteLine(9, "x"); }), kBadChannel);
  EXPECT_EQ(ErrorOf([&] { ch.Close(9); }), 0);  // closing a closed channel does nothing
  ch.CloseAll();
  EXPECT_FALSE(ch.IsOpen(1));
  EXPECT_FALSE(ch.IsOpen(2));
  ch.Open(1, "C:\\OUT.TXT", OpenMode::Append);  // a freed number opens anew
}

// A disk that takes no byte more, as a full one does.
class FullDisk : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  long Write(int, const char*, std::size_t) override { return -ENOSPC; }
};

TEST_F(ChannelsTest, AFullDiskIsDiskFullAndTheChannelStillCloses) {
  FullDisk full(disk);
  DosFs fullfs(full, {Drive{'C', dir.path()}}, dir.path());
  Channels dev(fullfs);
  dev.Open(2, "C:\\FULL", OpenMode::Output);
  dev.WriteText(2, "some text");
  EXPECT_EQ(ErrorOf([&] { dev.Close(2); }), kDiskFull);
  EXPECT_FALSE(dev.IsOpen(2));
  dev.Open(2, "C:\\FULL", OpenMode::Output);
  EXPECT_EQ(ErrorOf([&] { dev.WriteText(2, std::string(kChannelBuffer + 100, 'x')); }), kDiskFull);
  EXPECT_EQ(ErrorOf([&] { dev.CloseAll(); }), 0);  // the failed bytes are not retried
}

TEST_F(ChannelsTest, ADeviceOrFifoIsNeverOpened) {
  ASSERT_EQ(::mkfifo((dir.path() + "/FIFO").c_str(), 0644), 0);
  for (OpenMode mode : {OpenMode::Input, OpenMode::Output, OpenMode::Append})
    EXPECT_EQ(ErrorOf([&] { ch.Open(2, "C:\\FIFO", mode); }), kAccess);  // it would wait for a peer
  // A device of its own, what /dev/full is: no test depends on the host's.
  if (::mknod((dir.path() + "/FULL").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here (needs CAP_MKNOD): only the FIFO was tried";
  for (OpenMode mode : {OpenMode::Input, OpenMode::Output, OpenMode::Append})
    EXPECT_EQ(ErrorOf([&] { ch.Open(2, "C:\\FULL", mode); }), kAccess);
}

}  // namespace
}  // namespace dirweave
