// MAIL.IN is shared with FBB and holds other people's mail: whatever happens
// to a run (a failed or short write, a kill at any write, a full disk, a
// pending message behind a Ctrl-Z), the file keeps every earlier byte and
// gains whole messages only. And the lock FBB shares with us: its name, what
// it holds, when it is stale, and how a stale one is taken over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>

#include "report/mail_file.h"
#include "report/mail_lock.h"
#include "run/run_driver.h"
#include "text/errors.h"
#include "testkit.h"

extern char** environ;

namespace dirweave::testkit {
namespace {

using list::End;
using list::File;
using list::Rule;

const std::string kMessage = Crlf({"SP IK0ABC < DWHOK", "subject", "/EX"});
// Someone's message that FBB has not imported yet, ended by a Ctrl-Z, and a
// complete one after it.
const std::string kPending = Crlf({"SP IK0ABC < IW0QQQ", "First", "body"}) + "\x1a" +
                             Crlf({"SP ALL @ ITA < IW0ZZZ", "Second", "more body", "/EX"});

TEST(MailFileTest, TheMessageGoesAtTheEndOfTheTextAndNeverOverAPendingMessage) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"", kMessage},
      {"\x1a", kMessage},
      {Crlf({"SP A < B", "s", "/EX"}), Crlf({"SP A < B", "s", "/EX"}) + kMessage},
      // A trailing Ctrl-Z (a DOS end of text) is written over, and what is
      // left of a longer end mark goes.
      {Crlf({"SP A < B", "s", "/EX"}) + "\x1a", Crlf({"SP A < B", "s", "/EX"}) + kMessage},
      {"/EX\r\n\x1a\r\n" + std::string(100, '\x1a') + "\n\r", "/EX\r\n" + kMessage},
      // A Ctrl-Z with a message after it: everything stays, the message comes last.
      {kPending, kPending + kMessage},
      // The send line must start a line.
      {"/EX", "/EX\r\n" + kMessage},
      {"A\x1a" "B", "A\x1a" "B\r\n" + kMessage},
      {"text\x1a", "text\r\n" + kMessage},
      {"text\n", "text\n" + kMessage},
      {"text\r", "text\r" + kMessage},
  };
  for (const Case& k : cases) {
    TempDir d;
    d.Write("MAIL.IN", k.before);
    PosixDisk disk;
    AppendMessage(disk, MailTarget{d.path(), "MAIL.IN"}, kMessage);
    EXPECT_EQ(d.Read("MAIL.IN"), k.after) << ::testing::PrintToString(k.before);
  }
}

TEST(MailFileTest, AFailedOrShortWriteGivesTheFileBackWhatItHeld) {
  struct Case {
    std::string before;
    int err;  // 0: a short write
    int number;
  } cases[] = {
      {kPending, EIO, kDeviceIo},
      {kPending, 0, kDiskFull},
      {Crlf({"SP A < B", "s", "/EX"}) + "\x1a\r\n\x1a", ENOSPC, kDiskFull},
      {Crlf({"SP A < B", "s", "/EX"}) + "\x1a\r\n\x1a", 0, kDiskFull},
      {"", EIO, kDeviceIo},
  };
  for (const Case& k : cases) {
    TempDir d;
    d.Write("MAIL.IN", k.before);
    PosixDisk posix;
    FaultyDisk faulty(posix);
    if (k.err)
      faulty.FailAt(FaultyDisk::Op::Write, 1, k.err);
    else
      faulty.ShortWriteAt(1);
    EXPECT_EQ(ErrorOf([&] { AppendMessage(faulty, MailTarget{d.path(), "MAIL.IN"}, kMessage); }),
              k.number);
    EXPECT_EQ(d.Read("MAIL.IN"), k.before) << k.err;
  }
}

TEST(MailFileTest, AFileUnlinkedWhileItWasWrittenGetsTheMessageAgainAsANewFile) {
  TempDir d;
  d.Write("MAIL.IN", kPending);
  PosixDisk posix;
  FaultyDisk faulty(posix);
  int unlinked = 0;
  // FBB deletes the file it has imported: here, every time it is opened,
  // twice; the third file stays.
  faulty.on_event = [&](const std::string& e) {
    if (e == "open " + d.path() + "/MAIL.IN" && unlinked < 2) {
      ++unlinked;
      std::remove((d.path() + "/MAIL.IN").c_str());
    }
  };
  AppendMessage(faulty, MailTarget{d.path(), "MAIL.IN"}, kMessage);
  EXPECT_EQ(unlinked, 2);
  EXPECT_EQ(d.Read("MAIL.IN"), kMessage);
}

