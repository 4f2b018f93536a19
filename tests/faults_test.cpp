// What fails underneath: every open, read, write and close of a full run
// failed in turn with ENOSPC, EIO and EACCES; a real full disk; hostile
// all-files lists. After each: exit status 0, the failure's number on the
// console, MAIL.IN's earlier bytes intact, no page deleted, nothing touched
// outside the FBB directory and the page directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>

#include "report/mail_lock.h"
#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::Dir;
using list::End;
using list::File;
using list::Rule;

const std::string kEarlierMail = Crlf({"SP IK0ABC < OTHER", "an earlier message", "/EX"});
const std::string kOldPage = "<HTML>a page of an earlier run</HTML>\r\n";

// A mismatch run that reads the log into its message: every kind of file use.
void FaultTree(const TempDir& c) {
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"})));
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\", Rule(), End(), "C:\\YAPP\\", Rule(), Dir("HAM", "h"),
                File("INDEX.TXT", "i"), File("GONE.TXT", "g"), End(), "C:\\YAPP\\HAM\\", Rule(),
                File("QSL.ZIP", "q"), File("LOST.ZIP", "l"), End()}));
  c.Write("FBB/MAIL.IN", kEarlierMail);
  c.Write("FBB/USERS/HTML/OLD.HTM", kOldPage);
}

