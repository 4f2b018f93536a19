// --check against the run on generated BBS trees (the generator of `make
// compare`: broken lists, missing and extra files, long names, leftovers of
// a failed run, every optional key). For every tree --check has an error
// exactly when the run ends in an error or a fatal end, and where it has
// none, the lines it predicts for the mismatch log are the lines the run's
// log holds when the run reports it, in their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run/check.h"
#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

constexpr int kTreesPerShard = 50;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool IsLog(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "DIRWEAVE.QTC";
}

// Keeps the mismatch log's last bytes before the run deletes it or renames
// it away (once it is reported).
class LogKeepingDisk : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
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

 private:
  void Keep(const std::string& path) {
    if (IsLog(path)) log = ReadFile(path);
  }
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

class CheckAgainstRunTest : public ::testing::TestWithParam<int> {};

TEST_P(CheckAgainstRunTest, CheckHasAnErrorExactlyWhenTheRunFailsAndPredictsItsLog) {
  for (int seed = 1 + GetParam() * kTreesPerShard; seed <= (GetParam() + 1) * kTreesPerShard; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir t;
    const std::string c = t.path() + "/c";
    ASSERT_EQ(std::system(("'" + std::string(DIRWEAVE_RANDOM_BBS) + "' '" + c + "' " + std::to_string(seed)).c_str()),
              0);
    std::vector<std::string> env;
    std::istringstream env_file(ReadFile(c + ".env"));
    for (std::string line; std::getline(env_file, line);) env.push_back(line);

    TestHost look(c, env);
    Findings found = CheckSetup(look.host);

    TestHost run_host(c, env);
    LogKeepingDisk disk(run_host.posix);
    run_host.disk = &disk;
    auto r = run_host.NewRun();
    RunProgram(*r);
    bool failed = r->record.ErrorNumber != 0 || r->record.fatal_end;
    r.reset();

    std::string findings;
    for (const std::string& l : found.lines) findings += l + "\n";
    EXPECT_EQ(found.errors != 0, failed) << "the run " << (failed ? "failed" : "succeeded") << ":\n"
                                         << run_host.console << "\n--check found:\n" << findings;
    if (failed || found.errors) continue;
    EXPECT_EQ(found.log, Lines(disk.log)) << "the run logged:\n" << Shown(Lines(disk.log)) << "--check predicted:\n"
                                          << Shown(found.log) << "--check found:\n" << findings;
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedTrees, CheckAgainstRunTest, ::testing::Range(0, 8));

}  // namespace
}  // namespace dirweave::testkit
