// Each problem told once: a run on a list of its own (MAKE_LIST) finds the
// same mismatches every half hour until the sysop or LinFBB mends them, and
// mails them only when they differ from the ones it last reported
// (DIRWEAVE.QTO, replaced only once the message is in the import file).
// Sequences of runs on a LinFBB area with the labels a real LinFBB wrote,
// with and without OK_REPORT N, and runs killed at every write on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

namespace fs = std::filesystem;

const std::string kOldLog = "C:\\FBBDOS\\YAPP\\HAM\\OLDLOG.TXT non esiste";
// Names no row can hold: what the pages leave out (a deeper directory has a page).
const std::string kSub = "C:\\FBBDOS\\YAPP\\PACKET\\tab\\x09sub.txt non pubblicato: nome non 8.3";
const std::string kOld = "C:\\FBBDOS\\YAPP\\HAM\\tab\\x09old.txt non pubblicato: nome non 8.3";

// The messages of the import file.
std::vector<std::string> Messages(const TempDir& c) {
  std::string mail = c.Read("mail/mail.in"), why;
  std::vector<std::string> out;
  if (mail == "<missing>") return out;
  EXPECT_TRUE(SplitMessages(mail, &out, &why)) << why << "\n" << mail;
  return out;
}

std::string Sender(const std::string& message) {
  return message.substr(message.find(" < ") + 3, message.find("\r\n") - message.find(" < ") - 3);
}

// One run of a sequence: what changes before it, the message it writes ("" for
// none) with the log lines of a mismatch message, and whether it found
// mismatches it had reported already.
struct Step {
  const char* what;
  std::function<void(const TempDir&)> change;
  const char* sender;
  std::vector<std::string> lines;
  bool told = false;
};

void Nothing(const TempDir&) {}

// The LinFBB area with a name no row can hold in PACKET: kSub.
void ToldArea(const TempDir& c, const std::string& labels, const std::string& extra_config) {
  LinFbbArea(c, labels, extra_config);
  c.Write("fbbdos/yapp/packet/tab\tsub.txt", "a tab in its name");
}

TEST(ToldOnceTest, TheSameMismatchesAreMailedOnceAndEveryChangeWhole) {
  for (bool ok_report : {true, false}) {
    SCOPED_TRACE(ok_report ? "OK_REPORT as it is" : "OK_REPORT N");
    const char* ok = ok_report ? "DWHOK" : "";
    const Step steps[] = {
        {"the first run: a vanished label, a name no row can hold",
         [](const TempDir& c) { c.Write("fbbdos/yapp/packet/tab\tsub.txt", "a tab in its name"); }, "DWERR",
         {kSub, kOldLog}},
        {"the same again", Nothing, ok, {}, true},
        {"and again", Nothing, ok, {}, true},
        {"a new name no row can hold",
         [](const TempDir& c) { c.Write("fbbdos/yapp/ham/tab\told.txt", "another"); }, "DWERR",
         {kOld, kSub, kOldLog}},
        {"the same again", Nothing, ok, {}, true},
        {"LinFBB restarted: the vanished file's label is gone",
         [](const TempDir& c) { c.Write("yapplbl.dat", RealLabelFile("yapplbl.dat")); }, "DWERR", {kOld, kSub}},
        {"one of them gone",
         [](const TempDir& c) { fs::remove(c.path() + "/fbbdos/yapp/ham/tab\told.txt"); }, "DWERR", {kSub}},
        // With OK_REPORT N the all-clear, once: the last message named
        // mismatches.
        {"the other gone too: all is well",
         [](const TempDir& c) { fs::remove(c.path() + "/fbbdos/yapp/packet/tab\tsub.txt"); }, "DWHOK", {}},
        {"still well", Nothing, ok, {}},
        {"it comes back: told again, though the last report named it alone",
         [](const TempDir& c) { c.Write("fbbdos/yapp/packet/tab\tsub.txt", "back"); }, "DWERR", {kSub}},
        {"the same again", Nothing, ok, {}, true},
    };
    TempDir c;
    LinFbbArea(c, RealLabelFile("yapplbl-before-restart.dat"),
               "[MAKE_LIST]\nY\n" + std::string(ok_report ? "" : "[OK_REPORT]\nN\n"));
    std::size_t before = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.change(c);
      BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
      EXPECT_EQ(run.status, 0);
      std::vector<std::string> mail = Messages(c);
      ASSERT_EQ(mail.size(), before + (*step.sender ? 1 : 0)) << run.out;
      if (*step.sender) {
        EXPECT_EQ(Sender(mail.back()), step.sender) << mail.back();
        EXPECT_EQ(MismatchLines(mail.back()), step.lines) << mail.back();
      }
      before = mail.size();
      // The console still says what it found; told already, it says that too.
      bool mismatches = *step.sender ? std::string(step.sender) == "DWERR" : step.told;
      EXPECT_EQ(run.out.find("Incongruenze tra") != std::string::npos, mismatches || step.told) << run.out;
      EXPECT_EQ(run.out.find("Incongruenze gia' segnalate: il messaggio non viene ripetuto.") != std::string::npos,
                step.told)
          << run.out;
      // No temporary file stays after a report, the log included.
      for (const std::string& f : c.Files()) {
        EXPECT_NE(f, "mail/DIRWEAVE.QTC");
        EXPECT_EQ(f.find(".DWH"), std::string::npos) << f;
      }
    }
  }
}

