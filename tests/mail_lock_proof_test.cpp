// What a run that takes over a dead writer's mail lock may cut from the
// import file: only what the lock's record proves is a torn copy of the dead
// run's own message. Forged and stale locks, runs killed at every step of a
// write and of a takeover followed by a writer that ignores the lock, and
// the lock's letter case beside a reader that behaves like FBB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "report/mail_file.h"
#include "report/mail_lock.h"
#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

// Two messages FBB has not imported yet, whole.
const std::string kWaiting = Crlf({"SP IK0ABC < IW0QQQ", "First", "body", "/EX", "SP ALL @ ITA < IW0ZZZ", "Second",
                                   "more body", "/EX"});
// What a writer that ignores the lock appends (cat >> mail.in).
const std::string kBulletin = Crlf({"SP ALL @ WW < IW0BUL", "Bulletin", "appended without the lock", "/EX"});
// A message of ours, as the lock records it.
const std::string kOurs = Crlf({"SP IK0ABC < DWERR", "the killed run's message", "a line", "another line", "/EX"});

TEST(GiveBackTest, OnlyAProperPrefixOfTheRecordedMessageAtTheMarkIsCut) {
  const long at = static_cast<long>(kWaiting.size());
  struct Case {
    const char* what;
    std::string file;    // the import file as the next run finds it
    long pos, size;      // the mark: where the message went, the file's size then
    bool other_inode;
    Given given;
    std::string after;   // the file after the give-back
  } cases[] = {
      {"torn inside the message", kWaiting + kOurs.substr(0, 30), at, at, false, Given::Cut, kWaiting},
      {"torn after one byte", kWaiting + kOurs.substr(0, 1), at, at, false, Given::Cut, kWaiting},
      {"torn one byte short of whole", kWaiting + kOurs.substr(0, kOurs.size() - 1), at, at, false, Given::Cut,
       kWaiting},
      {"nothing written yet", kWaiting, at, at, false, Given::Nothing, kWaiting},
      {"the message whole", kWaiting + kOurs, at, at, false, Given::Whole, kWaiting + kOurs},
      {"the message whole, a bulletin after it", kWaiting + kOurs + kBulletin, at, at, false, Given::Whole,
       kWaiting + kOurs + kBulletin},
      {"torn, a bulletin after it", kWaiting + kOurs.substr(0, 30) + kBulletin, at, at, false, Given::Torn,
       kWaiting + kOurs.substr(0, 30) + kBulletin},
      {"torn inside the send line, a bulletin after it", kWaiting + kOurs.substr(0, 5) + kBulletin, at, at, false,
       Given::Torn, kWaiting + kOurs.substr(0, 5) + kBulletin},
      {"torn inside the send line, other bytes after it", kWaiting + kOurs.substr(0, 5) + "hello\n", at, at, false,
       Given::Nothing, kWaiting + kOurs.substr(0, 5) + "hello\n"},
      {"nothing written, a bulletin where the message would be", kWaiting + kBulletin, at, at, false, Given::Nothing,
       kWaiting + kBulletin},
      {"a mark at 0", kWaiting + kOurs.substr(0, 30), 0, at, false, Given::Nothing, kWaiting + kOurs.substr(0, 30)},
      {"a mark mid-file", kWaiting + kOurs.substr(0, 30), 20, at, false, Given::Nothing,
       kWaiting + kOurs.substr(0, 30)},
      {"a mark past the end", kWaiting, at + 100, at + 100, false, Given::Nothing, kWaiting},
      {"another inode", kWaiting + kOurs.substr(0, 30), at, at, true, Given::Nothing, kWaiting + kOurs.substr(0, 30)},
      // Over a trailing Ctrl-Z mark, torn before it was all written over:
      // the rest of the mark is nobody's text.
      {"torn over a longer end mark", kWaiting + kOurs.substr(0, 30) + "\x1a\r\n", at, at + 33, false, Given::Cut,
       kWaiting},
      {"the end mark's bytes, then more", kWaiting + kOurs.substr(0, 30) + "\x1a\r\nX", at, at + 33, false,
       Given::Torn, kWaiting + kOurs.substr(0, 30) + "\x1a\r\nX"},
  };
  for (const Case& k : cases) {
    TempDir t;
    t.Write("mail.in", k.file);
    t.Write("other", "x");
    MailMark mark = MarkOf(t.path() + (k.other_inode ? "/other" : "/mail.in"), k.pos,
                           k.pos + static_cast<long>(kOurs.size()), k.size);
    PosixDisk disk;
    EXPECT_EQ(GiveBack(disk, MailTarget{t.path(), "mail.in"}, mark, kOurs), k.given) << k.what;
    EXPECT_EQ(t.Read("mail.in"), k.file == k.after ? k.file : k.after) << k.what;
  }
}

