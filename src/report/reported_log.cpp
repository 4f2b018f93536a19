#include "report/reported_log.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/commands.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// The open file, or -1 when it is not there (only when missing_ok).
int OpenOwn(Services& sv, const Text& name, bool missing_ok) {
  DosName dos;
  try {
    dos = sv.fs.FullName(name);
    return sv.fs.Open(dos, OpenMode::Input, false, Links::Refuse);
  } catch (const RunError& e) {
    if (missing_ok && e.number() == kFileNotFound) return -1;
    RaiseAbout(e, sv.fs.ShownName(name));
  }
  return -1;
}

// Reads up to n bytes, fewer only at the end of the file.
long ReadFull(Disk& disk, int fd, char* buf, std::size_t n) {
  std::size_t held = 0;
  while (held < n) {
    long got = disk.Read(fd, buf + held, n - held);
    if (got < 0) return got;
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  return static_cast<long>(held);
}

// The host path a DOS name of the FBB directory has; empty when it has
// none, with *failed (unless null) the error the look met.
std::string HostPathOf(Services& sv, const Text& name, int* failed = nullptr) {
  try {
    std::string dir, host_name;
    sv.fs.HostFile(sv.fs.FullName(name), &dir, &host_name);
    return HostPath(dir, host_name);
  } catch (const RunError& e) {
    if (failed) *failed = e.number();
    return {};
  }
}

}  // namespace

bool SameAsReported(const Settings& s, Services& sv) {
  Disk& disk = sv.fs.disk();
  OpenFile copy_file(disk, OpenOwn(sv, s.ReportedLogPath, true));
  if (!copy_file) return false;
  OpenFile log_file(disk, OpenOwn(sv, s.LogPath, false));
  const int copy = copy_file.fd(), log = log_file.fd();
  // Compared a piece at a time: a log is never read whole into memory.
  constexpr std::size_t kPiece = 1 << 16;
  std::vector<char> a(kPiece), b(kPiece);
  int error = 0;
  Text failed;
  bool same = true;
  for (;;) {
    long got_a = ReadFull(disk, log, a.data(), kPiece);
    long got_b = ReadFull(disk, copy, b.data(), kPiece);
    if (got_a < 0 || got_b < 0) {
      error = ErrorFromErrno(static_cast<int>(got_a < 0 ? -got_a : -got_b), HostOp::Read);
      failed = got_a < 0 ? s.LogPath : s.ReportedLogPath;
      break;
    }
    if (got_a != got_b || !std::equal(a.begin(), a.begin() + got_a, b.begin())) {
      same = false;
      break;
    }
    if (got_a < static_cast<long>(kPiece)) break;
  }
  log_file.Close();
  copy_file.Close();
  if (error) Raise(error, sv.fs.ShownName(failed));
  return same;
}

bool ReportedCopyStands(const Settings& s, Services& sv) {
  int failed = 0;
  std::string copy = HostPathOf(sv, s.ReportedLogPath, &failed);
  if (failed) Raise(failed, sv.fs.ShownName(s.ReportedLogPath));
  HostStat st;
  int looked = sv.fs.disk().LinkStat(copy, &st);
  if (looked == -ENOENT) return false;
  if (looked < 0) Raise(ErrorFromErrno(-looked, HostOp::Read), sv.fs.ShownName(s.ReportedLogPath));
  return st.is_regular && !st.is_link;
}

CommandFailure KeepAsReported(const Settings& s, Services& sv) {
  int failed = 0;
  std::string log = HostPathOf(sv, s.LogPath, &failed), copy = HostPathOf(sv, s.ReportedLogPath, &failed);
  if (!failed) {
    int moved = sv.fs.disk().Replace(log, copy);
    if (moved == 0) return {};
    failed = ErrorFromErrno(-moved, HostOp::Write);
  }
  // The log goes as after every mismatch message; the copy stays as it was,
  // and the next run mails these mismatches again.
  RunCommand(sv.fs, sv.console, Command::Del(s.LogPath));
  return CommandFailure{failed, sv.fs.ShownName(s.ReportedLogPath)};
}

CommandFailure ForgetReported(const Settings& s, Services& sv) { return RemoveOwnFile(sv, s.ReportedLogPath); }

CommandFailure RemoveOwnFile(Services& sv, const Text& name) {
  int failed = 0;
  std::string host = HostPathOf(sv, name, &failed);
  HostStat st;
  int looked = host.empty() ? 0 : sv.fs.disk().LinkStat(host, &st);
  if (!failed && looked < 0 && looked != -ENOENT) failed = ErrorFromErrno(-looked, HostOp::Read);
  if (!failed && looked == 0 && (st.is_regular || st.is_link)) {
    int removed = sv.fs.disk().Remove(host);
    if (removed < 0 && removed != -ENOENT) failed = ErrorFromErrno(-removed, HostOp::Write);
  }
  return failed ? CommandFailure{failed, sv.fs.ShownName(name)} : CommandFailure{};
}

}  // namespace dirweave
