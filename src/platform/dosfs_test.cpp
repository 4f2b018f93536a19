/*
 * Checks the way from a DOS name to a host file: the drive map, the full form of a name, the
 * lookup of its components without regard to letter case, the opens, and the two forms of the
 * directory order. Tests that need host files build a small tree in a TempDir, map drives onto it
 * and run a DosFs over a PosixDisk, then look at the names it gives or the files it leaves. Plain
 * functions are called directly over tables of cases. A DosFs remembers directories and listings,
 * so the tests that need one make their own.
 */
#include "platform/dosfs.h"

#include <gtest/gtest.h>

#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

using testkit::ErrorOf;
using testkit::TempDir;

TEST(DriveMapTest, ParsesEntriesAndRejectsMalformedOnes) {
  std::vector<Drive> d;
  std::string bad;
  ASSERT_TRUE(ParseDriveMap("", "/work", &d, &bad));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].letter, 'C');
  EXPECT_EQ(d[0].host, "/");

  // The vector still holds C=/ from the call before; a size of 2 afterwards shows that a parse
  // replaces the drives and does not add to them. The letter is raised to upper case, the trailing
  // "/" dropped and the empty entry between the two ";" skipped.
  ASSERT_TRUE(ParseDriveMap("c=/srv/dos/c/;;D=cdrom", "/work", &d, &bad));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].letter, 'C');
  EXPECT_EQ(d[0].host, "/srv/dos/c");
  EXPECT_EQ(d[1].letter, 'D');
  EXPECT_EQ(d[1].host, "/work/cdrom");  // relative to the working directory

  // In turn: no letter, no "=", no directory, two letters, a digit for the letter, and C mapped
  // twice, since letter case does not tell drives apart.
  for (const char* map : {"=/x", "C/x", "C=", "CD=/x", "1=/x", "C=/a;c=/b"}) {
    EXPECT_FALSE(ParseDriveMap(map, "/work", &d, &bad)) << map;
    EXPECT_FALSE(bad.empty()) << map;
  }
}

TEST(DosNameTest, FullNamesWithDrivesAndTheCurrentDirectory) {
  TempDir dir;
  dir.MakeDir("FBB/USERS");
  PosixDisk disk;
  // D points at a directory that does not exist: a full name is worked out from the text and the
  // drive map alone, so D:REL.TXT must still resolve.
  DosFs fs(disk, {Drive{'C', dir.path()}, Drive{'D', "/nonexistent"}}, dir.path() + "/FBB");
  EXPECT_EQ(fs.current_drive(), 'C');
  struct Case {
    const char* name;
    const char* full;
  } cases[] = {
      {"C:\\FBB\\dirweave.cfg", "C:\\FBB\\DIRWEAVE.CFG"},
      {"c:/fbb/users/", "C:\\FBB\\USERS"},
      {"\\dirweave.cfg", "C:\\DIRWEAVE.CFG"},        // root of the current drive
      {"MAIL.IN", "C:\\FBB\\MAIL.IN"},               // the current directory
      {"..\\X", "C:\\X"},
      {"C:USERS\\.\\A.B", "C:\\FBB\\USERS\\A.B"},
      {"D:REL.TXT", "D:\\REL.TXT"},                  // other drives stand at their root
      {"C:\\\\FBB\\\\X", "C:\\FBB\\X"},              // empty components dropped
      {"C:\\README.", "C:\\README"},                 // a trailing dot dropped
      {"C:\\VERYLONGNAME.HTML", "C:\\VERYLONG.HTM"},  // shortened as DOS does
      {"C:\\\xe9t\xe9.txt", "C:\\\xe9T\xe9.TXT"},   // bytes above 127 are kept
      {"C:\\A B", "C:\\A B"},
  };
  for (const Case& c : cases) EXPECT_EQ(fs.FullName(c.name).Text(), c.full) << c.name;

  // The empty name has an error number of its own, apart from the one for broken names below.
  EXPECT_EQ(ErrorOf([&] { fs.FullName(""); }), kBadChannel);
  // The current directory is C:\FBB, so in ..\..\X the first ".." reaches the root and the second
  // has nothing left to take away. HAM.RAD.HTM fails for its second ".", .HTM for its empty base.
  for (const char* bad : {"C:\\*.DWH", "C:\\A?.X", "C:\\HAM.RAD.HTM", "C:\\..", "..\\..\\X",
                          "C:\\.HTM", "C:\\A:B", "C:\\A\"B", "C:\\A<B", "C:\\A|B", "C:\\A+B",
                          "C:\\A,B", "C:\\A;B", "C:\\A=B", "C:\\A[B", "C:\\A]B", "C:\\A>B",
                          "C:\\A\tB", "C:\\..."})
    EXPECT_EQ(ErrorOf([&] { fs.FullName(bad); }), kBadName) << bad;
}

