// Runs side by side, for real: a second run on the same FBB directory while
// one is busy (cron overlap) touches nothing; runs on several BBS trees that
// share one import file, with a reader beside them that behaves as FBB does,
// deliver every message once and whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "run/check.h"
#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::Dir;
using list::End;
using list::File;
using list::Rule;

const std::string kBusy = "DIRWEAVE e' gia' in esecuzione su C:\\FBB\r\n";

std::map<std::string, std::string> Snapshot(const TempDir& c) {
  std::map<std::string, std::string> out;
  for (const std::string& f : c.Files()) out[f] = c.Read(f);
  return out;
}

TEST(OneRunAtATimeTest, ARunThatFindsTheRunLockHeldPrintsOneLineAndTouchesNothing) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.Write("FBB/DIRWEAVE.DIR", Crlf({"HAM"}));  // a busy run's register
  int held = ::open((c.path() + "/FBB/DIRWEAVE.LCK").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto before = Snapshot(c);
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBusy);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(c), before);
  ::close(held);
  // Let go, the next run does its work.
  run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"});
  EXPECT_NE(run.out.find("Terminato."), std::string::npos) << run.out;
  EXPECT_TRUE(c.Exists("FBB/DIRWEAVE.LCK"));  // never deleted
}

// A disk under --check that, at every look the check makes, tries the run
// lock's flock as a run starting now would: the check must never hold it.
class RunLockProbe : public ForwardingDisk {
 public:
  RunLockProbe(Disk& real, std::string lock) : ForwardingDisk(real), lock_(std::move(lock)) {}
  int Open(const std::string& path, int flags) override {
    Probe();
    return ForwardingDisk::Open(path, flags);
  }
  int Stat(const std::string& path, HostStat* st) override {
    Probe();
    return ForwardingDisk::Stat(path, st);
  }
  int LinkStat(const std::string& path, HostStat* st) override {
    Probe();
    return ForwardingDisk::LinkStat(path, st);
  }
  int ListStat(const std::string& dir, std::vector<HostEntry>* entries) override {
    Probe();
    return ForwardingDisk::ListStat(dir, entries);
  }
  long Read(int fd, char* buf, std::size_t n) override {
    Probe();
    return ForwardingDisk::Read(fd, buf, n);
  }
  int probes = 0, refused = 0;

 private:
  void Probe() {
    int fd = ::open(lock_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ++probes;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) ++refused;
    ::close(fd);
  }
  std::string lock_;
};

TEST(OneRunAtATimeTest, ACheckNeverStopsARunStartingBesideIt) {
  // --check runs the run on an overlay of the disk: its run lock is one in
  // memory, and no flock is ever taken on the real one.
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.Write("FBB/DIRWEAVE.LCK", "");
  {
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    RunLockProbe probe(th.posix, c.path() + "/FBB/DIRWEAVE.LCK");
    th.host.disk = &probe;
    th.host.env_file_given = true;
    Findings f = CheckSetup(th.host);
    EXPECT_EQ(f.errors, 0);
    EXPECT_GT(probe.probes, 50);
    EXPECT_EQ(probe.refused, 0) << "a run starting beside the check would have stopped as already running";
  }
  // Without a run lock there, none is made.
  std::remove((c.path() + "/FBB/DIRWEAVE.LCK").c_str());
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  th.host.env_file_given = true;
  CheckSetup(th.host);
  EXPECT_FALSE(c.Exists("FBB/DIRWEAVE.LCK"));
  // For real: checks and runs started side by side; no run is refused.
  const std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"};
  for (int round = 0; round < 20; ++round) {
    StartedBinary check = StartBinary(c.path(), env, {"--check"});
    ::usleep(static_cast<useconds_t>(round * 400));
    BinaryRun run = RunBinary(c.path(), env);
    BinaryRun checked = FinishBinary(check);
    EXPECT_EQ(run.out.find("gia' in esecuzione"), std::string::npos) << "round " << round << "\n" << run.out;
    EXPECT_NE(run.out.find("Terminato."), std::string::npos) << run.out;
    // It ended with its findings and their summary ("1 error, 2 warnings").
    const std::string& out = checked.out;
    EXPECT_TRUE(out.size() > 9 && (out.compare(out.size() - 8, 8, "warning\n") == 0 ||
                                   out.compare(out.size() - 9, 9, "warnings\n") == 0))
        << out;
    EXPECT_TRUE(checked.status == 0 || checked.status == 1) << checked.status;
  }
}

