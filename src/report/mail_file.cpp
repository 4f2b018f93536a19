#include "report/mail_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/environment.h"
#include "platform/channels.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// Writes the message at the end of the text; 0, or the error number after the
// file has been given back what it held.
int WriteUnit(Disk& disk, int fd, const std::string& message, const MarkSink& marked) {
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
  // The message alone, or after a line end when the file's last line has
  // none (copied only then: a message can be megabytes).
  std::string joined;
  if (before >= 0 && before != '\r' && before != '\n') joined = "\r\n" + message;
  const std::string& unit = joined.empty() ? message : joined;
  if (marked) {
    HostStat st;
    if (disk.FileStat(fd, &st) == 0)
      marked(MailMark{st.dev, st.ino, pos, pos + static_cast<long>(unit.size()), size}, unit);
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
  OpenFile file = disk.OpenOwned(path, kOpenReadWrite | kOpenNoFollow | kOpenNoBlock | (create ? kOpenCreate : 0));
  if (!file) return file.fd() == -ENXIO ? -EISDIR : file.fd();
  if (disk.FileStat(file.fd(), &st) < 0 || !st.is_regular) return -EISDIR;
  return file.Release();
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
    SplitHostPath(import, &t.dir, &t.name);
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

namespace {

// How many of the message's first bytes lie in the file from its offset on
// (of `there` bytes compared); false in *read_all when a read failed.
long SameBytesHere(Disk& disk, int fd, long there, std::string_view unit, bool* read_all) {
  *read_all = true;
  long same = 0;
  char buf[65536];
  while (same < there) {
    long want = std::min<long>(there - same, static_cast<long>(sizeof buf));
    long got = disk.Read(fd, buf, static_cast<std::size_t>(want));
    if (got <= 0) {
      *read_all = false;
      break;
    }
    long k = 0;
    while (k < got && buf[k] == unit[static_cast<std::size_t>(same + k)]) ++k;
    same += k;
    if (k < got) break;
  }
  return same;
}

// Whether the file from `from` to `size` holds nothing but an end-of-text
// mark's bytes (Ctrl-Z, CR, LF).
bool OnlyEndMarkFrom(Disk& disk, int fd, long from, long size) {
  if (disk.Seek(fd, from, From::Start) < 0) return false;
  char buf[65536];
  for (long at = from; at < size;) {
    long got = disk.Read(fd, buf, static_cast<std::size_t>(std::min<long>(size - at, sizeof buf)));
    if (got <= 0) return false;
    for (long k = 0; k < got; ++k)
      if (buf[k] != '\x1a' && buf[k] != '\r' && buf[k] != '\n') return false;
    at += got;
  }
  return true;
}

}  // namespace

Given JudgeAtMark(const FoundAtMark& f) {
  if (!f.read_all || f.same == 0) return Given::Nothing;
  if (f.same == f.length) return Given::Whole;  // the writer died after it: whatever follows is someone else's
  if (f.same == f.after || f.only_old_mark) return Given::Cut;
  return f.send_line_there ? Given::Torn : Given::Nothing;
}

Given GiveBack(Disk& disk, const MailTarget& target, const MailMark& mark, std::string_view unit) {
  OpenFile file(disk, OpenImport(disk, HostPath(target.dir, target.name), false));
  if (!file) return Given::Nothing;
  const int fd = file.fd();
  HostStat st;
  const long size = disk.FileStat(fd, &st) == 0 ? static_cast<long>(st.size) : -1;
  if (size <= mark.pos || st.dev != mark.dev || st.ino != mark.ino) return Given::Nothing;
  // Compare: how much of the message lies at the mark, byte for byte.
  FoundAtMark f;
  f.length = static_cast<long>(unit.size());
  f.after = size - mark.pos;
  if (disk.Seek(fd, mark.pos, From::Start) < 0) return Given::Nothing;
  f.same = SameBytesHere(disk, fd, std::min<long>(f.after, f.length), unit, &f.read_all);
  // Past it, the rest of the end-of-text mark the message went over (the
  // file no longer than it was): nobody's text.
  f.only_old_mark = f.read_all && f.same < f.after && size <= mark.size && OnlyEndMarkFrom(disk, fd, mark.pos + f.same, size);
  // A part of the message with other bytes after it: torn, when the
  // message's send line lies whole at the mark, or when what follows the
  // part begins a send line itself (someone's message appended after a
  // few bytes of ours). Short of its send line, a message of someone
  // else's appended where nothing of ours was written begins as ours does
  // ("SP "), and is no torn message.
  std::size_t lead = unit.rfind("\r\n", 0) == 0 ? 2 : 0;
  std::size_t send_line = unit.find("\r\n", lead);
  f.send_line_there = send_line != std::string_view::npos && f.same >= static_cast<long>(send_line + 2);
  if (!f.send_line_there && f.read_all && f.same > 0 && f.same < f.after) {
    char next = 0;
    f.send_line_there = disk.Seek(fd, mark.pos + f.same, From::Start) >= 0 && disk.Read(fd, &next, 1) == 1 &&
                        (next == 'S' || next == 's');
  }
  // Classify, then cut.
  const Given given = JudgeAtMark(f);
  if (given != Given::Cut) return given;
  return disk.Truncate(fd, mark.pos) == 0 ? Given::Cut : Given::Torn;
}

void AppendMessage(Disk& disk, const MailTarget& target, const std::string& message, const MarkSink& marked) {
  std::string path = HostPath(target.dir, target.name);
  for (int attempt = 0; attempt < 3; ++attempt) {
    OpenFile file(disk, OpenImport(disk, path, true));
    if (!file) Raise(ErrorFromErrno(-file.fd(), HostOp::OpenAppend));
    int error = WriteUnit(disk, file.fd(), message, marked);
    // Checked once the bytes are in the file: a delete before then or during
    // the write is seen, and the message goes again.
    bool unlinked = !error && disk.LinkCount(file.fd()) == 0;
    int closed = file.Close();
    if (error) Raise(error);
    if (closed < 0) Raise(ErrorFromErrno(-closed, HostOp::Close));
    if (!unlinked) return;
  }
}

}  // namespace dirweave
