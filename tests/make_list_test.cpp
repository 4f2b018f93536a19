// `dirweave --make-list` and the orphan report: the list written from a
// fixture tree and its label file compared byte for byte, the round trip on
// the LinFBB example (make the list, run on it), and files on disk that the
// list does not name.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "run/make_list.h"
#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::End;
using list::File;
using list::Rule;

namespace fs = std::filesystem;

// One record of FBB's label file.
std::string LabelRecord(const std::string& name, const std::string& label, unsigned created) {
  // A record is 160 bytes filled with NUL, with fields at fixed offsets: name at 0, label at 80, a
  // six-byte text at 120, the time at 132. Each replace swaps as many bytes as it writes, so the
  // record keeps its length. A name over 80 bytes would have its tail overwritten by the label,
  // and a label over 40 its tail by the text at 120.
  std::string r(160, '\0');
  r.replace(0, name.size(), name);
  r.replace(80, label.size(), label);
  r.replace(120, 6, "IK0XYZ");
  // The time goes in low byte first, whatever the byte order of the machine: 818000000 is
  // 0x30C1B080, so bytes 132 to 135 become 80 B0 C1 30.
  for (int k = 0; k < 4; ++k) r[132 + k] = static_cast<char>((created >> (8 * k)) & 0xff);
  return r;
}

// For checks whose expected answer is itself a bool, so that one EXPECT_EQ covers both the present
// and the absent case.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the real binary with drive C: mapped to the temporary directory. TZ is fixed so that the
// dates in the rows do not depend on the machine's zone. Entries in extra come last in the
// environment.
BinaryRun MakeListIn(const TempDir& c, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"};
  env.insert(env.end(), extra.begin(), extra.end());
  return RunBinary(c.path(), env, {"--make-list"});
}

// Builds a row by columns: the name padded to 12, the size right-aligned in 7, then date and
// label. "BIG.ZIP" with "12057K" gives five blanks after the name and one before the size. The
// size must not be longer than 7 characters, or the unsigned subtraction wraps and the string
// constructor throws; a name longer than 12 is cut.
std::string Row(const std::string& name, const std::string& size, const std::string& date,
                const std::string& label) {
  std::string r = name;
  r.resize(12, ' ');
  return r + std::string(7 - size.size(), ' ') + size + " " + date + " " + label;
}

// Pins the output and the list in full, so one extra line or blank fails. "Long Name.zip" is in
// the tree but in neither expected text, which makes its absence part of the check.
TEST(MakeListTest, TheListOfAFixtureTreeByteForByte) {
  TempDir c;
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[LABELS_FILE]", "C:\\FBB\\SYSTEM\\YAPPLBL.DAT"})));
  c.MakeDir("FBB/USERS/HTML");
  c.Write("FBB/USERS/YAPP/readme.txt", std::string(10, 'r'));
  c.Write("FBB/USERS/YAPP/HAM/QSL.ZIP", std::string(1234, 'q'));
  c.Write("FBB/USERS/YAPP/HAM/ctrl.zip", "c");
  c.Write("FBB/USERS/YAPP/HAM/Long Name.zip", "long");
  c.MakeDir("FBB/USERS/YAPP/HAM/TOOLS");
  c.Write("FBB/USERS/YAPP/PACKET/BIG.ZIP", "");
  // truncate gives the file its length without writing the data. 12345678 has eight digits, one
  // more than the size column holds, so the row shows it in K, rounded up: 12345678 / 1024 is
  // 12056.3, hence 12057K.
  ASSERT_EQ(::truncate((c.path() + "/FBB/USERS/YAPP/PACKET/BIG.ZIP").c_str(), 12345678), 0);
  // The times are set after the whole YAPP tree is written, because making an entry changes its
  // directory's own time, and HAM and PACKET have dated rows too. The label file and old list
  // written later lie outside YAPP.
  for (const char* f : {"FBB/USERS/YAPP/readme.txt", "FBB/USERS/YAPP/HAM/QSL.ZIP",
                        "FBB/USERS/YAPP/HAM/ctrl.zip", "FBB/USERS/YAPP/PACKET/BIG.ZIP",
                        "FBB/USERS/YAPP/HAM", "FBB/USERS/YAPP/PACKET"})
    c.Touch(f, 1996, 3, 5, 22, 30);
  // Seven whole records and 100 bytes of an eighth, 1220 bytes in all. The lower-case qsl.zip
  // entry must still find QSL.ZIP, and the control bytes in CTRL.ZIP's label must each come out as
  // a blank. The literal is split after \x01 because a hex escape would swallow the "be" of "bell"
  // as further digits.
  std::string labels = LabelRecord("C:\\YAPP\\README.TXT", "How to use the area", 0) +
                       LabelRecord("C:\\YAPP\\HAM", "Amateur radio", 0) +
                       LabelRecord("C:\\yapp\\ham\\qsl.zip", "Stampa QSL - citt\x85 & <lab>", 0) +
                       LabelRecord("C:\\YAPP\\HAM\\CTRL.ZIP", "tab\there\x01" "bell\x07", 0) +
                       LabelRecord("C:\\YAPP\\HAM\\GONE.ZIP", "Gone from the disk", 818000000) +
                       std::string(160, '\0') +  // a free record
                       LabelRecord("C:\\YAPP\\HAM\\TOOLS\\X.ZIP", "Deeper: never published", 0) +
                       std::string(100, 'T');  // a torn last record
  c.Write("FBB/SYSTEM/YAPPLBL.DAT", labels);
  c.Write("FBB/ALLFILES.TXT", "an old list\r\n");

  BinaryRun run = MakeListIn(c);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string yapp = c.path() + "/FBB/USERS/YAPP";
  // The order counts as well: the label file's warning, then the directory without a page, then
  // the line for the written list. The torn record is a warning only, so the exit status stays 0.
  EXPECT_EQ(run.out,
            "warning: C:\\FBB\\SYSTEM\\YAPPLBL.DAT ends in a torn record (100 bytes): read up to its "
            "last whole record\n"
            "not published: C:\\FBB\\USERS\\YAPP\\HAM\\TOOLS [" + yapp +
            "/HAM/TOOLS]: only the YAPP root and its sub-directories have pages\n"
            "list written: C:\\FBB\\ALLFILES.TXT\n");
  // Within HAM the files on disk come first, sorted by name. GONE.ZIP, known only from its label,
  // follows QSL.ZIP instead of being sorted between CTRL and QSL; it has size 0 and takes its date
  // from the record's time.
  EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"),
            Crlf({"C:\\YAPP\\", Rule(),
                  "HAM          <DIR>  05-03-96 Amateur radio",
                  "PACKET       <DIR>  05-03-96 ",
                  Row("README.TXT", "10", "05-03-96", "How to use the area"), End(),
                  "C:\\YAPP\\HAM\\", Rule(),
                  Row("CTRL.ZIP", "1", "05-03-96", "tab here bell "),
                  Row("QSL.ZIP", "1234", "05-03-96", "Stampa QSL - citt\x85 & <lab>"),
                  Row("GONE.ZIP", "0", "03-12-95", "Gone from the disk"), End(),
                  "C:\\YAPP\\PACKET\\", Rule(),
                  Row("BIG.ZIP", "12057K", "05-03-96", ""), End()}));
  // The new list is built under a name holding ".dirweave-"; none may remain after a successful
  // run.
  for (const std::string& f : c.Files()) EXPECT_EQ(f.find(".dirweave-"), std::string::npos) << f;
}

