// The thread that lists the next blocks' directories ahead of the scan: it
// hands over exactly the listing the scan would make, in the list's order;
// it leaves to the scan every directory whose listing the run's own writes
// change (the page directory, the FBB directory, the list's, by what they
// are on the disk: through a link too); a threaded run leaves what a run on
// one thread leaves, on the generated trees of make compare; and a
// run killed at any moment leaves what a run on one thread leaves, so that
// the next run ends as a run that was never killed. The list maker's thread
// likewise: the same list and findings as one thread, and a maker killed at
// any moment leaves the old list.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "platform/commands.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "scan/list_grammar.h"
#include "scan/list_maker.h"
#include "scan/listing_ahead.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

namespace fs = std::filesystem;

// The run's settings read on a host whose listing thread has a disk.
std::unique_ptr<Run> SettledRun(TestHost& th) {
  th.host.listing_disk = [] { return std::make_unique<PosixDisk>(); };
  auto r = th.NewRun();
  SetFbbPaths(r->settings, r->services.environment);
  ReadSettings(r->services, r->settings);
  return r;
}

TEST(ListingAheadTest, HandsOverTheScansOwnListingsInTheListsOrder) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  auto r = SettledRun(th);
  const Settings& s = r->settings;
  ListingAhead ahead(s, r->services, Value(s.ListPath));
  for (const char* dir : {"YAPP", "HAM", "PACKET"}) {
    Listed listed;
    ASSERT_TRUE(ahead.Take(dir, &listed)) << dir;
    CommandFailure failure;
    EXPECT_EQ(listed.text, DirListing(r->services.fs, ListedDir(s, dir), &failure)) << dir;
    EXPECT_EQ(listed.failure.number, 0) << dir;
  }
  Listed none;
  EXPECT_FALSE(ahead.Take("YAPP", &none));  // the list has no more blocks
}

TEST(ListingAheadTest, AListingMadeForAnotherBlockIsNeverTaken) {
  // Were the scan to read the list another way than the thread, a listing
  // of another directory would be its next: it is refused, the thread is
  // stopped, and the scan lists every block itself from there on.
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  auto r = SettledRun(th);
  ListingAhead ahead(r->settings, r->services, Value(r->settings.ListPath));
  Listed listed;
  listed.text = "untouched";
  EXPECT_FALSE(ahead.Take("HAM", &listed));  // the thread's first is the root's
  EXPECT_EQ(listed.text, "untouched");
  for (const char* dir : {"YAPP", "HAM", "PACKET"}) EXPECT_FALSE(ahead.Take(dir, &listed)) << dir;
  EXPECT_EQ(listed.text, "untouched");
}

