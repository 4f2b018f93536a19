#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/disk.h"

namespace dirweave {

int PosixDisk::Open(const std::string& path, int flags) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}

long PosixDisk::Read(int fd, char* buf, std::size_t n) {
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : static_cast<long>(r);
}

long PosixDisk::Write(int fd, const char* buf, std::size_t n) {
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : static_cast<long>(r);
}

long PosixDisk::Seek(int fd, long offset, int whence) {
  off_t r = ::lseek(fd, offset, whence);
  return r < 0 ? -errno : static_cast<long>(r);
}

int PosixDisk::Close(int fd) { return ::close(fd) < 0 && errno != EINTR ? -errno : 0; }

int PosixDisk::Truncate(int fd, long length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) < 0 ? -errno : 0;
}

int PosixDisk::Stat(const std::string& path, HostStat* st) {
  struct stat s;
  if (::stat(path.c_str(), &s) < 0) return -errno;
  st->is_dir = S_ISDIR(s.st_mode);
  st->size = static_cast<std::uint64_t>(s.st_size);
  st->mtime = static_cast<std::int64_t>(s.st_mtime);
  st->mtime_ns = st->mtime * 1000000000 + s.st_mtim.tv_nsec;
  return 0;
}

int PosixDisk::LinkCount(int fd) {
  struct stat s;
  if (::fstat(fd, &s) < 0) return -errno;
  return static_cast<int>(s.st_nlink);
}

int PosixDisk::List(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -errno;
  names->clear();
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names->emplace_back(e->d_name);
  }
  int err = errno;
  ::closedir(d);
  return err ? -err : 0;
}

int PosixDisk::ListStat(const std::string& dir, std::vector<HostEntry>* entries) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -errno;
  entries->clear();
  int dfd = ::dirfd(d);
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat s;
    if (::fstatat(dfd, e->d_name, &s, 0) < 0) {
      errno = 0;
      continue;
    }
    HostEntry h;
    h.name = e->d_name;
    h.stat.is_dir = S_ISDIR(s.st_mode);
    h.stat.size = static_cast<std::uint64_t>(s.st_size);
    h.stat.mtime = static_cast<std::int64_t>(s.st_mtime);
    h.stat.mtime_ns = h.stat.mtime * 1000000000 + s.st_mtim.tv_nsec;
    entries->push_back(std::move(h));
  }
  int err = errno;
  ::closedir(d);
  return err ? -err : 0;
}

int PosixDisk::Remove(const std::string& path) { return ::unlink(path.c_str()) < 0 ? -errno : 0; }

}  // namespace dirweave
