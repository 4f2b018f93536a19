// The thread that lists the next blocks' directories ahead of the scan: it
// hands over exactly the listing the scan would make, in the list's order;
// it is not started where the run's own writes would show in a listing (the
// page directory, the FBB directory or the list inside the YAPP area); and a
// run killed at any moment leaves what a run on one thread leaves, so that
// the next run ends as a run that was never killed. The list maker's thread
// likewise: the same list and findings as one thread, and a maker killed at
// any moment leaves the old list.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/commands.h"
#include "run/settings.h"
#include "scan/list_grammar.h"
#include "scan/list_maker.h"
#include "scan/listing_ahead.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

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
  ListingAhead ahead(s, r->services, Value(s.list_path));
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

TEST(ListingAheadTest, NoThreadWhereTheRunsOwnWritesWouldShowInAListing) {
  std::string pages_inside = StandardConfig();
  const std::string html = "[HTML_FILES]\r\nC:\\FBB\\USERS\\HTML\\";
  ASSERT_NE(pages_inside.find(html), std::string::npos);
  pages_inside.replace(pages_inside.find(html), html.size(), "[HTML_FILES]\r\nC:\\FBB\\USERS\\YAPP\\HTML\\");
  struct Case {
    const char* what;
    std::string config;
    bool thread;
  } cases[] = {
      {"pages, FBB directory and list outside the YAPP area", StandardConfig(), true},
      {"pages inside it", pages_inside, false},
      {"the list inside it", StandardConfig("", "C:\\FBB\\USERS\\YAPP\\"), false},
  };
  for (const Case& k : cases) {
    TempDir c;
    StandardTree(c);
    c.MakeDir("FBB/USERS/YAPP/HTML");
    c.Write("FBB/dirweave.cfg", k.config);
    c.Write("FBB/ALLFILES.TXT", StandardList());
    c.Write("FBB/USERS/YAPP/ALLFILES.TXT", StandardList());
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    auto r = SettledRun(th);
    ListingAhead ahead(r->settings, r->services, Value(r->settings.list_path));
    Listed listed;
    EXPECT_EQ(ahead.Take("YAPP", &listed), k.thread) << k.what << ": pages in " << Value(r->settings.page_directory)
                                                       << ", list " << Value(r->settings.list_path);
  }
  // Nor without a disk of its own (a test's host, a faulty disk).
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  auto r = th.NewRun();
  SetFbbPaths(r->settings, r->services.environment);
  ReadSettings(r->services, r->settings);
  ListingAhead ahead(r->settings, r->services, Value(r->settings.list_path));
  Listed listed;
  EXPECT_FALSE(ahead.Take("YAPP", &listed));
}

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
  EXPECT_EQ(ahead.unlistable, alone.unlistable);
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