// Both refusals must give status 1 and leave the old list byte for byte as it was.
TEST(MakeListTest, NoListIsWrittenWhenTheAreaIsMissingOrARunIsBusy) {
  TempDir c;
  StandardTree(c);
  fs::remove_all(c.path() + "/FBB/USERS/YAPP");
  c.Write("FBB/ALLFILES.TXT", "an old list\r\n");
  BinaryRun run = MakeListIn(c);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "dirweave: the list was not written: error 76 (Percorso di ricerca non trovato), file "
            "C:\\FBB\\USERS\\YAPP\n");
  EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"), "an old list\r\n");

  // The area is put back, so that the lock below is the only reason left to refuse.
  StandardTree(c);
  // A flock belongs to the open file, so it lasts through the binary's run until the close after
  // it. A read-only descriptor is enough for an exclusive flock, and O_CREAT makes the file if no
  // run has left one.
  int held = ::open((c.path() + "/FBB/DIRWEAVE.LCK").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  run = MakeListIn(c);
  ::close(held);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dirweave: the list was not written: a run is in progress on C:\\FBB\n");
  EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"), "an old list\r\n");
}

// Four combinations: a symbolic link or a FIFO in the list's place, met by --make-list or by a run
// with MAKE_LIST on. Both ways must give error 75, but they report it differently.
TEST(MakeListTest, ALinkOrFifoStandingAsTheListIsError75AndNeverReplaced) {
  for (bool in_a_run : {false, true}) {
    for (const char* kind : {"link", "FIFO"}) {
      SCOPED_TRACE(std::string(kind) + (in_a_run ? ", a MAKE_LIST run" : ", --make-list"));
      TempDir c, outside;
      StandardTree(c);
      if (in_a_run) c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y"})));
      outside.Write("list.txt", "someone else's file\r\n");
      // symlink and mkfifo fail if the name already exists, so the list must not have been written
      // to the tree before this point.
      const std::string list = c.path() + "/FBB/ALLFILES.TXT";
      if (std::string(kind) == "link")
        ASSERT_EQ(::symlink((outside.path() + "/list.txt").c_str(), list.c_str()), 0);
      else
        ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0);
      BinaryRun run = in_a_run ? RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"})
                               : MakeListIn(c);
      // A run prints its error on standard output, in the same form as its other errors, while
      // --make-list writes one line to standard error and exits with 1.
      if (in_a_run) {
        EXPECT_NE(run.out.find("*** ERRORE: 75 \r\n\r\nLa configurazione e' a posto, ma l'errore e' da un'altra "
                               "parte\r\nFile: C:\\FBB\\ALLFILES.TXT\r\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("Subdir:"), std::string::npos) << run.out;  // nothing scanned
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "dirweave: the list was not written: error 75 (Errore di accesso al percorso di ricerca del file), "
                  "file C:\\FBB\\ALLFILES.TXT\n");
      }
      // Shows that the list was not written through the link into the file it points to. In the
      // FIFO cases nothing refers to this file, and the check holds trivially.
      EXPECT_EQ(outside.Read("list.txt"), "someone else's file\r\n");
      if (in_a_run) {  // --check says so beforehand
        BinaryRun check = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"}, {"--check"});
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.out.find("error: the run ends with error 75 in MakeList: the all-files list "
                                 "C:\\FBB\\ALLFILES.TXT [" + list + "] is a " +
                                 (std::string(kind) == "link" ? "symbolic link" : "FIFO")),
                  std::string::npos)
            << check.out;
      }
      // lstat looks at the entry itself; stat would follow the link and report the regular file
      // behind it, hiding whether the link is still there.
      struct stat st;
      ASSERT_EQ(::lstat(list.c_str(), &st), 0);
      EXPECT_EQ(std::string(kind) == "link" ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode), true);
      for (const std::string& f : c.Files()) EXPECT_EQ(f.find(".dirweave-"), std::string::npos) << f;
    }
  }
}