TEST(DosNameTest, TheFullNameLimitIs129Characters) {
  PosixDisk disk;
  DosFs fs(disk, {Drive{'C', "/"}}, "/");
  // "C:" + 14 components of "\ABCDEFGH" (9 each) = 128, plus "\X" = 130.
  std::string name = "C:";
  for (int k = 0; k < 14; ++k) name += "\\ABCDEFGH";
  // A trailing separator or "." adds no component, so the text stays at 2 + 14 * 9 = 128
  // characters.
  EXPECT_EQ(fs.FullName(name + "\\").Text().size(), 128u);
  EXPECT_EQ(fs.FullName(name + "\\.").Text().size(), 128u);
  EXPECT_EQ(ErrorOf([&] { fs.FullName(name + "\\X"); }), kBadName);
  // The limit counts the name after shortening.
  std::string long_last = name.substr(0, name.size() - 9) + "\\ABCDEFGHIJKLMNOP";
  // As typed the name has 119 + 17 = 136 characters; cutting its last component to ABCDEFGH brings
  // it back to 128.
  EXPECT_EQ(fs.FullName(long_last).Text().size(), 128u);
}

TEST(DosNameTest, CurrentDirectoryComesFromTheWorkingDirectory) {
  TempDir dir;
  dir.MakeDir("a/fbb");
  dir.MakeDir("b/long-host-name");
  PosixDisk disk;
  std::vector<Drive> drives = {Drive{'D', dir.path() + "/b"}, Drive{'C', dir.path()},
                               Drive{'E', dir.path() + "/a"}};
  DosFs in_e(disk, drives, dir.path() + "/a/fbb");  // the longest host directory wins
  // The working directory lies below both C and E; E's host directory is the longer, which leaves
  // only FBB below it.
  EXPECT_EQ(in_e.current_drive(), 'E');
  EXPECT_EQ(in_e.FullName("X").Text(), "E:\\FBB\\X");
  // Below D, but not a DOS name: the first drive of the map, at its root.
  DosFs not_dos(disk, drives, dir.path() + "/b/long-host-name");
  EXPECT_EQ(not_dos.current_drive(), 'D');
  EXPECT_EQ(not_dos.FullName("X").Text(), "D:\\X");
  // "/" lies below neither drive, so the first one listed is taken, at its root, even though a C
  // is mapped.
  DosFs outside(disk, {Drive{'E', dir.path() + "/a"}, Drive{'C', dir.path()}}, "/");
  EXPECT_EQ(outside.current_drive(), 'E');
  EXPECT_EQ(outside.FullName("X").Text(), "E:\\X");
}

