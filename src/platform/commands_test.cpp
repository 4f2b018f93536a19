/*
 * Runs DIR and DEL through RunCommand on a temporary host tree mapped as a DOS drive, and checks
 * the exact bytes of the capture, what reached the console and which host files remain. The
 * fixture builds a fresh tree for each test and gathers the console's output in one string.
 * Pattern matching is tested last, on plain strings without a disk.
 */
#include "platform/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

using testkit::Crlf;
using testkit::ErrorOf;
using testkit::TempDir;

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() : fs(disk, {Drive{'C', dir.path()}}, dir.path(), testkit::UtcCalendar) {
    dir.Write("FBB/USERS/YAPP/HAM/README.TXT", std::string(1234, 'r'));
    dir.Touch("FBB/USERS/YAPP/HAM/README.TXT", 1997, 3, 5, 10, 0);
    dir.MakeDir("FBB/USERS/YAPP/HAM/TOOLS");
    dir.Touch("FBB/USERS/YAPP/HAM/TOOLS", 1997, 3, 5, 10, 0);
    dir.Write("FBB/USERS/YAPP/HAM/qsl.zip", "12345");  // a lower-case host name
    dir.Touch("FBB/USERS/YAPP/HAM/qsl.zip", 2026, 12, 21, 13, 5);
    dir.Write("FBB/USERS/YAPP/HAM/NOEXT", "");
    dir.Touch("FBB/USERS/YAPP/HAM/NOEXT", 2026, 6, 15, 12, 30);
    dir.Write("FBB/USERS/YAPP/HAM/BIG.ZIP", "");
    // Truncating upward gives the file its size without writing the bytes. It comes before Touch
    // because a change of size sets a new modification time.
    EXPECT_EQ(::truncate((dir.path() + "/FBB/USERS/YAPP/HAM/BIG.ZIP").c_str(), 1234567), 0);
    dir.Touch("FBB/USERS/YAPP/HAM/BIG.ZIP", 2026, 1, 1, 0, 5);
    dir.Write("FBB/USERS/YAPP/HAM/a-long-host-name.zip", "left out");
    dir.Write("FBB/USERS/YAPP/HAM/.hidden", "left out");
    // HAM is stamped last, since making entries in it changes its time. The "." and ".." lines
    // both show this stamp, although YAPP itself is given none.
    dir.Touch("FBB/USERS/YAPP/HAM", 2026, 12, 21, 22, 5);
  }

  // The capture lies in FBB, outside HAM, so it cannot turn up in HAM's own listing.
  std::string Capture(const std::string& dir_name) {
    RunCommand(fs, console, Command::Dir(dir_name, "C:\\FBB\\HAM.DWH"));
    return dir.Read("FBB/HAM.DWH");
  }

  // The order of these members matters: fs is built from dir's path and disk, so both must be
  // declared before it.
  TempDir dir;
  PosixDisk disk;
  DosFs fs;
  // Must be declared before console, whose destructor calls the sink once more.
  std::string shown;
  Console console{[this](std::string_view b) { shown.append(b); }, false};
};

// The total counts files only: 1,234,567 + 0 + 5 + 1,234 = 1,235,806, without TOOLS and the two
// "left out" files. Hour 0 shows as 12:05a, hour 12 as 12:30p and hour 13 as 1:05p.
TEST_F(CommandsTest, DirCaptureToTheByte) {
  EXPECT_EQ(Capture("C:\\FBB\\USERS\\YAPP\\HAM"),
            Crlf({"",
                  " Volume in drive C has no label",
                  " Directory of C:\\FBB\\USERS\\YAPP\\HAM",
                  "",
                  ".            <DIR>         12-21-26  10:05p",
                  "..           <DIR>         12-21-26  10:05p",
                  "BIG      ZIP     1,234,567 01-01-26  12:05a",
                  "NOEXT                    0 06-15-26  12:30p",
                  "QSL      ZIP             5 12-21-26   1:05p",
                  "README   TXT         1,234 03-05-97  10:00a",
                  "TOOLS        <DIR>         03-05-97  10:00a",
                  "        4 file(s)      1,235,806 bytes"}));
  EXPECT_EQ(shown, "");
}