// A YAPP area of n directories of one file each, and its list.
void WideTree(const TempDir& c, int n) {
  c.Write("FBB/dirweave.cfg", StandardConfig());
  c.MakeDir("FBB/USERS/HTML");
  std::string list = Crlf({"C:\\YAPP\\", Rule()});
  std::string blocks;
  for (int k = 0; k < n; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "D%04d", k);
    c.Write(std::string("FBB/USERS/YAPP/") + name + "/F.ZIP", "f");
    list += Dir(name, "d") + "\r\n";
    blocks += Crlf({std::string("C:\\YAPP\\") + name + "\\", Rule(), File("F.ZIP", "f"), End()});
  }
  c.Write("FBB/ALLFILES.TXT", list + End() + "\r\n" + blocks);
}

TEST(OneRunAtATimeTest, ASecondRunStartedWhileTheFirstIsBusyLeavesItsWorkWhole) {
  const int n = 1000;
  TempDir c;
  WideTree(c, n);
  std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"};
  StartedBinary first = StartBinary(c.path(), env);
  // The second starts once the first is writing pages.
  std::string seen;
  char buf[256];
  while (seen.find("Subdir:") == std::string::npos) {
    ssize_t got = ::read(first.out, buf, sizeof buf);
    ASSERT_GT(got, 0) << seen;
    seen.append(buf, static_cast<std::size_t>(got));
  }
  BinaryRun second = RunBinary(c.path(), env);
  BinaryRun rest = FinishBinary(first);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, kBusy);
  EXPECT_EQ(rest.status, 0);
  EXPECT_NE((seen + rest.out).find("Nessun problema riscontrato"), std::string::npos);
  int pages = 0;
  for (const std::string& f : c.Files()) {
    EXPECT_EQ(f.find(".DWH"), std::string::npos) << f;
    EXPECT_NE(f, "FBB/DIRWEAVE.DIR");
    EXPECT_NE(f, "FBB/DIRWEAVE.QTC");
    if (f.rfind("FBB/USERS/HTML/", 0) != 0) continue;
    ++pages;
    std::string page = c.Read(f);
    std::size_t tail = page.find("</HTML>");
    EXPECT_EQ(tail, page.size() - 9) << f;
    EXPECT_EQ(tail, page.rfind("</HTML>")) << f;
  }
  EXPECT_EQ(pages, n + 1);
  std::vector<std::string> messages;
  std::string why;
  EXPECT_TRUE(SplitMessages(c.Read("FBB/MAIL.IN"), &messages, &why)) << why;
  EXPECT_EQ(messages.size(), 1u);
}

// A reader that behaves as FBB does with its import file: it takes the lock
// (the import name with ".lck") exclusively, reads every message, releases
// the lock and deletes the file a moment later. Each file it read is kept in
// out_dir for the test to look at. Runs in its own process until the stop
// file appears.
void FbbLikeReader(const std::string& dir, const std::string& out_dir, const std::string& stop) {
  std::string lock = dir + "/mail.lck", mail = dir + "/mail.in";
  int files = 0;
  unsigned seed = static_cast<unsigned>(::getpid());
  while (::access(stop.c_str(), F_OK) != 0) {
    int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      ::usleep(1000);
      continue;
    }
    ::close(fd);
    std::ifstream in(mail, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool had = in.is_open();
    in.close();
    if (had) std::ofstream(out_dir + "/" + std::to_string(files++), std::ios::binary) << bytes;
    ::unlink(lock.c_str());
    if (had) {
      struct timespec moment = {0, 200 * 1000};  // a fraction of a millisecond
      ::nanosleep(&moment, nullptr);
      ::unlink(mail.c_str());
    }
    ::usleep(1000 + rand_r(&seed) % 4000);
  }
}

