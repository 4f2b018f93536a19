// One truth: what --check says is what the run does. Each setup below is
// looked at by --check and then run: --check has an error exactly when the
// run ends in an error or a fatal end, and it names what the run fails on.
// Files that cannot be read (as root no mode stops a read: the faulty disk
// fails it) end no check early: their finding names them, the others follow.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "run/check.h"
#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The demo's tree, fine as it ships but for its one missing file.
void DemoTree(const TempDir& c) {
  fs::copy(std::string(DIRWEAVE_SOURCE_DIR) + "/examples/bbs/FBB", c.path() + "/FBB", fs::copy_options::recursive);
}

TEST(CheckTruthTest, WhatCheckCatchesBesideWhatTheRunThenDoes) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    std::function<std::vector<std::string>(const TempDir&)> env;  // beside FBB=C:\FBB and TZ
    std::string finding;  // the error --check names; empty: no error
    std::string run;      // what the run's console shows; empty: no error
    int status;           // the run's exit status
  } cases[] = {
      {"as it ships", [](const TempDir&) {},
       [](const TempDir& c) { return std::vector<std::string>{"DIRWEAVE_DRIVES=C=" + c.path()}; }, "", "", 0},
      {"the import file in a missing directory", [](const TempDir&) {},
       [](const TempDir& c) {
         return std::vector<std::string>{"DIRWEAVE_DRIVES=C=" + c.path(), "DIRWEAVE_IMPORT=" + c.path() + "/no/mail.in"};
       },
       "error: import file ", "Percorso di ricerca non trovato in WriteMailReport", 1},
      {"the list on a drive whose root is missing",
       [](const TempDir& c) {
         std::string cfg = c.Read("FBB/dirweave.cfg");
         cfg.replace(cfg.find("[ALLFILES_PATH]\r\nC:\\FBB\\"), 24, "[ALLFILES_PATH]\r\nD:\\FBB\\");
         c.Write("FBB/dirweave.cfg", cfg);
       },
       [](const TempDir& c) {
         return std::vector<std::string>{"DIRWEAVE_DRIVES=C=" + c.path() + ";D=" + c.path() + "/gone"};
       },
       "error: drive D: [", "*** ERRORE: 76 ", 0},
      {"a drive whose root is missing that nothing names", [](const TempDir&) {},
       [](const TempDir& c) {
         return std::vector<std::string>{"DIRWEAVE_DRIVES=C=" + c.path() + ";D=" + c.path() + "/gone"};
       },
       "", "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    DemoTree(c);
    k.spoil(c);
    std::vector<std::string> env = k.env(c);
    env.insert(env.end(), {"FBB=C:\\FBB", "TZ=UTC"});
    BinaryRun check = RunBinary(c.path(), env, {"--check"});
    EXPECT_EQ(check.status, k.finding.empty() ? 0 : 1) << check.out;
    if (!k.finding.empty()) {
      EXPECT_TRUE(Has(check.out, "\n" + k.finding)) << check.out;
    }
    BinaryRun run = RunBinary(c.path(), env);
    EXPECT_EQ(run.status, k.status) << run.out;
    EXPECT_EQ(Has(run.out, "*** ERRORE"), !k.run.empty()) << run.out;
    if (!k.run.empty()) {
      EXPECT_TRUE(Has(run.out, k.run)) << run.out;
    }
  }
}

TEST(CheckTruthTest, ARuleLineAfterARowOfBlanksIsPassedOverByTheRunAndByCheck) {
  // A line of blanks is a file row without a name: a rule line after it is
  // passed over, as one before the block's first file row.
  TempDir c;
  DemoTree(c);
  c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\HAM\\", list::Rule(), std::string(20, ' '), list::Rule(),
                                    list::File("QSLPRN12.ZIP", "QSL card printer"), list::End(), "C:\\YAPP\\PACKET\\",
                                    list::Rule(), list::End()}));
  std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"};
  BinaryRun check = RunBinary(c.path(), env, {"--check"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_FALSE(Has(check.out, "ends the whole scan")) << check.out;
  BinaryRun run = RunBinary(c.path(), env);
  EXPECT_FALSE(Has(run.out, "*** ERRORE")) << run.out;
  EXPECT_TRUE(Has(run.out, "Subdir:PACKET completata.")) << run.out;  // the scan went on
  EXPECT_TRUE(Has(c.Read("FBB/USERS/HTML/HAM.HTM"), ">QSLPRN12.ZIP</A>"));
}

TEST(CheckTruthTest, FbbUnsetWithoutAnEnvironmentFileIsAnErrorThatSaysWhatToDo) {
  TempDir c;
  DemoTree(c);
  BinaryRun check = RunBinary(c.path() + "/FBB", {"DIRWEAVE_DRIVES=C=" + c.path() + "/FBB", "TZ=UTC"}, {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Has(check.out, "error: FBB is not set and no --env FILE was given: the FBB directory is the root of the "
                             "current drive, C:\\; add --env FILE, as the timer runs it"))
      << check.out;
  c.Write("run.env", "FBB='C:\\FBB'\nDIRWEAVE_DRIVES='C=" + c.path() + "'\n");
  check = RunBinary(c.path(), {"TZ=UTC"}, {"--check", "--env", c.path() + "/run.env"});
  EXPECT_EQ(check.status, 0) << check.out;
}

// --check in this process on a disk that fails one kind of call on one file.
Findings CheckOn(const TempDir& c, FaultyDisk::Op op, const std::string& file, int err) {
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  struct OneFile : FaultyDisk {
    using FaultyDisk::FaultyDisk;
    std::string file;
    FaultyDisk::Op op = FaultyDisk::Op::Open;
    int err = 0;
    int Open(const std::string& path, int flags) override {
      if (op == FaultyDisk::Op::Open && path == file) return -err;
      return FaultyDisk::Open(path, flags);
    }
  } disk(th.posix);
  disk.file = c.path() + "/" + file;
  disk.op = op;
  disk.err = err;
  th.host.disk = &disk;
  th.host.env_file_given = true;
  return CheckSetup(th.host);
}

std::string Lines(const Findings& f) {
  std::string out;
  for (const std::string& l : f.lines) out += l + "\n";
  return out + f.Summary() + "\n";
}

TEST(CheckTruthTest, AFileThatCannotBeReadIsAFindingAndTheOthersFollow) {
  struct Case {
    const char* what;
    std::string file;
    int err;
    std::string finding;
  } cases[] = {
      {"dirweave.cfg, no permission", "FBB/dirweave.cfg", EACCES,
       "error: dirweave.cfg C:\\FBB\\DIRWEAVE.CFG ["},
      {"dirweave.cfg, an I/O error", "FBB/dirweave.cfg", EIO, "the run stops there with error 57"},
      {"the list, no permission", "FBB/ALLFILES.TXT", EACCES, "error: all-files list C:\\FBB\\ALLFILES.TXT ["},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    DemoTree(c);
    std::string out = Lines(CheckOn(c, FaultyDisk::Op::Open, k.file, k.err));
    EXPECT_TRUE(Has(out, k.finding)) << out;
    EXPECT_TRUE(Has(out, "ok: import file ")) << "the looks after it are missing\n" << out;
    EXPECT_FALSE(Has(out, "\n0 errors")) << out;
  }
}

}  // namespace
}  // namespace dirweave::testkit