TEST_F(CommandsTest, DirOfAMissingDirectoryOrABadName) {
  // The first round leaves HAM.DWH in FBB, which "*.DWH" would match, yet "File not found" is
  // expected: DIR does not expand a pattern.
  for (const char* name : {"c:\\fbb\\users\\yapp\\nothere", "C:\\FBB\\*.DWH", "C:\\A<B"})
    EXPECT_EQ(Capture(name), Crlf({"", " Volume in drive C has no label",
                                   " Directory of " + Upper(name), "", "File not found"}))
        << name;
  // The head names the directory by its full name, as DOS does.
  struct Case {
    // Here shown is the full name expected in the head. YAPP becomes C:\YAPP because the fixture's
    // current directory is the root of drive C.
    std::string name, shown;
  } cases[] = {{"YAPP", "C:\\YAPP"},
               {"C:\\FBB\\USERS\\\\TNC", "C:\\FBB\\USERS\\TNC"},
               {"c:/fbb//nothere/", "C:\\FBB\\NOTHERE"},
               {"\\no\\*.x", "C:\\NO\\*.X"}};
  for (const Case& k : cases)
    EXPECT_EQ(Capture(k.name), Crlf({"", " Volume in drive C has no label",
                                     " Directory of " + k.shown, "", "File not found"}))
        << k.name;
}

TEST_F(CommandsTest, DirOfAFileListsItUnderItsDirectory) {
  // For a file the head names its directory, and the "." and ".." lines are absent.
  EXPECT_EQ(Capture("C:\\FBB\\USERS\\YAPP\\HAM\\readme.txt"),
            Crlf({"", " Volume in drive C has no label",
                  " Directory of C:\\FBB\\USERS\\YAPP\\HAM", "",
                  "README   TXT         1,234 03-05-97  10:00a",
                  "        1 file(s)          1,234 bytes"}));
}

TEST_F(CommandsTest, DirOfADriveRootHasNoDotEntriesAndListsFoldedTwinsBoth) {
  TempDir root;
  root.Write("ham.txt", "ab");
  root.Write("HAM.TXT", "abc");
  root.Touch("ham.txt", 2026, 12, 22, 0, 0);
  root.Touch("HAM.TXT", 2026, 12, 22, 0, 0);
  DosFs rfs(disk, {Drive{'D', root.path()}}, "/", testkit::UtcCalendar);
  // Both host names fold to HAM.TXT, so the sizes tell them apart: HAM.TXT (3 bytes) comes before
  // ham.txt (2). The capture goes into the listed directory itself but must not appear in its own
  // listing.
  RunCommand(rfs, console, Command::Dir("D:\\", "D:\\ROOT.DWH"));
  EXPECT_EQ(root.Read("ROOT.DWH"),
            Crlf({"", " Volume in drive D has no label", " Directory of D:\\", "",
                  "HAM      TXT             3 12-22-26  12:00a",
                  "HAM      TXT             2 12-22-26  12:00a",
                  "        2 file(s)              5 bytes"}));
}

TEST_F(CommandsTest, DirWithAnEmptyArgumentListsTheCurrentDirectory) {
  DosFs in_ham(disk, {Drive{'C', dir.path()}}, dir.path() + "/FBB/USERS/YAPP/HAM/TOOLS", testkit::UtcCalendar);
  RunCommand(in_ham, console, Command::Dir("", "C:\\FBB\\T.DWH"));
  EXPECT_NE(dir.Read("FBB/T.DWH").find(" Directory of C:\\FBB\\USERS\\YAPP\\HAM\\TOOLS\r\n"),
            std::string::npos);
}

TEST_F(CommandsTest, ACaptureThatCannotBeCreatedIsShownOnTheConsole) {
  RunCommand(fs, console, Command::Dir("C:\\FBB", "C:\\NODIR\\X.DWH"));
  EXPECT_EQ(shown, "File creation error\r\n");
}

