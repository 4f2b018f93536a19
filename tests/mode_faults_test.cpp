// Faults judged by outcome in every mode besides the run (whose sweep is in
// faults_test.cpp): each call of the disk --make-list, --check and --setup
// make, failed in turn with each fault; the mode then either reports the
// failure (its non-zero exit naming it, or for --check an error finding) or
// ends exactly as without the fault: the same files, the same output. A list
// or a file of --setup is never left half written.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <map>

#include "run/check.h"
#include "run/make_list.h"
#include "run/run_driver.h"
#include "run/setup.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

namespace fs = std::filesystem;

enum class Mode { MakeList, Check, Setup };

const char* NameOf(Mode m) { return m == Mode::MakeList ? "make-list" : m == Mode::Check ? "check" : "setup"; }

const std::string kOldList = "the old list\r\n";

// The tree of each mode: the LinFBB area with its real labels, a list made
// before (MAKE_LIST, as --setup writes it), and an fbb.conf naming it.
void Tree(const TempDir& c, Mode m) {
  LinFbbArea(c, RealLabelFile("yapplbl-before-restart.dat"), "[MAKE_LIST]\nY\n");
  c.Write("fbbdos/yapp/ham/Logbook 2026.pdf", "a long name");
  c.Write("fbbdos/ALLFILES.TXT", kOldList);
  if (m == Mode::Setup) {
    const std::string state = c.path();
    c.Write("etc/fbb.conf", "callsign = IK0XYZ-1\nsysop = ik0abc\ndata = " + state + "\nfbbdos = *,*," + state +
                                "/fbbdos,*,*,*,*,*\nyapp = " + state + "/fbbdos/yapp\nimport = " + state +
                                "/mail/mail.in\n");
    fs::remove_all(c.path() + "/fbbdos/html");  // made by --setup
  }
}

// What a mode left: its exit status, what it printed, every file of the tree.
struct Outcome {
  int status = 0;
  std::string out, err;
  std::map<std::string, std::string> files;
  int calls[FaultyDisk::kOps] = {};
  std::string failed_path;  // the call failed
  std::vector<std::string> left_open;  // files the mode opened and never closed
};

Outcome RunMode(Mode m, FaultyDisk::Op op, int n, int err) {
  TempDir c;
  Tree(c, m);
  TestHost th(c.path(), {"FBB=C:\\MAIL", "DIRWEAVE_IMPORT=" + c.path() + "/mail/mail.in"});
  FaultyDisk faulty(th.posix);
  if (n) faulty.FailAt(op, n, err);
  th.host.disk = &faulty;
  th.host.env_file_given = true;
  Outcome o;
  th.host.error_sink = [&](std::string_view b) { o.err.append(b); };
  switch (m) {
    case Mode::MakeList:
      o.status = RunMakeList(th.host);
      break;
    case Mode::Check: {
      Findings f = CheckSetup(th.host);
      for (const std::string& l : f.lines) o.out += l + "\n";
      o.status = f.errors ? 1 : 0;
      break;
    }
    case Mode::Setup:
      o.status = RunSetup(th.host, c.path() + "/etc/fbb.conf");
      break;
  }
  o.out += th.console;
  // The run lock may stay uncreated: a mode goes on without one it cannot
  // make, and meets what it reports anyway.
  for (const std::string& f : c.Files())
    if (f != "mail/DIRWEAVE.LCK") o.files[f] = c.Read(f);
  for (int k = 0; k < FaultyDisk::kOps; ++k) o.calls[k] = faulty.count(static_cast<FaultyDisk::Op>(k));
  o.left_open = faulty.open_paths();
  o.failed_path = faulty.failed_path.rfind(c.path(), 0) == 0 ? faulty.failed_path.substr(c.path().size())
                                                             : faulty.failed_path;
  // Paths of this tree say nothing of the outcome.
  auto mask = [&](std::string& text) {
    for (std::size_t at; (at = text.find(c.path())) != std::string::npos;) text.replace(at, c.path().size(), "<C>");
  };
  mask(o.out);
  mask(o.err);
  for (auto& [name, bytes] : o.files) mask(bytes);
  return o;
}

const Outcome& Clean(Mode m) {
  static std::map<Mode, Outcome> clean;
  if (!clean.count(m)) clean[m] = RunMode(m, FaultyDisk::Op::Open, 0, 0);
  return clean[m];
}

bool Leftover(const Outcome& o) {
  for (const auto& [name, bytes] : o.files)
    if (name.find(".dirweave-") != std::string::npos) return true;
  return false;
}

// The lines of one text that the other lacks, each way.
std::string Difference(const std::string& was, const std::string& is) {
  auto lines = [](const std::string& t) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < t.size();) {
      std::size_t end = t.find('\n', at);
      out.push_back(t.substr(at, end - at));
      at = end == std::string::npos ? t.size() : end + 1;
    }
    return out;
  };
  std::vector<std::string> a = lines(was), b = lines(is);
  std::string out;
  for (const std::string& l : a)
    if (std::find(b.begin(), b.end(), l) == b.end()) out += "- " + l + "\n";
  for (const std::string& l : b)
    if (std::find(a.begin(), a.end(), l) == a.end()) out += "+ " + l + "\n";
  return out;
}