TEST(SharedImportTest, ManyRunsBesideAnFbbLikeReaderDeliverEveryMessageOnceAndWhole) {
  const int trees = 4, runs_each = 4;
  TempDir base;
  base.MakeDir("mail");
  base.MakeDir("read");
  std::string mail_dir = base.path() + "/mail";
  // A lock two hours old: every first run judges it stale at once, and
  // exactly one of them may take it over.
  base.Write("mail/mail.lck", "");
  struct timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ::utimensat(AT_FDCWD, (mail_dir + "/mail.lck").c_str(), old, 0);

  std::vector<std::unique_ptr<TempDir>> bbs;
  for (int t = 0; t < trees; ++t) {
    bbs.push_back(std::make_unique<TempDir>());
    StandardTree(*bbs.back());
    bbs.back()->Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[SYSOP]", "ik0aa" + std::to_string(t)})));
    bbs.back()->Write("FBB/ALLFILES.TXT", StandardList());
  }
  pid_t reader = ::fork();
  if (reader == 0) {
    FbbLikeReader(mail_dir, base.path() + "/read", base.path() + "/stop");
    ::_exit(0);
  }
  auto env = [&](int t) {
    return std::vector<std::string>{"DIRWEAVE_DRIVES=C=" + bbs[t]->path(), "FBB=C:\\FBB",
                                    "DIRWEAVE_IMPORT=" + mail_dir + "/mail.in"};
  };
  // Each tree runs again as soon as its last run ended; the trees overlap.
  std::vector<StartedBinary> running;
  std::vector<int> left(trees, runs_each);
  for (int t = 0; t < trees; ++t) running.push_back(StartBinary(bbs[t]->path(), env(t)));
  for (bool busy = true; busy;) {
    busy = false;
    for (int t = 0; t < trees; ++t) {
      if (running[t].pid < 0) continue;
      BinaryRun run = FinishBinary(running[t]);
      EXPECT_EQ(run.status, 0);
      EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out;
      running[t] = --left[t] > 0 ? StartBinary(bbs[t]->path(), env(t)) : StartedBinary{};
      busy = busy || running[t].pid >= 0;
    }
  }
  base.Write("stop", "");
  int status = 0;
  ::waitpid(reader, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));

  // What the reader took and what is still waiting: whole messages, each once.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(base.path() + "/read"))
    files.push_back("read/" + e.path().filename().string());
  if (base.Exists("mail/mail.in")) files.push_back("mail/mail.in");
  std::map<std::string, int> per_sysop;
  for (const std::string& f : files) {
    std::vector<std::string> messages;
    std::string why;
    EXPECT_TRUE(SplitMessages(base.Read(f), &messages, &why)) << f << ": " << why;
    for (const std::string& m : messages) ++per_sysop[m.substr(0, m.find("\r\n"))];
  }
  std::map<std::string, int> expected;
  for (int t = 0; t < trees; ++t) expected["SP IK0AA" + std::to_string(t) + " < DWHOK"] = runs_each;
  EXPECT_EQ(per_sysop, expected);
  ExpectNoMailLock(base, "mail", "after all runs");
  std::printf("%zu files read by the reader or left, %d messages\n", files.size(), trees * runs_each);
}


TEST(SharedImportTest, ADeadLockOfOursInAnotherCaseBesideARealReaderGoesAndOnlyFbbsNameIsUsed) {
  // A run without DIRWEAVE_IMPORT died holding MAIL.lck beside LinFBB's
  // mail.in; a reader that behaves as FBB does imports with mail.lck.
  TempDir base;
  base.MakeDir("mail");
  base.MakeDir("read");
  const std::string mail_dir = base.path() + "/mail";
  base.Write("mail/MAIL.lck", "dirweave 4000004\n");
  TempDir bbs;
  StandardTree(bbs);
  bbs.Write("FBB/ALLFILES.TXT", StandardList());
  pid_t reader = ::fork();
  if (reader == 0) {
    FbbLikeReader(mail_dir, base.path() + "/read", base.path() + "/stop");
    ::_exit(0);
  }
  const std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + bbs.path(), "FBB=C:\\FBB",
                                        "DIRWEAVE_IMPORT=" + mail_dir + "/mail.in"};
  for (int k = 0; k < 3; ++k) {
    BinaryRun run = RunBinary(bbs.path(), env);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(base.Exists("mail/MAIL.lck")) << "run " << k;  // given back and removed, never used again
  }
  base.Write("stop", "");
  int status = 0;
  ::waitpid(reader, &status, 0);
  // Every message whole and read once, by the reader or still waiting.
  int messages = 0;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(base.path() + "/read"))
    files.push_back("read/" + e.path().filename().string());
  if (base.Exists("mail/mail.in")) files.push_back("mail/mail.in");
  for (const std::string& f : files) {
    std::vector<std::string> got;
    std::string why;
    EXPECT_TRUE(SplitMessages(base.Read(f), &got, &why)) << f << ": " << why;
    messages += static_cast<int>(got.size());
  }
  EXPECT_EQ(messages, 3);
  for (const std::string& f : base.Files()) EXPECT_EQ(Upper(f).find("MAIL.LCK"), std::string::npos) << f;
}


