// A disk that keeps every change in memory over a disk it only reads: what
// `dirweave --check` runs the whole run on, so that the run's own code says
// what the run would do while nothing on the disk changes, not a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk.h"

namespace dirweave {

/// Writes, creates, renames, truncates and deletes go to memory; every look
/// (a stat, a listing, a read) sees them over the disk below, which is only
/// ever read. A file is created, written or deleted only where the disk below
/// would let this user (a directory or file it may not write refuses with
/// EACCES), and a FIFO, device, socket, directory or link stands in the way
/// as it would. No flock is taken: every lock is granted. Safe for two
/// threads (the run and the one listing ahead of it).
class OverlayDisk : public Disk {
 public:
  /// The bytes kept of a file that is only appended to and whose end alone
  /// is read back (a page: the end-of-text mark before its tail).
  static constexpr std::uint64_t kTail = 512;
  /// A real file read back whole and no longer than this is taken into
  /// memory as it is when first changed; a longer one is read where it lies.
  static constexpr std::uint64_t kSnapshot = 1 << 20;
  /// below: the disk read; now_ns: the time changes get (nanoseconds since
  /// the epoch); keep_whole: false for the host path of a file whose written
  /// bytes are kept only in its last kTail bytes (all are kept without it).
  /// A read of bytes not kept fails with EIO.
  OverlayDisk(Disk& below, std::function<std::int64_t()> now_ns,
              std::function<bool(const std::string& host_path)> keep_whole = {});
  ~OverlayDisk() override;
  OverlayDisk(const OverlayDisk&) = delete;
  OverlayDisk& operator=(const OverlayDisk&) = delete;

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
  /// The real file's: a lock granted here is none.
  int FlockHeld(const std::string& path) override;
  bool ProcessRuns(int pid) override;
  bool Writable(const std::string& dir) override;
  std::string RealPath(const std::string& path) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  int ListStat(const std::string& dir, std::vector<HostEntry>* entries) override;
  int Remove(const std::string& path) override;
  /// A directory made is one in memory: files are made in it, and it is
  /// listed, as one of the disk below.
  int MakeDir(const std::string& path) override;
  int Sync(int fd) override;
  int SyncDir(const std::string& dir) override;
  /// Where the disk below would let this process: the mode changed in
  /// memory, every look then showing the file readable by everyone.
  int AddReadBits(const std::string& path, bool only_tell) override;

  /// The bytes kept in memory, in all files (what bounds the overlay's size).
  std::uint64_t KeptBytes();

 private:
  using Id = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  struct Node;
  struct Opened;
  struct Where {
    Id dir{};
    std::string parent, name;
  };
  using Entries = std::map<std::string, std::shared_ptr<Node>>;  // a null node: deleted

  int Locate(const std::string& path, Where* w);
  const Entries* MadeDir(const std::string& dir);
  std::shared_ptr<Node>* Slot(const Where& w, bool* deleted);
  int OpenLocked(const std::string& path, int flags, int depth);
  int OpenHeld(const std::shared_ptr<Node>& slot, int flags);
  int OpenBelow(const std::string& path, const Where& w, const HostStat& st, int flags, int depth);
  int OpenLinkBelow(const std::string& path, int flags, int depth);
  int OpenVirtual(std::shared_ptr<Node> node, int flags);
  std::shared_ptr<Node> NewFile(const std::string& path);
  std::shared_ptr<Node> CopyOf(const std::string& path, const HostStat& st);
  void Changed(const Id& dir);
  void Touch(Node& node);
  void Show(HostStat* st);
  int StatNode(const Node& node, bool follow, HostStat* st);
  int StatPath(const std::string& path, bool follow, HostStat* st);
  long ReadNode(Node& node, std::uint64_t at, char* buf, std::size_t n);
  void WriteNode(Node& node, std::uint64_t at, const char* buf, std::size_t n);
  void Cut(Node& node, std::uint64_t length);
  int Move(const std::string& from, const std::string& to, bool replace);
  std::int64_t Now();

  Disk& below_;
  std::function<std::int64_t()> now_ns_;
  std::function<bool(const std::string&)> keep_whole_;
  std::mutex mutex_;
  std::map<std::string, Id> dirs_;              // a parent path met, and which directory it is
  std::map<Id, Entries> entries_;               // what changed in each directory, by name
  std::map<Id, std::shared_ptr<Node>> copies_;  // real plain files changed, by what they are
  std::map<Id, std::int64_t> dir_times_;        // directories whose entries changed: their new time
  std::set<Id> readable_;                       // real plain files made readable by everyone
  std::map<int, Opened> open_;
  int next_fd_ = 1 << 29;
  std::uint64_t next_ino_ = 0;
  std::int64_t last_time_ = 0;
};

}  // namespace dirweave