// A process that lives until the test ends under a name of its choosing.
class Children {
 public:
  ~Children() {
    for (pid_t p : pids_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  pid_t Named(const char* name) {
    pid_t p = LiveChild(name, "");
    pids_.push_back(p);
    return p;
  }

 private:
  std::vector<pid_t> pids_;
};

std::string Record(const MailMark& mark, const std::string& unit) { return MarkText(mark) + unit; }

TEST(ForgedLockTest, EveryByteOfTheImportFileStaysAndEveryMessageIsWhole) {
  Children children;
  const long at = static_cast<long>(kWaiting.size());
  struct Case {
    const char* what;
    std::string file;  // the import file before the run, its messages whole
    // The lock's text, given the import file's own mark for a position.
    std::function<std::string(const std::string& mail)> lock;
  } cases[] = {
      {"a mark at 0", kWaiting,
       [&](const std::string& m) { return LockText(4000000) + Record(MarkOf(m, 0, 90, 0), std::string(90, 'Q')); }},
      {"a mark at 0, recording a message that begins as the first one does", kWaiting,
       [&](const std::string& m) {
         std::string unit = Crlf({"SP IK0ABC < IW0QQQ", "Another", "/EX"});
         return LockText(4000000) + Record(MarkOf(m, 0, static_cast<long>(unit.size()), 0), unit);
       }},
      {"a mark at 0, recording the file's own messages", kWaiting,
       [&](const std::string& m) { return LockText(4000000) + Record(MarkOf(m, 0, at, 0), kWaiting); }},
      {"a mark mid-file", kWaiting,
       [&](const std::string& m) { return LockText(4000000) + Record(MarkOf(m, 25, 25 + 90, 25), kOurs); }},
      {"a mark past the end", kWaiting,
       [&](const std::string& m) {
         return LockText(4000000) + Record(MarkOf(m, at + 10, at + 10 + 90, at + 10), kOurs);
       }},
      {"another inode", kWaiting,
       [&](const std::string& m) {
         MailMark mark = MarkOf(m, at - 30, at - 30 + static_cast<long>(kOurs.size()), at - 30);
         ++mark.ino;
         return LockText(4000000) + Record(mark, kOurs);
       }},
      {"a record cut short", kWaiting,
       [&](const std::string& m) {
         return LockText(4000000) + Record(MarkOf(m, 0, at + 50, 0), kWaiting.substr(0, 40));
       }},
      {"a live unrelated pid", kWaiting,
       [&](const std::string& m) {
         return LockText(children.Named("sleep")) + Record(MarkOf(m, 0, 90, 0), std::string(90, 'Q'));
       }},
      {"a reused pid named dirweave", kWaiting,
       [&](const std::string& m) {
         return LockText(children.Named("dirweave")) + Record(MarkOf(m, at, at + 90, at), std::string(90, 'Q'));
       }},
  };
  for (const Case& k : cases) {
    TempDir c;
    StandardTree(c);
    c.Write("FBB/ALLFILES.TXT", StandardList());
    c.Write("FBB/MAIL.IN", k.file);
    c.Write("FBB/MAIL.lck", k.lock(c.path() + "/FBB/MAIL.IN"));
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    EXPECT_EQ(RunDirweave(th.host), 0) << k.what;
    EXPECT_EQ(th.slept, 0) << k.what;  // no flock holds it: a dead run's
    std::string mail = c.Read("FBB/MAIL.IN");
    ExpectEarlierMailAndWholeMessages(mail, k.file, k.what);
    EXPECT_NE(mail.find("< DWHOK", k.file.size()), std::string::npos) << k.what;
    ExpectNoMailLock(c, "FBB", k.what);
  }
}

TEST(ForgedLockTest, ATornMessageOfAReusedPidIsCutBackWithoutWaiting) {
  Children children;
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.Write("FBB/MAIL.IN", kWaiting + kOurs.substr(0, 40));
  const long at = static_cast<long>(kWaiting.size());
  c.Write("FBB/MAIL.lck", LockText(children.Named("dirweave")) +
                              Record(MarkOf(c.path() + "/FBB/MAIL.IN", at, at + static_cast<long>(kOurs.size()), at),
                                     kOurs));
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 0);
  std::string mail = c.Read("FBB/MAIL.IN");
  ExpectEarlierMailAndWholeMessages(mail, kWaiting, "reused pid");
  EXPECT_EQ(mail.find("the killed run"), std::string::npos) << mail;  // the torn part is gone
  EXPECT_EQ(th.console.find("Messaggio interrotto"), std::string::npos) << th.console;
}

// A clean copy of a tree, run in a child killed at one call; then a writer
// that ignores the lock appends a bulletin; then a run.
struct KillPoint {
  std::string what;
  FaultyDisk::Op op;
  int n;
  bool after;
  double torn = -1;  // a write cut to this part of its bytes, then the kill
};

void ReportTree(const TempDir& c, const std::string& mail) {
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"})));
  std::string list = Crlf({"C:\\YAPP\\HAM\\", list::Rule()});
  for (int k = 0; k < 400; ++k) list += list::File("LOST" + std::to_string(k) + ".ZIP", "gone") + "\r\n";
  list += Crlf({list::File("QSL.ZIP", "q"), list::End()});
  c.Write("FBB/ALLFILES.TXT", list);
  c.Write("FBB/MAIL.IN", mail);
}

// The calls of a clean run that touch the mail lock or the import file:
// their kind and number, as the faulty disk counts them.
std::vector<KillPoint> MailSteps(const std::function<void(const TempDir&)>& tree) {
  TempDir c;
  tree(c);
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  FaultyDisk faulty(th.posix);
  th.host.disk = &faulty;
  std::vector<KillPoint> steps;
  int writes = 0, syncs = 0, renames = 0, truncates = 0;
  faulty.after_write = [&](const std::string& path) {
    ++writes;
    if (path.find("/MAIL.") != std::string::npos) {
      const std::string what = "write #" + std::to_string(writes) + " to " + path.substr(path.rfind('/') + 1);
      steps.push_back({what + ", before", FaultyDisk::Op::Write, writes, false});
      steps.push_back({what + ", after", FaultyDisk::Op::Write, writes, true});
      if (path.size() >= 8 && path.compare(path.size() - 8, 8, "/MAIL.IN") == 0)
        for (double part : {0.001, 0.5, 0.999})
          steps.push_back({what + ", torn at " + std::to_string(part), FaultyDisk::Op::Write, writes, true, part});
    }
  };
  faulty.on_event = [&](const std::string& e) {
    if (e.rfind("sync ", 0) == 0) {
      ++syncs;
      if (e.find("/MAIL.") != std::string::npos)
        steps.push_back({e + " (#" + std::to_string(syncs) + "), after", FaultyDisk::Op::Sync, syncs, true});
    }
    if (e.rfind("rename ", 0) == 0) {
      ++renames;
      if (e.find("/MAIL.") != std::string::npos)
        steps.push_back({e + ", before", FaultyDisk::Op::Rename, renames, false});
    }
  };
  RunDirweave(th.host);
  // Every truncate of the lock (a takeover rewrites the lock) is a step too.
  truncates = faulty.count(FaultyDisk::Op::Truncate);
  for (int n = 1; n <= truncates; ++n) steps.push_back({"truncate #" + std::to_string(n), FaultyDisk::Op::Truncate, n, true});
  return steps;
}

bool KilledAt(const TempDir& c, const KillPoint& k) {
  return KilledInChild([&] {
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    FaultyDisk faulty(th.posix);
    if (k.torn >= 0) faulty.ShortWriteAt(k.n, k.torn);
    faulty.KillAt(k.op, k.n, k.after);
    th.host.disk = &faulty;
    RunDirweave(th.host);
  });
}

void AppendIgnoringTheLock(const TempDir& c) {
  int fd = ::open((c.path() + "/FBB/MAIL.IN").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, kBulletin.data(), kBulletin.size()), static_cast<ssize_t>(kBulletin.size()));
  ::close(fd);
}

