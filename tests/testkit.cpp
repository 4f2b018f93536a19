/*
 * Gives the tests throwaway trees, ways to run the program, a disk that fails on demand, and the
 * texts to compare with. A test fills a TempDir, then either makes a Run inside its own process
 * from TestHost, with a clock that moves only when told, or starts the real binary and gets back
 * its output and status. Starting and finishing are separate steps: StartBinary hands over a
 * process and two pipe ends, and FinishBinary must take them once, to drain, close and reap.
 * FaultyDisk numbers the calls of each operation before passing them on, so a test can pick the
 * one that fails, is cut short or kills the process, and it logs changes in order.
 */
#include "testkit.h"

#include <gtest/gtest.h>

#include "text/errors.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace dirweave::testkit {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "dirweave-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // With symbolic links resolved, the path agrees with what a child reads back as its current
  // directory, even where the temporary directory is reached through a link.
  path_ = fs::canonical(tmpl).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports no failure by exception, which must not leave a destructor.
  fs::remove_all(path_, ec);
}

// Makes the missing parent directories first and replaces the whole content of an existing file,
// so tests can name deep paths without preparing them.
void TempDir::Write(const std::string& rel, const std::string& bytes) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void TempDir::MakeDir(const std::string& rel) const { fs::create_directories(fs::path(path_) / rel); }

std::string TempDir::Read(const std::string& rel) const {
  std::ifstream in(fs::path(path_) / rel, std::ios::binary);
  // A marker instead of an exception lets a comparison fail with a readable text; an existing
  // empty file gives an empty string instead.
  if (!in) return "<missing>";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::Exists(const std::string& rel) const {
  // symlink_status does not follow the last link, so a link with no target still counts as
  // existing.
  return fs::exists(fs::symlink_status(fs::path(path_) / rel));
}

// The fields are taken as UTC, whatever the zone of the test process, and both access and
// modification time are set. struct tm counts years from 1900 and months from 0, so January 1996
// becomes 96 and 0.
void TempDir::Touch(const std::string& rel, int year, int month, int day, int hour,
                    int minute) const {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  time_t t = timegm(&tm);
  struct utimbuf times {t, t};
  ::utime((fs::path(path_) / rel).c_str(), &times);
}

// Paths are relative to the tree and sorted, because directory iteration has no fixed order and
// tests compare whole lists. Directories are left out, so a tree of empty directories gives an
// empty list.
std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(path_))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), path_).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Returns 0 when f ends without a RunError; any other exception passes through to the test.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunError& e) {
    return e.number();
  }
  return 0;
}

std::string Crlf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Collects the lines between the heading and the line that begins with five hyphens. No heading
// gives an empty list; once the heading is there, the closing hyphens must follow.
std::vector<std::string> MismatchLines(const std::string& message) {
  const std::string head = "incongruenze nelle subdir.\r\n";
  std::size_t at = message.find(head);
  std::vector<std::string> out;
  if (at == std::string::npos) return out;
  for (at += head.size(); message.compare(at, 5, "-----") != 0;) {
    std::size_t end = message.find("\r\n", at);
    out.push_back(message.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

std::vector<std::string> PageRows(const std::string& page) {
  std::vector<std::string> rows;
  // The step of 8 is the length of the opening tags, so the search goes on just behind them. A row
  // reaches up to its CR LF, and the heading row is passed over because its tag is in upper case.
  for (std::size_t at = 0; (at = page.find("<tr><td>", at)) != std::string::npos; at += 8)
    rows.push_back(page.substr(at, page.find("\r\n", at) - at));
  return rows;
}

// Cuts the text into messages that run from an "SP " line through a line that is exactly /EX, both
// kept. "SP A", CR LF, "/EX", CR LF is one message of 11 bytes, and the next must begin at byte
// 11. Empty text is valid and gives no message. On false, why names the byte and messages keeps
// those completed before it.
bool SplitMessages(const std::string& text, std::vector<std::string>* messages, std::string* why) {
  messages->clear();
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 3, "SP ") != 0) {
      *why = "no send line at byte " + std::to_string(at);
      return false;
    }
    std::size_t from = at;
    for (;;) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) {
        *why = "a line without CR LF at byte " + std::to_string(at);
        return false;
      }
      // The whole line is compared, so a line that merely begins with /EX does not end the
      // message.
      bool last = text.compare(at, end - at, "/EX") == 0;
      at = end + 2;
      if (last) break;
      if (at >= text.size()) {
        *why = "a message without /EX from byte " + std::to_string(from);
        return false;
      }
      // A new send line before /EX means that the message before it was cut off, so it is an error
      // and not body text.
      if (text.compare(at, 3, "SP ") == 0) {
        *why = "a send line inside the message from byte " + std::to_string(from);
        return false;
      }
    }
    messages->push_back(text.substr(from, at - from));
  }
  return true;
}

