// Helpers shared by the tests: temporary host trees, an in-process host for
// the run, and a runner for the built binary.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/mail_file.h"
#include "state/run.h"

namespace dirweave::testkit {

/// A temporary directory, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes a file below the directory (parents created), bytes exactly.
  void Write(const std::string& rel, const std::string& bytes) const;
  /// Creates a directory below it (parents created).
  void MakeDir(const std::string& rel) const;
  /// The bytes of a file below it; "<missing>" when there is none.
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;
  /// Sets a file's modification time (UTC, the test hosts' local time).
  void Touch(const std::string& rel, int year, int month, int day, int hour, int minute) const;
  /// Every file below the directory, relative, sorted.
  std::vector<std::string> Files() const;

 private:
  std::string path_;
};

/// The number of the RunError that f raises, 0 when it raises none.
int ErrorOf(const std::function<void()>& f);

/// Lines each ended with CR LF.
std::string Crlf(std::initializer_list<std::string> lines);

/// A host whose drive C: is a temporary directory (the working directory is
/// its root), whose console is captured and whose clock stands still.
struct TestHost {
  explicit TestHost(const std::string& drive_c, std::vector<std::string> env = {});
  /// A fresh run on this host: its services, settings and record.
  std::unique_ptr<Run> NewRun();

  Disk* disk;
  PosixDisk posix;
  Host host;
  std::string console;
  ClockReading now;
  int slept = 0;
};

/// Splits text into FBB messages: each a send line "SP ...", any lines, and a
/// line "/EX", every line ended by CR LF. False with the reason in *why when
/// the text is anything else (a message without "/EX", a torn line, bytes
/// before a send line).
bool SplitMessages(const std::string& text, std::vector<std::string>* messages, std::string* why);

/// The mismatch log lines a mismatch message carries (FULL_REPORT), none for
/// any other message.
std::vector<std::string> MismatchLines(const std::string& message);

/// The table rows of a page ("<tr><td>..."), in order.
std::vector<std::string> PageRows(const std::string& page);

/// Expects MAIL.IN to be its earlier bytes followed by whole messages only.
void ExpectEarlierMailAndWholeMessages(const std::string& mail, const std::string& earlier,
                                       const std::string& where);

/// The mark a lock records for a message at [pos, end) of the import file
/// at path, whose size was size before it.
MailMark MarkOf(const std::string& path, long pos, long end, long size);

/// Expects no mail lock of any letter case, and nothing a lock's takeover
/// moves aside, in a directory below c.
void ExpectNoMailLock(const TempDir& c, const std::string& dir, const std::string& where);

/// Local time as in UTC: the test hosts' clock, so that dates in DIR
/// listings and lists do not depend on the machine.
Calendar UtcCalendar(std::int64_t seconds);

/// A child process that lives until it is killed: it names itself name
/// (unless empty) and holds the flock of the file at flock_path (unless
/// empty), as a live run holds its lock's, before this returns its pid.
int LiveChild(const std::string& name, const std::string& flock_path);

/// Runs f in a child process and waits for it; true when SIGKILL ended it
/// (a faulty disk kills the child at a chosen call).
bool KilledInChild(const std::function<void()>& f);

/// Copies every file and directory of one tree into another, empty ones
/// included.
void CopyTree(const TempDir& from, const TempDir& to);

/// What a run of the built binary printed and returned.
struct BinaryRun {
  int status = -1;
  std::string out, err;
};

/// Runs the dirweave binary with exactly this environment and these
/// arguments, in the given working directory, with no standard input.
BinaryRun RunBinary(const std::string& cwd, const std::vector<std::string>& env,
                    const std::vector<std::string>& args = {});

/// A run of the binary started and not yet waited for.
struct StartedBinary {
  int pid = -1;
  int out = -1, err = -1;  // the read ends of its standard output and error
};

/// Starts the binary as RunBinary does, without waiting.
StartedBinary StartBinary(const std::string& cwd, const std::vector<std::string>& env,
                          const std::vector<std::string>& args = {});

/// True once a started binary has ended (it is not reaped: FinishBinary
/// still reads its status).
bool HasEnded(const StartedBinary& started);

