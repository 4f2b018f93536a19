#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/disk.h"
#include "platform/threads.h"

namespace dirweave {
namespace {

void Fill(const struct stat& s, HostStat* st) {
  st->is_dir = S_ISDIR(s.st_mode);
  st->is_regular = S_ISREG(s.st_mode);
  st->is_link = S_ISLNK(s.st_mode);
  st->is_fifo = S_ISFIFO(s.st_mode);
  st->is_socket = S_ISSOCK(s.st_mode);
  st->size = static_cast<std::uint64_t>(s.st_size);
  st->mtime_ns = static_cast<std::int64_t>(s.st_mtime) * 1000000000 + s.st_mtim.tv_nsec;
  st->dev = static_cast<std::uint64_t>(s.st_dev);
  st->ino = static_cast<std::uint64_t>(s.st_ino);
  st->mode = static_cast<std::uint32_t>(s.st_mode & 07777);
}

// The program name the kernel keeps for a process; empty when unknown.
std::string ProgramOf(const std::string& pid) {
  // Takes "self" as well as a number. The kernel cuts long names here, equally for both sides of
  // the comparison in ProcessRuns.
  std::ifstream in("/proc/" + pid + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The open(2) flags of an OpenFlag set.
int PosixFlags(int flags) {
  // O_RDWR needs the whole kOpenReadWrite mask; with only part of it set, the next test decides.
  int out = (flags & kOpenReadWrite) == kOpenReadWrite ? O_RDWR
            : (flags & kOpenWrite)                     ? O_WRONLY
                                                       : O_RDONLY;
  if (flags & kOpenCreate) out |= O_CREAT;
  if (flags & kOpenExclusive) out |= O_EXCL;
  if (flags & kOpenTruncate) out |= O_TRUNC;
  if (flags & kOpenNoFollow) out |= O_NOFOLLOW;
  if (flags & kOpenNoBlock) out |= O_NONBLOCK;
  if (flags & kOpenDirectory) out |= O_DIRECTORY;
  // Close-on-exec keeps the descriptor from leaking into programs started later.
  return out | O_CLOEXEC;
}

}  // namespace

int PosixDisk::Open(const std::string& path, int flags) {
  int fd = -1, posix = PosixFlags(flags);
  if (keep_access_times_) {
    do fd = ::open(path.c_str(), posix | O_NOATIME, 0666);
    while (fd < 0 && errno == EINTR);
    // Only EPERM leads to the second try; another error, such as ENOENT, would just repeat.
    if (fd >= 0 || errno != EPERM) return fd < 0 ? -errno : fd;
  }
  // Without O_NOATIME: the default, or a file of another owner.
  do fd = ::open(path.c_str(), posix, 0666);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}

long PosixDisk::Read(int fd, char* buf, std::size_t n) {
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : static_cast<long>(r);
}

// Unlike Read, pread leaves the descriptor's own position where it was.
long PosixDisk::ReadAt(int fd, char* buf, std::size_t n, std::uint64_t offset) {
  ssize_t r;
  do r = ::pread(fd, buf, n, static_cast<off_t>(offset));
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : static_cast<long>(r);
}

// The count can be less than n, so a caller has to compare it with what it asked for.
long PosixDisk::Write(int fd, const char* buf, std::size_t n) {
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : static_cast<long>(r);
}

// Returns the new position, so an offset of 0 from the end gives the file's size.
long PosixDisk::Seek(int fd, long offset, From from) {
  off_t r = ::lseek(fd, offset, from == From::End ? SEEK_END : SEEK_SET);
  return r < 0 ? -errno : static_cast<long>(r);
}

// Linux has released the descriptor even when close reports EINTR; a retry could close one another
// thread has just been given.
int PosixDisk::Close(int fd) { return ::close(fd) < 0 && errno != EINTR ? -errno : 0; }

int PosixDisk::Sync(int fd) { return ::fsync(fd) < 0 ? -errno : 0; }

// Syncing a file does not by itself put its directory entry on the disk; after a create or rename
// the directory needs its own sync.
int PosixDisk::SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int r = ::fsync(fd) < 0 ? -errno : 0;
  ::close(fd);
  return r;
}

int PosixDisk::Truncate(int fd, long length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) < 0 ? -errno : 0;
}

int PosixDisk::Stat(const std::string& path, HostStat* st) {
  struct stat s;
  if (::stat(path.c_str(), &s) < 0) return -errno;
  Fill(s, st);
  return 0;
}

int PosixDisk::FileStat(int fd, HostStat* st) {
  struct stat s;
  if (::fstat(fd, &s) < 0) return -errno;
  Fill(s, st);
  return 0;
}

// Describes a link itself, where Stat follows it to its target.
int PosixDisk::LinkStat(const std::string& path, HostStat* st) {
  struct stat s;
  if (::lstat(path.c_str(), &s) < 0) return -errno;
  Fill(s, st);
  return 0;
}

int PosixDisk::Rename(const std::string& from, const std::string& to) {
  // An existing target gives -EEXIST and stays untouched.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -errno;
  // A file system without RENAME_NOREPLACE: a second name, then the first
  // one dropped; link(2) never replaces either.
  if (::link(from.c_str(), to.c_str()) < 0) return -errno;
  ::unlink(from.c_str());
  return 0;
}

// The counterpart of Rename that overwrites: rename(2) swaps an existing target in one step, so a
// reader finds the old file or the new one.
int PosixDisk::Replace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) < 0 ? -errno : 0;
}

