/* The floor of a page run: a minimal single-threaded program that does the
 * reads and writes a run cannot do without, and nothing else. It reads the
 * all-files list, and for each block of the YAPP area lists its directory and
 * stats every entry through the directory's descriptor, then writes the
 * block's page: a head, a row per listed file found on disk (its size, its
 * description escaped as HTML), a tail; each page overwritten in place and cut
 * with ftruncate, never reopened with O_TRUNC. With "folders" (the floor of
 * a MAKE_LIST run) each sub-directory's directories below it get pages too:
 * a row on their parent's page, and index.htm in a folder of PAGE_DIR
 * mirroring their host path (made when missing), a row per entry.
 *   floor_pages LIST YAPP_DIR PAGE_DIR upper|lower [folders]
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The listing of one directory: upper-cased names to sizes, open addressing. */
struct entry {
  char name[64];
  long long size;
  int used;
};
static struct entry *table;
static size_t slots;
static int generation; /* the slots of this directory's listing: no clearing per directory */

static unsigned long hash(const char *s) {
  unsigned long h = 5381;
  while (*s) h = h * 33 + (unsigned char)*s++;
  return h;
}

static void put(const char *name, long long size);

/* A listing bigger than half the table: the table doubled, its entries placed
 * again, so that a directory of a million files is listed whole. */
static void grow(void) {
  struct entry *old = table;
  size_t old_slots = slots;
  slots *= 2;
  table = calloc(slots, sizeof *table);
  int gen = generation;
  generation = 1; /* a fresh table: every slot unused */
  for (size_t k = 0; k < old_slots; ++k)
    if (old[k].used == gen) put(old[k].name, old[k].size);
  free(old);
}

static void put(const char *name, long long size) {
  size_t k = hash(name) & (slots - 1);
  while (table[k].used == generation) k = (k + 1) & (slots - 1);
  table[k].used = generation;
  table[k].size = size;
  snprintf(table[k].name, sizeof table[k].name, "%s", name);
}

static const struct entry *find(const char *name) {
  size_t k = hash(name) & (slots - 1);
  while (table[k].used == generation) {
    if (strcmp(table[k].name, name) == 0) return &table[k];
    k = (k + 1) & (slots - 1);
  }
  return NULL;
}

/* The sub-directories of the directory listed last. */
static char (*subdirs)[256];
static size_t nsub, capsub;

static void list_dir(const char *path) {
  ++generation;
  nsub = 0;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR *d = fdopendir(fd);
  size_t n = 0;
  for (struct dirent *e; (e = readdir(d)) != NULL;) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (nsub == capsub) subdirs = realloc(subdirs, (capsub = capsub ? 2 * capsub : 64) * sizeof *subdirs);
      snprintf(subdirs[nsub++], 256, "%s", e->d_name);
    }
    if (++n * 2 > slots) grow();
    char up[64];
    size_t k = 0;
    for (; e->d_name[k] && k < sizeof up - 1; ++k)
      up[k] = (e->d_name[k] >= 'a' && e->d_name[k] <= 'z') ? e->d_name[k] - 32 : e->d_name[k];
    up[k] = 0;
    put(up, st.st_size);
  }
  closedir(d);
}

/* The page being written, through a buffer. */
static char out[1 << 16];
static size_t used;
static int page = -1;
static long long written;

static void flush(void) {
  if (used && write(page, out, used) != (ssize_t)used) {
    perror("write");
    exit(1);
  }
  written += (long long)used;
  used = 0;
}
static void add(const char *s, size_t n) {
  if (used + n > sizeof out) flush();
  memcpy(out + used, s, n);
  used += n;
}
static void adds(const char *s) { add(s, strlen(s)); }
static void escaped(const char *s, size_t n) {
  char ref[16];
  for (size_t k = 0; k < n; ++k) {
    unsigned char c = (unsigned char)s[k];
    if (c == '&') adds("&amp;");
    else if (c == '<') adds("&lt;");
    else if (c == '>') adds("&gt;");
    else if (c == '"') adds("&quot;");
    else if (c >= 128) add(ref, (size_t)snprintf(ref, sizeof ref, "&#%u;", c));
    else add((const char *)&c, 1);
  }
}

static void open_path(const char *path, const char *name) {
  page = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (page < 0) {
    perror(path);
    exit(1);
  }
  used = 0;
  written = 0;
  adds("<!DOCTYPE HTML PUBLIC \"-//DIRWEAVE//xFBB-BBS//V1.0BETA//N0CALL-97\">\r\n<HTML>\r\n<HEAD>\r\n<TITLE>");
  adds(name);
  adds("</TITLE>\r\n</HEAD>\r\n<BODY>\r\n<table border>\r\n<TR><th>Programmi/Directory</th><th>Bytes</th>"
       "<th>Descrizione</th></tr>\r\n");
}

static void open_page(const char *dir, const char *name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.HTM", dir, name);
  open_path(path, name);
}

static void close_page(void) {
  adds("</table>\r\n</CENTER>\r\n</BODY>\r\n</HTML>\r\n");
  flush();
  if (ftruncate(page, written) != 0) perror("ftruncate");
  close(page);
  page = -1;
}

/* The row of a directory whose page lies in a folder. */
static void folder_row(const char *rel, const char *name) {
  adds("<tr><td><A HREF=\"ax25:HTML\\");
  adds(rel);
  adds("\\");
  adds(name);
  adds("\\index.htm\">");
  adds(name);
  adds("</A><td><td></TR>\r\n");
}

