// Builds a synthetic BBS tree for the benchmark: real directories with real
// files of small random sizes, an all-files list naming them all (a share of
// them missing on disk), a dirweave.cfg and the page directory. With "lower"
// the file area lies in lower-case host names, as LinFBB keeps it (the list
// names it in upper case, as DOS names are). DEEP levels of directories below
// each sub-directory ("Archive", a long name, then "old" in it, ...), each
// holding FILES_PER_DIR files, are no blocks of the list: a run with
// MAKE_LIST gives them pages in folders.
//   make_bbs OUT DIRS FILES_PER_DIR [MISSING_PERCENT] [SEED] [upper|lower] [DEEP]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Makes the directory at each '/' and then the whole path, so /tmp/b/FBB goes through /, /tmp and
// /tmp/b. The results of mkdir are ignored, since parents that already exist are the normal case.
void MakeDirs(const std::string& path) {
  for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0777);
  ::mkdir(path.c_str(), 0777);
}

// Makes no parent directories, so MakeDirs must have run first. A short write counts as a failure
// and ends the program.
void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

// Also cuts a string longer than width.
std::string Pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// Seven digits keep a name in 8.3 form: F and 1 give F0000001, eight characters before .ZIP is
// added.
std::string Number(const char* prefix, long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%07ld", prefix, n);
  return buf;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_bbs OUT DIRS FILES_PER_DIR [MISSING_PERCENT] [SEED] [upper|lower] [DEEP]\n");
    return 2;
  }
  std::string out = argv[1];
  long dirs = std::atol(argv[2]), files = std::atol(argv[3]);
  int missing = argc > 4 ? std::atoi(argv[4]) : 5;
  std::mt19937 rng(argc > 5 ? std::atoi(argv[5]) : 1997);
  bool lower = argc > 6 && std::string(argv[6]) == "lower";
  const int deep = argc > 7 ? std::atoi(argv[7]) : 0;
  long below = 0;
  auto host = [lower](const std::string& name) { return lower ? Lower(name) : name; };
  const char* words[] = {"QSL", "card", "printer", "terminal", "7PLUS", "decoder", "citt\x85",
                         "attivit\x85", "Rig", "<TS-440>", "&", "CAT", "firmware", "v1.2", "YAPP"};

  std::string fbb = out + "/FBB", yapp = fbb + host("/USERS/YAPP");
  MakeDirs(fbb + host("/USERS/HTML"));
  MakeDirs(yapp);
  WriteFile(fbb + "/dirweave.cfg",
            "[BBS]\r\nik0xyz\r\n[SYSOP]\r\nik0abc\r\n[FULL_REPORT]\r\ny\r\n"
            "[USERS_PATH]\r\nC:\\FBB\\USERS\\\r\n[YAPP_PATH]\r\nC:\\FBB\\USERS\\YAPP\\\r\n"
            "[HTML_FILES]\r\nC:\\FBB\\USERS\\HTML\\\r\n[ALLFILES_PATH]\r\nC:\\FBB\\\r\n"
            "[ALLFILES_NAME]\r\nALLFILES.TXT\r\n");

  const std::string rule(78, '\xc4'), end(78, '\xdb');
  std::string list = "C:\\\r\n" + rule + "\r\n" + Pad("YAPP", 13) + "<DIR>  02-03-96 YAPP area\r\n" +
                     end + "\r\nC:\\YAPP\\\r\n" + rule + "\r\n";
  for (long d = 1; d <= dirs; ++d)
    list += Pad(Number("D", d), 13) + "<DIR>  02-03-96 Directory " + std::to_string(d) + "\r\n";
  list += end + "\r\n";
  FILE* lf = std::fopen((fbb + "/ALLFILES.TXT").c_str(), "wb");
  std::fwrite(list.data(), 1, list.size(), lf);
  long on_disk = 0, listed = 0;
  for (long d = 1; d <= dirs; ++d) {
    std::string dname = Number("D", d);
    MakeDirs(yapp + "/" + host(dname));
    std::string block = "C:\\YAPP\\" + dname + "\\\r\n" + rule + "\r\n";
    for (long f = 1; f <= files; ++f) {
      std::string fname = Number("F", f) + ".ZIP";
      std::string description;
      for (int w = 0, n = 2 + static_cast<int>(rng() % 4); w < n; ++w)
        description += std::string(w ? " " : "") + words[rng() % 15];
      block += Pad(fname, 12) + "  12345 14-01-96 " + description + "\r\n";
      ++listed;
      if (static_cast<int>(rng() % 100) < missing) continue;
      WriteFile(yapp + "/" + host(dname) + "/" + host(fname), std::string(rng() % 2000, 'x'));
      ++on_disk;
    }
    block += end + "\r\n";
    std::fwrite(block.data(), 1, block.size(), lf);
    std::string level = yapp + "/" + host(dname);
    for (int k = 1; k <= deep; ++k) {
      level += k == 1 ? "/Archive" : "/old";
      MakeDirs(level);
      for (long f = 1; f <= files; ++f, ++below)
        WriteFile(level + "/" + host(Number("F", f) + ".ZIP"), std::string(rng() % 2000, 'x'));
    }
  }
  std::fclose(lf);
  std::printf("%ld directories, %ld files listed, %ld on disk, %ld below the second level\n", dirs, listed, on_disk,
              below);
  return 0;
}