int PosixDisk::LockExclusive(int fd) {
  int r;
  // With LOCK_NB a lock held elsewhere returns -EWOULDBLOCK at once instead of waiting.
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : 0;
}

bool PosixDisk::Writable(const std::string& dir) { return ::access(dir.c_str(), W_OK) == 0; }

int PosixDisk::FlockHeld(const std::string& path) {
  struct stat s;
  if (::stat(path.c_str(), &s) < 0) return -errno;
  // A line of the table: "1: FLOCK  ADVISORY  WRITE 7907 fe:00:10952778 0 EOF",
  // the file by its device's major and minor number (hex) and its inode.
  std::ifstream table("/proc/locks");
  if (!table) return -ENOSYS;
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(s.st_dev), minor(s.st_dev),
                static_cast<unsigned long long>(s.st_ino));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;  // a lock waiting for this one
    fields >> mode >> access >> pid >> file;
    if (kind == "FLOCK" && file == want) return 1;
  }
  return 0;
}

// A directory opened for reading its names (with O_NOATIME when access times
// are kept), or minus errno.
static int OpenDir(PosixDisk& disk, bool keep_access_times, const std::string& dir) {
  if (keep_access_times) return disk.Open(dir, kOpenRead | kOpenDirectory);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

// The names of an open directory, "." and ".." left out: read with
// getdents64 straight into the names (opendir would stat the directory
// first, a call per directory listed). 0 or minus errno.
template <typename Add>
static int ReadNames(int fd, Add add) {
  alignas(8) char buf[32768];
  for (;;) {
    ssize_t got = ::getdents64(fd, buf, sizeof buf);
    if (got < 0) return -errno;
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      add(e->d_name);
    }
  }
}

std::string PosixDisk::RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool PosixDisk::ProcessRuns(int pid) {
  // To kill, 0 and negative numbers mean process groups, not one process.
  if (pid <= 0) return false;
  // Signal 0 only tests for existence. EPERM means the process runs under another user, so only
  // ESRCH counts as gone.
  if (::kill(pid, 0) < 0 && errno == ESRCH) return false;
  // A pid the kernel has handed to another program since.
  std::string theirs = ProgramOf(std::to_string(pid)), ours = ProgramOf("self");
  // When either name is unknown the process counts as running, so RemoveLeftovers keeps its file.
  return theirs.empty() || ours.empty() || theirs == ours;
}

int PosixDisk::LinkCount(int fd) {
  struct stat s;
  if (::fstat(fd, &s) < 0) return -errno;
  return static_cast<int>(s.st_nlink);
}

int PosixDisk::List(const std::string& dir, std::vector<std::string>* names) {
  int fd = OpenDir(*this, keep_access_times_, dir);
  if (fd < 0) return fd;
  names->clear();
  int read = ReadNames(fd, [&](const char* name) { names->emplace_back(name); });
  ::close(fd);
  return read;
}