// First the list maker must leave out the rows that would be misread, then a run must get through
// the resulting list to its end. The large files check the size column on the way.
TEST(MakeListTest, NamesThatWouldReadAsRuleOrEndLinesAndSizesOfAnyLength) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"})));
  c.Write("FBB/USERS/YAPP/HAM/\xc4RULE.TXT", "r");  // valid DOS names, byte 196 and 219 first
  // The literals are split after \xdb and \xc4 where the next letter is E or D, since those are
  // hex digits and would join the escape. "\xc4RULE" needs no split, as R is not one.
  c.Write("FBB/USERS/YAPP/HAM/\xdb" "END.TXT", "e");
  c.MakeDir("FBB/USERS/YAPP/\xc4" "DIR");
  c.Write("FBB/USERS/YAPP/\xc4" "DIR/IN.TXT", "i");
  c.Write("FBB/USERS/YAPP/HAM/esc\x1b[2J.txt", "e");  // no 8.3 name, and an escape sequence
  // The size column goes up a unit when number and letter no longer fit in 7 characters. 1 << 30
  // bytes is 1048576K, eight characters, so it shows as 1024M; 2 << 40 bytes is 2097152M, again
  // eight, so it shows as 2048G. The page shows the exact bytes instead.
  struct Big {
    const char* name;
    std::uint64_t size;
    const char* field;  // the list's 7 columns
    const char* shown;  // the size DIR gives the page
  } bigs[] = {{"GIGA.DAT", 1ULL << 30, "  1024M", "1,073,741,824"},
              {"TENGIGA.DAT", 10ULL << 30, " 10240M", "10,737,418,240"},
              {"TERA.DAT", 2ULL << 40, "  2048G", "2,199,023,255,552"}};
  for (const Big& b : bigs) {
    std::string path = c.path() + "/FBB/USERS/YAPP/PACKET/" + b.name;
    c.Write(std::string("FBB/USERS/YAPP/PACKET/") + b.name, "");
    // The files are sparse and take almost no space, but a file system may still refuse such a
    // length. The whole test is then skipped, not failed.
    if (::truncate(path.c_str(), static_cast<off_t>(b.size)) != 0) GTEST_SKIP() << "no sparse files of 2 TB here";
  }
  BinaryRun made = MakeListIn(c);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string yapp = c.path() + "/FBB/USERS/YAPP";
  EXPECT_NE(made.out.find("left out: " + yapp + "/\xc4" "DIR: \"\xc4" "DIR\" begins with byte 196, so its row would read "
                          "as a rule line\n"),
            std::string::npos)
      << made.out;
  EXPECT_NE(made.out.find("left out: " + yapp + "/HAM/\xdb" "END.TXT: \"\xdb" "END.TXT\" begins with byte 219, so its "
                          "row would read as a block-end line\n"),
            std::string::npos)
      << made.out;
  // Control bytes of a host name reach no terminal as they are.
  EXPECT_NE(made.out.find("/HAM/esc\\x1b[2J.txt: \"esc\\x1b[2J.txt\" is not an 8.3 name\n"), std::string::npos)
      << made.out;
  // Covers the whole output, so an escape byte printed in some other line is caught too.
  EXPECT_EQ(made.out.find('\x1b'), std::string::npos);
  std::string list = c.Read("FBB/ALLFILES.TXT");
  // The letter after the byte matters: the list's real rule lines begin with byte 196 as well, and
  // a search for the byte alone would hit them. The same goes for byte 219 and the E below.
  EXPECT_EQ(list.find("\r\n\xc4R"), std::string::npos);
  EXPECT_EQ(list.find("\r\n\xdb" "E"), std::string::npos);
  for (const Big& b : bigs) {
    // With the line break in front and the name padded to 12, the match is tied to the start of a
    // row and to the exact columns.
    std::string name = b.name;
    name.resize(12, ' ');
    EXPECT_NE(list.find("\r\n" + name + b.field + " "), std::string::npos) << b.name << "\n" << list;
  }
  // A run on that list publishes every other row and every block.
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
  // PACKET's block comes after HAM's, so its completion shows that no row in between was taken for
  // the end of a block or of the list.
  EXPECT_NE(run.out.find("Subdir:PACKET completata."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out;
  EXPECT_NE(c.Read("FBB/USERS/HTML/HAM.HTM").find(">QSL.ZIP</A><td>1,234<td>"), std::string::npos);
  std::string packet = c.Read("FBB/USERS/HTML/PACKET.HTM");
  for (const Big& b : bigs)
    EXPECT_NE(packet.find(std::string(">") + b.name + "</A><td>" + b.shown + "<td>"), std::string::npos)
        << b.name << "\n" << packet;
}

// A maker killed midway must do no harm to the old list, and its half-written file must be cleared
// by the next maker, which has a different process number.
TEST(MakeListTest, WhatAKilledListMakerLeftIsRemovedByTheNext) {
  for (bool in_a_run : {false, true}) {
    SCOPED_TRACE(in_a_run ? "a MAKE_LIST run" : "--make-list");
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig(in_a_run ? Crlf({"[MAKE_LIST]", "Y"}) : ""));
    c.Write("FBB/ALLFILES.TXT", "the old list\r\n");
    // The list maker runs in a forked child so that a real SIGKILL can end it without ending the
    // test. If the kill never comes, the child leaves with _exit(0), which runs no destructors or
    // test clean-up in the copy, and the WIFSIGNALED check below fails.
    pid_t pid = ::fork();
    if (pid == 0) {
      TestHost th(c.path(), {"FBB=C:\\FBB"});
      FaultyDisk faulty(th.posix);
      faulty.KillAt(FaultyDisk::Op::Write, 1, /*after=*/true);  // its first block is in the new file
      th.host.disk = &faulty;
      in_a_run ? RunDirweave(th.host) : RunMakeList(th.host);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The unfinished file's name ends in the process number of its maker, here the child's pid, so
    // the test can name it exactly.
    const std::string left = "FBB/ALLFILES.TXT.dirweave-" + std::to_string(pid);
    ASSERT_TRUE(c.Exists(left));
    EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"), "the old list\r\n");
    BinaryRun next = in_a_run ? RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"})
                              : MakeListIn(c);
    EXPECT_EQ(next.status, 0) << next.err;
    for (const std::string& f : c.Files()) EXPECT_EQ(f.find(".dirweave-"), std::string::npos) << f;
    // rfind with position 0 can match only at the start, so this asks whether the new list begins
    // with the root's block.
    EXPECT_EQ(c.Read("FBB/ALLFILES.TXT").rfind("C:\\YAPP\\\r\n", 0), 0u);
  }
}

TEST(MakeListTest, AListInsideTheYappRootIsNotLeftOutOfItself) {
  TempDir c;
  StandardTree(c);
  // The list lies in the YAPP root: its new file is there while it is made.
  std::string cfg = StandardConfig(Crlf({"[MAKE_LIST]", "Y", "[FULL_REPORT]", "Y"}));
  // The lines searched for must match the standard configuration exactly, CRLF included. If they
  // were not found, replace would get npos and throw.
  const std::string fbb = "[ALLFILES_PATH]\r\nC:\\FBB\\\r\n";
  cfg.replace(cfg.find(fbb), fbb.size(), "[ALLFILES_PATH]\r\nC:\\FBB\\USERS\\YAPP\\\r\n");
  c.Write("FBB/dirweave.cfg", cfg);
  BinaryRun made = MakeListIn(c);
  EXPECT_EQ(made.status, 0) << made.err;
  // An exact match: a "left out" line for the list's own unfinished file would fail here. The run
  // below makes the list once more, by way of MAKE_LIST.
  EXPECT_EQ(made.out, "list written: C:\\FBB\\USERS\\YAPP\\ALLFILES.TXT\n");
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
  EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out << c.Read("FBB/MAIL.IN");
}

TEST(MakeListTest, AVanishedLabelWhoseRowWouldReadAsARuleOrEndLineIsLeftOut) {
  // FBB keeps the label of a deleted file; one named with byte 196 or 219
  // first would make a row that ends HAM's block, or the whole scan, and
  // PACKET's page would never be written.
  for (const char* lead : {"\xc4", "\xdb"}) {
    // The cast through unsigned char makes the trace read 196 or 219; where char is signed, a
    // direct cast would print -60 or -37.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(lead[0])));
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y", "[FULL_REPORT]", "Y", "[LABELS_FILE]",
                                                     "C:\\FBB\\YAPPLBL.DAT"})));
    // Two vanished files in one directory, differing only in the first byte of the name. The plain
    // one shows that only the name that would be misread is dropped, not every label without a
    // file.
    c.Write("FBB/YAPPLBL.DAT", LabelRecord("C:\\YAPP\\HAM\\" + std::string(lead) + "GONE.ZIP", "gone", 1766000000) +
                                   LabelRecord("C:\\YAPP\\HAM\\GONE.ZIP", "gone too", 1766000000));
    BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
    EXPECT_NE(run.out.find("Subdir:PACKET completata."), std::string::npos) << run.out;
    const std::string list = c.Read("FBB/ALLFILES.TXT");
    EXPECT_EQ(list.find("\r\n" + std::string(lead) + "GONE"), std::string::npos) << list;
    EXPECT_NE(list.find("\r\nGONE.ZIP          0 "), std::string::npos) << list;  // the other vanished label is a row
    EXPECT_NE(c.Read("FBB/USERS/HTML/PACKET.HTM").find(">GP.ZIP</A>"), std::string::npos);
    const std::string mail = c.Read("FBB/MAIL.IN");
    EXPECT_NE(mail.find("C:\\FBB\\USERS\\YAPP\\HAM\\GONE.ZIP non esiste"), std::string::npos) << mail;
  }
}

