// Each page written once, with its tail, when its block ends, and only where
// its bytes change: a second run on an unchanged area writes nothing, a
// killed run's pages come out of the next run as a clean run's, and a dead
// run's register gives a tail only to a page that lacks one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave {
namespace {

using namespace testkit;
using namespace testkit::list;

// The trees: a DOS list that meets the root twice and a directory twice
// (pages re-created and appended to), and a LinFBB area whose list the run
// makes, with pages in folders.
enum class Tree { DosList, LinFbb };

void MakeTree(const TempDir& c, Tree tree) {
  if (tree == Tree::DosList) {
    StandardTree(c);
    c.Write("FBB/USERS/YAPP/NEWS.TXT", "abc");
    c.Write("FBB/ALLFILES.TXT",
            Crlf({"C:\\YAPP\\", Rule(), Dir("HAM", "h"), File("INDEX.TXT", "first block"), End(), "C:\\YAPP\\HAM\\",
                  Rule(), File("QSL.ZIP", "q"), File("GONE.ZIP", "missing"), End(), "C:\\YAPP\\PACKET\\", Rule(),
                  File("GP.ZIP", "g"), End(), "C:\\YAPP\\", Rule(), File("NEWS.TXT", "second block"), End(),
                  "C:\\YAPP\\DIGI\\HAM\\", Rule(), File("RIG.ZIP", "the later HAM"), End()}));
  } else {
    LinFbbArea(c, RealLabelFile("yapplbl.dat"), "[MAKE_LIST]\nY\n[ORPHANS]\nY\n");
    c.Write("fbbdos/yapp/packet/sub/deeper/notes.txt", "three levels down");
  }
}

std::vector<std::string> EnvOf(const TempDir& c, Tree tree) {
  return tree == Tree::DosList ? std::vector<std::string>{"FBB=C:\\FBB"} : LinFbbEnv(c);
}

// The files the pages and the list are: every file below the page
// directory, and the all-files list.
bool IsOutput(const std::string& f, Tree tree) {
  if (tree == Tree::DosList) return f.rfind("FBB/USERS/HTML/", 0) == 0;
  return f.rfind("fbbdos/html/", 0) == 0 || f == "fbbdos/ALLFILES.TXT";
}

std::map<std::string, std::string> Outputs(const TempDir& c, Tree tree) {
  std::map<std::string, std::string> out;
  for (const std::string& f : c.Files())
    if (IsOutput(f, tree)) out[f] = c.Read(f);
  return out;
}

int RunOn(const TempDir& c, Tree tree, Disk* disk = nullptr) {
  TestHost th(c.path(), EnvOf(c, tree));
  if (disk) th.host.disk = disk;
  return RunDirweave(th.host);
}

// A disk that notes every file opened for writing and every directory made.
class WriteWatch : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  int Open(const std::string& path, int flags) override {
    if (flags & (kOpenWrite | kOpenCreate | kOpenTruncate)) opened.push_back(path);
    return ForwardingDisk::Open(path, flags);
  }
  int Replace(const std::string& from, const std::string& to) override {
    opened.push_back(to);
    return ForwardingDisk::Replace(from, to);
  }
  std::vector<std::string> opened;
};

struct Kept {
  std::uint64_t ino;
  std::int64_t mtime_ns;
};

std::map<std::string, Kept> Stats(const TempDir& c, Tree tree) {
  std::map<std::string, Kept> out;
  for (const std::string& f : c.Files()) {
    if (!IsOutput(f, tree)) continue;
    struct stat st;
    if (::stat((c.path() + "/" + f).c_str(), &st) == 0)
      out[f] = Kept{static_cast<std::uint64_t>(st.st_ino), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return out;
}

TEST(PagesWrittenOnceTest, ASecondRunOnAnUnchangedAreaOpensNoPageNorTheListForWriting) {
  for (Tree tree : {Tree::DosList, Tree::LinFbb}) {
    SCOPED_TRACE(tree == Tree::DosList ? "a DOS list" : "a LinFBB area, its list made");
    TempDir c;
    MakeTree(c, tree);
    if (tree == Tree::DosList)  // no page re-created by a later block: those may be rewritten
      c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\", Rule(), Dir("HAM", "h"), Dir("PACKET", "p"), File("INDEX.TXT", "i"),
                                       End(), "C:\\YAPP\\HAM\\", Rule(), File("QSL.ZIP", "q"), File("GONE.ZIP", "m"),
                                       End(), "C:\\YAPP\\PACKET\\", Rule(), File("GP.ZIP", "g"), End()}));
    ASSERT_EQ(RunOn(c, tree), 0);
    std::map<std::string, std::string> first = Outputs(c, tree);
    std::map<std::string, Kept> stats = Stats(c, tree);
    ASSERT_GE(first.size(), tree == Tree::DosList ? 3u : 5u);
    TestHost th(c.path(), EnvOf(c, tree));
    WriteWatch watch(th.posix);
    th.host.disk = &watch;
    ASSERT_EQ(RunDirweave(th.host), 0);
    EXPECT_EQ(Outputs(c, tree), first);
    for (const std::string& path : watch.opened)
      EXPECT_FALSE(IsOutput(path.substr(c.path().size() + 1), tree)) << path << " was opened for writing";
    std::map<std::string, Kept> again = Stats(c, tree);
    for (const auto& [f, k] : stats) {
      EXPECT_EQ(again[f].ino, k.ino) << f;
      EXPECT_EQ(again[f].mtime_ns, k.mtime_ns) << f;
    }
  }
}

