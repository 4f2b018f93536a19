/*
 * Add takes the list piece by piece and moves at_ past the bytes the old list already holds. The
 * first mismatch, or a length that End finds different, calls Begin, which opens the temp file,
 * refills it up to at_ and closes the old list. Later pieces then go straight to the new file.
 */
#include "scan/list_output.h"

#include <algorithm>

#include "platform/dosfs.h"
#include "platform/held_file.h"
#include "text/errors.h"

namespace dirweave {

int WriteAll(Disk& disk, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    long put = disk.Write(fd, bytes.data(), bytes.size());
    // A write of 0 bytes would repeat for ever, so it ends as a full disk; a short one goes round
    // again.
    if (put <= 0) return put < 0 ? ErrorFromErrno(static_cast<int>(-put), HostOp::Write) : kDiskFull;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

ListOutput::ListOutput(Disk& disk, const std::string& final_path, std::string temp, std::string shown)
    : disk_(disk), temp_(std::move(temp)), shown_(std::move(shown)) {
  old_ = disk.OpenOwned(final_path, kOpenRead | kOpenNoFollow | kOpenNoBlock);
  HostStat st;
  if (old_ && (disk.FileStat(old_.fd(), &st) < 0 || !st.is_regular)) Drop();
  old_size_ = old_ ? st.size : 0;
}

int ListOutput::Add(std::string_view bytes) {
  if (!new_ && old_) {
    // A negative result counts as nothing shared. With at_ 100 and 30 of 50 bytes alike, at_
    // becomes 130 and 20 bytes remain to write.
    long same = std::max(0L, SameBytes(disk_, old_.fd(), at_, bytes));
    at_ += static_cast<std::uint64_t>(same);
    bytes.remove_prefix(static_cast<std::size_t>(same));
    if (bytes.empty()) return 0;
  }
  if (!new_) {
    if (int begun = Begin(); begun) return begun;
  }
  return WriteAll(disk_, new_.fd(), bytes);
}

int ListOutput::Begin() {
  new_ = disk_.OpenOwned(temp_, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow | kOpenNoBlock);
  if (!new_) Raise(ErrorFromErrno(-new_.fd(), HostOp::OpenOutput), shown_);
  std::string piece;
  for (std::uint64_t copied = 0; copied < at_;) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(at_ - copied, kListWrite)));
    long got = disk_.ReadAt(old_.fd(), piece.data(), piece.size(), copied);
    // Reaching the end before at_ means the old list shrank after it was compared.
    if (got <= 0) return got < 0 ? ErrorFromErrno(static_cast<int>(-got), HostOp::Read) : kDeviceIo;
    piece.resize(static_cast<std::size_t>(got));
    if (int put = WriteAll(disk_, new_.fd(), piece); put) return put;
    copied += static_cast<std::uint64_t>(got);
  }
  Drop();
  return 0;
}

void ListOutput::Drop() { old_.Close(); }

}  // namespace dirweave
