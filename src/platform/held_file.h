// A file rewritten only where its bytes change: what is written is held and
// compared with what the file already holds, and the file is opened for
// writing only at the first byte that differs. A page that comes out the
// same keeps its inode, its modification time and its blocks, so that web
// caches, backups and flash media see no change where there is none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/disk.h"

namespace dirweave {

/// The length of the longest common prefix of bytes and the file's bytes
/// from offset at (read with ReadAt, in pieces), or minus errno.
long SameBytes(Disk& disk, int fd, std::uint64_t at, std::string_view bytes);

/// The bytes a held file keeps in memory before it compares or writes what
/// it holds: a page shorter than this is written, or left alone, at once
/// when it is finished.
inline constexpr std::size_t kHeldBytes = 1 << 20;

class HeldFile {
 public:
  /// read: the file as it is, open for reading, or none open when there is
  /// none or it cannot be read (then every byte is written).
  /// old_size: its length. start: where the new bytes begin (0, or the end
  /// of the text a later piece continues). open_for_writing opens the same
  /// file for writing and returns its descriptor, or raises; *created tells
  /// whether it made the file.
  HeldFile(Disk& disk, OpenFile read, std::uint64_t old_size, std::uint64_t start,
           std::function<int(bool* created)> open_for_writing);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  /// Adds bytes; past kHeldBytes what is held is settled (compared, and
  /// written from the first byte that differs or cannot be read). 0 or minus errno (0 for a
  /// write that wrote nothing: a full disk).
  int Add(std::string_view bytes);
  /// Settles the rest and ends the file where the new bytes end: untouched
  /// when every byte was the same and the file was no longer. 0 or minus
  /// errno, or the open's RunError.
  int Finish();
  /// Closes what is open, writing nothing more (a piece cut short by an
  /// error leaves the file as it was, unless it had to be written early).
  void Drop() noexcept;
  /// True once the file was opened for writing.
  bool written() const { return bool(write_); }

 private:
  int Settle();
  void OpenForWriting();

  Disk& disk_;
  OpenFile read_;
  std::uint64_t old_size_;
  std::uint64_t at_;  // the file offset of held_'s first byte
  std::function<int(bool*)> open_for_writing_;
  OpenFile write_;
  std::uint64_t write_pos_ = 0;  // where write_'s offset stands
  bool created_ = false;
  std::string held_;
};

}  // namespace dirweave
