/* The floor of --make-list: a minimal single-threaded program that makes the
 * same list from the same reads and writes, and nothing else. It reads the
 * label file (168-byte records) once, front to back, keeping each label by
 * its directory and name; lists the YAPP root and each of its directories
 * once, stating every entry through the directory's descriptor; and writes
 * a block per directory (a header, a rule line, the directory rows, a row per
 * file and per label whose file is gone, in name order, a block-end line)
 * through a large buffer into a new file, flushed and renamed over the list.
 *   floor_list LABELS YAPP_DIR LIST
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kRecord = 168 };

struct label {
  char name[13]; /* upper-cased 8.3 name */
  char text[40];
  long long created;
};

/* The labels of one directory. */
struct dir_labels {
  char dir[13];
  struct label *labels;
  size_t n, cap;
};
static struct dir_labels *dirs;
static size_t ndirs, capdirs;

static void upper(char *s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s -= 32;
}

/* Directories by name: open addressing over their indices (plus one; 0 is free). */
static size_t *slots_of;
static size_t nslots;

static unsigned long hash_of(const char *s) {
  unsigned long h = 5381;
  while (*s) h = h * 33 + (unsigned char)*s++;
  return h;
}

static struct dir_labels *dir_of(const char *dir) {
  if (ndirs * 2 >= nslots) { /* grown: every directory placed again */
    size_t old = nslots;
    nslots = nslots ? nslots * 2 : 1024;
    free(slots_of);
    slots_of = calloc(nslots, sizeof *slots_of);
    for (size_t k = 0; k < ndirs; ++k) {
      size_t at = hash_of(dirs[k].dir) & (nslots - 1);
      while (slots_of[at]) at = (at + 1) & (nslots - 1);
      slots_of[at] = k + 1;
    }
    (void)old;
  }
  size_t at = hash_of(dir) & (nslots - 1);
  for (; slots_of[at]; at = (at + 1) & (nslots - 1))
    if (strcmp(dirs[slots_of[at] - 1].dir, dir) == 0) return &dirs[slots_of[at] - 1];
  if (ndirs == capdirs) {
    capdirs = capdirs ? capdirs * 2 : 64;
    dirs = realloc(dirs, capdirs * sizeof *dirs);
  }
  memset(&dirs[ndirs], 0, sizeof *dirs);
  snprintf(dirs[ndirs].dir, sizeof dirs[ndirs].dir, "%s", dir);
  slots_of[at] = ++ndirs;
  return &dirs[ndirs - 1];
}

static void read_labels(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return;
  static char buf[kRecord * 6242];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) >= kRecord) {
    for (size_t at = 0; at + kRecord <= got; at += kRecord) {
      const char *r = buf + at;
      if (!r[0]) continue;
      char name[81];
      memcpy(name, r, 80);
      name[80] = 0;
      char *file = strrchr(name, '\\');
      if (!file) continue;
      *file++ = 0;
      char *d = strrchr(name, '\\');
      const char *dir = d ? d + 1 : "";
      if (strlen(file) > 12 || strlen(dir) > 12) continue;
      char up[13];
      snprintf(up, sizeof up, "%s", dir);
      upper(up);
      if (strcmp(up, "YAPP") == 0) up[0] = 0;
      struct dir_labels *dl = dir_of(up);
      if (dl->n == dl->cap) {
        dl->cap = dl->cap ? dl->cap * 2 : 256;
        dl->labels = realloc(dl->labels, dl->cap * sizeof *dl->labels);
      }
      struct label *l = &dl->labels[dl->n++];
      snprintf(l->name, sizeof l->name, "%s", file);
      upper(l->name);
      memcpy(l->text, r + 80, 39);
      l->text[39] = 0;
      long long t = 0;
      for (int k = 7; k >= 0; --k) t = t * 256 + (unsigned char)r[136 + k];
      l->created = t;
    }
    if (got < sizeof buf) break;
  }
  fclose(f);
}

/* One entry of a listed directory. */
struct entry {
  char name[13];
  char host[13];
  int is_dir;
  long long size;
  long long mtime;
};

static int by_name(const void *a, const void *b) {
  return strcmp(((const struct entry *)a)->name, ((const struct entry *)b)->name);
}
static int label_by_name(const void *a, const void *b) {
  return strcmp(((const struct label *)a)->name, ((const struct label *)b)->name);
}

