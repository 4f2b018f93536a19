// Durable before it says so: what a run or --setup says it wrote is on the
// disk, not only in the page cache, by the flushes the disk interface
// records: the new list before it takes the old one's place and its
// directory after, the message in the import file before the lock goes, the
// files --setup writes before and after they are put in place. (Every flush
// failed in turn is in the fault sweep.)
#include <gtest/gtest.h>

#include <algorithm>

#include "run/run_driver.h"
#include "run/setup.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

// Where an event stands among the recorded ones; fails the test when it is
// not there.
std::size_t At(const std::vector<std::string>& events, const std::string& event) {
  auto at = std::find(events.begin(), events.end(), event);
  EXPECT_NE(at, events.end()) << "no \"" << event << "\" among the disk's events";
  return static_cast<std::size_t>(at - events.begin());
}

TEST(DurabilityTest, TheListAndTheMessageAreOnTheDiskBeforeTheRunMovesOn) {
  TempDir c;
  LinFbbArea(c, RealLabelFile("yapplbl-before-restart.dat"), "[MAKE_LIST]\nY\n");
  TestHost th(c.path(), {"FBB=C:\\MAIL", "DIRWEAVE_IMPORT=" + c.path() + "/mail/mail.in"});
  FaultyDisk faulty(th.posix);
  th.host.disk = &faulty;
  EXPECT_EQ(RunDirweave(th.host), 0);
  const std::vector<std::string>& e = faulty.events;
  const std::string list = c.path() + "/fbbdos/ALLFILES.TXT", temp = list + ".dirweave-" + std::to_string(::getpid());
  EXPECT_LT(At(e, "sync " + temp), At(e, "replace " + temp + " " + list));
  EXPECT_LT(At(e, "replace " + temp + " " + list), At(e, "syncdir " + c.path() + "/fbbdos"));
  // The list is on the disk before a single page is written from it.
  EXPECT_LT(At(e, "syncdir " + c.path() + "/fbbdos"), At(e, "create " + c.path() + "/fbbdos/html/YAPP.HTM"));
  const std::string mail = c.path() + "/mail/mail.in", lock = c.path() + "/mail/mail.lck";
  EXPECT_LT(At(e, "open " + mail), At(e, "sync " + mail));
  EXPECT_LT(At(e, "sync " + mail), At(e, "remove " + lock));
  EXPECT_NE(c.Read("mail/mail.in").find("SP IK0ABC < DWERR\r\n"), std::string::npos);
}

TEST(DurabilityTest, TheFilesSetupWritesAreOnTheDiskWhereTheyStand) {
  TempDir c;
  const std::string state = c.path() + "/var/ax25/fbb";
  c.MakeDir("var/ax25/fbb/fbbdos/yapp");
  c.MakeDir("var/ax25/fbb/mail");
  c.Write("fbb.conf", "callsign = IK0XYZ-1\nsysop = ik0abc\ndata = " + state + "\nfbbdos = *,*," + state +
                          "/fbbdos\nyapp = " + state + "/fbbdos/yapp\nimport = " + state + "/mail/mail.in\n");
  TestHost th(c.path(), {});
  FaultyDisk faulty(th.posix);
  th.host.disk = &faulty;
  th.host.error_sink = [](std::string_view) {};
  EXPECT_EQ(RunSetup(th.host, c.path() + "/fbb.conf"), 0) << th.console;
  const std::vector<std::string>& e = faulty.events;
  for (const char* name : {"dirweave.cfg", "dirweave.env"}) {
    SCOPED_TRACE(name);
    const std::string file = state + "/dirweave/" + name, own = file + ".dirweave-" + std::to_string(::getpid());
    EXPECT_LT(At(e, "sync " + own), At(e, "rename " + own + " " + file));
    std::size_t renamed = At(e, "rename " + own + " " + file);
    auto dir_synced = std::find(e.begin() + static_cast<long>(renamed), e.end(), "syncdir " + state + "/dirweave");
    EXPECT_NE(dir_synced, e.end()) << "its directory is not flushed after it is in place";
  }
}

}  // namespace
}  // namespace dirweave::testkit
