/*
 * Reads a small file whole through a Disk and puts an entry's kind or a failed read into words.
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
  // -EISDIR stands for every kind that is not a plain file, so a fresh Stat finds out which one it
  // is.
  if (read == -EISDIR && disk.Stat(path, &st) == 0) return std::string("it is ") + KindName(st) + ", not a plain file";
  return std::strerror(-read);
}

int ReadSmallFile(Disk& disk, const std::string& path, std::string* text) {
  // The kind is checked only after the open, which on a FIFO without a writer would otherwise
  // wait.
  int fd = disk.Open(path, kOpenRead | kOpenNoBlock);
  if (fd < 0) return fd;
  HostStat st;
  if (disk.FileStat(fd, &st) < 0 || !st.is_regular) {
    disk.Close(fd);
    return -EISDIR;
  }
  if (st.size > kSmallFileMax) {
    disk.Close(fd);
    return -EFBIG;
  }
  // Failures above leave *text as it was; later ones leave what was read so far.
  text->clear();
  char buf[65536];
  long got;
  while ((got = disk.Read(fd, buf, sizeof buf)) > 0) {
    text->append(buf, static_cast<std::size_t>(got));
    if (text->size() > kSmallFileMax) {  // grown since its stat, or a size that lies
      disk.Close(fd);
      return -EFBIG;
    }
  }
  disk.Close(fd);
  return got < 0 ? static_cast<int>(got) : 0;
}

}  // namespace dirweave
