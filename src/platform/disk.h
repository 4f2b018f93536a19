// The narrow interface through which every host call passes (files,
// directories, locks, processes), so that tests can put a failing, counting
// or read-only disk in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dirweave {

/// What the tool needs to know of a host entry.
struct HostStat {
  // The words first and the flags after them: a listing of a million
  // entries holds a million of these.
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // the modification time, nanoseconds since the epoch
  std::uint64_t dev = 0, ino = 0;  // which file it is
  std::uint32_t mode = 0;          // the permission bits (0644)
  bool is_dir = false;
  bool is_regular = false;  // a plain file (not a device, FIFO or socket)
  bool is_link = false;     // LinkStat only: the entry is a symbolic link
  bool is_fifo = false, is_socket = false;  // neither, and no file nor directory: a device

  /// The modification time in whole seconds since the epoch (rounded down).
  std::int64_t mtime() const {
    return mtime_ns >= 0 ? mtime_ns / 1000000000 : -((-mtime_ns + 999999999) / 1000000000);
  }
};

/// What an entry is, for the sysop: "a directory", "a FIFO", "a socket",
/// "a device", "a symbolic link" or "a plain file".
const char* KindName(const HostStat& st);

/// A directory entry with what stat(2) says of it.
struct HostEntry {
  std::string name;
  HostStat stat;
};

/// How a file is opened (or'ed together); the POSIX disk makes open(2)
/// flags of them.
enum OpenFlag : int {
  kOpenRead = 1 << 0,
  kOpenWrite = 1 << 1,
  kOpenReadWrite = kOpenRead | kOpenWrite,
  kOpenCreate = 1 << 2,     // create when missing, mode 0666 less the umask
  kOpenExclusive = 1 << 3,  // with kOpenCreate: EEXIST when it exists
  kOpenTruncate = 1 << 4,   // empty an existing file
  kOpenNoFollow = 1 << 5,   // a symbolic link as the last component: ELOOP
  kOpenNoBlock = 1 << 6,    // never wait at the open (a FIFO)
  kOpenDirectory = 1 << 7,  // ENOTDIR unless a directory
};

/// Where a Seek counts from.
enum class From { Start, End };

class OpenFile;

/// Host operations on host paths. Every call returns 0 (or a count, or a
/// descriptor) on success and minus errno on failure; none throws.
class Disk {
 public:
  virtual ~Disk() = default;
  virtual int Open(const std::string& path, int flags) = 0;
  /// Open, its descriptor owned by the OpenFile it gives (none open, holding
  /// minus errno, when the open failed).
  OpenFile OpenOwned(const std::string& path, int flags);
  virtual long Read(int fd, char* buf, std::size_t n) = 0;
  /// pread(2): reads at the offset without moving the file's own.
  virtual long ReadAt(int fd, char* buf, std::size_t n, std::uint64_t offset) = 0;
  virtual long Write(int fd, const char* buf, std::size_t n) = 0;
  /// Returns the new offset.
  virtual long Seek(int fd, long offset, From from) = 0;
  virtual int Close(int fd) = 0;
  /// ftruncate(2).
  virtual int Truncate(int fd, long length) = 0;
  /// stat(2), following links.
  virtual int Stat(const std::string& path, HostStat* st) = 0;
  /// fstat(2) of an open file.
  virtual int FileStat(int fd, HostStat* st) = 0;
  /// lstat(2): the entry itself, a symbolic link not followed.
  virtual int LinkStat(const std::string& path, HostStat* st) = 0;
  /// Number of names the open file still has (0 once it is unlinked).
  virtual int LinkCount(int fd) = 0;
  /// Renames an entry, never over an existing one (-EEXIST then).
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  /// rename(2): an entry put in another's place at once, replacing it.
  virtual int Replace(const std::string& from, const std::string& to) = 0;
  /// flock(2) LOCK_EX without waiting: -EWOULDBLOCK while another holds it.
  /// The lock goes with the descriptor's close.
  virtual int LockExclusive(int fd) = 0;
  /// Whether some open file holds a flock on the file (1) or none does (0),
  /// told without taking one; minus errno when it cannot be told.
  virtual int FlockHeld(const std::string& path) = 0;
  /// True unless the process pid is known to be gone from this host, or the
  /// pid now belongs to another program than the one asking.
  virtual bool ProcessRuns(int pid) = 0;
  /// True when this process may create files in the directory (access(2)).
  virtual bool Writable(const std::string& dir) = 0;
  /// The canonical path (realpath(3)), or empty when it cannot be had.
  virtual std::string RealPath(const std::string& path) = 0;
  /// The names in a directory, "." and ".." left out, in no set order.
  virtual int List(const std::string& dir, std::vector<std::string>* names) = 0;
  /// The entries of a directory with their stat (links followed), "." and ".."
  /// and entries that vanish while listed left out.
  virtual int ListStat(const std::string& dir, std::vector<HostEntry>* entries) = 0;
  /// unlink(2).
  virtual int Remove(const std::string& path) = 0;
  /// mkdir(2), mode 0755 less the umask.
  virtual int MakeDir(const std::string& path) = 0;
  /// fsync(2): what was written to the open file is on the disk.
  virtual int Sync(int fd) = 0;
  /// fsync(2) of a directory: the names made, renamed or removed in it are
  /// on the disk.
  virtual int SyncDir(const std::string& dir) = 0;
  /// Gives a plain file read permission for everyone (chmod a+r), adding
  /// the bits and removing none, a symbolic link never followed: 1 when bits
  /// were added, 0 when everyone could read it already, -ELOOP for a link,
  /// -EINVAL for anything but a plain file, -EPERM where this process may not
  /// change its mode, or minus errno. only_tell: nothing changes, the result
  /// tells what would be done.
  virtual int AddReadBits(const std::string& path, bool only_tell) = 0;
};

