/* What a run's captures cost the file system alone: N files made
 * exclusively in one directory, each written (SIZE bytes) and closed, as a
 * run makes one capture per block, then all deleted, as its clean-up does.
 * The benchmark sets this beside the floor: it is work a run must do and the
 * floor does not.
 *   capture_cost DIR N SIZE
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: capture_cost DIR N SIZE\n");
    return 2;
  }
  const char *dir = argv[1];
  long n = atol(argv[2]);
  size_t size = (size_t)atol(argv[3]);
  char *bytes = malloc(size ? size : 1);
  memset(bytes, 'x', size);
  if (mkdir(dir, 0755) != 0) {
    perror(dir);
    return 1;
  }
  char name[4096];
  for (long k = 0; k < n; ++k) {
    snprintf(name, sizeof name, "%s/D%07ld.DWH", dir, k);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, bytes, size) != (ssize_t)size || close(fd) != 0) {
      perror(name);
      return 1;
    }
  }
  for (long k = 0; k < n; ++k) {
    snprintf(name, sizeof name, "%s/D%07ld.DWH", dir, k);
    if (unlink(name) != 0) {
      perror(name);
      return 1;
    }
  }
  free(bytes);
  return rmdir(dir) == 0 ? 0 : 1;
}