void ExpectReportedOrTheSame(Mode m, const Outcome& o, FaultyDisk::Op op, const std::string& where) {
  const Outcome& clean = Clean(m);
  bool same = o.status == clean.status && o.out == clean.out && o.err == clean.err && o.files == clean.files;
  if (same) return;
  switch (m) {
    case Mode::MakeList: {
      if (o.status == 0) {  // not reported: then all must be as without the fault
        for (const auto& [name, bytes] : o.files)
          if (!clean.files.count(name) || clean.files.at(name) != bytes) ADD_FAILURE() << where << ": differs: " << name;
        for (const auto& [name, bytes] : clean.files)
          if (!o.files.count(name)) ADD_FAILURE() << where << ": missing: " << name;
        EXPECT_EQ(o.out, clean.out) << where;
      }
      EXPECT_EQ(o.status, 1) << where << ": other files or words, not reported\n" << o.out;
      EXPECT_NE(o.err.find("dirweave: the list was not written: error "), std::string::npos) << where << o.err;
      // The old list, or (a flush of its directory failed after) the whole new one.
      const std::string& list = o.files.at("fbbdos/ALLFILES.TXT");
      EXPECT_TRUE(list == kOldList || list == clean.files.at("fbbdos/ALLFILES.TXT")) << where << "\n" << list;
      break;
    }
    case Mode::Check: {
      // Other findings: one of them an error or a warning of its own, the
      // failure met.
      std::string added = Difference(clean.out, o.out);
      EXPECT_TRUE(added.find("+ error: ") != std::string::npos || added.find("+ warning: ") != std::string::npos)
          << where << ": other findings, none says why\n" << added;
      break;
    }
    case Mode::Setup: {
      // The same files, and its look at them (--check's) says why its words
      // differ; or its failure reported.
      std::string added = Difference(clean.out, o.out);
      bool said = added.find("+ error: ") != std::string::npos || added.find("+ warning: ") != std::string::npos;
      if (o.status == 0 && said && o.files == clean.files) break;
      EXPECT_EQ(o.status, 1) << where << ": other files or words, not reported\n" << added << o.err;
      for (const char* f : {"dirweave/dirweave.cfg", "dirweave/dirweave.env"}) {
        auto at = o.files.find(f);
        if (at != o.files.end()) {
          EXPECT_EQ(at->second, clean.files.at(f)) << where << ": " << f << " half written";
        }
      }
      break;
    }
  }
  if (op != FaultyDisk::Op::Remove) {
    EXPECT_FALSE(Leftover(o)) << where;
  }
}

class EveryModeFaultTest : public ::testing::TestWithParam<Mode> {};

TEST_P(EveryModeFaultTest, EveryCallFailedInTurnIsReportedOrChangesNothing) {
  const Mode m = GetParam();
  ASSERT_EQ(Clean(m).status, 0) << Clean(m).out << Clean(m).err;
  int swept = 0;
  for (int k = 0; k < FaultyDisk::kOps; ++k) {
    const auto op = static_cast<FaultyDisk::Op>(k);
    for (int err : {EIO, ENOSPC, EACCES}) {
      for (int n = 1; n <= Clean(m).calls[k]; ++n) {
        std::string where = std::string(NameOf(m)) + ": " + FaultyDisk::NameOf(op) + " #" + std::to_string(n) +
                            " errno " + std::to_string(err);
        Outcome o = RunMode(m, op, n, err);
        ExpectReportedOrTheSame(m, o, op, where + " on " + o.failed_path);
        ++swept;
      }
    }
  }
  std::printf("%s: %d faulty runs\n", NameOf(m), swept);
}

// Every file a mode opens is closed by the time it returns, whichever call
// fails (the run's own sweep of this is in faults_test.cpp).
TEST_P(EveryModeFaultTest, EveryFileOpenedIsClosedWhenACallFails) {
  const Mode m = GetParam();
  EXPECT_EQ(Clean(m).left_open, std::vector<std::string>()) << NameOf(m) << ", no call failed";
  for (int k = 0; k < FaultyDisk::kOps; ++k) {
    const auto op = static_cast<FaultyDisk::Op>(k);
    for (int n = 1; n <= Clean(m).calls[k]; ++n) {
      Outcome o = RunMode(m, op, n, EIO);
      EXPECT_EQ(o.left_open, std::vector<std::string>())
          << NameOf(m) << ": " << FaultyDisk::NameOf(op) << " #" << n << " failed on " << o.failed_path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryModeFaultTest, ::testing::Values(Mode::MakeList, Mode::Check, Mode::Setup),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           std::string name = NameOf(info.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

TEST(EveryModeFaultTest, EveryCallOfTheDiskIsMadeBySomeModeSwept) {
  // By a mode swept here, or by a run on the same tree (a run's calls are
  // swept in faults_test.cpp): no kind of call escapes every sweep.
  TempDir c;
  Tree(c, Mode::MakeList);
  TestHost th(c.path(), {"FBB=C:\\MAIL", "DIRWEAVE_IMPORT=" + c.path() + "/mail/mail.in"});
  FaultyDisk run(th.posix);
  th.host.disk = &run;
  ASSERT_EQ(RunDirweave(th.host), 0) << th.console;
  for (int k = 0; k < FaultyDisk::kOps; ++k) {
    const auto op = static_cast<FaultyDisk::Op>(k);
    // Only WEB_READ changes a mode: a run's are swept in web_links_test.cpp.
    if (op == FaultyDisk::Op::AddReadBits) continue;
    int calls = run.count(op);
    for (Mode m : {Mode::MakeList, Mode::Check, Mode::Setup}) calls += Clean(m).calls[k];
    EXPECT_GT(calls, 0) << FaultyDisk::NameOf(op) << ": no mode and no run makes it";
  }
  // --check makes calls of its own besides the run it runs (the looks at
  // the setup), and they are swept with it: they read the label file and
  // the import file's directory.
  EXPECT_GT(Clean(Mode::Check).calls[static_cast<int>(FaultyDisk::Op::List)], 0);
  EXPECT_GT(Clean(Mode::Check).calls[static_cast<int>(FaultyDisk::Op::Lock)], 0);
}

}  // namespace
}  // namespace dirweave::testkit