/* The page of host directory yapp/rel in page_dir/rel/index.htm, then the
 * pages of its own directories. */
static void folder_pages(const char *yapp, const char *page_dir, const char *rel) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", page_dir, rel);
  for (char *slash = path + strlen(page_dir) + 1; (slash = strchr(slash, '/')) != NULL; ++slash) {
    *slash = 0; /* the folders on the way */
    mkdir(path, 0755);
    *slash = '/';
  }
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/%s", yapp, rel);
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR *d = fdopendir(fd);
  snprintf(path, sizeof path, "%s/%s/index.htm", page_dir, rel);
  open_path(path, rel);
  char (*dirs)[256] = NULL;
  size_t ndirs = 0, cap = 0;
  for (struct dirent *e; (e = readdir(d)) != NULL;) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folder_row(rel, e->d_name);
      if (ndirs == cap) dirs = realloc(dirs, (cap = cap ? 2 * cap : 8) * sizeof *dirs);
      snprintf(dirs[ndirs++], 256, "%s", e->d_name);
      continue;
    }
    char size[32];
    adds("<tr><td><A HREF=\"yapp:");
    adds(rel);
    adds("\\");
    adds(e->d_name);
    adds("\">");
    adds(e->d_name);
    adds("</A><td>");
    add(size, (size_t)snprintf(size, sizeof size, "%lld", (long long)st.st_size));
    adds("<td></TR>\r\n");
  }
  closedir(d);
  close_page();
  for (size_t k = 0; k < ndirs; ++k) {
    char sub[4096];
    snprintf(sub, sizeof sub, "%s/%s", rel, dirs[k]);
    folder_pages(yapp, page_dir, sub);
  }
  free(dirs);
}

int main(int argc, char **argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: floor_pages LIST YAPP_DIR PAGE_DIR upper|lower [folders]\n");
    return 2;
  }
  const int lower = strcmp(argv[4], "lower") == 0;
  const int folders = argc == 6 && strcmp(argv[5], "folders") == 0;
  char host[256] = "";   /* the block's directory on the host */
  char (*deeper)[256] = NULL; /* its own directories: pages in folders */
  size_t ndeeper = 0;
  slots = 1 << 16;
  table = calloc(slots, sizeof *table);
  FILE *list = fopen(argv[1], "rb");
  if (!list) {
    perror(argv[1]);
    return 1;
  }
  setvbuf(list, NULL, _IOFBF, 1 << 16);
  char *line = NULL;
  size_t cap = 0;
  ssize_t n;
  char dir[256] = "";
  int in_block = 0;
  while ((n = getline(&line, &cap, list)) > 0) {
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (!in_block) {
      if (strncmp(line, "C:\\YAPP\\", 8) != 0) continue;
      /* C:\YAPP\ is the root, C:\YAPP\D0000001\ a sub-directory */
      snprintf(dir, sizeof dir, "%.*s", n > 9 ? (int)(n - 9) : 0, line + 8);
      char path[4096];
      snprintf(host, sizeof host, "%s", dir);
      for (char *c = host; lower && *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c += 32;
      snprintf(path, sizeof path, "%s/%s", argv[2], host);
      list_dir(path);
      open_page(argv[3], dir[0] ? dir : "YAPP");
      in_block = 1;
      ndeeper = 0;
      if (folders && dir[0]) {
        deeper = realloc(deeper, (nsub + 1) * sizeof *deeper);
        for (size_t k = 0; k < nsub; ++k) {
          snprintf(deeper[ndeeper++], 256, "%s", subdirs[k]);
          folder_row(host, subdirs[k]);
        }
      }
      continue;
    }
    unsigned char first = (unsigned char)line[0];
    if (first == 0xDB) {
      close_page();
      in_block = 0;
      for (size_t k = 0; k < ndeeper; ++k) {
        char rel[4096];
        snprintf(rel, sizeof rel, "%s/%s", host, deeper[k]);
        folder_pages(argv[2], argv[3], rel);
      }
      continue;
    }
    if (first == 0xC4 || n == 0) continue;
    char name[16];
    size_t k = 0;
    for (; k < 12 && k < (size_t)n && line[k] != ' '; ++k) name[k] = line[k];
    name[k] = 0;
    const char *desc = n > 29 ? line + 29 : "";
    if (n > 18 && strncmp(line + 13, "<DIR>", 5) == 0) {
      adds("<tr><td><A HREF=\"ax25:HTML\\");
      adds(name);
      adds(".htm\">");
      adds(name);
      adds("</A><td>&lt;DIR&gt;<td>");
      escaped(desc, strlen(desc));
      adds("</TR>\r\n");
      continue;
    }
    const struct entry *e = find(name);
    if (!e) continue; /* the run logs it as missing */
    char size[32];
    adds("<tr><td><A HREF=\"yapp:");
    if (dir[0]) {
      adds(dir);
      adds("\\");
    }
    adds(name);
    adds("\">");
    adds(name);
    adds("</A><td>");
    add(size, (size_t)snprintf(size, sizeof size, "%lld", e->size));
    adds("<td>");
    escaped(desc, strlen(desc));
    adds("</TR>\r\n");
  }
  if (in_block) close_page();
  free(line);
  free(table);
  free(deeper);
  free(subdirs);
  fclose(list);
  return 0;
}