void ExpectEarlierMailAndWholeMessages(const std::string& mail, const std::string& earlier,
                                       const std::string& where) {
  // This has to stop the function: the substr below throws if mail is shorter than earlier. ASSERT
  // returns from this helper only, and the calling test goes on.
  ASSERT_EQ(mail.compare(0, earlier.size(), earlier), 0) << where << "\n" << mail;
  std::vector<std::string> messages;
  std::string why;
  EXPECT_TRUE(SplitMessages(mail.substr(earlier.size()), &messages, &why))
      << where << ": " << why << "\n" << mail;
}

// Device and inode identify the file that has this name now, so a later file put under the same
// name can be told apart. The file must exist; pos, end and size are stored as given.
MailMark MarkOf(const std::string& path, long pos, long end, long size) {
  struct stat st;
  ::stat(path.c_str(), &st);
  return MailMark{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), pos, end, size};
}

void ExpectNoMailLock(const TempDir& c, const std::string& dir, const std::string& where) {
  for (const std::string& f : c.Files()) {
    // The slash keeps a directory such as mail2 from matching when dir is mail.
    if (f.rfind(dir + "/", 0) != 0) continue;
    // In upper case, a lock counts however its name is spelled on disk.
    std::string up = Upper(f.substr(dir.size() + 1));
    EXPECT_NE(up, "MAIL.LCK") << where;
    EXPECT_EQ(up.find(".DIRWEAVE-"), std::string::npos) << where << ": " << f;
  }
}