// The files a run has no business changing: all but the FBB directory's own
// files and the pages.
std::map<std::string, std::string> Protected(const TempDir& c) {
  std::map<std::string, std::string> out;
  for (const std::string& f : c.Files()) {
    bool fbb_file = f.rfind("FBB/", 0) == 0 && f.find('/', 4) == std::string::npos &&
                    f != "FBB/dirweave.cfg" && f != "FBB/ALLFILES.TXT";
    bool page = f.rfind("FBB/USERS/HTML/", 0) == 0 && f != "FBB/USERS/HTML/OLD.HTM";
    if (!fbb_file && !page) out[f] = c.Read(f);
  }
  return out;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The number a failed call must show, or 0 where the failure is silent by
// design: inside the built-in DIR (the capture it writes), the mail lock or
// the run lock (a run goes on without a lock it cannot make).
int ExpectedNumber(FaultyDisk::Op op, const std::string& path, int flags, int err) {
  bool capture_written = EndsWith(path, ".DWH") && (flags & kOpenTruncate);
  bool a_lock = path.find("/MAIL.lck") != std::string::npos || EndsWith(path, "/DIRWEAVE.LCK");
  if (capture_written || a_lock) return 0;
  switch (op) {
    case FaultyDisk::Op::Open:
      if (!(flags & kOpenWrite)) return ErrorFromErrno(err, HostOp::OpenInput);
      return ErrorFromErrno(err, (flags & kOpenTruncate) ? HostOp::OpenOutput : HostOp::OpenAppend);
    case FaultyDisk::Op::Read:
      return ErrorFromErrno(err, HostOp::Read);
    case FaultyDisk::Op::Write:
      return ErrorFromErrno(err, HostOp::Write);
    case FaultyDisk::Op::Close:
      return ErrorFromErrno(err, HostOp::Close);
    default:  // this sweep fails the four calls above only
      break;
  }
  return 0;
}

struct SweepRun {
  std::string console;
  std::string failed_path;
  int failed_flags = -1;
};

SweepRun RunWithFault(const TempDir& c, FaultyDisk::Op op, int n, int err, int* counts) {
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  FaultyDisk faulty(th.posix);
  faulty.FailAt(op, n, err);
  th.host.disk = &faulty;
  EXPECT_EQ(RunDirweave(th.host), 0);
  if (counts)
    for (int k = 0; k < 4; ++k) counts[k] = faulty.count(static_cast<FaultyDisk::Op>(k));
  return {th.console, faulty.failed_path, faulty.failed_flags};
}

TEST(FaultSweepTest, EveryFileOperationOfARunFailedInTurn) {
  int counts[4];
  {
    TempDir c;
    FaultTree(c);
    SweepRun clean = RunWithFault(c, FaultyDisk::Op::Open, 0, 0, counts);
    ASSERT_NE(clean.console.find("Incongruenze tra ALLFILES.TXT"), std::string::npos);
  }
  const char* names[] = {"open", "read", "write", "close"};
  int swept = 0, reported = 0;
  for (int k = 0; k < 4; ++k) {
    auto op = static_cast<FaultyDisk::Op>(k);
    ASSERT_GT(counts[k], 3) << names[k];
    for (int err : {ENOSPC, EIO, EACCES}) {
      for (int n = 1; n <= counts[k]; ++n) {
        TempDir c;
        FaultTree(c);
        auto before = Protected(c);
        SweepRun run = RunWithFault(c, op, n, err, nullptr);
        std::string where = std::string(names[k]) + " #" + std::to_string(n) + " errno " +
                            std::to_string(err) + " on " + run.failed_path;
        ASSERT_FALSE(run.failed_path.empty()) << where;
        int number = ExpectedNumber(op, run.failed_path, run.failed_flags, err);
        if (number) {
          EXPECT_NE(run.console.find("*** ERRORE:" + NumberText(number) + "\r\n"), std::string::npos)
              << where << "\n" << run.console;
          ++reported;
        }
        ExpectEarlierMailAndWholeMessages(c.Read("FBB/MAIL.IN"), kEarlierMail, where);
        EXPECT_EQ(c.Read("FBB/USERS/HTML/OLD.HTM"), kOldPage) << where;
        EXPECT_EQ(Protected(c), before) << where;
        ExpectNoMailLock(c, "FBB", where);
        ++swept;
      }
    }
  }
  EXPECT_GT(swept, 100);
  EXPECT_GT(reported, swept / 2);  // most failures are the run's own, not inside a command
  std::printf("swept %d failures (opens %d, reads %d, writes %d, closes %d x 3 errnos), %d reported\n",
              swept, counts[0], counts[1], counts[2], counts[3], reported);
}

// A run that uses every kind of disk call: the list made from the disk and
// FBB's labels beside the old one and put in its place (MAKE_LIST), pages and
// a capture left by an earlier run rewritten, its register closed, missing
// files and orphans logged into a FULL_REPORT message, a lower-case host name
// (folded listings), a long name with its label on its page, the log
// compared with the one last reported, mail waiting in MAIL.IN.
const std::string kOldList = "the old list\r\n";

std::string LabelRecord(const std::string& name, const std::string& label) {
  std::string r(160, '\0');
  r.replace(0, name.size(), name);
  r.replace(80, label.size(), label);
  return r;
}

void EveryCallTree(const TempDir& c) {
  StandardTree(c);
  c.Write("FBB/dirweave.cfg",
          Crlf({"[BBS]", "ik0xyz", "[SYSOP]", "ik0abc", "[USERS_PATH]", "C:\\FBB\\USERS\\", "[YAPP_PATH]",
                "C:\\FBB\\USERS\\YAPP\\", "[HTML_FILES]", "C:\\FBB\\USERS\\HTML\\", "[ALLFILES_PATH]",
                "C:\\FBB\\LIST\\", "[ALLFILES_NAME]", "ALLFILES.TXT", "[LABELS_FILE]", "C:\\FBB\\YAPPLBL.DAT",
                "[MAKE_LIST]", "Y", "[FULL_REPORT]", "Y", "[ORPHANS]", "Y"}));
  c.Write("FBB/YAPPLBL.DAT", LabelRecord("C:\\\\yapp\\ham\\qsl.zip", "QSL card printer") +
                                 LabelRecord("C:\\YAPP\\HAM", "Amateur radio") +
                                 LabelRecord("C:\\YAPP\\HAM\\GONE.ZIP", "Gone from the disk") +
                                 LabelRecord("C:\\\\yapp\\ham\\rig manual.pdf", "A long name"));
  c.Write("FBB/USERS/YAPP/HAM/Rig Manual.pdf", "a long name");
  c.Write("FBB/USERS/YAPP/HAM/Deep Logs/2025/log.txt", "below the second level: pages in folders");
  c.Write("FBB/DIRWEAVE.QTO", "C:\\FBB\\USERS\\YAPP\\HAM\\OLD.ZIP non esiste\r\n");  // reported before
  c.Write("FBB/LIST/ALLFILES.TXT", kOldList);
  c.Write("FBB/USERS/HTML/HAM.HTM", kOldPage + kOldPage);  // rewritten, shorter
  c.Write("FBB/USERS/HTML/OLD.HTM", kOldPage);             // no run's page: never touched
  c.Write("FBB/HAM.DWH", std::string(3000, 'x'));           // a capture a failed run left
  c.Write("FBB/DIRWEAVE.DIR", Crlf({"PACKET"}));            // and its register
  c.Write("FBB/MAIL.IN", kEarlierMail);
}

// The files no run may change: all but the FBB directory's own files, the
// pages and the list's directory.
std::map<std::string, std::string> Untouchable(const TempDir& c) {
  std::map<std::string, std::string> out;
  for (const std::string& f : c.Files()) {
    bool own = f.rfind("FBB/", 0) == 0 && f.find('/', 4) == std::string::npos && f != "FBB/dirweave.cfg" &&
               f != "FBB/YAPPLBL.DAT";
    bool page = f.rfind("FBB/USERS/HTML/", 0) == 0 && f != "FBB/USERS/HTML/OLD.HTM";
    bool list = f.rfind("FBB/LIST/", 0) == 0;
    if (!own && !page && !list) out[f] = c.Read(f);
  }
  return out;
}

// Which disk a sweep fails calls of: the run's own, or the one the threads
// that list ahead of the list maker and of the scan are given.
enum class Swept { Run, Thread };

// What a run left: its exit status, its console, every file of the tree.
struct Left {
  int status = 0;
  std::string console;
  std::map<std::string, std::string> files;
};

Left LeftBy(const TempDir& c, int status, const std::string& console) {
  Left l{status, console, {}};
  for (const std::string& f : c.Files()) l.files[f] = c.Read(f);
  return l;
}

// A disk for the listing threads that shares one faulty disk: the list
// maker's thread ends before the scan's begins, so its calls come in one
// order.
std::function<std::unique_ptr<Disk>()> ThreadDisks(Disk& faulty) {
  return [&faulty] { return std::make_unique<ForwardingDisk>(faulty); };
}

struct Sweep {
  int calls[FaultyDisk::kOps] = {};
  int thread_calls[FaultyDisk::kOps] = {};
  std::string clean_list;  // the list a run without a fault makes
  Left left;               // what a run without a fault leaves
};

const Sweep& CleanRun() {
  static const Sweep sweep = [] {
    Sweep s;
    // The run's own calls on one thread; the threads' with them.
    for (Swept swept : {Swept::Run, Swept::Thread}) {
      TempDir c;
      EveryCallTree(c);
      TestHost th(c.path(), {"FBB=C:\\FBB"});
      FaultyDisk faulty(th.posix), thread(th.posix);
      th.host.disk = &faulty;
      if (swept == Swept::Thread) th.host.listing_disk = ThreadDisks(thread);
      int status = RunDirweave(th.host);
      for (int k = 0; k < FaultyDisk::kOps; ++k) {
        if (swept == Swept::Run) s.calls[k] = faulty.count(static_cast<FaultyDisk::Op>(k));
        s.thread_calls[k] = thread.count(static_cast<FaultyDisk::Op>(k));
      }
      s.clean_list = c.Read("FBB/LIST/ALLFILES.TXT");
      s.left = LeftBy(c, status, th.console);
    }
    return s;
  }();
  return sweep;
}

// Judged by outcome: a run with one failed call reports it (its error
// message with the number in MAIL.IN, or a non-zero exit with the console
// naming the file) or leaves exactly the files a clean run leaves. A run
// lock that cannot be made keeps its rule: the run goes on without it.
void ExpectReportedOrHarmless(const Left& faulty, const std::string& where) {
  const Left& clean = CleanRun().left;
  std::map<std::string, std::string> files = faulty.files, clean_files = clean.files;
  if (!files.count("FBB/DIRWEAVE.LCK")) clean_files.erase("FBB/DIRWEAVE.LCK");
  if (files == clean_files) return;
  const std::string mail = faulty.files.count("FBB/MAIL.IN") ? faulty.files.at("FBB/MAIL.IN") : "";
  bool error_mailed = mail.find("*** Attenzione, errori DIRWEAVE ***\r\nDIRWEAVE esce dall'esecuzione con l'errore # ") !=
                      std::string::npos;
  bool said = faulty.status != 0 && faulty.console.find("File: ") != std::string::npos;
  if (error_mailed || said) return;
  std::string differ;
  for (const auto& [name, bytes] : files)
    if (!clean_files.count(name) || clean_files.at(name) != bytes) differ += " " + name;
  for (const auto& [name, bytes] : clean_files)
    if (!files.count(name)) differ += " (missing) " + name;
  ADD_FAILURE() << where << ": neither reported nor harmless: the files differ:" << differ << "\n" << faulty.console;
}

// The promises, after a run with one failed call: MAIL.IN holds its earlier
// bytes and whole messages, the list is the old one or a whole new one, no
// file outside the run's own is changed, no lock is left unless the failed
// call was the lock's removal; and the next run, without a fault, neither
// waits nor fails on anything the faulty one left.
void ExpectPromisesKept(const TempDir& c, const std::map<std::string, std::string>& before,
                        const std::string& failed_path, FaultyDisk::Op op, const std::string& where) {
  ExpectEarlierMailAndWholeMessages(c.Read("FBB/MAIL.IN"), kEarlierMail, where);
  std::string list = c.Read("FBB/LIST/ALLFILES.TXT");
  EXPECT_TRUE(list == kOldList || list == CleanRun().clean_list) << where << ": the list is\n" << list;
  EXPECT_EQ(c.Read("FBB/USERS/HTML/OLD.HTM"), kOldPage) << where;
  EXPECT_EQ(Untouchable(c), before) << where;
  bool lock_kept = op == FaultyDisk::Op::Remove && Upper(failed_path).find("/MAIL.LCK") != std::string::npos;
  if (!lock_kept) ExpectNoMailLock(c, "FBB", where);
  TestHost next(c.path(), {"FBB=C:\\FBB"});
  EXPECT_EQ(RunDirweave(next.host), 0);
  EXPECT_EQ(next.slept, 0) << where;
  EXPECT_EQ(next.console.find("*** ERRORE"), std::string::npos) << where << "\n" << next.console;
  ExpectEarlierMailAndWholeMessages(c.Read("FBB/MAIL.IN"), kEarlierMail, where + ", then a run without a fault");
  EXPECT_EQ(c.Read("FBB/LIST/ALLFILES.TXT"), CleanRun().clean_list) << where;
  ExpectNoMailLock(c, "FBB", where + ", then a run without a fault");
}

class EveryDiskCallTest : public ::testing::TestWithParam<std::tuple<Swept, FaultyDisk::Op>> {};

TEST_P(EveryDiskCallTest, FailedInTurnWithEveryFaultKeepsEveryPromise) {
  const auto [swept, op] = GetParam();
  const int calls = (swept == Swept::Run ? CleanRun().calls : CleanRun().thread_calls)[static_cast<int>(op)];
  if (calls == 0 && op == FaultyDisk::Op::MakeDir)
    GTEST_SKIP() << "a run makes no directory: --setup's sweep fails every mkdir";
  ASSERT_GT(calls, 0) << FaultyDisk::NameOf(op) << ": the fixture makes no such call";
  struct Fault {
    const char* name;
    int err;  // 0: a short write
  } faults[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"a short write", 0}};
  int swept_runs = 0;
  for (const Fault& fault : faults) {
    if (!fault.err && op != FaultyDisk::Op::Write) continue;
    for (int n = 1; n <= calls; ++n) {
      TempDir c;
      EveryCallTree(c);
      auto before = Untouchable(c);
      TestHost th(c.path(), {"FBB=C:\\FBB"});
      FaultyDisk faulty(th.posix), thread(th.posix);
      FaultyDisk& failing = swept == Swept::Run ? faulty : thread;
      if (fault.err)
        failing.FailAt(op, n, fault.err);
      else
        failing.ShortWriteAt(n);
      th.host.disk = &faulty;
      if (swept == Swept::Thread) th.host.listing_disk = ThreadDisks(thread);
      int status = RunDirweave(th.host);
      std::string where = std::string(swept == Swept::Thread ? "the thread's " : "") + FaultyDisk::NameOf(op) + " #" +
                          std::to_string(n) + " of " + std::to_string(calls) + ", " + fault.name + " on " +
                          failing.failed_path;
      EXPECT_TRUE(status == 0 || status == 1) << where;
      ExpectReportedOrHarmless(LeftBy(c, status, th.console), where);
      ExpectPromisesKept(c, before, failing.failed_path, op, where);
      ++swept_runs;
    }
  }
  std::printf("%s%s: %d calls, %d faulty runs\n", swept == Swept::Thread ? "thread " : "", FaultyDisk::NameOf(op),
              calls, swept_runs);
}