TEST(ToldOnceTest, WithoutMakeListAMissingFileIsReportedEveryRun) {
  TempDir c;
  LinFbbArea(c, RealLabelFile("yapplbl-before-restart.dat"));
  ASSERT_EQ(RunBinary(c.path(), LinFbbEnv(c), {"--make-list"}).status, 0);
  for (int run = 1; run <= 3; ++run) {
    RunBinary(c.path(), LinFbbEnv(c));
    std::vector<std::string> mail = Messages(c);
    ASSERT_EQ(mail.size(), static_cast<std::size_t>(run));
    EXPECT_EQ(Sender(mail.back()), "DWERR");
    EXPECT_EQ(MismatchLines(mail.back()), std::vector<std::string>{kOldLog});
  }
  EXPECT_FALSE(c.Exists("mail/DIRWEAVE.QTO"));
}

TEST(ToldOnceTest, ALogLeftByARunThatDidNotFinishIsNoPartOfTheNextOne) {
  TempDir c;
  ToldArea(c, RealLabelFile("yapplbl-before-restart.dat"), "[MAKE_LIST]\nY\n");
  ASSERT_EQ(RunBinary(c.path(), LinFbbEnv(c)).status, 0);  // reported: the last reported log
  // What a run killed in its scan leaves: the same lines, and a torn one.
  c.Write("mail/DIRWEAVE.QTC", Crlf({kSub, kOldLog}) + "C:\\FBBDOS\\YAPP\\HA");
  RunBinary(c.path(), LinFbbEnv(c));
  std::vector<std::string> mail = Messages(c);
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(Sender(mail.back()), "DWHOK") << mail.back();
  EXPECT_FALSE(c.Exists("mail/DIRWEAVE.QTC"));
  // A run that finds nothing to log drops what a dead run left too.
  TempDir clean;
  LinFbbArea(clean, "", "[MAKE_LIST]\nY\n");
  fs::remove_all(clean.path() + "/fbbdos/yapp/packet/sub");  // nothing left out
  clean.Write("mail/DIRWEAVE.QTC", Crlf({kSub, kOldLog}));
  BinaryRun run = RunBinary(clean.path(), LinFbbEnv(clean));
  EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("File not found"), std::string::npos) << run.out;
  EXPECT_FALSE(clean.Exists("mail/DIRWEAVE.QTC"));
}