/// Reads what a started binary prints until it ends, and waits for it.
BinaryRun FinishBinary(StartedBinary started);

/// Runs the binary as RunBinary does; one still going after 20 seconds is
/// killed and reported as status -1 (a FIFO held it).
BinaryRun RunBinaryWithin20Seconds(const std::string& cwd, const std::vector<std::string>& env,
                                   const std::vector<std::string>& args = {});

/// Runs the binary with a standard output whose reader has gone: every write
/// to it fails with EPIPE (and SIGPIPE, unless the program ignores it).
BinaryRun RunBinaryWithClosedStdout(const std::string& cwd, const std::vector<std::string>& env);

/// The same with standard output on a pseudo-terminal in raw mode (what the
/// terminal receives lands in out; err stays empty).
BinaryRun RunBinaryOnTerminal(const std::string& cwd, const std::vector<std::string>& env);

}  // namespace dirweave::testkit

namespace dirweave::testkit {

/// Lines of an all-files list, in the layout FBB writes.
namespace list {
/// A rule line (code 196) and a block-end line (code 219).
std::string Rule();
std::string End();
/// A directory row: name in columns 1-13, "<DIR>" in 14-18, description from 30.
std::string Dir(const std::string& name, const std::string& description);
/// A file row: name in columns 1-12, a size and date, description from 30.
std::string File(const std::string& name, const std::string& description);
}  // namespace list

/// The usual dirweave.cfg of the fixtures: FBB in C:\FBB, users' area
/// C:\FBB\USERS\, YAPP area C:\FBB\USERS\YAPP\, pages in C:\FBB\USERS\HTML\, the
/// list C:\FBB\ALLFILES.TXT (or the list's path and name given); extra lines
/// are appended.
std::string StandardConfig(const std::string& extra = "", const std::string& list_path = "C:\\FBB\\",
                           const std::string& list_name = "ALLFILES.TXT");

/// The fifteen head lines of a page: the root's heading when dir is empty.
std::string PageHead(const std::string& bbs, const std::string& dir);
/// The four tail lines of a page.
std::string PageTail();

}  // namespace dirweave::testkit

namespace dirweave::testkit {

/// A disk that forwards to another one, records what is done, and fails the
/// n-th call of one kind of operation with a chosen errno.
class FaultyDisk : public ForwardingDisk {
 public:
  /// Every call of the disk that can fail.
  enum class Op {
    Open, Read, Write, Close, Seek, Truncate, Stat, FileStat, LinkStat, LinkCount,
    Rename, Replace, Lock, List, ListStat, Remove, Sync, MakeDir, AddReadBits,
  };
  static constexpr int kOps = static_cast<int>(Op::AddReadBits) + 1;
  /// The call's name: "open", "read", ...
  static const char* NameOf(Op op);
  explicit FaultyDisk(Disk& real) : ForwardingDisk(real) {}

  /// Fails the n-th call (from 1) of op with err; n = 0 fails nothing.
  void FailAt(Op op, int n, int err) {
    fail_op_ = op;
    fail_n_ = n;
    fail_err_ = err;
  }
  /// Makes the n-th write (from 1) write only the first part of its bytes
  /// (half, unless told) and say so, as a disk that fills up does, or as the
  /// kernel leaves a write that a kill stops between pages.
  void ShortWriteAt(int n, double part = 0.5) {
    short_n_ = n;
    short_part_ = part;
  }
  /// Kills the process with SIGKILL at the n-th call (from 1) of op: before
  /// the call reaches the disk, or right after it did.
  void KillAt(Op op, int n, bool after) {
    kill_op_ = op;
    kill_n_ = n;
    kill_after_ = after;
  }
  /// How many calls of op there were.
  int count(Op op) const { return counts_[static_cast<int>(op)]; }
  /// The host path of every descriptor opened through it and not closed.
  std::vector<std::string> open_paths() const {
    std::vector<std::string> out;
    for (const auto& [fd, path] : paths_) out.push_back(path);
    return out;
  }
  /// Every open, exclusive create, rename and remove, in order: "open PATH",
  /// "create PATH" (kOpenExclusive), "rename FROM TO", "replace FROM TO",
  /// "remove PATH", "close PATH", "mkdir PATH", and every flush: "sync PATH"
  /// (a file), "syncdir PATH" (a directory).
  std::vector<std::string> events;
  /// Called after each recorded event (a test can act on the disk then).
  std::function<void(const std::string&)> on_event;
  /// Called before each rename with its two paths (a test can act first).
  std::function<void(const std::string& from, const std::string& to)> on_rename;
  /// Called after each write with the file's host path.
  std::function<void(const std::string& path)> after_write;
  /// The host path of every write, in order.
  std::vector<std::string> writes;
  /// The host path (the first, for a rename) and open flags of the call that
  /// was failed, if one was.
  std::string failed_path;
  int failed_flags = -1;