// Pins the order of two log lines from one directory: the vanished file from the label list first,
// then the file on disk whose name fits no row.
TEST(MakeListRunTest, AGoneLongNamesLabelIsLoggedBeforeWhatItsDirectoryLeavesOut) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y", "[FULL_REPORT]", "Y", "[LABELS_FILE]",
                                                   "C:\\FBB\\YAPPLBL.DAT"})));
  c.Write("FBB/USERS/YAPP/HAM/DEEP/X.TXT", "below the second level");
  c.Write("FBB/USERS/YAPP/HAM/tab\there.txt", "no row can hold it");
  // The label is in lower case and the log line in upper case, whereas the name with the tab keeps
  // its case and shows the tab as the four characters \x09. The closing dashes in the match mean
  // that no line may follow these two.
  c.Write("FBB/YAPPLBL.DAT", LabelRecord("C:\\YAPP\\HAM\\gone long name.txt", "gone", 1766000000));
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
  const std::string mail = c.Read("FBB/MAIL.IN");
  // (HAM\DEEP has a page in a folder: no line.)
  EXPECT_NE(mail.find(Crlf({"C:\\FBB\\USERS\\YAPP\\HAM\\GONE LONG NAME.TXT non esiste",
                            "C:\\FBB\\USERS\\YAPP\\HAM\\tab\\x09here.txt non pubblicato: nome non 8.3"}) +
                      "-----"),
            std::string::npos)
      << mail;
}

