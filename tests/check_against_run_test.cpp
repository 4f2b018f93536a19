// --check against the run. --check runs the run itself on an overlay of the
// disk; here the run runs for real on the same tree, and both must meet the
// same: the same error at the same step naming the same file, or none; the
// same lines in the mismatch log when the run reports it; the same messages
// in the import file. On the generated trees of `make compare` (broken lists,
// missing and extra files, long names, leftovers of a failed run, every
// optional key, links to the directories the run writes in) and on the
// trees where a --check that predicted the run with code of its own was
// found to drift from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run/check.h"
#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::Dir;
using list::End;
using list::File;
using list::Rule;

constexpr int kTreesPerShard = 50;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string UpperName(const std::string& path) { return Upper(path.substr(path.rfind('/') + 1)); }

// Keeps the mismatch log's bytes before the run deletes it or renames it
// away (once it is reported), and every message written into an import file.
class WatchingDisk : public ForwardingDisk {
 public:
  WatchingDisk(Disk& real, std::string import) : ForwardingDisk(real), import_(std::move(import)) {}
  int Open(const std::string& path, int flags) override {
    int fd = ForwardingDisk::Open(path, flags);
    bool import = import_.empty() ? UpperName(path) == "MAIL.IN" : path == import_;
    if (fd >= 0 && import && (flags & kOpenWrite)) mail_fd_ = fd;
    return fd;
  }
  long Write(int fd, const char* buf, std::size_t n) override {
    long put = ForwardingDisk::Write(fd, buf, n);
    if (fd == mail_fd_ && put > 0) mailed.emplace_back(buf, static_cast<std::size_t>(put));
    return put;
  }
  int Close(int fd) override {
    if (fd == mail_fd_) mail_fd_ = -1;
    return ForwardingDisk::Close(fd);
  }
  int Remove(const std::string& path) override {
    Keep(path);
    return ForwardingDisk::Remove(path);
  }
  int Rename(const std::string& from, const std::string& to) override {
    Keep(from);
    return ForwardingDisk::Rename(from, to);
  }
  int Replace(const std::string& from, const std::string& to) override {
    Keep(from);
    return ForwardingDisk::Replace(from, to);
  }
  std::string log;
  std::vector<std::string> mailed;