TEST(MailFileTest, AFileDeletedRightAfterTheBytesWentInGetsTheMessageAgain) {
  TempDir d;
  d.Write("MAIL.IN", kPending);
  PosixDisk posix;
  FaultyDisk faulty(posix);
  bool deleted = false;
  // FBB, not seeing the lock, imports and deletes the file between the write
  // and the close: the link check comes after the bytes are in the file.
  faulty.after_write = [&](const std::string& path) {
    if (path != d.path() + "/MAIL.IN" || deleted) return;
    deleted = true;
    std::remove(path.c_str());
  };
  AppendMessage(faulty, MailTarget{d.path(), "MAIL.IN"}, kMessage);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(d.Read("MAIL.IN"), kMessage);
}

TEST(MailFileTest, FbbsLockNames) {
  struct Case {
    std::string import, lock;
  } cases[] = {{"MAIL.IN", "MAIL.lck"}, {"mail.in", "mail.lck"}, {"Mail.In", "Mail.lck"},
               {"import", "import.lck"}, {"fbb.mail.in", "fbb.mail.lck"}};
  for (const Case& k : cases) EXPECT_EQ(FbbLockName(k.import), k.lock) << k.import;
  EXPECT_EQ(LockText(4242), "dirweave 4242\n");
}

// A tree whose mismatch message, with the log, is over 32 KiB: the size that
// once went to MAIL.IN in two writes.
void BigReportTree(const TempDir& c) {
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"})));
  std::string list = Crlf({"C:\\YAPP\\HAM\\", Rule()});
  for (int k = 0; k < 800; ++k) list += File("LOST" + std::to_string(k) + ".ZIP", "gone") + "\r\n";
  list += Crlf({File("QSL.ZIP", "q"), End()});
  c.Write("FBB/ALLFILES.TXT", list);
  c.Write("FBB/MAIL.IN", kPending);
}

// The files every write of a clean run on a copy of the tree went to, in
// order, relative to the tree.
std::vector<std::string> WritesOfARun(const TempDir& c) {
  TempDir copy;
  CopyTree(c, copy);
  TestHost th(copy.path(), {"FBB=C:\\FBB"});
  FaultyDisk faulty(th.posix);
  th.host.disk = &faulty;
  RunDirweave(th.host);
  std::vector<std::string> out;
  for (const std::string& w : faulty.writes) out.push_back(w.substr(copy.path().size() + 1));
  return out;
}

// The indices (from 1) of the writes that went to one file, in a clean run.
std::vector<int> WritesTo(const TempDir& c, const std::string& rel) {
  std::vector<std::string> writes = WritesOfARun(c);
  std::vector<int> out;
  for (std::size_t k = 0; k < writes.size(); ++k)
    if (writes[k] == rel) out.push_back(static_cast<int>(k) + 1);
  return out;
}

TEST(MailInTest, AFailedWriteOfABigReportLeavesTheEarlierMailAndTheErrorMessageOnly) {
  TempDir probe;
  BigReportTree(probe);
  std::vector<int> at = WritesTo(probe, "FBB/MAIL.IN");
  ASSERT_EQ(at.size(), 1u);  // the whole report in one write
  struct Case {
    int err;  // 0: a short write
    std::string number;
  } cases[] = {{EIO, " 57 "}, {ENOSPC, " 61 "}, {0, " 61 "}};
  for (const Case& k : cases) {
    TempDir c;
    BigReportTree(c);
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    FaultyDisk faulty(th.posix);
    if (k.err)
      faulty.FailAt(FaultyDisk::Op::Write, at[0], k.err);
    else
      faulty.ShortWriteAt(at[0]);
    th.host.disk = &faulty;
    EXPECT_EQ(RunDirweave(th.host), 0);
    EXPECT_NE(th.console.find("*** ERRORE:" + k.number + "\r\n"), std::string::npos) << th.console;
    EXPECT_EQ(c.Read("FBB/MAIL.IN"),
              kPending + Crlf({"SP IK0ABC < DWERR", "*** Attenzione, errori DIRWEAVE ***",
                               "DIRWEAVE esce dall'esecuzione con l'errore # " + k.number,
                               "File: C:\\FBB\\MAIL.IN", std::string(50, '-'), "/EX"}));
    ExpectNoMailLock(c, "FBB", "failed write");
  }
}

// Runs a whole run in a child process that is killed at the n-th call of op.
// Returns how the child ended: true when SIGKILL ended it.
bool RunKilledAt(const TempDir& c, FaultyDisk::Op op, int n, bool after) {
  return KilledInChild([&] {
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    FaultyDisk faulty(th.posix);
    faulty.KillAt(op, n, after);
    th.host.disk = &faulty;
    RunDirweave(th.host);
  });
}