/// An open file of a disk, owned: closed when it goes, on every path out of
/// the code that opened it, unless closed before (Close, whose result a
/// caller that must know it checks) or handed over (Release). Moves, never
/// copies.
class OpenFile {
 public:
  OpenFile() = default;
  /// fd: what Disk::Open gave; minus errno is no open file.
  OpenFile(Disk& disk, int fd) : disk_(&disk), fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : disk_(other.disk_), fd_(other.Release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      Close();
      disk_ = other.disk_;
      fd_ = other.Release();
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { Close(); }

  /// Disk::Open's result: the descriptor, or minus errno.
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  /// Closes it now: Disk::Close's result, 0 when none is open.
  int Close() {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    return disk_->Close(fd);
  }
  /// The descriptor, no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  Disk* disk_ = nullptr;
  int fd_ = -1;
};

inline OpenFile Disk::OpenOwned(const std::string& path, int flags) { return OpenFile(*this, Open(path, flags)); }

/// The largest small file: a configuration or environment file over it is
/// no such file.
inline constexpr std::uint64_t kSmallFileMax = 1 << 20;

/// The whole of a small regular file (a configuration, an environment
/// file), read without waiting at the open: 0, -EISDIR when it is no regular
/// file (a directory, a FIFO, a device), -EFBIG over kSmallFileMax, or minus
/// errno.
int ReadSmallFile(Disk& disk, const std::string& path, std::string* text);

/// Why ReadSmallFile could not read a file, for the sysop: what the entry
/// is when it is no plain file ("it is a FIFO"), else the error's text.
std::string SmallFileProblem(Disk& disk, const std::string& path, int read);

/// The real host disk. With keep_access_times, reading a file or listing a
/// directory leaves its access time as it was (O_NOATIME, where the process
/// may ask for it), so that a look at a tree changes nothing in it.
class PosixDisk : public Disk {
 public:
  explicit PosixDisk(bool keep_access_times = false) : keep_access_times_(keep_access_times) {}
  int Open(const std::string& path, int flags) override;
  long Read(int fd, char* buf, std::size_t n) override;
  long ReadAt(int fd, char* buf, std::size_t n, std::uint64_t offset) override;
  long Write(int fd, const char* buf, std::size_t n) override;
  long Seek(int fd, long offset, From from) override;
  int Close(int fd) override;
  int Truncate(int fd, long length) override;
  int Stat(const std::string& path, HostStat* st) override;
  int FileStat(int fd, HostStat* st) override;
  int LinkStat(const std::string& path, HostStat* st) override;
  int LinkCount(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int LockExclusive(int fd) override;
  /// From the kernel's table of locks, /proc/locks.
  int FlockHeld(const std::string& path) override;
  bool ProcessRuns(int pid) override;
  bool Writable(const std::string& dir) override;
  std::string RealPath(const std::string& path) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  int ListStat(const std::string& dir, std::vector<HostEntry>* entries) override;
  int Remove(const std::string& path) override;
  int MakeDir(const std::string& path) override;
  int Sync(int fd) override;
  int SyncDir(const std::string& dir) override;
  int AddReadBits(const std::string& path, bool only_tell) override;

 private:
  bool keep_access_times_;
};

/// A disk that passes every call on to another one: the base of disks that
/// change a few calls (a read-only disk, a failing one in tests).
class ForwardingDisk : public Disk {
 public:
  explicit ForwardingDisk(Disk& real) : real_(&real) {}
  int Open(const std::string& path, int flags) override { return real_->Open(path, flags); }
  long Read(int fd, char* buf, std::size_t n) override { return real_->Read(fd, buf, n); }
  long ReadAt(int fd, char* buf, std::size_t n, std::uint64_t offset) override {
    return real_->ReadAt(fd, buf, n, offset);
  }
  long Write(int fd, const char* buf, std::size_t n) override { return real_->Write(fd, buf, n); }
  long Seek(int fd, long offset, From from) override { return real_->Seek(fd, offset, from); }
  int Close(int fd) override { return real_->Close(fd); }
  int Truncate(int fd, long length) override { return real_->Truncate(fd, length); }
  int Stat(const std::string& path, HostStat* st) override { return real_->Stat(path, st); }
  int FileStat(int fd, HostStat* st) override { return real_->FileStat(fd, st); }
  int LinkStat(const std::string& path, HostStat* st) override { return real_->LinkStat(path, st); }
  int LinkCount(int fd) override { return real_->LinkCount(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return real_->Rename(from, to);
  }
  int Replace(const std::string& from, const std::string& to) override {
    return real_->Replace(from, to);
  }
  int LockExclusive(int fd) override { return real_->LockExclusive(fd); }
  int FlockHeld(const std::string& path) override { return real_->FlockHeld(path); }
  bool ProcessRuns(int pid) override { return real_->ProcessRuns(pid); }
  bool Writable(const std::string& dir) override { return real_->Writable(dir); }
  std::string RealPath(const std::string& path) override { return real_->RealPath(path); }
  int List(const std::string& dir, std::vector<std::string>* names) override {
    return real_->List(dir, names);
  }
  int ListStat(const std::string& dir, std::vector<HostEntry>* entries) override {
    return real_->ListStat(dir, entries);
  }
  int Remove(const std::string& path) override { return real_->Remove(path); }
  int MakeDir(const std::string& path) override { return real_->MakeDir(path); }
  int Sync(int fd) override { return real_->Sync(fd); }
  int SyncDir(const std::string& dir) override { return real_->SyncDir(dir); }
  int AddReadBits(const std::string& path, bool only_tell) override { return real_->AddReadBits(path, only_tell); }

 private:
  Disk* real_;
};

/// Passes every look through and refuses every change (an open for writing
/// or creating, a write, a cut, a rename, a delete, a new directory, a mode)
/// with EROFS.
class ReadOnlyDisk : public ForwardingDisk {
 public:
  using ForwardingDisk::ForwardingDisk;
  int Open(const std::string& path, int flags) override;
  long Write(int, const char*, std::size_t) override;
  int Truncate(int, long) override;
  int Rename(const std::string&, const std::string&) override;
  int Replace(const std::string&, const std::string&) override;
  int Remove(const std::string&) override;
  int MakeDir(const std::string&) override;
  /// Tells, never changes.
  int AddReadBits(const std::string& path, bool only_tell) override;
};

}  // namespace dirweave
