// The all-files list written into its own file only from its first byte
// that differs from the list there, so that a list that comes out the same
// is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/disk.h"

namespace dirweave {

/// The bytes of the list written at once: large writes, and room held once
/// (a buffer grown by doubling to megabytes stays in the heap for the run).
inline constexpr std::size_t kListWrite = 1 << 18;

/// Writes all of bytes; the error number of a failed write, or 0.
int WriteAll(Disk& disk, int fd, std::string_view bytes);

/// The new list: compared with the list there as it is made, and written
/// into its own file (temp) only from the first byte that differs, the bytes
/// before it copied from the old list. A list that comes out the same is
/// never written: the file there keeps its inode, its time and its blocks.
/// A temp file that cannot be made raises error (its open's) naming shown.
class ListOutput {
 public:
  ListOutput(Disk& disk, const std::string& final_path, std::string temp, std::string shown);
  ~ListOutput() { Drop(); }
  ListOutput(const ListOutput&) = delete;
  ListOutput& operator=(const ListOutput&) = delete;

  /// Adds bytes of the list: 0 or the error number.
  int Add(std::string_view bytes);
  /// The list is whole: a file there that is longer differs too.
  int End() { return !new_ && (!old_ || old_size_ != at_) ? Begin() : 0; }
  /// No byte differs: nothing was written, no file made.
  bool unchanged() const { return !new_; }
  /// The new file, open for writing once a byte differed.
  int fd() const { return new_.fd(); }
  /// Closes the new file: Disk::Close's result, 0 when none is open.
  int Close() { return new_.Close(); }

 private:
  // The new file, holding the old list's bytes that stay.
  int Begin();
  void Drop();

  Disk& disk_;
  std::string temp_, shown_;
  OpenFile old_;  // the list there, while it is compared and copied from
  std::uint64_t old_size_ = 0;
  std::uint64_t at_ = 0;  // the bytes the new list shares with the old so far
  OpenFile new_;
};

}  // namespace dirweave