TEST(ListingAheadTest, TheScanListsEveryDirectoryTheRunWritesInItself) {
  // By what a directory is on the disk, not by its name: a sub-directory of
  // the YAPP area that is a link to the page directory, the FBB directory or
  // the list's directory is one of them. The thread leaves such a block to
  // the scan (and the block above one, whose listing shows its date), and
  // lists the others.
  std::string pages_inside = StandardConfig();
  const std::string html = "[HTML_FILES]\r\nC:\\FBB\\USERS\\HTML\\";
  ASSERT_NE(pages_inside.find(html), std::string::npos);
  pages_inside.replace(pages_inside.find(html), html.size(), "[HTML_FILES]\r\nC:\\FBB\\USERS\\YAPP\\HTML\\");
  struct Case {
    const char* what;
    std::string config;
    std::string link, target;  // a sub-directory of the YAPP root made a link, and to where
    std::vector<std::string> by_scan;  // the blocks the thread leaves to the scan
  } cases[] = {
      {"pages, FBB directory and list outside the YAPP area", StandardConfig(), "", "", {}},
      {"pages inside it", pages_inside, "", "", {"YAPP", "HTML"}},
      {"the list inside it", StandardConfig("", "C:\\FBB\\USERS\\YAPP\\"), "", "", {"YAPP"}},
      {"a link to the page directory", StandardConfig(), "WEB", "../HTML", {"WEB"}},
      {"a link to the FBB directory", StandardConfig(), "SYS", "../../../FBB", {"SYS"}},
      {"a link to a directory of the pages' folders", StandardConfig(), "DEEP", "../HTML/SUB", {"DEEP"}},
      {"a link to the directory above the pages", StandardConfig(), "UP", "..", {"UP"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.MakeDir("FBB/USERS/YAPP/HTML");
    c.MakeDir("FBB/USERS/HTML/SUB");
    c.Write("FBB/dirweave.cfg", k.config);
    std::string list = StandardList();
    if (!k.link.empty()) {
      ASSERT_EQ(::symlink(k.target.c_str(), (c.path() + "/FBB/USERS/YAPP/" + k.link).c_str()), 0);
      list += Crlf({"C:\\YAPP\\" + k.link + "\\", list::Rule(), list::File("X.ZIP", "x"), list::End()});
    }
    list += Crlf({"C:\\YAPP\\HTML\\", list::Rule(), list::End()});
    c.Write("FBB/ALLFILES.TXT", list);
    c.Write("FBB/USERS/YAPP/ALLFILES.TXT", list);
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    auto r = SettledRun(th);
    ListingAhead ahead(r->settings, r->services, Value(r->settings.ListPath));
    std::vector<std::string> blocks = {"YAPP", "HAM", "PACKET"};
    if (!k.link.empty()) blocks.push_back(k.link);
    blocks.push_back("HTML");
    std::vector<std::string> by_scan;
    for (const std::string& dir : blocks) {
      Listed listed;
      if (!ahead.Take(dir, &listed)) {
        by_scan.push_back(dir);
        continue;
      }
      CommandFailure failure;
      EXPECT_EQ(listed.text, DirListing(r->services.fs, ListedDir(r->settings, dir), &failure)) << dir;
    }
    EXPECT_EQ(by_scan, k.by_scan);
  }
  // No thread without a disk of its own (a test's host, a faulty disk).
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  auto r = th.NewRun();
  SetFbbPaths(r->settings, r->services.environment);
  ReadSettings(r->services, r->settings);
  ListingAhead ahead(r->settings, r->services, Value(r->settings.ListPath));
  Listed listed;
  EXPECT_FALSE(ahead.Take("YAPP", &listed));
}

TEST(ListingAheadTest, ABindMountOfThePageDirectoryInTheAreaIsLeftToTheScan) {
  TempDir c;
  StandardTree(c);
  c.MakeDir("FBB/USERS/YAPP/BIND");
  c.Write("FBB/ALLFILES.TXT",
          StandardList() + Crlf({"C:\\YAPP\\BIND\\", list::Rule(), list::File("YAPP.HTM", "a page"), list::End()}));
  const std::string bind = c.path() + "/FBB/USERS/YAPP/BIND";
  if (::mount((c.path() + "/FBB/USERS/HTML").c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here (needs root outside a restricted container)";
  std::vector<std::string> by_scan;
  {
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    auto r = SettledRun(th);
    ListingAhead ahead(r->settings, r->services, Value(r->settings.ListPath));
    for (const char* dir : {"YAPP", "HAM", "PACKET", "BIND"}) {
      Listed listed;
      if (!ahead.Take(dir, &listed)) by_scan.push_back(dir);
    }
  }
  // A run lists the mount after the root's page is written: its row is there.
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
  std::string page = c.Read("FBB/USERS/HTML/BIND.HTM");
  ::umount2(bind.c_str(), MNT_DETACH);
  EXPECT_EQ(by_scan, std::vector<std::string>{"BIND"});
  EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out;
  EXPECT_NE(page.find(">YAPP.HTM</A>"), std::string::npos) << page;
}

// What a run leaves: every entry below a tree with its bytes (a link by its
// target), and what the run printed and returned.
std::map<std::string, std::string> Left(const TempDir& c, const BinaryRun& run) {
  std::map<std::string, std::string> out = {{"(status)", std::to_string(run.status)}, {"(console)", run.out + run.err}};
  for (const auto& e : fs::recursive_directory_iterator(c.path())) {
    const std::string rel = e.path().lexically_relative(c.path()).string();
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      out[rel] = c.Read(rel);
  }
  // The time in a success message is the clock's.
  for (auto& [name, bytes] : out)
    for (std::size_t at = 0; (at = bytes.find("Generati files .HTM il ", at)) != std::string::npos; ++at)
      bytes.replace(at, std::string("Generati files .HTM il 12-22-2026 alle 10:05:07").size(), "<the time>");
  return out;
}

// The entries in which two runs differ, each with the first bytes that do.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    auto other = b.find(name);
    if (other == b.end()) {
      out += "  only in the first: " + name + "\n";
    } else if (other->second != bytes) {
      std::size_t at = 0;
      while (at < bytes.size() && at < other->second.size() && bytes[at] == other->second[at]) ++at;
      std::size_t from = at > 40 ? at - 40 : 0;
      out += "  " + name + " differs at byte " + std::to_string(at) + ": \"" + bytes.substr(from, 100) +
             "\" against \"" + other->second.substr(from, 100) + "\"\n";
    }
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += "  only in the second: " + name + "\n";
  return out;
}

class ThreadedRunTest : public ::testing::TestWithParam<int> {};

TEST_P(ThreadedRunTest, LeavesWhatARunOnOneThreadLeavesOnGeneratedTrees) {
  // The trees of make compare: links to the directories the run writes in,
  // the FBB directory and the pages inside the YAPP area among them.
  constexpr int kTrees = 50;
  for (int seed = 1 + GetParam() * kTrees; seed <= (GetParam() + 1) * kTrees; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::map<std::string, std::string> left[2];
    for (int threads = 0; threads < 2; ++threads) {
      TempDir t;
      const std::string c = t.path() + "/c";
      ASSERT_EQ(std::system(("'" + std::string(DIRWEAVE_RANDOM_BBS) + "' '" + c + "' " + std::to_string(seed)).c_str()),
                0);
      std::vector<std::string> env;
      std::istringstream env_file(t.Read("c.env"));
      for (std::string line; std::getline(env_file, line);) env.push_back(line);
      if (!threads) env.push_back("DIRWEAVE_LISTING_THREAD=0");
      BinaryRun run = RunBinary(c, env);
      std::remove((c + ".env").c_str());
      left[threads] = Left(t, run);
    }
    EXPECT_TRUE(left[0] == left[1]) << "on one thread, then with the listing thread:\n" << Differences(left[0], left[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedTrees, ThreadedRunTest, ::testing::Range(0, 3));

// A tree of many blocks, so that a kill falls while the thread is ahead.
void ManyBlocks(const TempDir& c) {
  StandardTree(c);
  std::string list = Crlf({"C:\\YAPP\\", list::Rule()});
  for (int d = 0; d < 300; ++d) list += list::Dir("D" + std::to_string(d), "dir") + "\r\n";
  list += list::End() + "\r\n";
  for (int d = 0; d < 300; ++d) {
    const std::string dir = "D" + std::to_string(d);
    c.Write("FBB/USERS/YAPP/" + dir + "/A.ZIP", std::string(d, 'a'));
    list += Crlf({"C:\\YAPP\\" + dir + "\\", list::Rule(), list::File("A.ZIP", "a"), list::File("B.ZIP", "gone"),
                  list::End()});
  }
  c.Write("FBB/ALLFILES.TXT", list);
}

TEST(ListingAheadTest, ARunKilledAtAnyMomentLeavesWhatOneThreadLeaves) {
  TempDir model;
  ManyBlocks(model);
  const std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + model.path(), "FBB=C:\\FBB", "TZ=UTC"};
  // What a run that is never killed leaves in the page directory.
  {
    TempDir clean;
    ManyBlocks(clean);
    ASSERT_EQ(RunBinary(clean.path(), {"DIRWEAVE_DRIVES=C=" + clean.path(), "FBB=C:\\FBB", "TZ=UTC"}).status, 0);
    std::mt19937 random(20261225);
    int killed = 0;
    for (int round = 0; round < 12; ++round) {
      TempDir c;
      ManyBlocks(c);
      const std::vector<std::string> e = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"};
      StartedBinary run = StartBinary(c.path(), e);
      ::usleep(static_cast<useconds_t>(2000 + random() % 60000));
      ::kill(run.pid, SIGKILL);
      BinaryRun ended = FinishBinary(run);
      killed += ended.status != 0;
      // The register names the blocks in the list's order, a prefix of them;
      // every capture left is of a registered block.
      std::string reg = c.Read("FBB/DIRWEAVE.DIR");
      if (reg != "<missing>") {
        std::string expected = "YAPP\r\n";
        for (int d = 0; d < 300 && expected.size() < reg.size(); ++d) expected += "D" + std::to_string(d) + "\r\n";
        EXPECT_EQ(expected.compare(0, reg.size(), reg), 0) << "round " << round;
      }
      for (const std::string& f : c.Files()) {
        if (f.size() < 4 || f.compare(f.size() - 4, 4, ".DWH") != 0) continue;
        std::string dir = f.substr(4, f.size() - 8);
        EXPECT_NE(reg.find(dir + "\r\n"), std::string::npos) << f << " in round " << round;
      }
      // The next run ends as a run that was never killed.
      ASSERT_EQ(RunBinary(c.path(), e).status, 0) << "round " << round;
      for (const char* page : {"YAPP.HTM", "D0.HTM", "D150.HTM", "D299.HTM"})
        EXPECT_EQ(c.Read("FBB/USERS/HTML/" + std::string(page)), clean.Read("FBB/USERS/HTML/" + std::string(page)))
            << page << " in round " << round;
    }
    EXPECT_GT(killed, 0);
  }
  (void)env;
}

// The trees whose runs start threads: the scan's (a given list of many
// blocks), and the list maker's with the scan's (MAKE_LIST).
struct ThreadTree {
  const char* what;
  bool make_list;
  int threads;  // the threads a run starts
};
const ThreadTree kThreadTrees[] = {{"a given list", false, 1}, {"MAKE_LIST", true, 2}};

void ThreadsTree(const TempDir& c, const ThreadTree& tree) {
  ManyBlocks(c);
  if (tree.make_list) c.Write("FBB/dirweave.cfg", c.Read("FBB/dirweave.cfg") + "[MAKE_LIST]\r\nY\r\n");
}

// A host with no thread to give: the run does the threads' work itself and
// leaves what a run on one thread leaves. A thread that cannot be started
// once ended the process (std::thread's system_error, uncaught).
TEST(ListingAheadTest, ARunWhoseThreadsCannotStartDoesTheirWorkItself) {
  for (const ThreadTree& tree : kThreadTrees) {
    SCOPED_TRACE(tree.what);
    std::map<std::string, std::string> left[2];
    int refused = 0;
    for (int threads = 0; threads < 2; ++threads) {
      TempDir c;
      ThreadsTree(c, tree);
      TestHost th(c.path(), {"FBB=C:\\FBB"});
      if (threads) {
        th.host.listing_disk = [] { return std::make_unique<PosixDisk>(); };
        th.host.start_thread = [&refused](std::thread*, std::function<void()>) {
          ++refused;
          return false;
        };
      }
      const int status = RunDirweave(th.host);
      left[threads] = Left(c, BinaryRun{status, th.console, ""});
    }
    EXPECT_EQ(refused, tree.threads);
    EXPECT_TRUE(left[0] == left[1]) << "on one thread, then with no thread to be had:\n" << Differences(left[0], left[1]);
  }
}

// The same for real: the binary run as nobody with a task limit of one
// (RLIMIT_NPROC), so that the system refuses every thread. Root only: only
// root can run a test as another user.
TEST(ListingAheadTest, ARunUnderATaskLimitEndsAsARunOnOneThread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the binary as nobody under a task limit";
  constexpr uid_t kNobody = 65534;
  for (const ThreadTree& tree : kThreadTrees) {
    SCOPED_TRACE(tree.what);
    std::map<std::string, std::string> left[2];
    for (int threads = 0; threads < 2; ++threads) {
      TempDir c, console;
      ThreadsTree(c, tree);
      ASSERT_EQ(::lchown(c.path().c_str(), kNobody, kNobody), 0);
      for (const auto& e : fs::recursive_directory_iterator(c.path()))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
      // A copy of the binary that nobody can reach: the build may lie where
      // only root may enter.
      const std::string binary = console.path() + "/dirweave";
      fs::copy_file(DIRWEAVE_BINARY, binary);
      ASSERT_EQ(::chmod(console.path().c_str(), 0755), 0);
      ASSERT_EQ(::chmod(binary.c_str(), 0755), 0);
      // LeakSanitizer's look at the end needs a thread of its own too.
      std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC",
                                      "ASAN_OPTIONS=detect_leaks=0"};
      if (!threads) env.push_back("DIRWEAVE_LISTING_THREAD=0");
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      const std::string out = console.path() + "/out";
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The limit after the user is nobody: set before, it would refuse
        // the user change's exec itself.
        const rlimit one{1, 1};
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(c.path().c_str()) != 0 ||
            ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
            ::setrlimit(RLIMIT_NPROC, &one) != 0)
          ::_exit(120);
        char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
        ::execve(binary.c_str(), argv, envp.data());
        ::_exit(121);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << console.Read("out");
      ASSERT_LT(WEXITSTATUS(status), 120) << "the binary could not be started as nobody under the limit";
      left[threads] = Left(c, BinaryRun{WEXITSTATUS(status), console.Read("out"), ""});
    }
    EXPECT_EQ(left[1]["(status)"], "0");
    EXPECT_TRUE(left[0] == left[1]) << "on one thread, then under the task limit:\n" << Differences(left[0], left[1]);
  }
}

// The list of a tree of many directories with long names, unlistable and
// dotted ones, made on one thread and with the thread that lists the next
// directories: the same bytes and the same findings. The labels lie in
// upload order (a few per directory at a time, vanished ones among them),
// and one directory has thousands.
TEST(ListingAheadTest, TheListMakersThreadMakesTheListOfOneThread) {
  TempDir c;
  ManyBlocks(c);
  c.Write("FBB/USERS/YAPP/D7/a long name.txt", "long");
  c.Write("FBB/USERS/YAPP/D8/\xc4RULE.TXT", "rule");
  c.Write("FBB/USERS/YAPP/D9/DEEPER/X.TXT", "deep");
  c.Write("FBB/USERS/YAPP/V1.0/X.TXT", "dotted");
  std::string labels;
  for (int round = 0; round < 3; ++round)
    for (int d = 0; d < 300; ++d) {
      const std::string dir = "C:\\YAPP\\D" + std::to_string(d) + "\\";
      labels += LabelRecord(168, dir + (round == 0 ? "A.ZIP" : "G" + std::to_string(round) + ".ZIP"),
                            "round " + std::to_string(round), 1766000000 + d);
    }
  labels += std::string(168, '\0');
  for (int k = 0; k < 5000; ++k) labels += LabelRecord(168, "C:\\YAPP\\D5\\M" + std::to_string(k) + ".ZIP", "many", 1766000000);
  c.Write("FBB/YAPPLBL.DAT", labels);
  c.Write("FBB/dirweave.cfg", c.Read("FBB/dirweave.cfg") + "[LABELS_FILE]\r\nC:\\FBB\\YAPPLBL.DAT\r\n");
  auto make = [&](bool thread, ListFindings* found) {
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    auto r = thread ? SettledRun(th) : th.NewRun();
    if (!thread) {
      SetFbbPaths(r->settings, r->services.environment);
      ReadSettings(r->services, r->settings);
    }
    MadeList made;
    OpenLabels(r->settings, r->services, made.label_file.get(), &made);
    EXPECT_EQ(made.record, 168u);
    std::string list;
    MakeList(r->settings, r->services, *made.label_file, found, [&](const std::string& b) { list += b; });
    return list;
  };
  ListFindings alone, ahead;
  const std::string one = make(false, &alone);
  EXPECT_EQ(make(true, &ahead), one);
  EXPECT_EQ(ahead.blocks, alone.blocks);
  ASSERT_EQ(ahead.left_out.size(), alone.left_out.size());
  for (std::size_t k = 0; k < alone.left_out.size(); ++k)
    EXPECT_EQ(LeftOutLine(ahead.left_out[k]), LeftOutLine(alone.left_out[k]));
  EXPECT_EQ(ahead.long_names.size(), alone.long_names.size());
  EXPECT_EQ(ahead.without_row, alone.without_row);
  EXPECT_EQ(alone.blocks.size(), 303u);  // the root, the two of the standard tree, the 300
  EXPECT_NE(one.find("round 0\r\n"), std::string::npos) << "the labels were read";
  EXPECT_NE(one.find("G2.ZIP" + std::string(12, ' ') + "0 "), std::string::npos) << "vanished rows";
  EXPECT_NE(one.find("M4999.ZIP" + std::string(9, ' ') + "0 "), std::string::npos);
  EXPECT_EQ(ahead.census.vanished, alone.census.vanished);
  EXPECT_EQ(alone.census.vanished, 600 + 5000);
}

// --make-list killed at random moments while its thread lists ahead: the old
// list stays whole, and the next one removes what the killed one left and
// writes the list a maker that was never killed writes.
TEST(ListingAheadTest, AListMakerKilledAtAnyMomentLeavesTheOldList) {
  TempDir clean;
  ManyBlocks(clean);
  ASSERT_EQ(RunBinary(clean.path(), {"DIRWEAVE_DRIVES=C=" + clean.path(), "FBB=C:\\FBB", "TZ=UTC"}, {"--make-list"})
                .status,
            0);
  const std::string made = clean.Read("FBB/ALLFILES.TXT");
  std::mt19937 random(20261226);
  for (int round = 0; round < 8; ++round) {
    TempDir c;
    ManyBlocks(c);
    const std::string old = c.Read("FBB/ALLFILES.TXT");
    const std::vector<std::string> e = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"};
    StartedBinary run = StartBinary(c.path(), e, {"--make-list"});
    ::usleep(static_cast<useconds_t>(1000 + random() % 30000));
    ::kill(run.pid, SIGKILL);
    BinaryRun ended = FinishBinary(run);
    const std::string now = c.Read("FBB/ALLFILES.TXT");
    EXPECT_TRUE(now == old || (ended.status == 0 && now == made)) << "round " << round;
    BinaryRun next = RunBinary(c.path(), e, {"--make-list"});
    ASSERT_EQ(next.status, 0) << next.err << " round " << round;
    EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"), made) << "round " << round;
    for (const std::string& f : c.Files())
      EXPECT_EQ(f.find("ALLFILES.TXT.dirweave-"), std::string::npos) << f << " in round " << round;
  }
}

}  // namespace
}  // namespace dirweave::testkit
