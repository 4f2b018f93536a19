// A symbolic link planted where the run writes (as root from cron, a link in
// the page directory could otherwise overwrite any file): error 75 and the
// link's target untouched, for every file the run writes or creates.
// Links to directories along the path are followed as usual. A FIFO planted
// under any name the run reads, writes or locks: error 75 within seconds,
// never a run that waits for ever holding the run lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::Dir;
using list::End;
using list::File;
using list::Rule;

const std::string kPrecious = "a file outside the BBS that no run may change\n";

// The standard tree with a list that also names a missing file, so that the
// run writes every kind of file: pages, captures, register, log, MAIL.IN.
void LinkTree(const TempDir& c) {
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\", Rule(), Dir("HAM", "h"), Dir("PACKET", "p"), File("INDEX.TXT", "i"),
                End(), "C:\\YAPP\\HAM\\", Rule(), File("QSL.ZIP", "q"), File("LOST.ZIP", "l"),
                End(), "C:\\YAPP\\PACKET\\", Rule(), File("GP.ZIP", "g"), End()}));
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(LinkTest, ALinkWhereTheRunWritesIsError75AndItsTargetIsUntouched) {
  struct Case {
    std::string planted;
    std::string fatal;  // the fatal end's line, when the error report cannot be written either
  } cases[] = {
      {"FBB/USERS/HTML/HAM.HTM", ""},
      {"FBB/DIRWEAVE.DIR", ""},
      {"FBB/DIRWEAVE.QTC", ""},
      {"FBB/DIRWEAVE.LCK", ""},
      {"FBB/MAIL.IN", "Errore di accesso al percorso di ricerca del file in WriteMailReport"},
  };
  for (const Case& k : cases) {
    for (bool dangling : {false, true}) {
      TempDir c, outside;
      LinkTree(c);
      std::string target = outside.path() + "/precious.txt";
      if (!dangling) outside.Write("precious.txt", kPrecious);
      std::remove((c.path() + "/" + k.planted).c_str());
      ASSERT_EQ(::symlink(target.c_str(), (c.path() + "/" + k.planted).c_str()), 0);
      BinaryRun run =
          RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
      std::string where = k.planted + (dangling ? " (dangling)" : "");
      EXPECT_EQ(run.status, k.fatal.empty() ? 0 : 1) << where;  // 1: not even the error message was written
      EXPECT_NE(run.out.find("*** ERRORE: 75 \r\n"), std::string::npos) << where << "\n" << run.out;
      if (!k.fatal.empty()) {
        EXPECT_NE(run.out.find(k.fatal), std::string::npos) << where;
      }
      EXPECT_EQ(outside.Read("precious.txt"), dangling ? "<missing>" : kPrecious) << where;
      EXPECT_EQ(outside.Files().size(), dangling ? 0u : 1u) << where;
      EXPECT_TRUE(IsLink(c.path() + "/" + k.planted)) << where;
      if (k.fatal.empty()) {
        EXPECT_NE(c.Read("FBB/MAIL.IN").find("l'errore #  75 "), std::string::npos) << where;
      }
    }
  }
}

TEST(LinkTest, ALinkOrFifoNamedAsAnOlderRunsCaptureIsRemovedAndWhatItNamesIsUntouched) {
  // No listing goes into a file any more: a name like an older run's
  // capture stands in the way of nothing, and the clean-up of old captures
  // removes the name itself, never what a link leads to.
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    TempDir c, outside;
    LinkTree(c);
    outside.Write("precious.txt", kPrecious);
    std::string planted = c.path() + "/FBB/PACKET.DWH";
    ASSERT_EQ(fifo ? ::mkfifo(planted.c_str(), 0644) : ::symlink((outside.path() + "/precious.txt").c_str(), planted.c_str()), 0);
    BinaryRun run = RunBinaryWithin20Seconds(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("*** ERRORE"), std::string::npos) << run.out;
    EXPECT_FALSE(c.Exists("FBB/PACKET.DWH"));
    EXPECT_EQ(outside.Read("precious.txt"), kPrecious);
    EXPECT_NE(c.Read("FBB/USERS/HTML/PACKET.HTM").find("GP.ZIP"), std::string::npos);
  }
}