TEST(PagesWrittenOnceTest, AKillAtAnyWriteLeavesTheNextRunAsAfterACleanRun) {
  for (Tree tree : {Tree::DosList, Tree::LinFbb}) {
    SCOPED_TRACE(tree == Tree::DosList ? "a DOS list" : "a LinFBB area, its list made");
    TempDir probe;
    MakeTree(probe, tree);
    // Pages of an older run stand: some the same, one changed, one longer.
    {
      TempDir older;
      CopyTree(probe, older);
      ASSERT_EQ(RunOn(older, tree), 0);
      for (const auto& [f, bytes] : Outputs(older, tree)) probe.Write(f, bytes);
    }
    const std::string changed = tree == Tree::DosList ? "FBB/USERS/HTML/HAM.HTM" : "fbbdos/html/HAM.HTM";
    probe.Write(changed, probe.Read(changed) + "an older run's rows past the tail\r\n");
    TempDir clean;
    CopyTree(probe, clean);
    ASSERT_EQ(RunOn(clean, tree), 0);
    const std::map<std::string, std::string> expected = Outputs(clean, tree);
    int writes = 0, cuts = 0;
    {
      TempDir copy;
      CopyTree(probe, copy);
      TestHost th(copy.path(), EnvOf(copy, tree));
      FaultyDisk faulty(th.posix);
      th.host.disk = &faulty;
      RunDirweave(th.host);
      writes = faulty.count(FaultyDisk::Op::Write);
      cuts = faulty.count(FaultyDisk::Op::Truncate);
    }
    ASSERT_GT(writes, 3);
    for (auto [op, calls] : {std::pair{FaultyDisk::Op::Write, writes}, std::pair{FaultyDisk::Op::Truncate, cuts}}) {
      for (int n = 1; n <= calls; ++n) {
        for (bool after : {false, true}) {
          std::string where = std::string(FaultyDisk::NameOf(op)) + " #" + std::to_string(n) + (after ? " after" : " before");
          TempDir c;
          CopyTree(probe, c);
          EXPECT_TRUE(KilledInChild([&] {
            TestHost th(c.path(), EnvOf(c, tree));
            FaultyDisk faulty(th.posix);
            faulty.KillAt(op, n, after);
            th.host.disk = &faulty;
            RunDirweave(th.host);
          })) << where;
          ASSERT_EQ(RunOn(c, tree), 0) << where;
          EXPECT_EQ(Outputs(c, tree), expected) << where;
        }
      }
    }
  }
}

TEST(PagesWrittenOnceTest, ABlockCutShortByAnErrorLeavesItsPageAsItWas) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.Write("FBB/USERS/HTML/HAM.HTM", "the page of an earlier run");
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  FaultyDisk faulty(th.posix);
  faulty.FailAt(FaultyDisk::Op::ListStat, 2, EIO);  // HAM's listing, at its first file row
  th.host.disk = &faulty;
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_NE(th.console.find("*** ERRORE: 57 "), std::string::npos) << th.console;
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"), "the page of an earlier run");
  // The blocks before it were ended: their pages are whole, tail and all.
  EXPECT_EQ(c.Read("FBB/USERS/HTML/YAPP.HTM").substr(c.Read("FBB/USERS/HTML/YAPP.HTM").size() - PageTail().size()),
            PageTail());
}

TEST(PagesWrittenOnceTest, ADeadRunsRegisterGivesATailOnlyToAPageThatLacksOne) {
  struct Case {
    const char* what;
    const char* page;  // OLD.HTM before the run, or null for none
    std::string after;
  } cases[] = {
      {"a page with its tail", "<HTML>old rows\r\n", "<HTML>old rows\r\n" + PageTail()},
      {"a page a dead run began", "<HTML>half its rows\r\n", "<HTML>half its rows\r\n" + PageTail()},
      {"a page that is gone", nullptr, PageTail()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/ALLFILES.TXT", StandardList());
    // A name the list no longer has, twice, and one this run writes too.
    c.Write("FBB/DIRWEAVE.DIR", Crlf({"OLD", "HAM", "OLD"}));
    std::string before = k.page ? std::string(k.page) : std::string();
    if (k.page && std::string(k.what) == "a page with its tail") before += PageTail();
    if (k.page) c.Write("FBB/USERS/HTML/OLD.HTM", before);
    ASSERT_EQ(RunOn(c, Tree::DosList), 0);
    EXPECT_EQ(c.Read("FBB/USERS/HTML/OLD.HTM"), k.after);
    std::string ham = c.Read("FBB/USERS/HTML/HAM.HTM");
    EXPECT_EQ(ham.find("</HTML>"), ham.size() - 9) << "one tail";
    EXPECT_FALSE(c.Exists("FBB/DIRWEAVE.DIR"));
  }
}

}  // namespace
}  // namespace dirweave
