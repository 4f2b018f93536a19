#include "platform/held_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dirweave {

long SameBytes(Disk& disk, int fd, std::uint64_t at, std::string_view bytes) {
  char piece[1 << 16];
  std::size_t same = 0;
  while (same < bytes.size()) {
    std::size_t want = std::min(sizeof piece, bytes.size() - same);
    long got = disk.ReadAt(fd, piece, want, at + same);
    if (got < 0) return got;
    std::size_t n = static_cast<std::size_t>(got);
    auto differs = std::mismatch(piece, piece + n, bytes.data() + same);
    same += static_cast<std::size_t>(differs.first - piece);
    if (differs.first != piece + n || n < want) break;  // a byte differs, or the file ends
  }
  return static_cast<long>(same);
}

HeldFile::HeldFile(Disk& disk, OpenFile read, std::uint64_t old_size, std::uint64_t start,
                   std::function<int(bool*)> open_for_writing)
    : disk_(disk),
      read_(std::move(read)),
      old_size_(old_size),
      at_(start),
      open_for_writing_(std::move(open_for_writing)) {}

HeldFile::~HeldFile() { Drop(); }

void HeldFile::Drop() noexcept {
  read_.Close();
  write_.Close();
  held_.clear();
}

int HeldFile::Add(std::string_view bytes) {
  if (held_.capacity() < 16384) held_.reserve(16384);  // a small page's bytes at once
  held_.append(bytes);
  return held_.size() >= kHeldBytes ? Settle() : 0;
}

// What is held goes: the bytes the file already has are passed over, and
// from the first one that differs the file is written.
int HeldFile::Settle() {
  std::string_view rest = held_;
  if (!write_ && read_) {
    // Reading is only a way to spare writes: bytes that cannot be read back
    // are written.
    long same = std::max(0L, SameBytes(disk_, read_.fd(), at_, rest));
    at_ += static_cast<std::uint64_t>(same);
    rest.remove_prefix(static_cast<std::size_t>(same));
  }
  if (rest.empty()) {
    held_.clear();
    return 0;
  }
  if (!write_) OpenForWriting();
  if (write_pos_ != at_) {
    long moved = disk_.Seek(write_.fd(), static_cast<long>(at_), From::Start);
    if (moved < 0) return static_cast<int>(moved);
    write_pos_ = at_;
  }
  while (!rest.empty()) {
    long put = disk_.Write(write_.fd(), rest.data(), rest.size());
    if (put <= 0) {
      held_.clear();  // what could not be written is not tried again
      return put < 0 ? static_cast<int>(put) : -ENOSPC;
    }
    at_ += static_cast<std::uint64_t>(put);
    write_pos_ = at_;
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  held_.clear();
  return 0;
}

void HeldFile::OpenForWriting() {
  write_ = OpenFile(disk_, open_for_writing_(&created_));
  write_pos_ = 0;
  read_.Close();
}

int HeldFile::Finish() {
  if (int settled = Settle(); settled < 0) return settled;
  // The same bytes and a file that was longer: it is cut, which is a write.
  // No file to compare with (none there, or one that cannot be read): it is
  // made, or emptied, even for no bytes.
  if (!write_ && (!read_ || old_size_ > at_)) OpenForWriting();
  int error = 0;
  if (write_ && !created_) {
    int cut = disk_.Truncate(write_.fd(), static_cast<long>(at_));
    if (cut < 0 && cut != -EINVAL) error = cut;
  }
  // One of the two is open at most: the file is read until it is written.
  int closed = write_ ? write_.Close() : read_.Close();
  if (!error && closed < 0) error = closed;
  return error;
}

}  // namespace dirweave