// After a kill: MAIL.IN whole, and the next run neither waits for the dead
// run's lock nor leaves one.
void ExpectRecoveryAfterKill(const TempDir& c, const std::string& where) {
  ExpectEarlierMailAndWholeMessages(c.Read("FBB/MAIL.IN"), kPending, where);
  std::vector<std::string> before;
  std::string why;
  SplitMessages(c.Read("FBB/MAIL.IN").substr(kPending.size()), &before, &why);
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 0) << where;
  std::string mail = c.Read("FBB/MAIL.IN");
  ExpectEarlierMailAndWholeMessages(mail, kPending, where);
  std::vector<std::string> after;
  SplitMessages(mail.substr(kPending.size()), &after, &why);
  EXPECT_EQ(after.size(), before.size() + 1) << where;
  ExpectNoMailLock(c, "FBB", where);
}

TEST(MailInTest, AKillAtAnyWriteOfARunLeavesWholeMessagesAndNoLockThatHoldsTheNextRun) {
  TempDir probe;
  StandardTree(probe);
  probe.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"})));
  probe.Write("FBB/ALLFILES.TXT",
              Crlf({"C:\\YAPP\\", Rule(), File("INDEX.TXT", "i"), File("GONE.TXT", "g"), End(),
                    "C:\\YAPP\\HAM\\", Rule(), File("QSL.ZIP", "q"), End()}));
  probe.Write("FBB/MAIL.IN", kPending);
  int writes = static_cast<int>(WritesOfARun(probe).size());
  ASSERT_GT(writes, 5);
  int killed = 0;
  for (int n = 1; n <= writes; ++n) {
    for (bool after : {false, true}) {
      TempDir c;
      CopyTree(probe, c);
      std::string where = "write #" + std::to_string(n) + (after ? " after" : " before");
      killed += RunKilledAt(c, FaultyDisk::Op::Write, n, after);
      ExpectRecoveryAfterKill(c, where);
    }
  }
  EXPECT_EQ(killed, 2 * writes);
}

TEST(MailInTest, AKillAroundTheWriteOfABigReport) {
  TempDir probe;
  BigReportTree(probe);
  std::vector<int> at = WritesTo(probe, "FBB/MAIL.IN");
  std::vector<int> lock = WritesTo(probe, "FBB/MAIL.lck.dirweave-" + std::to_string(::getpid()));
  ASSERT_EQ(at.size(), 1u);
  ASSERT_EQ(lock.size(), 2u);  // its text, then where the message goes
  for (int n : {lock[0], lock[1], at[0]}) {
    for (bool after : {false, true}) {
      TempDir c;
      BigReportTree(c);
      std::string where = "write #" + std::to_string(n) + (after ? " after" : " before");
      ASSERT_TRUE(RunKilledAt(c, FaultyDisk::Op::Write, n, after)) << where;
      // The dead run's lock names it, and names it alone.
      std::string held = c.Read("FBB/MAIL.lck");
      if (held != "<missing>" && held != "") {
        EXPECT_EQ(held.rfind("dirweave ", 0), 0u) << where;
      }
      bool written = n == at[0] && after;
      EXPECT_EQ(c.Read("FBB/MAIL.IN").size() > kPending.size() + 32768, written) << where;
      ExpectRecoveryAfterKill(c, where);
    }
  }
}

// Runs a whole run in a child whose n-th write stops after the given part of
// its bytes and is then killed, as the kernel leaves a write to a regular
// file that a kill stops between pages. True when SIGKILL ended it.
bool RunTornAt(const TempDir& c, int n, double part) {
  return KilledInChild([&] {
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    FaultyDisk faulty(th.posix);
    faulty.ShortWriteAt(n, part);
    faulty.KillAt(FaultyDisk::Op::Write, n, /*after=*/true);
    th.host.disk = &faulty;
    RunDirweave(th.host);
  });
}