// After the next run: what was there before the killed run is still there;
// then the killed run's message, whole or gone, or a part of it that cannot
// be cut without the bulletin after it (the run names it); then the bulletin,
// whole; then the next run's own message, whole. Returns true when a torn
// message was named.
bool ExpectNothingLostAfterTheNextRun(const TempDir& c, const std::string& before, const std::string& where) {
  // What the killed run's lock recorded of its message.
  std::string lock = c.Read("FBB/MAIL.lck"), unit;
  LockOwner dead = ParseLock(lock);
  if (dead.marked && static_cast<long>(lock.size()) >= dead.record_at + (dead.mark.end - dead.mark.pos))
    unit = lock.substr(static_cast<std::size_t>(dead.record_at), static_cast<std::size_t>(dead.mark.end - dead.mark.pos));
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  EXPECT_EQ(RunDirweave(th.host), 0) << where;
  EXPECT_EQ(th.slept, 0) << where;
  std::string mail = c.Read("FBB/MAIL.IN");
  EXPECT_EQ(mail.compare(0, before.size(), before), 0) << where;
  std::string rest = mail.substr(std::min(before.size(), mail.size()));
  std::size_t part = 0;  // of the killed run's message, before the bulletin
  if (rest.rfind(kBulletin, 0) != 0 && !unit.empty()) {
    while (part < unit.size() && part < rest.size() && rest[part] == unit[part]) ++part;
    if (part < unit.size())  // torn: the bulletin right after the part
      while (part > 0 && rest.compare(part, kBulletin.size(), kBulletin) != 0) --part;
  }
  EXPECT_EQ(rest.compare(part, kBulletin.size(), kBulletin), 0) << where << "\n" << rest.substr(0, 300);
  std::vector<std::string> messages;
  std::string why;
  EXPECT_TRUE(SplitMessages(rest.substr(std::min(rest.size(), part + kBulletin.size())), &messages, &why))
      << where << ": " << why;
  const std::string named = "Messaggio interrotto in MAIL.IN da posizione ";
  const bool torn = part > 0 && part < unit.size();
  if (torn) {
    EXPECT_NE(th.console.find(named + std::to_string(before.size()) + "\r\n"), std::string::npos)
        << where << "\n" << th.console;
    EXPECT_NE(mail.find(named + std::to_string(before.size()) + "\r\n", before.size() + part), std::string::npos)
        << where;
  } else {
    EXPECT_EQ(th.console.find(named), std::string::npos) << where << "\n" << th.console;
  }
  ExpectNoMailLock(c, "FBB", where);
  return torn;
}

