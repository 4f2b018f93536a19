#include "report/mail_file.h"

#include <unistd.h>

#include "platform/environment.h"
#include "platform/channels.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// Writes the message at the end of the text; 0, or the error number after the
// file has been given back what it held.
int WriteUnit(Disk& disk, int fd, const std::string& message) {
  long size;
  int before;
  long pos = EndOfText(disk, fd, &size, &before);
  if (pos < 0) return ErrorFromErrno(static_cast<int>(-pos), HostOp::OpenAppend);
  // The end mark that the message goes over, kept to be put back.
  std::string mark(static_cast<std::size_t>(size - pos), '\0');
  if (!mark.empty()) {
    long got = disk.Read(fd, mark.data(), mark.size());
    if (got < 0) return ErrorFromErrno(static_cast<int>(-got), HostOp::Read);
    mark.resize(static_cast<std::size_t>(got));
  }
  std::string unit = before >= 0 && before != '\r' && before != '\n' ? "\r\n" + message : message;
  long at = disk.Seek(fd, pos, From::Start);
  long put = at < 0 ? at : disk.Write(fd, unit.data(), unit.size());
  if (put == static_cast<long>(unit.size())) {
    // What is left of a longer end mark after the message goes too.
    if (pos + put < size) disk.Truncate(fd, pos + put);
    return 0;
  }
  // Cut back: the old length first (which frees nothing the end mark needs),
  // then the end mark's bytes where they were.
  disk.Truncate(fd, size);
  if (!mark.empty() && disk.Seek(fd, pos, From::Start) >= 0) disk.Write(fd, mark.data(), mark.size());
  return put < 0 ? ErrorFromErrno(static_cast<int>(-put), HostOp::Write) : kDiskFull;
}

}  // namespace

std::string ImportName(const RunState& s) {
  std::string import = EnvValue(s.environment, "DIRWEAVE_IMPORT");
  if (!import.empty()) return import;
  return s.fs.ShownName(s.MailInPath);
}

MailTarget FindMailTarget(const RunState& s) {
  MailTarget t;
  std::string import = EnvValue(s.environment, "DIRWEAVE_IMPORT");
  if (!import.empty()) {
    std::size_t slash = import.rfind('/');
    t.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : import.substr(0, slash);
    t.name = slash == std::string::npos ? import : import.substr(slash + 1);
    if (t.name.empty()) Raise(kAccess);  // a directory named as the file
    return t;
  }
  s.fs.HostFile(s.fs.FullName(s.MailInPath), &t.dir, &t.name);
  return t;
}

void AppendMessage(Disk& disk, const MailTarget& target, const std::string& message) {
  std::string path = HostPath(target.dir, target.name);
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = disk.Open(path, kOpenReadWrite | kOpenCreate | kOpenNoFollow);
    if (fd < 0) Raise(ErrorFromErrno(-fd, HostOp::OpenAppend));
    int error = WriteUnit(disk, fd, message);
    // Checked once the bytes are in the file: a delete before then or during
    // the write is seen, and the message goes again.
    bool unlinked = !error && disk.LinkCount(fd) == 0;
    int closed = disk.Close(fd);
    if (error) Raise(error);
    if (closed < 0) Raise(ErrorFromErrno(-closed, HostOp::Close));
    if (!unlinked) return;
  }
}

}  // namespace dirweave