// The LinFBB example as it ships: the labels a real LinFBB wrote, MAKE_LIST on.
void LinFbbExample(const TempDir& c) {
  // The runs rewrite the configuration, pages and mail, so they work on a copy and leave the
  // example in the source tree as it is.
  fs::copy(std::string(DIRWEAVE_SOURCE_DIR) + "/examples/linfbb", c.path(), fs::copy_options::recursive);
}


// The same example takes two ways: one run that makes its own list from the disk, or a list made
// first, a file deleted, and a run that only reads the list. Most checks below turn on list_first
// because the two ways publish different names.
TEST(MakeListTest, TheLinFbbExampleInOneRunOrAfterAList) {
  for (bool list_first : {false, true}) {
    TempDir c;
    LinFbbExample(c);
    std::string log;
    if (list_first) {
      // --make-list alone, a file deleted, then a run that reads that list.
      BinaryRun made = RunBinary(c.path(), LinFbbEnv(c), {"--make-list"});
      ASSERT_EQ(made.status, 0) << made.err;
      // Deleted after the list was made, so the list still names it: the run must report it as not
      // there and give it no link.
      fs::remove(c.path() + "/fbbdos/yapp/packet/gp160.zip");
      std::string cfg = c.Read("mail/dirweave.cfg");
      // The 13 characters replaced are the 11 of [MAKE_LIST], one line feed and the Y. This
      // configuration has bare line feeds, unlike the CRLF ones of the other tests.
      cfg.replace(cfg.find("[MAKE_LIST]\nY"), 13, "[MAKE_LIST]\nN");
      c.Write("mail/dirweave.cfg", cfg);
      // Without MAKE_LIST the pages hold the list's names only: the UTF-8 name
      // that DIR sees is a file the list does not name (ORPHANS is on).
      log = "C:\\FBBDOS\\YAPP\\CITT\xc3\xa0.TXT non in elenco\r\n"
            "C:\\FBBDOS\\YAPP\\HAM\\OLDLOG.TXT non esiste\r\n"
            "C:\\FBBDOS\\YAPP\\PACKET\\GP160.ZIP non esiste\r\n";
    } else {
      // v1.0 and PACKET\sub have pages in folders: only the vanished file is amiss.
      log = "C:\\FBBDOS\\YAPP\\HAM\\OLDLOG.TXT non esiste\r\n";
    }
    BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
    EXPECT_NE(run.out.find("Terminato."), std::string::npos) << run.out;
    // Every visible file published with its label, as a page shows it.
    // (With MAKE_LIST by their host names, without it by the list's.)
    std::string ham = c.Read("fbbdos/html/HAM.HTM"), packet = c.Read("fbbdos/html/PACKET.HTM");
    auto name = [&](const char* host) { return list_first ? Upper(host) : std::string(host); };
    EXPECT_NE(ham.find(">" + name("bandplan.txt") + "</A><td>30<td>Piano di banda &lt;HF&gt; &amp; VHF</TR>"),
              std::string::npos);
    EXPECT_NE(packet.find(">" + name("tnc2fw.7pl") + "</A><td>2<td>TNC2 firmware &lt;7PLUS&gt; caf&#233; &#232;</TR>"),
              std::string::npos);
    // One comparison for both ways: the link must be there when the file was kept, and not there
    // when it was deleted after listing.
    EXPECT_EQ(packet.find(name("gp160.zip") + "</A>") != std::string::npos, !list_first);
    EXPECT_NE(c.Read("fbbdos/html/YAPP.HTM").find("Packet radio &amp; tools"), std::string::npos);
    // With MAKE_LIST the long names too, from the disk.
    EXPECT_EQ(Has(ham, ">Logbook 2026.pdf</A><td>29<td></TR>"), !list_first) << ham;
    EXPECT_EQ(Has(c.Read("fbbdos/html/YAPP.HTM"), ">citt&#224;.txt</A><td>19<td></TR>"), !list_first);
    EXPECT_FALSE(c.Exists("fbbdos/html/V1.0.HTM"));
    EXPECT_EQ(c.Exists("fbbdos/html/v1.0/index.htm"), !list_first);
    EXPECT_EQ(c.Exists("fbbdos/html/packet/sub/index.htm"), !list_first);
    std::string mail = c.Read("mail/mail.in");
    // The log is matched between the sentence before it and the dashes after it, so an extra or
    // absent line fails in either way.
    EXPECT_NE(mail.find("incongruenze nelle subdir.\r\n" + log + "-----R-O-V-I"), std::string::npos)
        << mail;
  }
}

