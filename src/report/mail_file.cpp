#include "report/mail_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/environment.h"
#include "platform/channels.h"
#include "text/errors.h"

namespace dirweave {
namespace {

const char kMessageEnd[] = "/EX\r\n";

// Writes the message at the end of the text; 0, or the error number after the
// file has been given back what it held.
int WriteUnit(Disk& disk, int fd, const std::string& message,
              const std::function<void(const MailMark&)>& marked) {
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
  if (marked) {
    HostStat st;
    if (disk.FileStat(fd, &st) == 0) marked(MailMark{st.dev, st.ino, pos, pos + static_cast<long>(unit.size())});
  }
  long at = disk.Seek(fd, pos, From::Start);
  long put = at < 0 ? at : disk.Write(fd, unit.data(), unit.size());
  if (put == static_cast<long>(unit.size())) {
    // What is left of a longer end mark after the message goes too.
    if (pos + put < size) disk.Truncate(fd, pos + put);
    // On the disk before the lock goes and the run says it is done: a power
    // cut must not lose a message the console called written. One the disk
    // cannot keep is no message: it goes as a failed write does.
    int synced = disk.Sync(fd);
    if (synced == 0) return 0;
    put = synced;
  }
  // Cut back: the old length first (which frees nothing the end mark needs),
  // then the end mark's bytes where they were.
  disk.Truncate(fd, size);
  if (!mark.empty() && disk.Seek(fd, pos, From::Start) >= 0) disk.Write(fd, mark.data(), mark.size());
  return put < 0 ? ErrorFromErrno(static_cast<int>(-put), HostOp::Write) : kDiskFull;
}

// Opens the import file for reading and writing, creating it: a plain file
// only, never opened in a way that can wait, never through a link.
int OpenImport(Disk& disk, const std::string& path, bool create) {
  HostStat st;
  if (disk.LinkStat(path, &st) == 0 && !st.is_regular && !st.is_link) return -EISDIR;  // a FIFO, device, directory
  int fd = disk.Open(path, kOpenReadWrite | kOpenNoFollow | kOpenNoBlock | (create ? kOpenCreate : 0));
  if (fd < 0) return fd == -ENXIO ? -EISDIR : fd;
  if (disk.FileStat(fd, &st) < 0 || !st.is_regular) {
    disk.Close(fd);
    return -EISDIR;
  }
  return fd;
}

}  // namespace

std::string ImportName(const Settings& s, const Services& sv) {
  const std::string& import = s.ImportPath;
  if (!import.empty()) return import;
  return sv.fs.ShownName(s.MailInPath.value);
}

MailTarget FindMailTarget(const Settings& s, const Services& sv) {
  MailTarget t;
  const std::string& import = s.ImportPath;
  if (!import.empty()) {
    std::size_t slash = import.rfind('/');
    t.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : import.substr(0, slash);
    t.name = slash == std::string::npos ? import : import.substr(slash + 1);
    if (t.name.empty()) Raise(kAccess);  // a directory named as the file
    return t;
  }
  sv.fs.HostFile(sv.fs.FullName(Value(s.MailInPath)), &t.dir, &t.name);
  return t;
}

std::string ShownBeside(const Settings& s, const Services& sv, const std::string& host_name) {
  const std::string& import = s.ImportPath;
  if (!import.empty()) {
    std::size_t slash = import.rfind('/');
    return slash == std::string::npos ? host_name : import.substr(0, slash + 1) + host_name;
  }
  return sv.fs.ShownName(Join({s.FbbDir, s.PathSep, host_name}));
}

void GiveBack(Disk& disk, const MailTarget& target, const MailMark& mark) {
  int fd = OpenImport(disk, HostPath(target.dir, target.name), false);
  if (fd < 0) return;
  HostStat st;
  if (disk.FileStat(fd, &st) == 0 && st.dev == mark.dev && st.ino == mark.ino &&
      static_cast<long>(st.size) > mark.pos) {
    // The marked message whole in its place: the writer died after it.
    long cut = mark.pos;
    char tail[sizeof kMessageEnd - 1];
    if (static_cast<long>(st.size) >= mark.end && mark.end - mark.pos >= static_cast<long>(sizeof tail) &&
        disk.Seek(fd, mark.end - static_cast<long>(sizeof tail), From::Start) >= 0 &&
        disk.Read(fd, tail, sizeof tail) == static_cast<long>(sizeof tail) &&
        std::string_view(tail, sizeof tail) == std::string_view(kMessageEnd, sizeof tail))
      cut = mark.end;
    if (cut < static_cast<long>(st.size)) disk.Truncate(fd, cut);
  }
  disk.Close(fd);
}

void AppendMessage(Disk& disk, const MailTarget& target, const std::string& message,
                   const std::function<void(const MailMark&)>& marked) {
  std::string path = HostPath(target.dir, target.name);
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = OpenImport(disk, path, true);
    if (fd < 0) Raise(ErrorFromErrno(-fd, HostOp::OpenAppend));
    int error = WriteUnit(disk, fd, message, marked);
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
