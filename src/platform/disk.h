// The narrow interface through which every host file access passes, so that
// tests can put a failing or counting disk in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dirweave {

/// What the tool needs to know of a host entry.
struct HostStat {
  bool is_dir = false;
  bool is_regular = false;  // a plain file (not a device, FIFO or socket)
  std::uint64_t size = 0;
  std::int64_t mtime = 0;     // seconds since the epoch
  std::int64_t mtime_ns = 0;  // the same, in nanoseconds
  bool is_link = false;       // LinkStat only: the entry is a symbolic link
  std::uint64_t dev = 0, ino = 0;  // which file it is
};

/// A directory entry with what stat(2) says of it.
struct HostEntry {
  std::string name;
  HostStat stat;
};

/// Host file operations on host paths. Every call returns 0 (or a count, or a
/// descriptor) on success and minus errno on failure; none throws.
class Disk {
 public:
  virtual ~Disk() = default;
  /// open(2) with POSIX flags; new files get mode 0666 less the umask.
  virtual int Open(const std::string& path, int flags) = 0;
  virtual long Read(int fd, char* buf, std::size_t n) = 0;
  virtual long Write(int fd, const char* buf, std::size_t n) = 0;
  /// lseek(2); returns the new offset.
  virtual long Seek(int fd, long offset, int whence) = 0;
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
  /// flock(2) LOCK_EX without waiting: -EWOULDBLOCK while another holds it.
  /// The lock goes with the descriptor's close.
  virtual int LockExclusive(int fd) = 0;
  /// True unless the process pid is known to be gone from this host, or the
  /// pid now belongs to another program than the one asking.
  virtual bool ProcessRuns(int pid) = 0;
  /// True when this process may create files in the directory (access(2)).
  virtual bool Writable(const std::string& dir) = 0;
  /// The names in a directory, "." and ".." left out, in no set order.
  virtual int List(const std::string& dir, std::vector<std::string>* names) = 0;
  /// The entries of a directory with their stat (links followed), "." and ".."
  /// and entries that vanish while listed left out.
  virtual int ListStat(const std::string& dir, std::vector<HostEntry>* entries) = 0;
  /// unlink(2).
  virtual int Remove(const std::string& path) = 0;
};

/// The real host disk. With keep_access_times, reading a file or listing a
/// directory leaves its access time as it was (O_NOATIME, where the process
/// may ask for it), so that a look at a tree changes nothing in it.
class PosixDisk : public Disk {
 public:
  explicit PosixDisk(bool keep_access_times = false) : keep_access_times_(keep_access_times) {}
  int Open(const std::string& path, int flags) override;
  long Read(int fd, char* buf, std::size_t n) override;
  long Write(int fd, const char* buf, std::size_t n) override;
  long Seek(int fd, long offset, int whence) override;
  int Close(int fd) override;
  int Truncate(int fd, long length) override;
  int Stat(const std::string& path, HostStat* st) override;
  int FileStat(int fd, HostStat* st) override;
  int LinkStat(const std::string& path, HostStat* st) override;
  int LinkCount(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int LockExclusive(int fd) override;
  bool ProcessRuns(int pid) override;
  bool Writable(const std::string& dir) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  int ListStat(const std::string& dir, std::vector<HostEntry>* entries) override;
  int Remove(const std::string& path) override;

 private:
  int OpenDir(const std::string& dir);
  bool keep_access_times_;
};

/// A disk that passes every look through and refuses every change (an open
/// for writing or creating, a write, a cut, a rename, a delete) with EROFS.
class ReadOnlyDisk : public Disk {
 public:
  explicit ReadOnlyDisk(Disk& real) : real_(&real) {}
  int Open(const std::string& path, int flags) override;
  long Read(int fd, char* buf, std::size_t n) override { return real_->Read(fd, buf, n); }
  long Write(int, const char*, std::size_t) override;
  long Seek(int fd, long offset, int whence) override { return real_->Seek(fd, offset, whence); }
  int Close(int fd) override { return real_->Close(fd); }
  int Truncate(int, long) override;
  int Stat(const std::string& path, HostStat* st) override { return real_->Stat(path, st); }
  int FileStat(int fd, HostStat* st) override { return real_->FileStat(fd, st); }
  int LinkStat(const std::string& path, HostStat* st) override { return real_->LinkStat(path, st); }
  int LinkCount(int fd) override { return real_->LinkCount(fd); }
  int Rename(const std::string&, const std::string&) override;
  int LockExclusive(int fd) override { return real_->LockExclusive(fd); }
  bool ProcessRuns(int pid) override { return real_->ProcessRuns(pid); }
  bool Writable(const std::string& dir) override { return real_->Writable(dir); }
  int List(const std::string& dir, std::vector<std::string>* names) override {
    return real_->List(dir, names);
  }
  int ListStat(const std::string& dir, std::vector<HostEntry>* entries) override {
    return real_->ListStat(dir, entries);
  }
  int Remove(const std::string& path) override;

 private:
  Disk* real_;
};

}  // namespace dirweave
