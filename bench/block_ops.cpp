// The file operations a run cannot do without for each block, and nothing
// else: a capture made and written, a page made and written, a name appended
// to the register, the page's tail appended, the capture deleted. What they
// cost on a tree is a floor of its own for shapes of many small directories.
//   block_ops FBB_DIR PAGE_DIR BLOCKS     prints the seconds they took
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Put(const std::string& path, int flags, std::size_t bytes) {
  static const std::string data(4096, 'x');
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0 || ::write(fd, data.data(), bytes) != static_cast<ssize_t>(bytes)) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

std::string Name(const std::string& dir, long n, const char* ext) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "/B%07ld.%s", n, ext);
  return dir + buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: block_ops FBB_DIR PAGE_DIR BLOCKS\n");
    return 2;
  }
  std::string fbb = argv[1], pages = argv[2];
  long blocks = std::atol(argv[3]);
  struct timespec from, to;
  ::clock_gettime(CLOCK_MONOTONIC, &from);
  for (long b = 0; b < blocks; ++b) {
    Put(fbb + "/REGISTER.TMP", O_WRONLY | O_CREAT | O_APPEND, 10);
    Put(Name(fbb, b, "TMP"), O_WRONLY | O_CREAT | O_TRUNC, 1500);
    Put(Name(pages, b, "TMP"), O_WRONLY | O_CREAT | O_TRUNC, 2500);
  }
  for (long b = 0; b < blocks; ++b) Put(Name(pages, b, "TMP"), O_WRONLY | O_APPEND, 60);
  for (long b = 0; b < blocks; ++b) ::unlink(Name(fbb, b, "TMP").c_str());
  ::clock_gettime(CLOCK_MONOTONIC, &to);
  std::printf("%.4f\n", static_cast<double>(to.tv_sec - from.tv_sec) + (to.tv_nsec - from.tv_nsec) / 1e9);
  for (long b = 0; b < blocks; ++b) ::unlink(Name(pages, b, "TMP").c_str());
  ::unlink((fbb + "/REGISTER.TMP").c_str());
  return 0;
}