TEST(DosNameTest, VisibleHostNames) {
  for (const char* ok : {"README.TXT", "A", "QSLPRN12.ZIP", "7PL209.ZIP", "A.B", "\x85X.TXT"})
    EXPECT_TRUE(IsVisibleName(ok)) << ok;
  // "A B" is refused here for its blank (byte 32), though FullName accepts it in a typed name.
  // "X." fails because a "." needs at least one extension byte after it.
  for (const char* no : {"", ".HIDDEN", "LONGHOSTNAME", "A.BCDE", "A.B.C", "A B", "A+B", "A:B",
                         "READ\\ME", "X.", "ABCDEFGHI.TXT"})
    EXPECT_FALSE(IsVisibleName(no)) << no;
}

TEST(DosNameTest, ResolutionIgnoresLetterCaseAndPrefersTheExactName) {
  TempDir dir;
  // The two spellings must be two files, so this test needs a host file system that tells letter
  // case apart.
  dir.Write("fbb/users/yapp/ham/qsl.zip", "lower");
  dir.Write("fbb/users/yapp/ham/QSL.ZIP", "upper");
  dir.Write("fbb/users/yapp/ham/Rig.zip", "a");
  dir.Write("fbb/users/yapp/ham/rIG.zip", "b");
  dir.Write("fbb/users/yapp/ham/a-long-name.zip", "");
  PosixDisk disk;
  DosFs fs(disk, {Drive{'C', dir.path()}}, dir.path());
  std::string host = fs.HostDir(fs.FullName("C:\\FBB\\USERS\\YAPP\\HAM"));
  EXPECT_EQ(host, dir.path() + "/fbb/users/yapp/ham");
  std::string hn;
  HostStat st;
  ASSERT_TRUE(fs.FindEntry(host, "QSL.ZIP", &hn, &st));
  EXPECT_EQ(hn, "QSL.ZIP");
  ASSERT_TRUE(fs.FindEntry(host, "RIG.ZIP", &hn, &st));
  EXPECT_EQ(hn, "Rig.zip");  // first in byte order of host names
  // A lookup never shortens host names: a-long-name.zip stays hidden even from the 8.3 name that
  // its own long form would be cut to.
  EXPECT_FALSE(fs.FindEntry(host, "A-LONG-N.ZIP", &hn, &st));
  EXPECT_EQ(ErrorOf([&] { fs.HostDir(fs.FullName("C:\\FBB\\NONE")); }), kPathNotFound);
  // QSL.ZIP exists but is a file, which as a directory counts the same as a missing one.
  EXPECT_EQ(ErrorOf([&] { fs.HostDir(fs.FullName("C:\\FBB\\USERS\\YAPP\\HAM\\QSL.ZIP")); }),
            kPathNotFound);
}

TEST(DosNameTest, OpensFindFilesMadeByOthersOnceTheDirectoryChanged) {
  TempDir dir;
  dir.MakeDir("d");
  PosixDisk disk;
  DosFs fs(disk, {Drive{'C', dir.path()}}, dir.path());
  auto open = [&](const char* name, OpenMode mode) {
    int fd = fs.Open(fs.FullName(name), mode);
    disk.Close(fd);
  };
  open("C:\\D\\A.TXT", OpenMode::Output);  // lists D, then creates A.TXT in it
  EXPECT_TRUE(dir.Exists("d/A.TXT"));
  open("C:\\D\\a.txt", OpenMode::Append);  // the file it made, not a second one
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"d/A.TXT"});
  dir.Write("d/b.txt", "by another program");
  // Setting a fixed time makes the directory differ from its kept listing for certain, however
  // coarse the host's clock is.
  dir.Touch("d", 2001, 1, 1, 0, 0);  // the directory's time tells of the change
  open("C:\\D\\B.TXT", OpenMode::Append);
  EXPECT_EQ(dir.Read("d/b.txt"), "by another program");
  EXPECT_FALSE(dir.Exists("d/B.TXT"));
  // A change the directory's time cannot show is seen once listings are dropped.
  dir.Write("d/c.txt", "");
  // The same time as before makes the kept listing look current although c.txt is new. Without
  // ForgetListings the open below would miss it and make a second file, C.TXT.
  dir.Touch("d", 2001, 1, 1, 0, 0);
  fs.ForgetListings();
  open("C:\\D\\C.TXT", OpenMode::Output);
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"d/A.TXT", "d/b.txt", "d/c.txt"}));
}