TEST(MailInTest, AMessageAKillTearsInsideItsWriteIsCutBackBeforeTheNextOne) {
  TempDir probe;
  BigReportTree(probe);
  std::vector<int> at = WritesTo(probe, "FBB/MAIL.IN");
  ASSERT_EQ(at.size(), 1u);
  struct Case {
    std::string earlier;  // MAIL.IN before
    std::string kept;     // what the recovery must keep of it
  } cases[] = {
      {kPending, kPending},
      // A trailing Ctrl-Z mark: the message went over it; the mark may go.
      {kMessage + "\x1a\x1a\r\n", kMessage},
  };
  for (const Case& k : cases) {
    for (double part : {0.0, 0.001, 0.3, 0.5, 0.999}) {
      TempDir c;
      BigReportTree(c);
      c.Write("FBB/MAIL.IN", k.earlier);
      std::string where = "torn after " + std::to_string(part) + " of the message, " +
                          std::to_string(k.earlier.size()) + " bytes before";
      ASSERT_TRUE(RunTornAt(c, at[0], part)) << where;
      // The dead run left a torn message, and its lock says where it went.
      std::string torn = c.Read("FBB/MAIL.IN");
      std::vector<std::string> messages;
      std::string why;
      EXPECT_FALSE(torn.compare(0, k.earlier.size(), k.earlier) == 0 &&
                   SplitMessages(torn.substr(k.earlier.size()), &messages, &why))
          << where;
      LockOwner dead = ParseLock(c.Read("FBB/MAIL.lck"));
      EXPECT_TRUE(dead.ours && dead.marked) << where << ": " << c.Read("FBB/MAIL.lck");
      // The next run gives the file back what it held, then adds its own.
      TestHost th(c.path(), {"FBB=C:\\FBB"});
      EXPECT_EQ(RunDirweave(th.host), 0);
      EXPECT_EQ(th.slept, 0) << where;
      std::string mail = c.Read("FBB/MAIL.IN");
      ExpectEarlierMailAndWholeMessages(mail, k.kept, where);
      ASSERT_TRUE(SplitMessages(mail.substr(k.kept.size()), &messages, &why)) << where;
      EXPECT_EQ(messages.size(), 1u) << where;
      ExpectNoMailLock(c, "FBB", where);
    }
  }
}

// A tree whose mismatch message is some four megabytes: the log a failed run
// left (its lines come again in the next message) and one missing file.
void HugeReportTree(const TempDir& c) {
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"})));
  c.Write("FBB/ALLFILES.TXT", StandardList() + Crlf({"C:\\YAPP\\HAM\\", Rule(), File("LOST.ZIP", "l"), End()}));
  std::string log;
  char line[64];
  for (int k = 0; k < 80000; ++k) {
    std::snprintf(line, sizeof line, "C:\\FBB\\USERS\\YAPP\\HAM\\F%07d.ZIP non esiste\r\n", k);
    log += line;
  }
  c.Write("FBB/DIRWEAVE.QTC", log);
  c.Write("FBB/MAIL.IN", kPending);
}

TEST(MailInTest, KillsAndStopsAtRandomMomentsAroundTheWriteOfABigMessage) {
  TempDir model;
  HugeReportTree(model);
  std::mt19937 random(20261224);
  int torn = 0, stopped = 0;
  for (int round = 0; round < 20; ++round) {
    const int signal = round % 2 ? SIGTERM : SIGKILL;
    TempDir c;
    CopyTree(model, c);
    const std::string where = std::string(signal == SIGKILL ? "SIGKILL" : "SIGTERM") + ", round " +
                              std::to_string(round);
    StartedBinary run =
        StartBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
    // The lock says where the message goes right before it is written.
    for (int polls = 0; polls < 2000000 && !ParseLock(c.Read("FBB/MAIL.lck")).marked; ++polls)
      if (HasEnded(run)) break;
    ::usleep(static_cast<useconds_t>(random() % 4000));
    ::kill(run.pid, signal);
    BinaryRun ended = FinishBinary(run);
    std::vector<std::string> messages;
    std::string why, mail = c.Read("FBB/MAIL.IN");
    bool whole = mail.compare(0, kPending.size(), kPending) == 0 &&
                 SplitMessages(mail.substr(kPending.size()), &messages, &why);
    if (signal == SIGTERM) {
      // A stop waits until the message is whole and the lock gone.
      EXPECT_TRUE(ended.status == 0 || ended.status == 128 + SIGTERM) << where << ": " << ended.status;
      stopped += ended.status == 128 + SIGTERM;
      EXPECT_TRUE(whole) << where << ": " << why;
      EXPECT_EQ(messages.size(), 1u) << where;
      ExpectNoMailLock(c, "FBB", where);
      continue;
    }
    torn += !whole;
    // After a kill, the next run gives the file back what it held, then
    // adds its own, without waiting for the dead run's lock.
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    EXPECT_EQ(RunDirweave(th.host), 0);
    EXPECT_EQ(th.slept, 0) << where;
    mail = c.Read("FBB/MAIL.IN");
    ExpectEarlierMailAndWholeMessages(mail, kPending, where);
    ASSERT_TRUE(SplitMessages(mail.substr(kPending.size()), &messages, &why)) << where;
    EXPECT_GE(messages.size(), 1u) << where;
    EXPECT_LE(messages.size(), 2u) << where;  // the dead run's, if it was whole, and this one
    ExpectNoMailLock(c, "FBB", where);
  }
  std::printf("10 kills tore %d messages; 10 stops ended %d runs by SIGTERM\n", torn, stopped);
}