TEST(KilledWriterTest, KillsAtEveryStepOfAWriteThenALockIgnoringAppendThenARunLoseNothing) {
  auto tree = [](const TempDir& c) { ReportTree(c, kWaiting); };
  std::vector<KillPoint> steps = MailSteps(tree);
  ASSERT_GE(steps.size(), 8u);
  std::printf("%zu steps of a write\n", steps.size());
  int torn_named = 0;
  for (const KillPoint& k : steps) {
    TempDir c;
    tree(c);
    ASSERT_TRUE(KilledAt(c, k)) << k.what;
    AppendIgnoringTheLock(c);
    torn_named += ExpectNothingLostAfterTheNextRun(c, kWaiting, k.what);
  }
  EXPECT_EQ(torn_named, 3);  // the torn writes, each with a bulletin after it
}

TEST(KilledWriterTest, KillsAtEveryStepOfATakeoverThenALockIgnoringAppendThenARunLoseNothing) {
  // A dead run's lock and its torn message: the next run takes the lock over
  // in place and cuts the message back; it is killed at each step of that.
  auto tree = [](const TempDir& c) {
    ReportTree(c, kWaiting + kOurs.substr(0, 40));
    const long at = static_cast<long>(kWaiting.size());
    c.Write("FBB/MAIL.lck",
            LockText(4000001) + MarkText(MarkOf(c.path() + "/FBB/MAIL.IN", at, at + static_cast<long>(kOurs.size()), at)) +
                kOurs);
  };
  std::vector<KillPoint> steps = MailSteps(tree);
  ASSERT_GE(steps.size(), 8u);
  for (const KillPoint& k : steps) {
    TempDir c;
    tree(c);
    ASSERT_TRUE(KilledAt(c, k)) << k.what;
    AppendIgnoringTheLock(c);
    ExpectNothingLostAfterTheNextRun(c, kWaiting, k.what);
  }
}