// A disk that stops its process (SIGSTOP, as a debugger or a machine deep in
// swap stops it) right before the first write to the import file: the run
// holds the mail lock, has found where its message goes, and writes nothing
// yet.
class StoppingDisk : public ForwardingDisk {
 public:
  StoppingDisk(Disk& real, std::string import) : ForwardingDisk(real), import_(std::move(import)) {}
  int Open(const std::string& path, int flags) override {
    int fd = ForwardingDisk::Open(path, flags);
    if (fd >= 0 && path == import_) import_fd_ = fd;
    return fd;
  }
  long Write(int fd, const char* buf, std::size_t n) override {
    if (fd == import_fd_ && !stopped_) {
      stopped_ = true;
      ::raise(SIGSTOP);
    }
    return ForwardingDisk::Write(fd, buf, n);
  }

 private:
  std::string import_;
  int import_fd_ = -1;
  bool stopped_ = false;
};

TEST(SharedImportTest, AStalledRunBesideASecondRunLosesAndOverwritesNoMessage) {
  // Two BBS trees share one import file. The first run stalls inside its
  // write for longer than the second waits; the second never takes a live
  // run's lock over (it would write its message where the first one's goes,
  // and the first, going on, would overwrite it), ends with an error and
  // exit status 1 and writes nothing; its next run tells its news.
  const std::string earlier = Crlf({"SP IK0ABC < IW0QQQ", "waiting for FBB", "/EX"});
  TempDir mail, first, second;
  mail.Write("box/mail.in", earlier);
  const std::string import = mail.path() + "/box/mail.in";
  for (TempDir* t : {&first, &second}) {
    StandardTree(*t);
    t->Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[SYSOP]", t == &first ? "ik0one" : "ik0two"})));
    t->Write("FBB/ALLFILES.TXT", StandardList());
  }
  const std::vector<std::string> env = {"FBB=C:\\FBB", "DIRWEAVE_IMPORT=" + import};
  pid_t stalled = ::fork();
  if (stalled == 0) {
    TestHost th(first.path(), env);
    StoppingDisk stopping(th.posix, import);
    th.host.disk = &stopping;
    ::_exit(RunDirweave(th.host));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(stalled, &status, WUNTRACED), stalled);
  ASSERT_TRUE(WIFSTOPPED(status));

  TestHost th(second.path(), env);  // its clock moves as it waits
  EXPECT_EQ(RunDirweave(th.host), 1);
  EXPECT_EQ(th.slept, 300);
  EXPECT_NE(th.console.find("Permesso negato in WriteMailReport"), std::string::npos) << th.console;
  EXPECT_EQ(mail.Read("box/mail.in"), earlier);  // nothing of the second run's

  ::kill(stalled, SIGCONT);
  ASSERT_EQ(::waitpid(stalled, &status, 0), stalled);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  TestHost again(second.path(), env);
  EXPECT_EQ(RunDirweave(again.host), 0);
  EXPECT_EQ(again.slept, 0);

  std::vector<std::string> messages;
  std::string why;
  ASSERT_EQ(mail.Read("box/mail.in").compare(0, earlier.size(), earlier), 0);
  ASSERT_TRUE(SplitMessages(mail.Read("box/mail.in").substr(earlier.size()), &messages, &why)) << why;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("SP IK0ONE < DWHOK\r\n", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1].rfind("SP IK0TWO < DWHOK\r\n", 0), 0u) << messages[1];
  ExpectNoMailLock(mail, "box", "after both");
}

}  // namespace
}  // namespace dirweave::testkit