TEST(MailLockTextTest, TheMarkIsReadOnlyWhenWhole) {
  MailMark m{2049, 131077, 1234, 40000, 1240};
  std::string lock = LockText(77) + MarkText(m);
  EXPECT_EQ(MarkText(m).size(), 105u);
  LockOwner o = ParseLock(lock);
  EXPECT_TRUE(o.ours && o.marked);
  EXPECT_EQ(o.pid, 77);
  EXPECT_EQ(o.mark.dev, 2049u);
  EXPECT_EQ(o.mark.ino, 131077u);
  EXPECT_EQ(o.mark.pos, 1234);
  EXPECT_EQ(o.mark.end, 40000);
  EXPECT_EQ(o.mark.size, 1240);
  EXPECT_EQ(o.record_at, static_cast<long>(lock.size()));  // the message's bytes follow
  struct Case {
    std::string text;
    bool ours, marked;
  } cases[] = {
      {"", false, false},                                   // FBB's own
      {LockText(77), true, false},                          // made, nothing written yet
      {lock.substr(0, lock.size() - 1), true, false},       // the mark cut short
      {lock.substr(0, lock.size() - 30), true, false},
      {LockText(77) + std::string(105, '0'), true, false},  // no blanks, no line end
      {LockText(77) + MarkText(MailMark{1, 2, 9, 9, 9}), true, false},   // a message of no bytes
      {LockText(77) + MarkText(MailMark{1, 2, 9, 20, 5}), true, false},  // its place past the old size
      {"dirweave x\n" + MarkText(m), false, false},
      {"dirweave 77" + MarkText(m), false, false},          // no line end after the pid
      {LockText(7) + MarkText(m).substr(4), true, false},   // another run's text under a shorter pid
  };
  for (const Case& k : cases) {
    LockOwner p = ParseLock(k.text);
    EXPECT_EQ(p.ours, k.ours) << k.text;
    EXPECT_EQ(p.marked, k.marked) << k.text;
  }
}

