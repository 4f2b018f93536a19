// The command line, read by getopt_long as GNU tools read theirs: each form
// of every option, "--", abbreviations, a missing argument, unknown options
// and operands, with the exit status and the stream each message goes to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testkit.h"

namespace dirweave::testkit {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandLineTest, EachFormOfEveryOptionWithItsStatusAndStreams) {
  TempDir c;
  c.Write("FBB/dirweave.cfg", StandardConfig());
  c.MakeDir("FBB/USERS/HTML");
  c.MakeDir("FBB/USERS/YAPP");
  c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\", list::Rule(), list::End()}));
  c.Write("run.env", "FBB='C:\\FBB'\nDIRWEAVE_DRIVES='C=" + c.path() + "'\n");
  const std::string env = c.path() + "/run.env";
  const std::string usage = "Try 'dirweave --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output; empty: nothing at all
    std::string err;  // a part of standard error; empty: nothing at all
  } cases[] = {
      {{"--help"}, 0, "Usage: dirweave [--env=FILE]...", ""},
      {{"-h"}, 0, "Usage: dirweave [--env=FILE]...", ""},
      {{"--he"}, 0, "Report bugs to: ", ""},
      {{"--version"}, 0, "License GPLv3+: GNU GPL version 3 or later", ""},
      {{"-V"}, 0, "dirweave 1.0.0\nCopyright (C) 2026", ""},
      {{"--v"}, 0, "There is NO WARRANTY", ""},
      {{"--env=" + env, "--check"}, 0, "0 errors", ""},
      {{"--env", env, "--check"}, 0, "0 errors", ""},
      {{"--check", "--env", env}, 0, "0 errors", ""},
      {{"--ch", "--en=" + env}, 0, "0 errors", ""},
      {{"--env=" + env, "--", "--check"}, 2, "", "dirweave: extra operand '--check'\n" + usage},
      {{"--env"}, 2, "", "dirweave: option '--env' requires an argument\n" + usage},
      {{"--dry-run"}, 2, "", "dirweave: unrecognized option '--dry-run'\n" + usage},
      {{"-x"}, 2, "", "dirweave: invalid option -- 'x'\n" + usage},
      {{"--check=yes"}, 2, "", "dirweave: option '--check' doesn't allow an argument\n" + usage},
      {{"--check", "--make-list"}, 2, "", "at a time\n" + usage},
      {{"--check", "extra"}, 2, "", "dirweave: extra operand 'extra'\n" + usage},
      {{"--setup", "a.conf", "b.conf"}, 2, "", "dirweave: extra operand 'b.conf'\n" + usage},
      {{"--env=" + c.path() + "/none.env", "--check"}, 2, "", "cannot be read"},
      {{"--setup=a.conf", "b.conf"}, 2, "", "dirweave: extra operand 'b.conf'\n" + usage},
      // --help and --version win over every other option and operand.
      {{"--help", "--check"}, 0, "Usage: dirweave [--env=FILE]...", ""},
      {{"--check", "extra", "-V"}, 0, "dirweave 1.0.0\n", ""},
      {{"--dry-run", "--env", "none.env", "--help"}, 0, "Report bugs to: ", ""},
      {{"--setup", "a.conf", "b.conf", "--he"}, 0, "Usage: dirweave [--env=FILE]...", ""},
      {{"--version", "--help"}, 0, "There is NO WARRANTY", ""},
      {{"--env=" + c.path() + "/none.env", "--", "--help"}, 2, "", "dirweave: extra operand '--help'\n" + usage},
  };
  for (const Case& k : cases) {
    std::string shown;
    for (const std::string& a : k.args) shown += a + " ";
    BinaryRun run = RunBinary(c.path(), {"TZ=UTC"}, k.args);
    EXPECT_EQ(run.status, k.status) << shown << "\n" << run.out << run.err;
    if (k.out.empty())
      EXPECT_EQ(run.out, "") << shown;
    else
      EXPECT_TRUE(Has(run.out, k.out)) << shown << "\n" << run.out;
    if (k.err.empty())
      EXPECT_EQ(run.err, "") << shown;
    else
      EXPECT_TRUE(Has(run.err, k.err)) << shown << "\n" << run.err;
  }
  EXPECT_FALSE(c.Exists("FBB/MAIL.IN"));  // nothing ran but the checks
}

// --help and --version on a standard output that cannot be written: a full
// disk (/dev/full) or a closed pipe.
TEST(CommandLineTest, HelpAndVersionThatCannotBeWrittenExitWithStatusOne) {
  for (const char* option : {"--help", "--version"}) {
    pid_t child = ::fork();
    if (child == 0) {
      int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(DIRWEAVE_BINARY, DIRWEAVE_BINARY, option, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option << " to /dev/full: " << status;
  }
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(DIRWEAVE_BINARY, DIRWEAVE_BINARY, "--help", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "--help to a closed pipe: " << status;
}

}  // namespace
}  // namespace dirweave::testkit