// Makes dir (below c) a read-only directory holding one file: a tmpfs
// mounted read-only where the test may mount, else its mode. False when
// neither can keep this process from writing (root without mounts).
bool ReadOnlyDirWith(const TempDir& c, const std::string& dir, const std::string& file,
                     const std::string& bytes) {
  std::string path = c.path() + "/" + dir;
  c.MakeDir(dir);
  // The file is written between the two mounts: before the first it would be hidden under the
  // tmpfs, and after the second nothing can be written. The mount stays in place on return, even
  // if the remount fails, so the caller has to unmount it.
  if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0) {
    c.Write(dir + "/" + file, bytes);
    return ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Written before the mode changes, as the mode then forbids new files to an ordinary user. Root
  // ignores the mode, hence the result depends on the effective user.
  c.Write(dir + "/" + file, bytes);
  ::chmod(path.c_str(), 0555);
  return ::geteuid() != 0;
}

// Each case spoils one thing the list maker needs, and the run must then stop before it scans or
// writes a page, with the error number and file both on screen and in the message.
TEST(MakeListRunTest, AListThatCannotBeMadeIsTheRunsErrorAndNothingElseIsTouched) {
  struct Case {
    const char* what;
    std::function<bool(const TempDir&)> spoil;  // false: the case cannot be set up here
    std::string list;                           // ALLFILES_PATH
    std::string number, file;
  } cases[] = {
      {"the YAPP area missing",
       [](const TempDir& c) {
         fs::remove_all(c.path() + "/FBB/USERS/YAPP");
         return true;
       },
       "C:\\FBB\\", " 76 ", "C:\\FBB\\USERS\\YAPP"},
      {"the list's directory read-only",
       [](const TempDir& c) { return ReadOnlyDirWith(c, "FBB/LIST", "ALLFILES.TXT", "the old list\r\n"); },
       "C:\\FBB\\LIST\\", " 75 ", "C:\\FBB\\LIST\\ALLFILES.TXT"},
      {"a label file that is a directory",
       [](const TempDir& c) {
         c.MakeDir("FBB/SYSTEM/YAPPLBL.DAT");
         return true;
       },
       "C:\\FBB\\", " 75 ", "C:\\FBB\\SYSTEM\\YAPPLBL.DAT"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg",
            StandardConfig(Crlf({"[LABELS_FILE]", "C:\\FBB\\SYSTEM\\YAPPLBL.DAT", "[MAKE_LIST]", "Y"}), k.list));
    c.Write("FBB/ALLFILES.TXT", "the old list\r\n");
    c.Write("FBB/USERS/HTML/YAPP.HTM", "an old page\r\n");
    // Runs last in the set-up, since it may remove the area or make a directory read-only.
    bool ready = k.spoil(c);
    std::string list = k.list == "C:\\FBB\\" ? "FBB/ALLFILES.TXT" : "FBB/LIST/ALLFILES.TXT";
    // Only this case is passed over; GTEST_SKIP would leave the whole test. The unmount is tried
    // first so that no tmpfs is left inside the temporary directory. Where nothing is mounted it
    // fails, and the result is ignored.
    if (!ready) {
      ::umount2((c.path() + "/FBB/LIST").c_str(), MNT_DETACH);
      std::printf("skipped: %s (no read-only directory can stop this process here)\n", k.what);
      continue;
    }
    BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
    // A run that ends in such an error still exits with 0, unlike --make-list, which gives 1. The
    // error shows only in the output and the message.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("*** ERRORE:" + k.number + "\r\n\r\nLa configurazione e' a posto, ma l'errore e' "
                           "da un'altra parte\r\nFile: " + k.file + "\r\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Subdir:"), std::string::npos) << run.out;  // nothing scanned
    // The number carries a blank on each side, so the line reads "#  76 " with two blanks after
    // the sign.
    EXPECT_EQ(c.Read("FBB/MAIL.IN"),
              Crlf({"SP IK0ABC < DWERR", "*** Attenzione, errori DIRWEAVE ***",
                    "DIRWEAVE esce dall'esecuzione con l'errore # " + k.number, "File: " + k.file,
                    std::string(50, '-'), "/EX"}));
    EXPECT_EQ(c.Read(list), "the old list\r\n");
    EXPECT_EQ(c.Read("FBB/USERS/HTML/YAPP.HTM"), "an old page\r\n");
    EXPECT_FALSE(c.Exists("FBB/USERS/HTML/HAM.HTM"));
    for (const std::string& f : c.Files()) EXPECT_EQ(f.find(".dirweave-"), std::string::npos) << f;
    ::umount2((c.path() + "/FBB/LIST").c_str(), MNT_DETACH);
  }
}

// The cases show precedence by taking failures away: with all three the label file is named,
// without it the list's directory, and the area only when it is alone. The third case shows that
// the label file also comes before the area.
TEST(MakeListRunTest, OfSeveralFailuresTheFirstMetIsReported) {
  // In this order: the label file, the list's name and directory, the YAPP area.
  struct Case {
    const char* what;
    bool labels_a_directory, list_dir_missing, area_missing;
    std::string number, file;
  } cases[] = {
      {"all three", true, true, true, " 75 ", "C:\\FBB\\SYSTEM\\YAPPLBL.DAT"},
      {"the list's directory and the area", false, true, true, " 76 ", "C:\\FBB\\LIST\\ALLFILES.TXT"},
      {"the label file and the area", true, false, true, " 75 ", "C:\\FBB\\SYSTEM\\YAPPLBL.DAT"},
      {"the area alone", false, false, true, " 76 ", "C:\\FBB\\USERS\\YAPP"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg",
            StandardConfig(Crlf({"[LABELS_FILE]", "C:\\FBB\\SYSTEM\\YAPPLBL.DAT", "[MAKE_LIST]", "Y"}),
                           "C:\\FBB\\LIST\\"));
    if (k.labels_a_directory) c.MakeDir("FBB/SYSTEM/YAPPLBL.DAT");
    if (!k.list_dir_missing) c.MakeDir("FBB/LIST");
    if (k.area_missing) fs::remove_all(c.path() + "/FBB/USERS/YAPP");
    BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
    EXPECT_NE(c.Read("FBB/MAIL.IN").find("l'errore # " + k.number + "\r\nFile: " + k.file + "\r\n"), std::string::npos)
        << c.Read("FBB/MAIL.IN");
    EXPECT_EQ(run.out.find("Subdir:"), std::string::npos) << run.out;
  }
}