// A mode is changed only with WEB_READ, which the tree of this sweep does
// not set: its failures are swept below, on a tree of their own.
std::vector<FaultyDisk::Op> EveryOp() {
  std::vector<FaultyDisk::Op> ops;
  for (int k = 0; k < FaultyDisk::kOps; ++k)
    if (static_cast<FaultyDisk::Op>(k) != FaultyDisk::Op::AddReadBits) ops.push_back(static_cast<FaultyDisk::Op>(k));
  return ops;
}

// The calls a thread that lists ahead makes: it only reads.
std::vector<std::tuple<Swept, FaultyDisk::Op>> EverySweep() {
  std::vector<std::tuple<Swept, FaultyDisk::Op>> out;
  for (FaultyDisk::Op op : EveryOp()) out.emplace_back(Swept::Run, op);
  using Op = FaultyDisk::Op;
  for (Op op : {Op::Open, Op::Read, Op::Seek, Op::Close, Op::Stat, Op::FileStat, Op::ListStat})
    out.emplace_back(Swept::Thread, op);
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryOp, EveryDiskCallTest, ::testing::ValuesIn(EverySweep()),
                         [](const ::testing::TestParamInfo<std::tuple<Swept, FaultyDisk::Op>>& info) {
                           return std::string(std::get<0>(info.param) == Swept::Thread ? "thread_" : "") +
                                  FaultyDisk::NameOf(std::get<1>(info.param));
                         });