TEST_F(CommandsTest, TheCommandLineLimitIs124Characters) {
  std::string capture = "C:\\FBB\\X.DWH";  // DIR /ON <dir> ><capture>: 10 + 12
  // The directory may take 124 - 22 = 102 characters: the 7 of "C:\FBB\" and 95 times "D".
  std::string dir124 = "C:\\FBB\\" + std::string(124 - 22 - 7, 'D');
  ASSERT_EQ(Command::Dir(dir124, capture).Line().size(), 124u);
  // The directory does not exist, but DIR still writes its message into the capture, so the
  // capture's presence shows that the command ran.
  RunCommand(fs, console, Command::Dir(dir124, capture));
  EXPECT_TRUE(dir.Exists("FBB/X.DWH"));
  // Without this the capture of the first run would still be there and the check below would fail.
  std::remove((dir.path() + "/FBB/X.DWH").c_str());
  EXPECT_EQ(ErrorOf([&] { RunCommand(fs, console, Command::Dir(dir124 + "D", capture)); }),
            kIllegalArgument);
  EXPECT_FALSE(dir.Exists("FBB/X.DWH"));  // nothing was run
  // "DEL " and "C:\" take 7 characters, so 118 times "A" makes a line of 125, one too many.
  std::string del125 = "C:\\" + std::string(125 - 7, 'A');
  EXPECT_EQ(ErrorOf([&] { RunCommand(fs, console, Command::Del(del125)); }), kIllegalArgument);
}

TEST_F(CommandsTest, DelOfAPatternDeletesOnlyMatchingFiles) {
  dir.Write("FBB/HAM.DWH", "x");
  dir.Write("FBB/yapp.dwh", "x");
  dir.Write("FBB/HAM.HTM", "page");
  dir.MakeDir("FBB/TOOLS.DWH");
  dir.Write("FBB/long-name.dwh", "not visible");
  RunCommand(fs, console, Command::Del("C:\\FBB\\*.DWH"));
  EXPECT_EQ(shown, "");
  EXPECT_FALSE(dir.Exists("FBB/HAM.DWH"));
  EXPECT_FALSE(dir.Exists("FBB/yapp.dwh"));
  EXPECT_TRUE(dir.Exists("FBB/HAM.HTM"));
  EXPECT_TRUE(dir.Exists("FBB/TOOLS.DWH"));  // directories are never deleted
  EXPECT_TRUE(dir.Exists("FBB/long-name.dwh"));
  // The names still ending in .DWH are a directory and one with a nine-character base, so nothing
  // is left to delete.
  RunCommand(fs, console, Command::Del("C:\\FBB\\*.DWH"));
  EXPECT_EQ(shown, "File not found\r\n");
}

TEST_F(CommandsTest, DelOfOneFile) {
  dir.Write("FBB/dirweave.dir", "HAM\r\n");
  RunCommand(fs, console, Command::Del("C:\\FBB\\DIRWEAVE.DIR"));
  EXPECT_FALSE(dir.Exists("FBB/dirweave.dir"));
  EXPECT_EQ(shown, "");
  // In turn: a file already deleted, a directory, a name under a missing directory, and a name
  // with a character DOS does not allow.
  for (const char* name : {"C:\\FBB\\DIRWEAVE.DIR", "C:\\FBB\\USERS", "C:\\NODIR\\X", "C:\\A<B"}) {
    shown.clear();
    RunCommand(fs, console, Command::Del(name));
    EXPECT_EQ(shown, "File not found\r\n") << name;
  }
  EXPECT_TRUE(dir.Exists("FBB/USERS"));
}

TEST(PatternTest, DosPatternMatching) {
  // A pattern without a dot asks for an empty extension, so "*" takes NOEXT but not A.TXT. "HA?"
  // takes HA, as "?" may match nothing at the end, but not HAMS, whose fourth character has no
  // counterpart.
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"HAM.DWH", "*.DWH", true}, {"HAM", "*.DWH", false},    {"A.B", "?.?", true},
      {"AB.C", "?.C", false},     {"NOEXT", "*", true},       {"A.TXT", "*", false},
      {"A.TXT", "*.*", true},     {"HAM.DWH", "H*.D*", true}, {"HAM.DWH", "HA?.DWH", true},
      {"HA.DWH", "HA?.DWH", true}, {"HAMS.DWH", "HA?.DWH", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
}  // namespace dirweave