// LinFBB's import file mail.in, beside it a reader that behaves like FBB: it
// holds mail.lck (empty, made exclusively) while it imports. The lock's name
// is FBB's exact one: a dead lock of ours in another letter case is given
// back and removed, a live one in any case is waited for, and only the lock
// this run made is removed at its end.
class LetterCaseTest : public ::testing::Test {
 protected:
  LetterCaseTest() {
    LinFbbArea(c, "", "[MAKE_LIST]\nY\n");
    c.Write("mail/mail.in", kWaiting);
    th.host.disk = &faulty;
    // Every lock name the run puts its lock under, by the renames and
    // creates it makes beside the import file.
    faulty.on_event = [this](const std::string& e) {
      const std::string dir = c.path() + "/mail/";
      std::size_t to = e.rfind(' ');
      std::string target = e.substr(to + 1);
      if ((e.rfind("rename ", 0) == 0 || e.rfind("create ", 0) == 0) && target.rfind(dir, 0) == 0 &&
          Upper(target).find(".LCK") == target.size() - 4)
        lock_names.push_back(target.substr(dir.size()));
      if (on_event) on_event(e);
    };
  }
  // FBB's own lock, made now (fresh: it holds).
  void FbbHolds() {
    c.Write("mail/mail.lck", "");
    struct timespec now[2] = {{th.now.epoch_seconds, 0}, {th.now.epoch_seconds, 0}};
    ::utimensat(AT_FDCWD, (c.path() + "/mail/mail.lck").c_str(), now, 0);
  }

  TempDir c;
  TestHost th{c.path(), LinFbbEnv(c)};
  FaultyDisk faulty{th.posix};
  std::vector<std::string> lock_names;
  std::function<void(const std::string&)> on_event;
};

TEST_F(LetterCaseTest, ADeadLockOfOursInAnotherCaseIsRemovedAndTheRunWaitsForFbbsOwn) {
  const long at = static_cast<long>(kWaiting.size());
  // A run without DIRWEAVE_IMPORT died writing into this very file under
  // MAIL.lck; FBB now imports, holding mail.lck.
  c.Write("mail/mail.in", kWaiting + kOurs.substr(0, 40));
  c.Write("mail/MAIL.lck", LockText(4000002) +
                               MarkText(MarkOf(c.path() + "/mail/mail.in", at, at + static_cast<long>(kOurs.size()), at)) +
                               kOurs);
  FbbHolds();
  bool cut_while_fbb_held = false;
  th.host.sleep = [&](int s) {
    th.slept += s;
    th.now.epoch_seconds += s;
    cut_while_fbb_held = cut_while_fbb_held || c.Read("mail/mail.in").size() < kWaiting.size() + 40;
    if (th.slept == 3) std::remove((c.path() + "/mail/mail.lck").c_str());  // FBB is done
  };
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 3);
  EXPECT_FALSE(cut_while_fbb_held);
  std::string mail = c.Read("mail/mail.in");
  ExpectEarlierMailAndWholeMessages(mail, kWaiting, "after the run");
  EXPECT_EQ(mail.find("the killed run"), std::string::npos);  // the torn message given back
  EXPECT_GT(mail.size(), kWaiting.size());
  EXPECT_EQ(lock_names, std::vector<std::string>{"mail.lck"});
  EXPECT_FALSE(c.Exists("mail/MAIL.lck"));
  ExpectNoMailLock(c, "mail", "after the run");
}

TEST_F(LetterCaseTest, ALiveLockOfOursInAnotherCaseIsWaitedFor) {
  c.Write("mail/MAIL.lck", LockText(4000003));
  pid_t holder = LiveChild("", c.path() + "/mail/MAIL.lck");  // a live run holding its lock's flock
  ASSERT_GT(holder, 0);
  th.host.sleep = [&](int s) {
    th.slept += s;
    th.now.epoch_seconds += s;
    if (th.slept == 5) {  // that run is done
      std::remove((c.path() + "/mail/MAIL.lck").c_str());
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
  };
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 5);
  EXPECT_EQ(lock_names, std::vector<std::string>{"mail.lck"});
  ExpectEarlierMailAndWholeMessages(c.Read("mail/mail.in"), kWaiting, "after the run");
  ExpectNoMailLock(c, "mail", "after the run");
}

TEST_F(LetterCaseTest, ALockPutInPlaceOfOursDuringTheRunSurvivesIt) {
  // While the run writes, somebody removes its lock and FBB makes its own.
  bool replaced = false;
  on_event = [&](const std::string& e) {
    if (replaced || e != "open " + c.path() + "/mail/mail.in") return;
    replaced = true;
    std::remove((c.path() + "/mail/mail.lck").c_str());
    FbbHolds();
  };
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(c.Exists("mail/mail.lck"));
  EXPECT_EQ(c.Read("mail/mail.lck"), "");  // FBB's, untouched
  std::string mail = c.Read("mail/mail.in");
  ExpectEarlierMailAndWholeMessages(mail, kWaiting, "after the run");
  EXPECT_GT(mail.size(), kWaiting.size());
}

}  // namespace
}  // namespace dirweave::testkit