// Every file a run opens is closed by the time the run is over, whichever
// call fails: a descriptor left open on an error's way out keeps a lock's
// flock, or a deleted file's space, for as long as the process lives. Beside
// the sweep's tree, two trees with a dead run's lock that records its torn
// message, in FBB's own letter case (taken over in place) and in another
// (moved aside, its record read after our lock stands), so that the mail
// lock's judging, taking over and giving back are swept too.
class NoneLeftOpenTest : public ::testing::TestWithParam<FaultyDisk::Op> {};

TEST_P(NoneLeftOpenTest, EveryFileOpenedIsClosedWhenACallFails) {
  const FaultyDisk::Op op = GetParam();
  const std::string torn = Crlf({"SP IK0ABC < DWERR", "a killed run's message", "/EX"});
  struct Tree {
    const char* what;
    const char* lock;  // the dead run's lock beside MAIL.IN, or none
  } trees[] = {{"no lock", nullptr}, {"a dead run's lock", "FBB/MAIL.lck"}, {"one in another case", "FBB/Mail.LCK"}};
  // What a run on a fresh tree left open, its n-th call of op failed (none
  // for 0).
  struct Ran {
    int calls;
    std::vector<std::string> open, thread_open;
    std::string failed_path, mail;
  };
  auto run = [&](const Tree& tree, int n) {
    TempDir c;
    EveryCallTree(c);
    if (tree.lock) {
      const long at = static_cast<long>(kEarlierMail.size());
      c.Write("FBB/MAIL.IN", kEarlierMail + torn.substr(0, 20));
      c.Write(tree.lock, LockText(4000000) +
                             MarkText(MarkOf(c.path() + "/FBB/MAIL.IN", at, at + static_cast<long>(torn.size()), at)) +
                             torn);
    }
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    FaultyDisk faulty(th.posix), thread(th.posix);
    if (n) faulty.FailAt(op, n, EIO);
    th.host.disk = &faulty;
    th.host.listing_disk = ThreadDisks(thread);
    RunDirweave(th.host);
    return Ran{faulty.count(op), faulty.open_paths(), thread.open_paths(), faulty.failed_path, c.Read("FBB/MAIL.IN")};
  };
  for (const Tree& tree : trees) {
    const Ran clean = run(tree, 0);
    EXPECT_EQ(clean.open, std::vector<std::string>()) << tree.what << ", no call failed";
    // The torn part is cut: what follows the earlier mail is whole messages.
    ExpectEarlierMailAndWholeMessages(clean.mail, kEarlierMail, tree.what);
    for (int n = 1; n <= clean.calls; ++n) {
      const Ran ran = run(tree, n);
      const std::string where = std::string(tree.what) + ", " + FaultyDisk::NameOf(op) + " #" + std::to_string(n) +
                                " of " + std::to_string(clean.calls) + " failed on " + ran.failed_path;
      EXPECT_EQ(ran.open, std::vector<std::string>()) << where;
      EXPECT_EQ(ran.thread_open, std::vector<std::string>()) << where << ": the thread's";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOp, NoneLeftOpenTest, ::testing::ValuesIn(EveryOp()),
                         [](const ::testing::TestParamInfo<FaultyDisk::Op>& info) {
                           return std::string(FaultyDisk::NameOf(info.param));
                         });

TEST(FaultSweepTest, ADirectoryDirCannotReadIsTheRunsFailure) {
  // Read as a directory without files, every row of its block would be a
  // false mismatch ("non esiste").
  struct Case {
    const char* what;
    FaultyDisk::Op op;
    int n, err;  // the failed call: HAM's listing is the second
    std::string number, file;
  } cases[] = {
      {"HAM's listing fails", FaultyDisk::Op::ListStat, 2, EIO, " 57 ", "C:\\FBB\\USERS\\YAPP\\HAM"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/ALLFILES.TXT", StandardList());
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    FaultyDisk faulty(th.posix);
    faulty.FailAt(k.op, k.n, k.err);
    th.host.disk = &faulty;
    EXPECT_EQ(RunDirweave(th.host), 0);
    EXPECT_NE(th.console.find("*** ERRORE:" + k.number + "\r\n\r\nLa configurazione e' a posto, ma l'errore e' da "
                              "un'altra parte\r\nFile: " + k.file + "\r\n"),
              std::string::npos)
        << th.console;
    std::string mail = c.Read("FBB/MAIL.IN");
    EXPECT_EQ(mail.find("non esiste"), std::string::npos) << mail;
    EXPECT_NE(mail.find("l'errore # " + k.number), std::string::npos) << mail;
  }
}

// Fails one kind of call on one host path, the first time only (or every
// time), so that a test names the failure it means.
class PathFaultDisk : public ForwardingDisk {
 public:
  enum class Call { Stat, Remove, Replace, ListStat, Open, Truncate };
  PathFaultDisk(Disk& real, Call call, std::string path, int err, bool every = false)
      : ForwardingDisk(real), call_(call), path_(std::move(path)), err_(err), every_(every) {}
  int Stat(const std::string& path, HostStat* st) override {
    return Fails(Call::Stat, path) ? -err_ : ForwardingDisk::Stat(path, st);
  }
  int Remove(const std::string& path) override { return Fails(Call::Remove, path) ? -err_ : ForwardingDisk::Remove(path); }
  int Replace(const std::string& from, const std::string& to) override {
    return Fails(Call::Replace, from) ? -err_ : ForwardingDisk::Replace(from, to);
  }
  int ListStat(const std::string& dir, std::vector<HostEntry>* entries) override {
    return Fails(Call::ListStat, dir) ? -err_ : ForwardingDisk::ListStat(dir, entries);
  }
  int Open(const std::string& path, int flags) override {
    if (Fails(Call::Open, path)) return -err_;
    int fd = ForwardingDisk::Open(path, flags);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  int Truncate(int fd, long length) override {
    return Fails(Call::Truncate, paths_[fd]) ? -err_ : ForwardingDisk::Truncate(fd, length);
  }
  int failed = 0;

 private:
  bool Fails(Call call, const std::string& path) {
    if (call != call_ || path != path_ || (failed && !every_)) return false;
    ++failed;
    return true;
  }
  Call call_;
  std::string path_;
  int err_;
  bool every_;
  std::map<int, std::string> paths_;
};

TEST(FaultSweepTest, WhatTheCleanUpAfterTheMessageCannotDoIsToldAndTheRunExits1) {
  // The message is out: a file of the run's own left behind would be read by
  // the next run (a register's pages tailed again, a log mailed again, a lock
  // that keeps FBB from importing), so the console names it and the exit
  // status tells cron and systemd.
  using Call = PathFaultDisk::Call;
  struct Case {
    const char* what;
    bool make_list;
    Call call;
    std::string path;  // below the tree
    std::string console;
  } cases[] = {
      {"the register cannot be deleted", false, Call::Remove, "/FBB/DIRWEAVE.DIR",
       Crlf({"*** Pulizia non completata, errore 75 ", "File: C:\\FBB\\DIRWEAVE.DIR"})},
      {"an older run's capture cannot be deleted", false, Call::Remove, "/FBB/HAM.DWH",
       Crlf({"*** Pulizia non completata, errore 75 ", "File: C:\\FBB\\HAM.DWH"})},
      {"the FBB directory cannot be listed for the captures", false, Call::ListStat, "/FBB",
       Crlf({"*** Pulizia non completata, errore 75 ", "File: C:\\FBB"})},
      {"the mail lock cannot be deleted", false, Call::Remove, "/FBB/MAIL.lck",
       Crlf({"*** Pulizia non completata, errore 75 ", "File: C:\\FBB\\MAIL.LCK"})},
      {"the log cannot become the copy told once", true, Call::Replace, "/FBB/DIRWEAVE.QTC",
       Crlf({"*** Pulizia non completata, errore 75 ", "File: C:\\FBB\\DIRWEAVE.QTO"})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/ALLFILES.TXT",
            StandardList() + Crlf({"C:\\YAPP\\HAM\\", Rule(), File("GONE.ZIP", "a mismatch"), End()}));
    c.Write("FBB/HAM.DWH", "a listing an older run captured");
    if (k.make_list) {
      c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y", "[LABELS_FILE]", "C:\\FBB\\YAPPLBL.DAT"})));
      c.Write("FBB/YAPPLBL.DAT", testkit::LabelRecord(160, "C:\\YAPP\\HAM\\GONE.ZIP", "vanished", 1766000000));
    }
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    PathFaultDisk disk(th.posix, k.call, c.path() + k.path, EACCES);
    th.host.disk = &disk;
    EXPECT_EQ(RunDirweave(th.host), 1);
    EXPECT_EQ(disk.failed, 1);
    EXPECT_NE(c.Read("FBB/MAIL.IN").find("< DWERR\r\n*** Generazione non completata ***"), std::string::npos);
    ASSERT_GE(th.console.size(), k.console.size());
    EXPECT_EQ(th.console.substr(th.console.size() - k.console.size()), k.console) << th.console;
    EXPECT_EQ(th.console.find("File not found"), std::string::npos) << th.console;
  }
}

TEST(FaultSweepTest, APageRewrittenShorterThatCannotBeCutIsTheRunsFailure) {
  // Its new bytes would stand before the rest of the old page: a page with
  // two tails and a table cut in half, and a run that said all was well.
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.Write("FBB/USERS/HTML/HAM.HTM", std::string(20000, 'o'));
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  PathFaultDisk disk(th.posix, PathFaultDisk::Call::Truncate, c.path() + "/FBB/USERS/HTML/HAM.HTM", EIO);
  th.host.disk = &disk;
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(disk.failed, 1);
  EXPECT_NE(th.console.find("*** ERRORE: 57 \r\n\r\nLa configurazione e' a posto, ma l'errore e' da un'altra parte\r\n"
                            "File: C:\\FBB\\USERS\\HTML\\HAM.HTM\r\n"),
            std::string::npos)
      << th.console;
  EXPECT_NE(c.Read("FBB/MAIL.IN").find("l'errore #  57 \r\nFile: C:\\FBB\\USERS\\HTML\\HAM.HTM"), std::string::npos);
}

TEST(FaultSweepTest, ADirectoryTheDiskFailsToTellOfIsTheRunsFailureNotAFalseMismatch) {
  // DIR of a directory whose lookup failed (an I/O error, not "no such
  // directory") listed nothing, and every row of its block read as missing;
  // a long-named file whose stat failed had no row and no word.
  struct Case {
    const char* what;
    std::string path, file;
    bool make_list;
  } cases[] = {
      {"the lookup of HAM fails", "/FBB/USERS/YAPP/HAM", "C:\\FBB\\USERS\\YAPP\\HAM", false},
      {"the stat of a long name fails", "/FBB/USERS/YAPP/HAM/Rig Manual.pdf", "C:\\FBB\\USERS\\YAPP\\HAM", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/USERS/YAPP/HAM/Rig Manual.pdf", "a long name");
    c.Write("FBB/ALLFILES.TXT", StandardList());
    if (k.make_list) c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y"})));
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    PathFaultDisk disk(th.posix, PathFaultDisk::Call::Stat, c.path() + k.path, EIO, /*every=*/true);
    th.host.disk = &disk;
    EXPECT_EQ(RunDirweave(th.host), 0);
    EXPECT_GT(disk.failed, 0);
    EXPECT_NE(th.console.find("*** ERRORE: 57 \r\n\r\nLa configurazione e' a posto, ma l'errore e' da un'altra "
                              "parte\r\nFile: " + k.file + "\r\n"),
              std::string::npos)
        << th.console;
    std::string mail = c.Read("FBB/MAIL.IN");
    EXPECT_EQ(mail.find("non esiste"), std::string::npos) << mail;
    EXPECT_NE(mail.find("l'errore #  57 "), std::string::npos) << mail;
  }
}

TEST(DiskFullTest, MailInThatIsADeviceIsNeverWrittenAndAFatalEndAfterTheNumber) {
  TempDir c;
  c.MakeDir("FBB");
  // A device of its own that is always full (what /dev/full is), not a link:
  // no device is ever opened as the import file.
  if (::mknod((c.path() + "/FBB/MAIL.IN").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here (needs CAP_MKNOD)";
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  EXPECT_EQ(RunDirweave(th.host), 1);  // no message: the status says so
  // No dirweave.cfg: error 53; its report cannot go into a device (75).
  EXPECT_EQ(th.console, Crlf({"*** ERRORE: 53 ", "", "Non trovo  C:\\FBB\\Dirweave.cfg",
                              "File: C:\\FBB\\DIRWEAVE.CFG", "",
                              "Errore di accesso al percorso di ricerca del file in WriteMailReport"}));
  ExpectNoMailLock(c, "FBB", "full device");
}

TEST(DiskFullTest, PagesOnAFullTmpfs) {
  TempDir c;
  FaultTree(c);
  std::string html = c.path() + "/FBB/USERS/HTML";
  std::remove((html + "/OLD.HTM").c_str());
  if (::mount("tmpfs", html.c_str(), "tmpfs", 0, "size=4k,nr_inodes=8") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root outside a restricted container)";
  c.Write("FBB/USERS/HTML/FILLER", std::string(4096, 'f'));  // the tmpfs is now full
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  EXPECT_EQ(RunDirweave(th.host), 0);
  std::string console = th.console;
  ::umount2(html.c_str(), MNT_DETACH);
  EXPECT_NE(console.find("*** ERRORE: 61 \r\n"), std::string::npos) << console;
  EXPECT_EQ(c.Read("FBB/MAIL.IN").compare(0, kEarlierMail.size(), kEarlierMail), 0);
  EXPECT_NE(c.Read("FBB/MAIL.IN").find("l'errore #  61 "), std::string::npos);
}

// Hostile lists: the drive C: is one folder of a temporary directory, with
// another folder beside it that no run may touch.
class HostileListTest : public ::testing::Test {
 protected:
  HostileListTest() {
    StandardTree(drive);
    outside.Write("keep.txt", "outside the drive map");
  }

  std::string Run(const std::string& list_bytes) {
    drive.Write("FBB/ALLFILES.TXT", list_bytes);
    auto before = Protected(drive);
    BinaryRun run = RunBinary(drive.path(), {"DIRWEAVE_DRIVES=C=" + drive.path(), "FBB=C:\\FBB"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Protected(drive), before);
    EXPECT_EQ(outside.Files(), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(outside.Read("keep.txt"), "outside the drive map");
    return run.out;
  }

  TempDir drive, outside;
};

TEST_F(HostileListTest, HeadersThatTryToLeaveTheArea) {
  std::string deep = "C:\\YAPP";
  for (int k = 0; k < 200; ++k) deep += "\\D";
  std::string out = Run(Crlf({"C:\\YAPP\\..\\..\\X\\", File("KEEP.TXT", "k"), End(),
                              "C:\\YAPP\\../../etc\\", File("PASSWD", "p"), End(),
                              "C:\\YAPP\\..\\", File("A", "a"), End(), deep + "\\",
                              File("B", "b"), End(), "C:\\YAPP\\HAM\\", Rule(),
                              File("../../../outside/keep.txt", "row names go into text only"),
                              Dir("../..", "and so do sub-directory names"), End()}));
  EXPECT_NE(out.find(Crlf({"Subdir:X completata.", "Subdir:D completata.",
                           "Subdir:HAM completata."})),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Terminato."), std::string::npos);
  EXPECT_TRUE(drive.Exists("FBB/USERS/HTML/X.HTM"));
  EXPECT_TRUE(drive.Exists("FBB/USERS/HTML/D.HTM"));
  EXPECT_NE(drive.Read("FBB/USERS/HTML/HAM.HTM").find("ax25:HTML\\../...htm"), std::string::npos);
}

TEST_F(HostileListTest, ANameOf300BytesIsAnIllegalArgument) {
  std::string out = Run(Crlf({"C:\\YAPP\\" + std::string(300, 'N') + "\\", File("A", "a"), End()}));
  EXPECT_NE(out.find("*** ERRORE: 5 "), std::string::npos) << out;
}

TEST_F(HostileListTest, NamesThatAreNoDosNamesAreBadNames) {
  std::string out = Run(Crlf({"C:\\YAPP\\A*B\\", File("A", "a"), End()}));
  EXPECT_NE(out.find("*** ERRORE: 64 "), std::string::npos) << out;
}

TEST_F(HostileListTest, ALineOf100MegabytesIsTextSpaceError) {
  std::string out = Run(std::string(100 * 1024 * 1024, 'A') + "\r\n");
  EXPECT_NE(out.find("*** ERRORE: 14 "), std::string::npos) << out;
}

TEST_F(HostileListTest, RandomBytesEndInADocumentedErrorOrANormalRun) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 6; ++round) {
    std::string bytes(16384, '\0');
    for (char& b : bytes) {
      unsigned r = rng() % 64;
      // Mostly random bytes, with enough markers and separators to open blocks.
      b = r == 0 ? '\\' : r == 1 ? '\r' : r == 2 ? '\n' : r == 3 ? '\xdb' : r == 4 ? '\xc4'
          : r == 5 ? ':' : static_cast<char>(rng() % 256);
    }
    if (round % 2) bytes = "C:\\YAPP\\HAM\\\r\n" + bytes;
    std::string out = Run(bytes);
    bool normal = out.find("Terminato.") != std::string::npos;
    bool documented = false;
    for (int n : {5, 14, 53, 61, 62, 64, 67, 75, 76})
      documented = documented || out.find("*** ERRORE:" + NumberText(n) + "\r\n") != std::string::npos;
    EXPECT_TRUE(normal || documented) << round << "\n" << out;
    ExpectNoMailLock(drive, "FBB", "random list");
  }
}

}  // namespace
}  // namespace dirweave::testkit