// Starts a child that sleeps until a signal ends it, with a chosen process name and an flock if
// asked for. The byte through the pipe is sent after both are in place, so they hold when the
// parent returns. The caller must kill and reap the child; -1 means that it never got ready.
int LiveChild(const std::string& name, const std::string& flock_path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t p = ::fork();
  if (p == 0) {
    if (!name.empty()) ::prctl(PR_SET_NAME, name.c_str());
    // The descriptor is left open on purpose: the lock lasts as long as it does, here until the
    // child ends.
    if (!flock_path.empty()) ::flock(::open(flock_path.c_str(), O_RDONLY), LOCK_EX);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char b;
  ::close(ready[1]);
  // The parent has closed its own write end, so a child that died early gives end of file here
  // instead of an endless wait.
  bool up = ::read(ready[0], &b, 1) == 1;
  ::close(ready[0]);
  return up ? p : -1;
}

Calendar UtcCalendar(std::int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm = {};
  // gmtime_r fails for a year it cannot represent; the caller then gets a default Calendar.
  if (!::gmtime_r(&t, &tm)) return Calendar{};
  return Calendar{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

TestHost::TestHost(const std::string& drive_c, std::vector<std::string> env) : disk(&posix) {
  host.disk = disk;
  host.local_time = UtcCalendar;
  now.year = 2026;
  now.month = 12;
  now.day = 22;
  now.hour = 10;
  now.minute = 5;
  now.second = 7;
  now.hundredths = 20;
  // The same moment as the fields above read as UTC, so change them together: 10:05:07 is 36307
  // seconds into the day.
  now.epoch_seconds = 1797933907;
  host.drives = {Drive{'C', drive_c}};
  host.cwd = drive_c;
  // The lambdas keep a pointer to this TestHost, so it must stay where it is for as long as they
  // can be called.
  host.console_sink = [this](std::string_view b) { console.append(b); };
  host.terminal = false;
  host.clock = [this] { return now; };
  host.environment = std::move(env);
  // Returns at once and moves just the epoch seconds, so waits run out without real time passing.
  // The calendar fields of now stay as they were.
  host.sleep = [this](int s) {
    slept += s;
    now.epoch_seconds += s;
  };
  host.settle = [] {};
  host.pid = static_cast<int>(::getpid());
}

std::unique_ptr<Run> TestHost::NewRun() {
  // Taken again here so that a disk put in place after construction is the one the run uses.
  host.disk = disk;
  return std::make_unique<Run>(host);
}

namespace {

// Forks and executes the binary; the child's standard output goes to out_fd
// (closed in the parent afterwards), its error to err_fd.
pid_t Spawn(const std::string& cwd, const std::vector<std::string>& env,
            const std::vector<std::string>& args, int out_fd, int err_fd,
            const std::vector<int>& close_in_child) {
  // Everything the child needs is made before the fork: it only calls what
  // is safe between fork and exec.
  std::vector<std::string> argv_s = {DIRWEAVE_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These hold pointers into argv_s and env_s, which must not grow or go away before execve; both
  // arrays need the closing null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = env;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Standard input is at its end from the start, so the program cannot wait for typed input.
    // Descriptors made by dup2 lose the close-on-exec flag and survive execve, while the pipe ends
    // they were copied from do not.
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    for (int fd : close_in_child) ::close(fd);
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process. Codes 126 and 127 follow the shell's habit for a command that could not be run.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the child and reaps it, so call it once for a pid. An end by signal becomes 128 plus
// its number, as in a shell: SIGKILL gives 137.
int StatusOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

StartedBinary StartBinary(const std::string& cwd, const std::vector<std::string>& env,
                          const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps another binary started meanwhile from inheriting a write end, which would
  // hold back the end of file the reader waits for.
  if (::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  StartedBinary started;
  // The parent must drop its write ends right after this, or its own copies would keep the reads
  // from ever seeing the end.
  started.pid = Spawn(cwd, env, args, out_pipe[1], err_pipe[1], {out_pipe[0], err_pipe[0]});
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  started.out = out_pipe[0];
  started.err = err_pipe[0];
  return started;
}

// Files present in both trees are overwritten, and files found only in the target stay, so the
// result is a mirror only if the target was empty.
void CopyTree(const TempDir& from, const TempDir& to) {
  std::filesystem::copy(from.path(), to.path(), std::filesystem::copy_options::recursive |
                                                    std::filesystem::copy_options::overwrite_existing);
}

// Lets a FaultyDisk kill point end a forked copy, so the parent can look at the files as a crash
// would leave them. What f changes in memory is lost with the child. True means SIGKILL and
// nothing else; an f that simply returns gives false.
bool KilledInChild(const std::function<void()>& f) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    f();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool HasEnded(const StartedBinary& started) {
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped, so FinishBinary can still get its status. While it is
  // running, WNOHANG also returns 0 but with si_pid 0, hence the second test.
  return ::waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == started.pid;
}

BinaryRun RunBinaryWithin20Seconds(const std::string& cwd, const std::vector<std::string>& env,
                                   const std::vector<std::string>& args) {
  StartedBinary started = StartBinary(cwd, env, args);
  // 200 looks, 100 ms apart, make the 20 seconds. Nothing is read meanwhile, so the output has to
  // fit into the pipes' buffers for the program to end by itself.
  for (int tenths = 0; tenths < 200; ++tenths) {
    if (HasEnded(started)) return FinishBinary(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(started.pid, SIGKILL);
  // The killed child is still drained and reaped, so its output can be shown. The -1 that replaces
  // 137 cannot come from StatusOf, which makes it a clear sign of a timeout.
  BinaryRun run = FinishBinary(started);
  run.status = -1;
  return run;
}

BinaryRun FinishBinary(StartedBinary started) {
  BinaryRun run;
  // Both pipes are drained in turn; what goes to standard error is small
  // enough for its pipe's buffer.
  char buf[4096];
  for (int fd : {started.out, started.err}) {
    std::string& into = fd == started.out ? run.out : run.err;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  }
  // Waiting comes after the reads: a program blocked on a full output pipe would never end if the
  // parent waited first.
  run.status = StatusOf(started.pid);
  return run;
}

BinaryRun RunBinary(const std::string& cwd, const std::vector<std::string>& env,
                    const std::vector<std::string>& args) {
  return FinishBinary(StartBinary(cwd, env, args));
}

// With no reader left on the pipe, a write to standard output raises SIGPIPE, or fails with EPIPE
// if that signal is ignored. Standard error is still collected.
BinaryRun RunBinaryWithClosedStdout(const std::string& cwd, const std::vector<std::string>& env) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  ::close(out_pipe[0]);  // nobody will ever read what the program prints
  // The read end of the output pipe is closed already, so just the error pipe's is left for the
  // child to close.
  pid_t pid = Spawn(cwd, env, {}, out_pipe[1], err_pipe[1], {err_pipe[0]});
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  BinaryRun run;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(err_pipe[0], buf, sizeof buf)) > 0) run.err.append(buf, static_cast<std::size_t>(n));
  ::close(err_pipe[0]);
  run.status = StatusOf(pid);
  return run;
}

// The terminal is the child's input, output and error at once, so both outputs land mixed in
// run.out and run.err stays empty.
BinaryRun RunBinaryOnTerminal(const std::string& cwd, const std::vector<std::string>& env) {
  // Raw mode turns off output processing; otherwise the terminal would put a CR before each LF,
  // and the bytes read would not be those the program wrote.
  struct termios raw;
  ::cfmakeraw(&raw);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::string bin = DIRWEAVE_BINARY;
    std::vector<char*> argv = {bin.data(), nullptr}, envp;
    std::vector<std::string> env_s = env;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  BinaryRun run;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(master, buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  ::close(master);  // read ends with EIO once the program has ended
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace dirweave::testkit

namespace dirweave::testkit {
namespace list {

// In CP437 0xC4 is a horizontal line and 0xDB a full block. In StandardList the first stands under
// a directory's path and the second closes its entries.
std::string Rule() { return std::string(78, '\xc4'); }
std::string End() { return std::string(78, '\xdb'); }

std::string Dir(const std::string& name, const std::string& description) {
  std::string row = name;
  // Pads to 13 columns and would cut a longer name. The fixed middle part has 16 characters, so
  // the description starts at offset 29, the same as in File with 12 and 17.
  row.resize(13, ' ');
  return row + "<DIR>  02-03-96 " + description;
}

// The size is always 99999, unlike the sizes in StandardTree, so a true size in the program's
// output cannot have come from the list.
std::string File(const std::string& name, const std::string& description) {
  std::string row = name;
  row.resize(12, ' ');
  return row + "  99999 14-01-96 " + description;
}

}  // namespace list

// Section names and values alternate, one to a line. extra is added as it is and must bring its
// own line ends.
std::string StandardConfig(const std::string& extra, const std::string& list_path, const std::string& list_name) {
  return Crlf({"[BBS]", "ik0xyz", "[SYSOP]", "ik0abc", "[USERS_PATH]", "C:\\FBB\\USERS\\",
               "[YAPP_PATH]", "C:\\FBB\\USERS\\YAPP\\", "[HTML_FILES]", "C:\\FBB\\USERS\\HTML\\",
               "[ALLFILES_PATH]", list_path, "[ALLFILES_NAME]", list_name}) +
         extra;
}

std::string PageHead(const std::string& bbs, const std::string& dir) {
  // An empty dir means the top page; with HAM the heading reads "DIRECTORY : HAM".
  std::string heading = dir.empty() ? "  YAPP DIRECTORIES" : "  DIRECTORY : " + dir;
  return Crlf({
      "<!DOCTYPE HTML PUBLIC \"-//DIRWEAVE//xFBB-BBS//V1.0BETA//N0CALL-97\">",
      "<HTML>",
      "<HEAD>",
      "<TITLE>[" + bbs + " BBS] Directory YAPP - DIRWEAVE N0CALL</TITLE>",
      "<META NAME=\"DIRWEAVE\" CONTENT=\"Mozilla/3.01Gold [Netscape]\">",
      "</HEAD>",
      "<BODY BGCOLOR=\"#EEEEEE\" TEXT =\"#000000\" LINK   =\"#009900\" VLINK=\"#003300\">",
      "<H1 ALIGN=CENTER><B><U> " + bbs + " BBS " + heading + "</U></B></H1>",
      "<CENTER><P><HR></P>",
      "<table border bgcolor=\"#F0F0C0\">",
      "<TR>",
      "<th bgcolor=\"#0000A0\"><font color=\"#FFFFFF\">Programmi/Directory</FONT></th>",
      "<th bgcolor=\"#0000A0\"><font color=\"#FFFFFF\">Bytes</FONT></th>",
      "<th bgcolor=\"#0000A0\"><font color=\"#FFFFFF\">Descrizione</FONT></th>",
      "</tr>",
  });
}

std::string PageTail() {
  return Crlf({"</TABLE></CENTER><HR>", "<P><HR><P>", "</BODY>", "</HTML>"});
}

}  // namespace dirweave::testkit

namespace dirweave::testkit {

const char* FaultyDisk::NameOf(Op op) {
  // Indexed by the value of Op, so the names must stay in the order of its enumerators, and a new
  // operation needs its name at the same place.
  static const char* const kNames[kOps] = {"open",  "read",      "write",  "close",   "seek",    "truncate",
                                           "stat",  "fstat",     "lstat",  "nlink",   "rename",  "replace",
                                           "flock", "list",      "liststat", "remove",  "sync",
                                           "mkdir", "chmod"};
  return kNames[static_cast<int>(op)];
}

// Counts the call even when it does not fail, through Fails, so a method must ask exactly once per
// operation. The path and flags of the failed call are kept for the test to look at.
bool FaultyDisk::FailsOn(Op op, const std::string& path, int flags) {
  if (!Fails(op)) return false;
  failed_path = path;
  failed_flags = flags;
  return true;
}

long FaultyDisk::Seek(int fd, long offset, From from) {
  // The pattern of the methods here: the fault is decided before the real disk is touched, so an
  // injected error leaves nothing changed, and it comes back as a negative number.
  if (FailsOn(Op::Seek, paths_[fd], flags_[fd])) return -fail_err_;
  long r = ForwardingDisk::Seek(fd, offset, from);
  KillIfAfter(Op::Seek);
  return r;
}

int FaultyDisk::MakeDir(const std::string& path) {
  if (FailsOn(Op::MakeDir, path)) return -fail_err_;
  int r = ForwardingDisk::MakeDir(path);
  // Logged on success only, and before the kill, so an on_event hook still sees the change that
  // the process dies after.
  if (r == 0) Record("mkdir " + path);
  KillIfAfter(Op::MakeDir);
  return r;
}

int FaultyDisk::AddReadBits(const std::string& path, bool only_tell) {
  if (FailsOn(Op::AddReadBits, path)) return -fail_err_;
  int r = ForwardingDisk::AddReadBits(path, only_tell);
  // Asking with only_tell changes nothing, so it leaves no event.
  if (r == 1 && !only_tell) Record("chmod " + path);
  KillIfAfter(Op::AddReadBits);
  return r;
}

int FaultyDisk::Sync(int fd) {
  if (FailsOn(Op::Sync, paths_[fd], flags_[fd])) return -fail_err_;
  int r = ForwardingDisk::Sync(fd);
  if (r == 0) Record("sync " + paths_[fd]);
  KillIfAfter(Op::Sync);
  return r;
}

int FaultyDisk::SyncDir(const std::string& dir) {
  // Shares its counter with Sync: after one file sync, the first directory sync is number 2.
  if (FailsOn(Op::Sync, dir)) return -fail_err_;
  int r = ForwardingDisk::SyncDir(dir);
  if (r == 0) Record("syncdir " + dir);
  KillIfAfter(Op::Sync);
  return r;
}

int FaultyDisk::Truncate(int fd, long length) {
  if (FailsOn(Op::Truncate, paths_[fd], flags_[fd])) return -fail_err_;
  int r = ForwardingDisk::Truncate(fd, length);
  KillIfAfter(Op::Truncate);
  return r;
}

int FaultyDisk::Stat(const std::string& path, HostStat* st) {
  // Stat and the lookups down to LinkCount leave no event and have no kill after the call; a kill
  // before the call still works.
  if (FailsOn(Op::Stat, path)) return -fail_err_;
  return ForwardingDisk::Stat(path, st);
}

int FaultyDisk::FileStat(int fd, HostStat* st) {
  if (FailsOn(Op::FileStat, paths_[fd], flags_[fd])) return -fail_err_;
  return ForwardingDisk::FileStat(fd, st);
}

int FaultyDisk::LinkStat(const std::string& path, HostStat* st) {
  if (FailsOn(Op::LinkStat, path)) return -fail_err_;
  return ForwardingDisk::LinkStat(path, st);
}

int FaultyDisk::LinkCount(int fd) {
  if (FailsOn(Op::LinkCount, paths_[fd], flags_[fd])) return -fail_err_;
  return ForwardingDisk::LinkCount(fd);
}

int FaultyDisk::Replace(const std::string& from, const std::string& to) {
  if (FailsOn(Op::Replace, from)) return -fail_err_;
  int r = ForwardingDisk::Replace(from, to);
  if (r == 0) Record("replace " + from + " " + to);
  KillIfAfter(Op::Replace);
  return r;
}

int FaultyDisk::LockExclusive(int fd) {
  if (FailsOn(Op::Lock, paths_[fd], flags_[fd])) return -fail_err_;
  return ForwardingDisk::LockExclusive(fd);
}

int FaultyDisk::FlockHeld(const std::string& path) {
  // Counted together with LockExclusive, so a chosen lock call may be either of the two.
  if (FailsOn(Op::Lock, path)) return -fail_err_;
  return ForwardingDisk::FlockHeld(path);
}

int FaultyDisk::List(const std::string& dir, std::vector<std::string>* names) {
  if (FailsOn(Op::List, dir)) return -fail_err_;
  return ForwardingDisk::List(dir, names);
}

int FaultyDisk::ListStat(const std::string& dir, std::vector<HostEntry>* entries) {
  if (FailsOn(Op::ListStat, dir)) return -fail_err_;
  return ForwardingDisk::ListStat(dir, entries);
}

// Counts from 1, and one single call fails: with fail_n_ 2 the first write passes, the second
// fails and the third passes again. A kill before the call happens here, while the disk is still
// untouched; a fail_n_ of 0 turns failing off.
bool FaultyDisk::Fails(Op op) {
  int n = ++counts_[static_cast<int>(op)];
  if (Kills(op, n) && !kill_after_) ::raise(SIGKILL);
  return fail_n_ > 0 && op == fail_op_ && n == fail_n_;
}

void FaultyDisk::KillIfAfter(Op op) {
  // Reads the number that Fails gave this call without counting again, so before and after mean
  // the same call.
  if (Kills(op, count(op)) && kill_after_) ::raise(SIGKILL);
}

void FaultyDisk::Record(const std::string& event) {
  events.push_back(event);
  if (on_event) on_event(event);
}

int FaultyDisk::Open(const std::string& path, int flags) {
  if (Fails(Op::Open)) {
    failed_path = path;
    failed_flags = flags;
    return -fail_err_;
  }
  int fd = ForwardingDisk::Open(path, flags);
  if (fd >= 0) {
    // Later calls know just the descriptor, so its path and flags are remembered here for their
    // events and for failed_path.
    paths_[fd] = path;
    flags_[fd] = flags;
    Record(((flags & kOpenExclusive) ? "create " : "open ") + path);
  }
  KillIfAfter(Op::Open);
  return fd;
}

long FaultyDisk::Read(int fd, char* buf, std::size_t n) {
  if (Fails(Op::Read)) {
    failed_path = paths_[fd];
    failed_flags = flags_[fd];
    return -fail_err_;
  }
  long got = ForwardingDisk::Read(fd, buf, n);
  KillIfAfter(Op::Read);
  return got;
}

long FaultyDisk::ReadAt(int fd, char* buf, std::size_t n, std::uint64_t offset) {
  // Uses the same counter as Read, so the nth read includes both kinds.
  if (Fails(Op::Read)) {
    failed_path = paths_[fd];
    failed_flags = flags_[fd];
    return -fail_err_;
  }
  long got = ForwardingDisk::ReadAt(fd, buf, n, offset);
  KillIfAfter(Op::Read);
  return got;
}

long FaultyDisk::Write(int fd, const char* buf, std::size_t n) {
  // Noted before the fault is decided, so writes also lists attempts that fail.
  writes.push_back(paths_[fd]);
  if (Fails(Op::Write)) {
    failed_path = paths_[fd];
    failed_flags = flags_[fd];
    return -fail_err_;
  }
  // A short write passes on at least 1 and at most n - 1 bytes: of 100, a share of 0.5 writes 50,
  // a share of 1 writes 99 and a share of 0 writes 1. A single byte cannot be shortened.
  if (count(Op::Write) == short_n_ && n > 1)
    n = std::max<std::size_t>(1, std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * short_part_)));
  long put = ForwardingDisk::Write(fd, buf, n);
  if (after_write) after_write(paths_[fd]);
  KillIfAfter(Op::Write);
  return put;
}

int FaultyDisk::Rename(const std::string& from, const std::string& to) {
  // Runs ahead of the count and the fault, so a test can change the tree at the last moment, even
  // for a rename that is going to fail.
  if (on_rename) on_rename(from, to);
  if (FailsOn(Op::Rename, from)) return -fail_err_;
  int r = ForwardingDisk::Rename(from, to);
  if (r == 0) Record("rename " + from + " " + to);
  KillIfAfter(Op::Rename);
  return r;
}

int FaultyDisk::Close(int fd) {
  bool fail = Fails(Op::Close);
  if (fail) {
    failed_path = paths_[fd];
    failed_flags = flags_[fd];
  }
  int r = ForwardingDisk::Close(fd);  // the descriptor is gone either way, as close(2) does
  // The event needs the path, so it comes before the erase. The entries must go because the system
  // may give the same number to the next file opened.
  Record("close " + paths_[fd]);
  paths_.erase(fd);
  flags_.erase(fd);
  KillIfAfter(Op::Close);
  return fail ? -fail_err_ : r;
}

int FaultyDisk::Remove(const std::string& path) {
  if (FailsOn(Op::Remove, path)) return -fail_err_;
  int r = ForwardingDisk::Remove(path);
  if (r == 0) Record("remove " + path);
  KillIfAfter(Op::Remove);
  return r;
}

// Leaves out ALLFILES.TXT, which a test writes itself, often from StandardList. rig.zip is in
// lower case here and in upper case in that list, so the two agree only if case is ignored.
void StandardTree(const TempDir& c) {
  c.Write("FBB/dirweave.cfg", StandardConfig());
  c.MakeDir("FBB/USERS/HTML");
  c.Write("FBB/USERS/YAPP/INDEX.TXT", std::string(10, 'i'));
  c.Write("FBB/USERS/YAPP/HAM/QSL.ZIP", std::string(1234, 'q'));
  c.Write("FBB/USERS/YAPP/HAM/rig.zip", "12345");
  c.Write("FBB/USERS/YAPP/PACKET/GP.ZIP", std::string(2048, 'g'));
}

// Names the files and directories that StandardTree puts below YAPP. Paths start at C:\YAPP, not
// at C:\FBB\USERS\YAPP, as USERS_PATH of StandardConfig stands for the root.
std::string StandardList() {
  using namespace list;
  return Crlf({"C:\\", Rule(), Dir("YAPP", "Binary files"), End(), "C:\\YAPP\\", Rule(),
               Dir("HAM", "Amateur radio programs"), Dir("PACKET", "Packet radio & tools"),
               File("INDEX.TXT", "Short index"), End(), "C:\\YAPP\\HAM\\", Rule(),
               File("QSL.ZIP", "QSL card printer"), File("RIG.ZIP", "Rig control"), End(),
               "C:\\YAPP\\PACKET\\", Rule(), File("GP.ZIP", "GP terminal"), End()});
}

// A file that cannot be opened gives an empty string, which LinFbbArea takes as a wish for no
// label file.
std::string RealLabelFile(const std::string& name) {
  std::ifstream in(std::string(DIRWEAVE_SOURCE_DIR) + "/tests/fixtures/linfbb/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names on disk are in lower case and the configuration has them in upper case, so finding them
// takes a search that ignores case. The configuration lies in mail, the directory LinFbbEnv gives
// as FBB, and has bare LF line ends, unlike StandardConfig.
void LinFbbArea(const TempDir& c, const std::string& labels, const std::string& extra_config) {
  c.Write("fbbdos/yapp/index.txt", std::string(31, 'i'));
  c.Write("fbbdos/yapp/ham/bandplan.txt", std::string(30, 'b'));
  c.Write("fbbdos/yapp/ham/locator.txt", std::string(18, 'l'));
  c.Write("fbbdos/yapp/ham/7plus.txt", std::string(11, '7'));
  c.Write("fbbdos/yapp/packet/gp160.zip", std::string(13, 'g'));
  c.Write("fbbdos/yapp/packet/tnc2fw.7pl", "tn");
  // Too long for a DOS name of eight and three characters, and with more than one dot.
  c.Write("fbbdos/yapp/packet/flexnet-linux-2026.tar.gz", "flexn");
  c.Write("fbbdos/yapp/packet/sub/deep.txt", "deep!");
  c.MakeDir("fbbdos/html");
  c.MakeDir("mail");
  if (!labels.empty()) c.Write("yapplbl.dat", labels);
  std::string cfg =
      "[BBS]\nik0xyz\n[SYSOP]\nik0abc\n[USERS_PATH]\nC:\\FBBDOS\\\n[YAPP_PATH]\nC:\\FBBDOS\\YAPP\\\n"
      "[HTML_FILES]\nC:\\FBBDOS\\HTML\\\n[ALLFILES_PATH]\nC:\\FBBDOS\\\n[ALLFILES_NAME]\nALLFILES.TXT\n"
      "[LABELS_FILE]\nC:\\YAPPLBL.DAT\n[FULL_REPORT]\nY\n";
  c.Write("mail/dirweave.cfg", cfg + extra_config);
}

// Builds one record of fixed size filled with zero bytes. The name has room up to offset 80 and
// the label up to 120; a longer one would be overwritten by the next field.
std::string LabelRecord(std::size_t size, const std::string& name, const std::string& label, std::int64_t created) {
  std::string r(size, '\0');
  r.replace(0, name.size(), name);
  r.replace(80, label.size(), label);
  r.replace(120, 6, "IK0ABC");
  // A record of 168 bytes has its time at 136 in 8 bytes, any other size at 132 in 4 bytes, which
  // keeps the low 32 bits. The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
  std::size_t at = size == 168 ? 136 : 132;
  for (std::size_t k = 0; k < (size == 168 ? 8u : 4u); ++k)
    r[at + k] = static_cast<char>((created >> (8 * k)) & 0xff);
  return r;
}

std::vector<std::string> LinFbbEnv(const TempDir& c) {
  // FBB is a DOS path that has to be found as the lower-case mail directory, while the import file
  // is a host path into that same directory.
  return {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\MAIL", "TZ=UTC",
          "DIRWEAVE_IMPORT=" + c.path() + "/mail/mail.in"};
}

}  // namespace dirweave::testkit