TEST(DosNameTest, HostFailuresMapToErrorNumbers) {
  struct Case {
    int err;
    HostOp op;
    int number;
  } cases[] = {
      {ENOENT, HostOp::OpenInput, 53},   {ENOENT, HostOp::OpenOutput, 76},
      {ENOTDIR, HostOp::OpenInput, 76},  {EACCES, HostOp::OpenOutput, 75},
      {EPERM, HostOp::OpenAppend, 75},   {EROFS, HostOp::Write, 75},
      {EISDIR, HostOp::OpenInput, 75},   {EAGAIN, HostOp::OpenInput, 70},
      {ETXTBSY, HostOp::OpenOutput, 70}, {EMFILE, HostOp::OpenInput, 67},
      {ENFILE, HostOp::OpenAppend, 67},  {ENOSPC, HostOp::Write, 61},
      {EDQUOT, HostOp::Close, 61},       {EIO, HostOp::Read, 57},
      {ENXIO, HostOp::OpenInput, 68},    {ENODEV, HostOp::OpenOutput, 68},
      // A symbolic link where the run writes (or reads its own file) is refused.
      {ELOOP, HostOp::OpenInput, 75},    {ELOOP, HostOp::OpenOutput, 75},
      {ELOOP, HostOp::OpenAppend, 75},   {EINVAL, HostOp::Write, 75},
      {EINVAL, HostOp::OpenInput, 53},   {EINVAL, HostOp::OpenOutput, 67},
  };
  // One errno can give different numbers by operation. ENOENT on input means a missing file (53);
  // on output the file would have been made, so its directory is missing (76).
  for (const Case& c : cases) EXPECT_EQ(ErrorFromErrno(c.err, c.op), c.number) << c.err;
}

TEST(DirOrderTest, LongNamesTakeTheirPlaceAmongDosNames) {
  // DIR /ON's order of 8.3 names (base, then extension, bytes without sign)
  // with long names among them, upper-cased.
  std::vector<std::string> sorted = {
      "7PLUS.TXT",         "A.TXT",         "A-B.TXT",   "AB.C",
      "AB.TXT",            "CITT\xC3\xA0.TXT", "FLEXNET-LINUX-2026.TAR.GZ", "GP160.ZIP",
      "LOCATOR.TXT",       "LOGBOOK.TXT",   "LOGBOOK 2026.PDF", "README",
      "README.TXT",        "Z",             "\x81" "BER.ZIP",
  };
  // Comparing each pair both ways, and each name with itself, pins a strict order. A.TXT comes
  // before A-B.TXT because the bases are compared first; as whole strings "-" (45) would sort
  // before "." (46).
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j)
      EXPECT_EQ(DirOrderBefore(sorted[i], sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
}

// The two forms of the order agree wherever both apply: on 8.3 names.
TEST(DirOrderTest, TheKeyAndTheComparisonAgreeOnEveryDosName) {
  std::vector<std::string> names;
  // ABCDEFGH fills the key's base with no padding and ABCDEFG leaves one NUL; \x81 and \xFF would
  // sort first if bytes were compared with sign. The literal is split after \x81 because B and E
  // would otherwise be read as further hex digits.
  for (const char* base : {"A", "AB", "A-B", "ABCDEFGH", "ABCDEFG", "Z", "7PLUS", "\x81" "BER", "A\xFF"})
    for (const char* ext : {"", ".C", ".TXT", ".TX", ".\x81"}) names.push_back(std::string(base) + ext);
  for (const std::string& a : names)
    for (const std::string& b : names)
      EXPECT_EQ(DirOrderBefore(a, b), DirKeyOf(a) < DirKeyOf(b)) << a << " / " << b;
}

}  // namespace
}  // namespace dirweave