TEST(ToldOnceTest, WhatStandsAsTheReportedLogIsNeverOpenedUnlessItIsAPlainFile) {
  struct Case {
    const char* what;
    std::string kind;  // what --check names it
    std::function<void(const TempDir& c, const TempDir& outside)> plant;
  } cases[] = {
      {"a FIFO", "FIFO", [](const TempDir& c, const TempDir&) {
         ASSERT_EQ(::mkfifo((c.path() + "/mail/DIRWEAVE.QTO").c_str(), 0644), 0);
       }},
      {"a symbolic link", "symbolic link", [](const TempDir& c, const TempDir& outside) {
         ASSERT_EQ(::symlink((outside.path() + "/file").c_str(), (c.path() + "/mail/DIRWEAVE.QTO").c_str()), 0);
       }},
      {"a directory", "directory", [](const TempDir& c, const TempDir&) { c.MakeDir("mail/DIRWEAVE.QTO"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c, outside;
    outside.Write("file", Crlf({kSub, kOldLog}));  // what the run would find the same
    ToldArea(c, RealLabelFile("yapplbl-before-restart.dat"), "[MAKE_LIST]\nY\n");
    k.plant(c, outside);
    BinaryRun check = RunBinary(c.path(), LinFbbEnv(c), {"--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("error: the run ends with error 75 in SameAsReported: the mismatch log last reported "
                             "C:\\MAIL\\DIRWEAVE.QTO [" + c.path() + "/mail/DIRWEAVE.QTO] is a " + k.kind),
              std::string::npos)
        << check.out;
    BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
    EXPECT_NE(run.out.find("*** ERRORE: 75 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("File: C:\\MAIL\\DIRWEAVE.QTO\r\n"), std::string::npos) << run.out;
    std::vector<std::string> mail = Messages(c);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_NE(mail[0].find("l'errore #  75 \r\nFile: C:\\MAIL\\DIRWEAVE.QTO\r\n"), std::string::npos) << mail[0];
    EXPECT_EQ(outside.Read("file"), Crlf({kSub, kOldLog}));
  }
}

// A run in this process, killed by the disk at the n-th call of op.
bool KilledRun(const TempDir& c, FaultyDisk::Op op, int n, bool after) {
  return KilledInChild([&] {
    TestHost th(c.path(), {"FBB=C:\\MAIL", "DIRWEAVE_IMPORT=" + c.path() + "/mail/mail.in"});
    FaultyDisk faulty(th.posix);
    faulty.KillAt(op, n, after);
    th.host.disk = &faulty;
    RunDirweave(th.host);
  });
}

// How many calls of op a whole run makes on a copy of the tree.
int CallsOfARun(const TempDir& c, FaultyDisk::Op op) {
  TempDir copy;
  CopyTree(c, copy);
  std::vector<std::string> env = {"FBB=C:\\MAIL", "DIRWEAVE_IMPORT=" + copy.path() + "/mail/mail.in"};
  TestHost th(copy.path(), env);
  FaultyDisk faulty(th.posix);
  th.host.disk = &faulty;
  RunDirweave(th.host);
  return faulty.count(op);
}

TEST(ToldOnceTest, ARunKilledBeforeItsMessageIsInTheImportFileReportsAgainNextTime) {
  // A first run reports; then a new name left out, and a run killed at one
  // of its writes (or at the renames that make its log the one reported):
  // the run after it mails the new mismatches unless a whole message of the
  // killed run did, and the one after that mails no mismatch again.
  TempDir probe;
  ToldArea(probe, RealLabelFile("yapplbl-before-restart.dat"), "[MAKE_LIST]\nY\n");
  ASSERT_EQ(RunBinary(probe.path(), LinFbbEnv(probe)).status, 0);
  probe.Write("fbbdos/yapp/ham/tab\told.txt", "another name no row can hold");
  const std::vector<std::string> changed = {kOld, kSub, kOldLog};
  int killed = 0, points = 0;
  for (FaultyDisk::Op op : {FaultyDisk::Op::Write, FaultyDisk::Op::Replace}) {
    int calls = CallsOfARun(probe, op);
    ASSERT_GT(calls, 0) << FaultyDisk::NameOf(op);
    for (int n = 1; n <= calls; ++n) {
      for (bool after : {false, true}) {
        std::string where = std::string(FaultyDisk::NameOf(op)) + " #" + std::to_string(n) + (after ? " after" : " before");
        SCOPED_TRACE(where);
        TempDir c;
        fs::copy(probe.path(), c.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        killed += KilledRun(c, op, n, after);
        ++points;
        std::size_t first = Messages(c).size();  // the first run's, and the killed run's if it got there
        RunBinary(c.path(), LinFbbEnv(c));
        RunBinary(c.path(), LinFbbEnv(c));
        std::vector<std::string> mail = Messages(c);
        ASSERT_GE(mail.size(), 3u);
        int told = 0;
        for (std::size_t k = 1; k < mail.size(); ++k)
          if (Sender(mail[k]) == "DWERR") told += MismatchLines(mail[k]) == changed;
        EXPECT_GE(told, 1) << "the new mismatches were never mailed";
        EXPECT_LE(told, 2);  // at most once more, by a kill after the message
        EXPECT_EQ(mail.size(), first + 2);
        EXPECT_EQ(Sender(mail.back()), "DWHOK") << mail.back();
        ExpectNoMailLock(c, "mail", where);
        // A page in a folder that the kill left half written is whole again.
        EXPECT_EQ(c.Read("fbbdos/html/packet/sub/index.htm"), probe.Read("fbbdos/html/packet/sub/index.htm"));
      }
    }
  }
  EXPECT_EQ(killed, points);
}

}  // namespace
}  // namespace dirweave::testkit