namespace {

// Directories of at least this many entries are stated by two threads, each
// taking half of the names: a large directory's stats are most of its listing.
constexpr std::size_t kSplitStats = 1024;

// Stats the entries [from, to) through the directory's descriptor, in
// place; stated[k] says whether the k-th could be (one that vanished cannot).
void StatNames(int dfd, std::vector<HostEntry>& entries, std::size_t from, std::size_t to,
               std::vector<char>& stated) {
  for (std::size_t k = from; k < to; ++k) {
    struct stat s;
    if (::fstatat(dfd, entries[k].name.c_str(), &s, 0) < 0) continue;
    Fill(s, &entries[k].stat);
    stated[k] = 1;
  }
}

}  // namespace

int PosixDisk::ListStat(const std::string& dir, std::vector<HostEntry>* entries) {
  int dfd = OpenDir(*this, keep_access_times_, dir);
  if (dfd < 0) return dfd;
  entries->clear();
  // The names packed one after the other first, so that the entries are
  // made at their number at once: a directory of a million files costs its
  // entries and not twice as many.
  std::string packed;
  std::size_t count = 0;
  int err = -ReadNames(dfd, [&](const char* name) {
    packed.append(name);
    packed += '\0';
    ++count;
  });
  if (!err) {
    std::vector<HostEntry>& out = *entries;
    out.reserve(count);
    for (std::size_t at = 0; at < packed.size(); at = packed.find('\0', at) + 1) out.push_back(HostEntry{packed.c_str() + at, {}});
    std::string().swap(packed);
    std::vector<char> stated(out.size(), 0);
    const std::size_t half = out.size() / 2;
    std::thread other;
    // Without a second thread, this one stats them all.
    if (out.size() >= kSplitStats)
      StartThread(&other, [dfd, &out, half, &stated] { StatNames(dfd, out, half, out.size(), stated); });
    StatNames(dfd, out, 0, other.joinable() ? half : out.size(), stated);
    if (other.joinable()) other.join();
    std::size_t kept = 0;
    for (std::size_t k = 0; k < out.size(); ++k)
      if (stated[k]) {
        if (kept != k) out[kept] = std::move(out[k]);
        ++kept;
      }
    out.resize(kept);
  }
  ::close(dfd);
  return err ? -err : 0;
}

int PosixDisk::Remove(const std::string& path) { return ::unlink(path.c_str()) < 0 ? -errno : 0; }

int PosixDisk::MakeDir(const std::string& path) { return ::mkdir(path.c_str(), 0755) < 0 ? -errno : 0; }

int PosixDisk::AddReadBits(const std::string& path, bool only_tell) {
  // The mode is changed on the file opened, never by its name again: what
  // was judged is what changes, whatever is put under the name meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A link, or a file this process may not even read: told by its entry.
    int err = errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return S_ISLNK(st.st_mode) ? -ELOOP : -EINVAL;
    return -err;
  }
  struct stat st;
  int result;
  if (::fstat(fd, &st) < 0)
    result = -errno;
  else if (!S_ISREG(st.st_mode))
    result = -EINVAL;
  else if ((st.st_mode & 0444) == 0444)
    result = 0;
  else if (only_tell)
    result = ::geteuid() == 0 || ::geteuid() == st.st_uid ? 1 : -EPERM;
  else
    result = ::fchmod(fd, (st.st_mode & 07777) | 0444) < 0 ? -errno : 1;
  ::close(fd);
  return result;
}

int ReadOnlyDisk::Open(const std::string& path, int flags) {
  // Refused before the base class sees the call, so not even an empty file is created.
  if (flags & (kOpenWrite | kOpenCreate | kOpenTruncate)) return -EROFS;
  return ForwardingDisk::Open(path, flags);
}

long ReadOnlyDisk::Write(int, const char*, std::size_t) { return -EROFS; }
int ReadOnlyDisk::Truncate(int, long) { return -EROFS; }
int ReadOnlyDisk::Rename(const std::string&, const std::string&) { return -EROFS; }
int ReadOnlyDisk::Replace(const std::string&, const std::string&) { return -EROFS; }
int ReadOnlyDisk::Remove(const std::string&) { return -EROFS; }
int ReadOnlyDisk::MakeDir(const std::string&) { return -EROFS; }

int ReadOnlyDisk::AddReadBits(const std::string& path, bool only_tell) {
  return only_tell ? ForwardingDisk::AddReadBits(path, true) : -EROFS;
}

}  // namespace dirweave