  int Open(const std::string& path, int flags) override;
  long Read(int fd, char* buf, std::size_t n) override;
  /// Counted, failed and killed at as a Read.
  long ReadAt(int fd, char* buf, std::size_t n, std::uint64_t offset) override;
  long Write(int fd, const char* buf, std::size_t n) override;
  int Close(int fd) override;
  long Seek(int fd, long offset, From from) override;
  int Truncate(int fd, long length) override;
  int Stat(const std::string& path, HostStat* st) override;
  int FileStat(int fd, HostStat* st) override;
  int LinkStat(const std::string& path, HostStat* st) override;
  int LinkCount(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int LockExclusive(int fd) override;
  /// Counted and failed as a Lock: the look at a lock.
  int FlockHeld(const std::string& path) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  int ListStat(const std::string& dir, std::vector<HostEntry>* entries) override;
  int Remove(const std::string& path) override;
  /// Sync and SyncDir are both the one call Sync.
  int Sync(int fd) override;
  int SyncDir(const std::string& dir) override;
  int MakeDir(const std::string& path) override;
  /// Recorded as "chmod PATH" when it changed the mode.
  int AddReadBits(const std::string& path, bool only_tell) override;

 private:
  bool Fails(Op op);
  // Fails the call when it is the one to fail, naming its path; counts it.
  bool FailsOn(Op op, const std::string& path, int flags = -1);
  void Record(const std::string& event);
  bool Kills(Op op, int n) const { return kill_n_ > 0 && op == kill_op_ && n == kill_n_; }
  void KillIfAfter(Op op);

  int counts_[kOps] = {};
  Op fail_op_ = Op::Open;
  int fail_n_ = 0;
  int fail_err_ = 0;
  int short_n_ = 0;
  double short_part_ = 0.5;
  Op kill_op_ = Op::Open;
  int kill_n_ = 0;
  bool kill_after_ = false;
  std::map<int, std::string> paths_;
  std::map<int, int> flags_;
};

/// A label record of either size (160 or 168 bytes): the file's name as FBB
/// stores it, its label, the owner IK0ABC and the creation time.
std::string LabelRecord(std::size_t size, const std::string& name, const std::string& label, std::int64_t created);

/// The bytes of a label file a real LinFBB wrote (tests/fixtures/linfbb/).
std::string RealLabelFile(const std::string& name);

/// The file area the real label files describe, as LinFBB keeps it (state
/// directory = drive C:, mail in mail/, labels in yapplbl.dat, none when
/// labels is empty), and a dirweave.cfg with FULL_REPORT (extra lines
/// appended, LF ends).
void LinFbbArea(const TempDir& c, const std::string& labels, const std::string& extra_config = "");

/// The environment of a run on such an area: FBB C:\MAIL, the import file
/// mail/mail.in named as LinFBB names it.
std::vector<std::string> LinFbbEnv(const TempDir& c);

/// The standard fixture tree: dirweave.cfg of StandardConfig, the page
/// directory, a YAPP root with INDEX.TXT (10 bytes), HAM with QSL.ZIP (1234)
/// and rig.zip (5, a lower-case host name), PACKET with GP.ZIP (2048).
void StandardTree(const TempDir& c);

/// An all-files list of the standard tree in which every file is on disk.
std::string StandardList();

}  // namespace dirweave::testkit