 private:
  void Keep(const std::string& path) {
    if (UpperName(path) == "DIRWEAVE.QTC") log = ReadFile(path);
  }
  std::string import_;
  int mail_fd_ = -1;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string Shown(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

std::string EnvValueOf(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& e : env)
    if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
  return {};
}

// --check, then the run, on the tree at c (the drive C:); the listing thread
// in both, or in neither.
void ExpectCheckMeetsWhatTheRunMeets(const std::string& c, const std::vector<std::string>& env, bool thread) {
  auto threads = [thread](TestHost& th) {
    if (thread) th.host.listing_disk = [] { return std::make_unique<PosixDisk>(); };
  };
  TestHost look(c, env);
  threads(look);
  Findings found = CheckSetup(look.host);
  std::string findings;
  for (const std::string& l : found.lines) findings += l + "\n";

  TestHost run_host(c, env);
  threads(run_host);
  WatchingDisk disk(run_host.posix, EnvValueOf(env, "DIRWEAVE_IMPORT"));
  run_host.disk = &disk;
  auto r = run_host.NewRun();
  const int status = RunToEnd(*r);
  const RunRecord& rec = r->record;
  bool failed = rec.ErrorNumber != 0 || rec.FatalEnd || status != 0;

  EXPECT_EQ(found.errors != 0, failed) << "the run " << (failed ? "failed" : "succeeded") << ":\n"
                                       << run_host.console << "\n--check found:\n" << findings;
  EXPECT_EQ(found.run.error, rec.ErrorNumber) << run_host.console << "\n--check found:\n" << findings;
  EXPECT_EQ(found.run.operation, rec.ErrorNumber ? rec.FailedOperation : std::string()) << findings;
  EXPECT_EQ(found.run.file, rec.ErrorFile) << findings;
  EXPECT_EQ(found.run.fatal, rec.FatalEnd) << findings;
  EXPECT_EQ(found.run.status, status) << findings;
  // The messages, byte for byte (a message after a last line without its
  // line end goes after CR LF).
  ASSERT_EQ(found.run.mailed.size(), disk.mailed.size()) << run_host.console << "\n--check found:\n" << findings;
  for (std::size_t k = 0; k < disk.mailed.size(); ++k) {
    const std::string& written = disk.mailed[k];
    const std::string& seen = found.run.mailed[k];
    EXPECT_TRUE(written == seen || written == "\r\n" + seen) << "the run wrote:\n" << written << "--check saw:\n"
                                                              << seen;
  }
  if (failed) return;
  // The log as the run reports it (a run without mismatches reports none,
  // and a MAKE_LIST one removes what a dead run left).
  const std::string log = rec.MismatchSeen ? disk.log : std::string();
  EXPECT_EQ(found.log, Lines(log)) << "the run logged:\n" << Shown(Lines(log)) << "--check saw:\n"
                                   << Shown(found.log) << "--check found:\n" << findings;
}

class CheckAgainstRunTest : public ::testing::TestWithParam<int> {};

TEST_P(CheckAgainstRunTest, CheckMeetsWhatTheRunMeetsOnGeneratedTrees) {
  for (int seed = 1 + GetParam() * kTreesPerShard; seed <= (GetParam() + 1) * kTreesPerShard; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir t;
    const std::string c = t.path() + "/c";
    ASSERT_EQ(std::system(("'" + std::string(DIRWEAVE_RANDOM_BBS) + "' '" + c + "' " + std::to_string(seed)).c_str()),
              0);
    std::vector<std::string> env;
    std::istringstream env_file(ReadFile(c + ".env"));
    for (std::string line; std::getline(env_file, line);) env.push_back(line);
    ExpectCheckMeetsWhatTheRunMeets(c, env, seed % 2 == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedTrees, CheckAgainstRunTest, ::testing::Range(0, 8));

TEST(CheckAgainstRunTest, WhereAPredictionOfTheRunDriftedFromIt) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> plant;
    std::string fbb = "C:\\FBB";
    std::string finding;  // what --check says of it
  } cases[] = {
      {"a rule line after a file row, then a line too long for the run",
       [](const TempDir& c) {
         c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\HAM\\", Rule(), File("QSL.ZIP", "q"), Rule(),
                                           std::string(40000, 'L'), "C:\\YAPP\\PACKET\\", Rule(), End()}));
       },
       "C:\\FBB", "error: the run ends with error 14 in ScanList, at line 5 of the all-files list"},
      {"a header whose DIR command line is too long",
       [](const TempDir& c) {
         c.Write("FBB/ALLFILES.TXT",
                 StandardList() + Crlf({"C:\\YAPP\\" + std::string(110, 'N') + "\\", Rule(), File("A.ZIP", "a"), End()}));
       },
       "C:\\FBB", "error: the run ends with error 5 in ScanList, at line "},
      {"the FBB directory inside the YAPP area, with ORPHANS",
       [](const TempDir& c) {
         std::string cfg = StandardConfig(Crlf({"[ORPHANS]", "Y"}), "C:\\FBB\\USERS\\YAPP\\SYSOP\\");
         c.Write("FBB/USERS/YAPP/SYSOP/dirweave.cfg", cfg);
         c.Write("FBB/USERS/YAPP/SYSOP/ALLFILES.TXT",
                 StandardList() + Crlf({"C:\\YAPP\\SYSOP\\", Rule(), File("ALLFILES.TXT", "the list"), End()}));
       },
       "C:\\FBB\\USERS\\YAPP\\SYSOP", "  C:\\FBB\\USERS\\YAPP\\SYSOP\\DIRWEAVE.DIR non in elenco"},
      {"a sub-directory of the YAPP area that is a link to the page directory",
       [](const TempDir& c) {
         ASSERT_EQ(::symlink("../HTML", (c.path() + "/FBB/USERS/YAPP/WEB").c_str()), 0);
         c.Write("FBB/ALLFILES.TXT",
                 StandardList() + Crlf({"C:\\YAPP\\WEB\\", Rule(), File("YAPP.HTM", "the root's page"), End()}));
       },
       "C:\\FBB", "ok: all-files list: every listed file is on disk"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (bool thread : {false, true}) {
      TempDir c;
      StandardTree(c);
      c.Write("FBB/ALLFILES.TXT", StandardList());
      k.plant(c);
      const std::vector<std::string> env = {"FBB=" + k.fbb};
      ExpectCheckMeetsWhatTheRunMeets(c.path(), env, thread);
    }
    TempDir c;
    StandardTree(c);
    c.Write("FBB/ALLFILES.TXT", StandardList());
    k.plant(c);
    BinaryRun check = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=" + k.fbb, "TZ=UTC"}, {"--check"});
    EXPECT_NE(check.out.find("\n" + k.finding), std::string::npos) << check.out;
  }
}

}  // namespace
}  // namespace dirweave::testkit