TEST(MailInTest, ARealFullDiskWithAFewFreePagesLeft) {
  for (int free_pages = 0; free_pages <= 5; ++free_pages) {
    TempDir c;
    c.MakeDir("FBB");
    std::string fbb = c.path() + "/FBB";
    if (::mount("tmpfs", fbb.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here (needs root outside a restricted container)";
    BigReportTree(c);
    // Fill the disk, then give back the pages asked for.
    int fd = ::open((fbb + "/FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
    std::string page(4096, 'f');
    long filled = 0;
    while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size()))
      filled += 4096;
    ::ftruncate(fd, filled - free_pages * 4096L);
    ::close(fd);
    BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
    std::string where = std::to_string(free_pages) + " free pages";
    // 1 when the disk took no message at all, not even the error's.
    EXPECT_EQ(run.status, c.Read("FBB/MAIL.IN") == kPending ? 1 : 0) << where;
    ExpectEarlierMailAndWholeMessages(c.Read("FBB/MAIL.IN"), kPending, where);
    ExpectNoMailLock(c, "FBB", where);
    ::umount2(fbb.c_str(), MNT_DETACH);
  }
}

TEST(MailInTest, APendingMessageAfterACtrlZIsKeptAndTheReportComesAfterIt) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.Write("FBB/MAIL.IN", kPending);
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
  EXPECT_EQ(run.status, 0);
  std::string mail = c.Read("FBB/MAIL.IN");
  ASSERT_EQ(mail.compare(0, kPending.size(), kPending), 0) << mail;
  EXPECT_EQ(mail.substr(kPending.size()).rfind("SP IK0ABC < DWHOK\r\n*** Generazione completata ***\r\n", 0),
            0u)
      << mail;
  ExpectEarlierMailAndWholeMessages(mail, kPending, "pending");
}

std::string ProgramName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The lock, in process: the clock moves only when the run waits.
class LockOwnerTest : public ::testing::Test {
 protected:
  LockOwnerTest() {
    StandardTree(c);
    c.Write("FBB/ALLFILES.TXT", StandardList());
  }
  ~LockOwnerTest() override {
    for (pid_t p : children) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  // A process that lives until the test ends: of this program (a fork) or of another.
  pid_t LiveFork() {
    pid_t p = ::fork();
    if (p == 0) {
      ::pause();
      ::_exit(0);
    }
    children.push_back(p);
    return p;
  }
  pid_t LiveOtherProgram() {
    pid_t p;
    char sleep_path[] = "/bin/sleep", seconds[] = "60";
    char* argv[] = {sleep_path, seconds, nullptr};
    if (::posix_spawn(&p, sleep_path, nullptr, nullptr, argv, environ) != 0) return -1;
    children.push_back(p);
    // The new program's name is in place once the exec is done.
    for (int k = 0; k < 200 && ProgramName(p) != "sleep"; ++k) ::usleep(5000);
    return p;
  }
  // A process that holds the flock of a file until the test ends, as a live
  // run holds its lock's.
  void HoldFlock(const std::string& path) {
    pid_t p = LiveChild("", path);
    ASSERT_GT(p, 0);
    children.push_back(p);
  }
  pid_t DeadPid() {
    pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
  }

  // A stale lock this run is about to move aside is made anew meanwhile.
  void ExpectTheNewLockSurvives(const TempDir& c, bool same_inode);

  TempDir c;
  std::vector<pid_t> children;
};

TEST_F(LockOwnerTest, ALockNamingARunThatIsGoneIsTakenAtOnceAndOthersAreWaitedFor) {
  struct Case {
    std::string what;
    std::function<std::string()> text;
    bool flocked;  // a live run holds the lock's flock
    int slept;
  } cases[] = {
      {"a dead run", [&] { return LockText(DeadPid()); }, false, 0},
      {"this very process (a dead run's pid come back)",
       [&] { return LockText(static_cast<int>(::getpid())); }, false, 0},
      {"a pid now used by another program", [&] { return LockText(LiveOtherProgram()); }, false, 0},
      {"FBB's own, empty", [] { return std::string(); }, false, kLockWaitSeconds},
      {"something else", [] { return std::string("dirweave 12x\n"); }, false, kLockWaitSeconds},
  };
  for (const Case& k : cases) {
    c.Write("FBB/Mail.LCK", k.text());  // any letter case counts
    if (k.flocked) HoldFlock(c.path() + "/FBB/Mail.LCK");
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    struct timespec fresh[2] = {{th.now.epoch_seconds, 0}, {th.now.epoch_seconds, 0}};
    ::utimensat(AT_FDCWD, (c.path() + "/FBB/Mail.LCK").c_str(), fresh, 0);
    EXPECT_EQ(RunDirweave(th.host), 0);
    EXPECT_EQ(th.slept, k.slept) << k.what;
    EXPECT_NE(c.Read("FBB/MAIL.IN").find("< DWHOK"), std::string::npos) << k.what;
    ExpectNoMailLock(c, "FBB", k.what);
  }
}

TEST_F(LockOwnerTest, ALiveRunsLockIsNeverTakenOverAndAfterFiveMinutesTheRunEndsWithoutAMessage) {
  // However old: a run stalled for an hour still holds its lock's flock, and
  // would go on writing where its message began.
  for (int age : {0, 7200}) {
    SCOPED_TRACE("a lock " + std::to_string(age) + " seconds old");
    c.Write("FBB/MAIL.IN", kPending);
    c.Write("FBB/MAIL.lck", LockText(LiveFork()));
    HoldFlock(c.path() + "/FBB/MAIL.lck");
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    struct timespec then[2] = {{th.now.epoch_seconds - age, 0}, {th.now.epoch_seconds - age, 0}};
    ::utimensat(AT_FDCWD, (c.path() + "/FBB/MAIL.lck").c_str(), then, 0);
    const std::string lock = c.Read("FBB/MAIL.lck");
    EXPECT_EQ(RunDirweave(th.host), 1);  // nobody was told: the status says so
    EXPECT_EQ(th.slept, kLockWaitSeconds);  // waited once, not again for the error report
    EXPECT_EQ(c.Read("FBB/MAIL.IN"), kPending);
    EXPECT_EQ(c.Read("FBB/MAIL.lck"), lock);  // the live run's, untouched
    EXPECT_NE(th.console.find(Crlf({"*** ERRORE: 70 ", "", "La configurazione e' a posto, ma l'errore e' da un'altra "
                                    "parte", "File: C:\\FBB\\MAIL.LCK", "", "Permesso negato in WriteMailReport"})),
              std::string::npos)
        << th.console;
    // What the run found stays for the next one, which tells it.
    EXPECT_TRUE(c.Exists("FBB/DIRWEAVE.DIR"));
    for (pid_t p : children) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    children.clear();
    TestHost next(c.path(), {"FBB=C:\\FBB"});
    EXPECT_EQ(RunDirweave(next.host), 0);
    EXPECT_EQ(next.slept, 0);
    ExpectEarlierMailAndWholeMessages(c.Read("FBB/MAIL.IN"), kPending, "the next run");
    EXPECT_NE(c.Read("FBB/MAIL.IN").find("< DWHOK"), std::string::npos);
    ExpectNoMailLock(c, "FBB", "the next run");
  }
}

// A disk on which the mail lock cannot be opened for writing (another user's,
// a read-only file: root would not be stopped by its mode) or not flocked.
class LockRefusingDisk : public ForwardingDisk {
 public:
  LockRefusingDisk(Disk& real, int open_err, int lock_err)
      : ForwardingDisk(real), open_err_(open_err), lock_err_(lock_err) {}
  int Open(const std::string& path, int flags) override {
    bool lock = Upper(path).size() >= 9 && Upper(path).compare(Upper(path).size() - 9, 9, "/MAIL.LCK") == 0;
    if (lock && (flags & kOpenWrite) && !(flags & kOpenExclusive) && open_err_) return -open_err_;
    return ForwardingDisk::Open(path, flags);
  }
  int LockExclusive(int fd) override { return lock_err_ ? -lock_err_ : ForwardingDisk::LockExclusive(fd); }

 private:
  int open_err_, lock_err_;
};

TEST_F(LockOwnerTest, ADeadRunsLockThatCannotBeTakenOverInPlaceIsMovedAsideAtOnce) {
  // Without flock nothing tells a dead run's lock from a live one's: it is
  // waited out as FBB's own locks are.
  struct Case {
    const char* what;
    int open_err, lock_err, slept;
  } cases[] = {{"the lock cannot be written", EACCES, 0, 0}, {"the disk has no flock", 0, ENOLCK, kLockWaitSeconds}};
  for (const Case& k : cases) {
    c.Write("FBB/MAIL.IN", kPending);
    c.Write("FBB/MAIL.lck", LockText(DeadPid()));
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    LockRefusingDisk refusing(th.posix, k.open_err, k.lock_err);
    th.host.disk = &refusing;
    EXPECT_EQ(RunDirweave(th.host), 0);
    EXPECT_EQ(th.slept, k.slept) << k.what;
    ExpectEarlierMailAndWholeMessages(c.Read("FBB/MAIL.IN"), kPending, k.what);
    EXPECT_NE(c.Read("FBB/MAIL.IN").find("< DWHOK"), std::string::npos) << k.what;
    ExpectNoMailLock(c, "FBB", k.what);
  }
}

TEST_F(LockOwnerTest, OurLockNamesUsAndFollowsFbbsRuleForTheImportFilesName) {
  struct Case {
    std::string existing;  // the import file already there, or empty
    std::string mail, lock;
  } cases[] = {{"", "MAIL.IN", "MAIL.lck"}, {"mail.in", "mail.in", "mail.lck"},
               {"Mail.In", "Mail.In", "Mail.lck"}};
  for (const Case& k : cases) {
    TempDir t;
    StandardTree(t);
    t.Write("FBB/ALLFILES.TXT", StandardList());
    if (!k.existing.empty()) t.Write("FBB/" + k.existing, "");
    TestHost th(t.path(), {"FBB=C:\\FBB"});
    FaultyDisk faulty(th.posix);
    th.host.disk = &faulty;
    std::string held;
    faulty.on_event = [&](const std::string& e) {
      if (e == "open " + t.path() + "/FBB/" + k.mail) held = t.Read("FBB/" + k.lock);
    };
    EXPECT_EQ(RunDirweave(th.host), 0);
    EXPECT_EQ(held, "dirweave " + std::to_string(::getpid()) + "\n") << k.mail;
    EXPECT_NE(t.Read("FBB/" + k.mail).find("< DWHOK"), std::string::npos);
    ExpectNoMailLock(t, "FBB", k.mail);
  }
}

TEST_F(LockOwnerTest, TakingOverAStaleLockNeverDeletesALockMadeMeanwhile) {
  // Between this run's judgment and its move, another writer has taken the
  // stale lock over and made its own: a file of another inode, or, where
  // the file system hands the freed inode out again, of the very same one.
  // Only its time then tells it from the lock judged stale.
  for (bool same_inode : {false, true}) {
    SCOPED_TRACE(same_inode ? "the same inode" : "a new inode");
    TempDir t;
    StandardTree(t);
    t.Write("FBB/ALLFILES.TXT", StandardList());
    ExpectTheNewLockSurvives(t, same_inode);
  }
}

void LockOwnerTest::ExpectTheNewLockSurvives(const TempDir& c, bool same_inode) {
  c.Write("FBB/MAIL.lck", "");
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  struct timespec old[2] = {{th.now.epoch_seconds - 7200, 0}, {th.now.epoch_seconds - 7200, 0}};
  ::utimensat(AT_FDCWD, (c.path() + "/FBB/MAIL.lck").c_str(), old, 0);
  FaultyDisk faulty(th.posix);
  th.host.disk = &faulty;
  std::string lock = c.path() + "/FBB/MAIL.lck";
  struct stat judged {}, fresh {};
  ::stat(lock.c_str(), &judged);
  bool replaced = false;
  faulty.on_rename = [&](const std::string& from, const std::string&) {
    if (from != lock || replaced) return;
    replaced = true;
    if (same_inode) {
      // Made anew in the same file: what a reused inode looks like.
      int fd = ::open(lock.c_str(), O_WRONLY | O_TRUNC);
      ::close(fd);
    } else {
      // Made before the old one goes, so that its inode is another.
      c.Write("FBB/MAIL.lck.new", "");
      std::rename((lock + ".new").c_str(), lock.c_str());
    }
    struct timespec now[2] = {{th.now.epoch_seconds, 0}, {th.now.epoch_seconds, 0}};
    ::utimensat(AT_FDCWD, lock.c_str(), now, 0);
    ::stat(lock.c_str(), &fresh);
    EXPECT_EQ(fresh.st_ino == judged.st_ino, same_inode);
  };
  bool intact = false;
  th.host.sleep = [&](int s) {
    th.slept += s;
    th.now.epoch_seconds += s;
    if (th.slept == 2) {  // the other writer is done: its lock was never touched
      struct stat now {};
      intact = ::stat(lock.c_str(), &now) == 0 && now.st_ino == fresh.st_ino;
      std::remove(lock.c_str());
    }
  };
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(intact);
  EXPECT_EQ(th.slept, 2);
  EXPECT_NE(c.Read("FBB/MAIL.IN").find("< DWHOK"), std::string::npos);
  ExpectNoMailLock(c, "FBB", "takeover");
}

TEST(ImportSettingTest, DirweaveImportNamesTheImportFileExactly) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.MakeDir("var/ax25/fbb/mail");
  std::string import = c.path() + "/var/ax25/fbb/mail/mail.in";
  std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC",
                                  "DIRWEAVE_IMPORT=" + import};
  EXPECT_EQ(RunBinary(c.path(), env).status, 0);
  EXPECT_EQ(RunBinary(c.path(), env).status, 0);  // appended to
  std::vector<std::string> messages;
  std::string why;
  EXPECT_TRUE(SplitMessages(c.Read("var/ax25/fbb/mail/mail.in"), &messages, &why)) << why;
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_FALSE(c.Exists("FBB/MAIL.IN"));
  EXPECT_FALSE(c.Exists("var/ax25/fbb/mail/MAIL.IN"));
  ExpectNoMailLock(c, "var/ax25/fbb/mail", "import");

  // In process: the lock beside it is mail.lck while the file is written.
  TestHost th(c.path(), {"FBB=C:\\FBB", "DIRWEAVE_IMPORT=" + import});
  FaultyDisk faulty(th.posix);
  th.host.disk = &faulty;
  bool locked = false;
  faulty.on_event = [&](const std::string& e) {
    if (e == "open " + import) locked = c.Exists("var/ax25/fbb/mail/mail.lck");
  };
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_TRUE(locked);
  EXPECT_FALSE(c.Exists("var/ax25/fbb/mail/mail.lck"));
}

TEST(ImportSettingTest, AnImportFileInAMissingDirectoryIsPathNotFound) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB",
                                       "DIRWEAVE_IMPORT=" + c.path() + "/nowhere/mail.in"});
  EXPECT_EQ(run.status, 1);  // no message anywhere: nobody else was told
  EXPECT_NE(run.out.find("*** ERRORE: 76 "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Percorso di ricerca non trovato in WriteMailReport"), std::string::npos);
  EXPECT_FALSE(c.Exists("FBB/MAIL.IN"));
}

TEST(ConsoleGoneTest, AClosedConsoleNeverEndsTheRun) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  BinaryRun run = RunBinaryWithClosedStdout(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(c.Read("FBB/MAIL.IN").find("SP IK0ABC < DWHOK"), std::string::npos);
  for (const std::string& f : c.Files()) {
    EXPECT_EQ(f.find(".DWH"), std::string::npos) << f;
    EXPECT_NE(f, "FBB/DIRWEAVE.DIR");
  }
  EXPECT_NE(c.Read("FBB/USERS/HTML/HAM.HTM").find("</HTML>"), std::string::npos);
}

}  // namespace
}  // namespace dirweave::testkit