// Runs the binary; a run still going after 20 seconds is killed and
// reported as status -1 (a FIFO held it).
BinaryRun RunWithin20Seconds(const TempDir& c) {
  return RunBinaryWithin20Seconds(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
}

TEST(FifoTest, AFifoUnderANameTheRunReadsWritesOrLocksIsError75AndHoldsNothing) {
  struct Case {
    std::string planted;
    std::string file;   // the diagnosis's "File:" line
    std::string fatal;  // the fatal end's line, when the error report cannot be written either
  } cases[] = {
      {"FBB/DIRWEAVE.LCK", "C:\\FBB\\DIRWEAVE.LCK", ""},
      {"FBB/MAIL.lck", "C:\\FBB\\MAIL.LCK", "Errore di accesso al percorso di ricerca del file in WriteMailReport"},
      {"FBB/MAIL.IN", "C:\\FBB\\MAIL.IN", "Errore di accesso al percorso di ricerca del file in WriteMailReport"},
      {"FBB/USERS/HTML/HAM.HTM", "C:\\FBB\\USERS\\HTML\\HAM.HTM", ""},
      {"FBB/DIRWEAVE.DIR", "C:\\FBB\\DIRWEAVE.DIR", ""},
      {"FBB/DIRWEAVE.QTC", "C:\\FBB\\DIRWEAVE.QTC", ""},
      {"FBB/ALLFILES.TXT", "C:\\FBB\\ALLFILES.TXT", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.planted);
    TempDir c;
    LinkTree(c);
    std::remove((c.path() + "/" + k.planted).c_str());
    ASSERT_EQ(::mkfifo((c.path() + "/" + k.planted).c_str(), 0644), 0);
    BinaryRun run = RunWithin20Seconds(c);
    ASSERT_EQ(run.status, k.fatal.empty() ? 0 : 1) << run.out;  // -1: it waited at the FIFO
    EXPECT_NE(run.out.find("*** ERRORE: 75 \r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("File: " + k.file + "\r\n"), std::string::npos) << run.out;
    if (!k.fatal.empty()) {
      EXPECT_NE(run.out.find("\r\n" + k.fatal + "\r\n"), std::string::npos) << run.out;
    }
    // The next run is not refused as busy: nothing of the first holds on.
    BinaryRun next = RunWithin20Seconds(c);
    EXPECT_EQ(next.status, k.fatal.empty() ? 0 : 1) << next.out;  // the FIFO is still there
    EXPECT_EQ(next.out.find("gia' in esecuzione"), std::string::npos) << next.out;
    if (k.planted != "FBB/MAIL.lck") ExpectNoMailLock(c, "FBB", k.planted);  // the FIFO stays: not ours
  }
}

TEST(LinkTest, ALinkNamedAsTheMailLockIsALockHeldAndTakenOverWithoutTouchingItsTarget) {
  TempDir c, outside;
  LinkTree(c);
  outside.Write("precious.txt", kPrecious);
  ASSERT_EQ(::symlink((outside.path() + "/precious.txt").c_str(),
                      (c.path() + "/FBB/MAIL.lck").c_str()),
            0);
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  struct timespec fresh[2] = {{th.now.epoch_seconds, 0}, {th.now.epoch_seconds, 0}};
  ::utimensat(AT_FDCWD, (c.path() + "/FBB/MAIL.lck").c_str(), fresh, AT_SYMLINK_NOFOLLOW);
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 300);  // nobody's lock in form: waited out as FBB's own would be
  EXPECT_NE(c.Read("FBB/MAIL.IN").find("< DWERR"), std::string::npos);
  EXPECT_EQ(outside.Read("precious.txt"), kPrecious);
  ExpectNoMailLock(c, "FBB", "link lock");
}

TEST(LinkTest, LinksToDirectoriesAlongThePathAreFollowed) {
  TempDir c, outside;
  LinkTree(c);
  outside.MakeDir("pages");
  ASSERT_EQ(::rmdir((c.path() + "/FBB/USERS/HTML").c_str()), 0);
  ASSERT_EQ(::symlink((outside.path() + "/pages").c_str(), (c.path() + "/FBB/USERS/HTML").c_str()),
            0);
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Terminato."), std::string::npos) << run.out;
  EXPECT_EQ(outside.Files(),
            (std::vector<std::string>{"pages/HAM.HTM", "pages/PACKET.HTM", "pages/YAPP.HTM"}));
  EXPECT_NE(outside.Read("pages/HAM.HTM").find("</HTML>"), std::string::npos);
}

}  // namespace
}  // namespace dirweave::testkit