static struct entry *list_dir(const char *path, size_t *count) {
  size_t n = 0, cap = 256;
  struct entry *es = malloc(cap * sizeof *es);
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *d = fd < 0 ? NULL : fdopendir(fd);
  for (struct dirent *e; d && (e = readdir(d)) != NULL;) {
    if (e->d_name[0] == '.' || strlen(e->d_name) > 12) continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (n == cap) es = realloc(es, (cap *= 2) * sizeof *es);
    memcpy(es[n].name, e->d_name, strlen(e->d_name) + 1); /* 12 bytes at most, see above */
    memcpy(es[n].host, e->d_name, strlen(e->d_name) + 1);
    upper(es[n].name);
    es[n].is_dir = S_ISDIR(st.st_mode);
    es[n].size = st.st_size;
    es[n].mtime = st.st_mtime;
    ++n;
  }
  if (d) closedir(d);
  if (n) qsort(es, n, sizeof *es, by_name);
  *count = n;
  return es;
}

static char out[1 << 20];
static size_t used;
static int list_fd;

static void add(const char *s, size_t n) {
  if (used + n > sizeof out) {
    if (write(list_fd, out, used) != (ssize_t)used) {
      perror("write");
      exit(1);
    }
    used = 0;
  }
  memcpy(out + used, s, n);
  used += n;
}

static void date(long long t, char *into) {
  static long long day = -1;
  static char text[16];
  if (t / 86400 != day) {
    time_t tt = (time_t)t;
    struct tm tm;
    localtime_r(&tt, &tm);
    strftime(text, sizeof text, "%d-%m-%y", &tm);
    day = t / 86400;
  }
  memcpy(into, text, 9);
}

static void row(const char *name, long long size, long long t, const char *text) {
  char line[128], d[16];
  date(t, d);
  add(line, (size_t)snprintf(line, sizeof line, "%-12s %6lld %.8s %s\r\n", name, size, d, text));
}

static void block(const char *yapp, const char *dir, const struct entry *es, size_t n) {
  char line[128], rule[80], end[80];
  memset(rule, 0xC4, 78);
  memset(end, 0xDB, 78);
  rule[78] = end[78] = '\r';
  rule[79] = end[79] = '\n';
  add(line, (size_t)snprintf(line, sizeof line, "C:\\YAPP\\%s%s\r\n", dir, dir[0] ? "\\" : ""));
  add(rule, 80);
  struct dir_labels *dl = dir_of(dir);
  if (dl->n) qsort(dl->labels, dl->n, sizeof *dl->labels, label_by_name);
  /* the files, each with its label; then the labels of files gone from disk */
  char *found = calloc(dl->n + 1, 1);
  size_t l = 0;
  for (size_t k = 0; k < n; ++k) {
    if (es[k].is_dir) {
      if (dir[0]) continue; /* below the second level: no row, as the run leaves it out */
      char d[16];
      date(es[k].mtime, d);
      add(line, (size_t)snprintf(line, sizeof line, "%-12s <DIR>  %.8s \r\n", es[k].name, d));
      continue;
    }
    while (l < dl->n && strcmp(dl->labels[l].name, es[k].name) < 0) ++l;
    const char *text = "";
    if (l < dl->n && strcmp(dl->labels[l].name, es[k].name) == 0) {
      text = dl->labels[l].text;
      found[l++] = 1;
    }
    row(es[k].name, es[k].size, es[k].mtime, text);
  }
  for (l = 0; l < dl->n; ++l)
    if (!found[l]) row(dl->labels[l].name, 0, dl->labels[l].created, dl->labels[l].text);
  free(found);
  add(end, 80);
  (void)yapp;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor_list LABELS YAPP_DIR LIST\n");
    return 2;
  }
  read_labels(argv[1]);
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.floor-new", argv[3]);
  list_fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (list_fd < 0) {
    perror(tmp);
    return 1;
  }
  size_t n;
  struct entry *root = list_dir(argv[2], &n);
  block(argv[2], "", root, n);
  for (size_t k = 0; k < n; ++k) {
    if (!root[k].is_dir) continue;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", argv[2], root[k].host);
    size_t m;
    struct entry *es = list_dir(path, &m);
    block(argv[2], root[k].name, es, m);
    free(es);
  }
  if (write(list_fd, out, used) != (ssize_t)used || fsync(list_fd) != 0 || close(list_fd) != 0 ||
      rename(tmp, argv[3]) != 0) {
    perror(argv[3]);
    return 1;
  }
  char dir[4096];
  snprintf(dir, sizeof dir, "%s", argv[3]);
  char *slash = strrchr(dir, '/');
  if (slash) *slash = 0;
  int dfd = open(slash ? dir : ".", O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  free(root);
  for (size_t k = 0; k < ndirs; ++k) free(dirs[k].labels);
  free(dirs);
  free(slots_of);
  return 0;
}