// OK_REPORT set to N, in either case, silences the success message only. A mismatch is still
// mailed, and any other value, such as NO, counts as on.
TEST(MakeListRunTest, OkReportNWritesNoMessageWhenAllIsWell) {
  struct Case {
    const char* what;
    std::string key;      // the OK_REPORT lines, or none
    bool missing_file;    // the list names a file the disk lacks
    std::string earlier;  // MAIL.IN before the run; "<missing>" for none
    std::string sender;   // the message written, or empty for none
  } cases[] = {
      {"N, all well, no MAIL.IN", Crlf({"[OK_REPORT]", "N"}), false, "<missing>", ""},
      {"N, all well, mail waiting", Crlf({"[OK_REPORT]", "n"}), false, Crlf({"SP X < Y", "t", "/EX"}), ""},
      {"N, a missing file", Crlf({"[OK_REPORT]", "N"}), true, "<missing>", "DWERR"},
      {"Y", Crlf({"[OK_REPORT]", "Y"}), false, "<missing>", "DWHOK"},
      {"NO (only N turns it off)", Crlf({"[OK_REPORT]", "NO"}), false, "<missing>", "DWHOK"},
      {"no key", "", false, "<missing>", "DWHOK"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig(k.key));
    std::string list = StandardList();
    if (k.missing_file) list += Crlf({"C:\\YAPP\\HAM\\", Rule(), File("LOST.ZIP", "l"), End()});
    c.Write("FBB/ALLFILES.TXT", list);
    if (k.earlier != "<missing>") c.Write("FBB/MAIL.IN", k.earlier);
    BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
    EXPECT_NE(run.out.find(k.missing_file ? "Incongruenze tra" : "Nessun problema riscontrato"), std::string::npos)
        << run.out;
    std::string mail = c.Read("FBB/MAIL.IN");
    if (k.sender.empty()) {
      // With nothing to send, mail already waiting must stay byte for byte, and where there was
      // none no file may appear: "<missing>" is also what Read gives for an absent file.
      EXPECT_EQ(mail, k.earlier);
    } else {
      EXPECT_EQ(mail.rfind("SP IK0ABC < " + k.sender + "\r\n", 0), 0u) << mail;
    }
    ExpectNoMailLock(c, "FBB", k.what);
    // The clean-up runs either way.
    for (const std::string& f : c.Files()) {
      EXPECT_NE(f, "FBB/DIRWEAVE.DIR");
      EXPECT_EQ(f.find(".DWH"), std::string::npos) << f;
    }
  }
}

// OK_REPORT is N and FULL_REPORT is not set, so this message proves two things: a name that fits
// no row counts as a mismatch, and the message then says so without listing the file.
TEST(MakeListRunTest, WhatThePagesLeaveOutIsAMismatchEvenWithoutTheLogInTheMessage) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y", "[OK_REPORT]", "N"})));
  c.Write("FBB/USERS/YAPP/HAM/tab\there.zip", "x");  // a name no row can hold
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
  EXPECT_NE(run.out.find("Incongruenze tra ALLFILES.TXT"), std::string::npos) << run.out;
  EXPECT_EQ(c.Read("FBB/MAIL.IN"),
            Crlf({"SP IK0ABC < DWERR", "*** Generazione non completata ***", "", "",
                  "DIRWEAVE Reports: Sono state trovate delle incongruenze nelle subdir.",
                  "-----R-O-V-I-Z-U-V-U--1-.-2--B1---", "DirWeave 1.0 - pagine HTML dell'area YAPP per FBB", "/EX"}));
}

