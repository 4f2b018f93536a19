/*
 * Reads a small regular file whole through a Disk, and turns the negative result of a failed read
 * into words for a message.
 */
#include "platform/disk.h"

#include <cerrno>
#include <cstring>

namespace dirweave {

const char* KindName(const HostStat& st) {
  if (st.is_link) return "a symbolic link";
  if (st.is_dir) return "a directory";
  if (st.is_regular) return "a plain file";
  if (st.is_fifo) return "a FIFO";
  if (st.is_socket) return "a socket";
  return "a device";
}

std::string SmallFileProblem(Disk& disk, const std::string& path, int read) {
  HostStat st;
  // A FIFO or device also comes back as -EISDIR, so a second look at the path names the kind.
  if (read == -EISDIR && disk.Stat(path, &st) == 0) return std::string("it is ") + KindName(st) + ", not a plain file";
  return std::strerror(-read);
}

int ReadSmallFile(Disk& disk, const std::string& path, std::string* text) {
  OpenFile file = disk.OpenOwned(path, kOpenRead | kOpenNoBlock);
  if (!file) return file.fd();
  HostStat st;
  if (disk.FileStat(file.fd(), &st) < 0 || !st.is_regular) return -EISDIR;
  if (st.size > kSmallFileMax) return -EFBIG;
  // The returns above leave text untouched; a failure below leaves in it what was read so far.
  text->clear();
  char buf[65536];
  long got;
  while ((got = disk.Read(file.fd(), buf, sizeof buf)) > 0) {
    text->append(buf, static_cast<std::size_t>(got));
    if (text->size() > kSmallFileMax) return -EFBIG;  // grown since its stat, or a size that lies
  }
  return got < 0 ? static_cast<int>(got) : 0;
}

}  // namespace dirweave