// Two files whose names differ only in case give two equal lines, because the log writes names in
// upper case. When the list names them once, that one row covers both. An empty block for an
// absent directory gives no line at all.
TEST(OrphanTest, WhatIsAnOrphanAndWhatIsNot) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> disk;  // on top of the standard tree
    std::string list;
    std::string log;  // the mismatch lines of the message
  } cases[] = {
      {"a listed directory that is not there: its file missing, no orphan", [](const TempDir&) {},
       Crlf({"C:\\YAPP\\NOWHERE\\", Rule(), File("A.ZIP", "a"), End()}),
       "C:\\FBB\\USERS\\YAPP\\NOWHERE\\A.ZIP non esiste\r\n"},
      {"an empty block of a directory that is not there", [](const TempDir&) {},
       Crlf({"C:\\YAPP\\NOWHERE\\", Rule(), End()}), ""},
      {"case twins the list does not name: each an orphan",
       [](const TempDir& c) {
         c.Write("FBB/USERS/YAPP/PACKET/callbook.com", "lower");
         c.Write("FBB/USERS/YAPP/PACKET/CALLBOOK.COM", "upper");
       },
       Crlf({"C:\\YAPP\\PACKET\\", Rule(), File("GP.ZIP", "g"), End()}),
       "C:\\FBB\\USERS\\YAPP\\PACKET\\CALLBOOK.COM non in elenco\r\n"
       "C:\\FBB\\USERS\\YAPP\\PACKET\\CALLBOOK.COM non in elenco\r\n"},
      {"case twins the list names", 
       [](const TempDir& c) {
         c.Write("FBB/USERS/YAPP/PACKET/callbook.com", "lower");
         c.Write("FBB/USERS/YAPP/PACKET/CALLBOOK.COM", "upper");
       },
       Crlf({"C:\\YAPP\\PACKET\\", Rule(), File("GP.ZIP", "g"), File("CALLBOOK.COM", "c"), End()}), ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y", "[ORPHANS]", "Y"})));
    k.disk(c);
    c.Write("FBB/ALLFILES.TXT", k.list);
    BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
    std::string mail = c.Read("FBB/MAIL.IN");
    // An empty log stands for a run without mismatches, which is checked on the screen output;
    // otherwise the message must hold these lines and no others.
    if (k.log.empty()) {
      EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out << mail;
    } else {
      EXPECT_NE(mail.find("incongruenze nelle subdir.\r\n" + k.log + "-----R-O-V-I"), std::string::npos) << mail;
    }
  }
}

// The list maker leaves this file out, so it is on disk but not in the list, just as an orphan is.
// It must be reported once, for the first reason only.
TEST(OrphanTest, AFileLeftOutAsUnlistableHasItsOneLineAndIsNoOrphan) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y", "[FULL_REPORT]", "Y", "[ORPHANS]", "Y"})));
  c.Write("FBB/USERS/YAPP/HAM/\xc4RULE.TXT", "r");  // a DOS name DIR lists, whose row would be a rule line
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
  EXPECT_NE(run.out.find("Terminato."), std::string::npos) << run.out;
  std::string mail = c.Read("FBB/MAIL.IN");
  EXPECT_NE(mail.find("subdir.\r\nC:\\FBB\\USERS\\YAPP\\HAM\\\xc4RULE.TXT non pubblicato: nome non elencabile\r\n-----"),
            std::string::npos)
      << mail;
  EXPECT_EQ(mail.find("non in elenco"), std::string::npos) << mail;
}

TEST(OrphanTest, FilesTheListDoesNotNameAreLoggedInDirOrder) {
  // Builds the same tree three times, differing only in the ORPHANS lines passed as extra: Y, N,
  // or none.
  auto tree = [](const TempDir& c, const std::string& extra) {
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"}) + extra));
    // ZZ.ZIP is written before aa.txt, yet the log must give AA.TXT first, in upper case, so the
    // order comes from sorting and not from the order of creation.
    c.Write("FBB/USERS/YAPP/PACKET/ZZ.ZIP", "z");
    c.Write("FBB/USERS/YAPP/PACKET/aa.txt", "a");
    c.MakeDir("FBB/USERS/YAPP/PACKET/SUB");  // directories are never orphans
    // Only PACKET has a block. HAM's files are not in the list either, but the expected log holds
    // just PACKET's two, so orphans are looked for only in directories the list has a block for.
    c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\PACKET\\", Rule(), File("GP.ZIP", "g"), End()}));
  };
  TempDir with, without, plain;
  tree(with, Crlf({"[ORPHANS]", "Y"}));
  tree(without, Crlf({"[ORPHANS]", "N"}));
  tree(plain, "");
  std::vector<BinaryRun> runs;
  // The results keep the order of this loop: runs[0] is with, runs[1] without, runs[2] plain.
  for (const TempDir* c : {&with, &without, &plain})
    runs.push_back(RunBinary(c->path(), {"DIRWEAVE_DRIVES=C=" + c->path(), "FBB=C:\\FBB", "TZ=UTC"}));
  EXPECT_NE(runs[0].out.find("Incongruenze tra ALLFILES.TXT"), std::string::npos);
  EXPECT_NE(with.Read("FBB/MAIL.IN").find("subdir.\r\nC:\\FBB\\USERS\\YAPP\\PACKET\\AA.TXT non in elenco\r\n"
                                          "C:\\FBB\\USERS\\YAPP\\PACKET\\ZZ.ZIP non in elenco\r\n-----"),
            std::string::npos)
      << with.Read("FBB/MAIL.IN");
  // Without the key (or with it off) nothing changes, to the byte: the same
  // page, and the same success message but for the time it was written.
  EXPECT_EQ(runs[1].out, runs[2].out);
  EXPECT_NE(runs[2].out.find("Nessun problema riscontrato"), std::string::npos);
  EXPECT_EQ(without.Read("FBB/USERS/HTML/PACKET.HTM"), plain.Read("FBB/USERS/HTML/PACKET.HTM"));
  // Cuts from the words before the time up to the line's end, as two runs may fall in different
  // seconds. If no line end follows, the cut goes to the end of the text; a message without these
  // words comes back unchanged.
  auto untimed = [](std::string mail) {
    std::size_t at = mail.find("Generati files .HTM il ");
    if (at != std::string::npos) mail.erase(at, mail.find("\r\n", at) - at);
    return mail;
  };
  EXPECT_NE(without.Read("FBB/MAIL.IN").find("< DWHOK\r\n"), std::string::npos) << without.Read("FBB/MAIL.IN");
  EXPECT_EQ(untimed(without.Read("FBB/MAIL.IN")), untimed(plain.Read("FBB/MAIL.IN")));
}

}  // namespace
}  // namespace dirweave::testkit
