// Makes a random BBS tree for comparing two builds of dirweave: the same
// seed gives the same tree, byte for byte. The tree mixes what runs meet:
// DOS and LinFBB layouts, lower-case and long host names, twins, missing and
// extra files, broken and hostile list lines (a header too long for DIR, a
// line too long after a rule stop), leftovers of a failed run, pending mail,
// every optional key, label files of both record sizes, the FBB directory
// inside the YAPP area, sub-directories that are links to the directories
// the run writes in.
//   random_bbs OUT SEED     writes OUT/ (drive C:) and OUT.env (the run's
//                           environment, one NAME=value a line)
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// All choices draw from this one sequence, so adding, removing or reordering a single Pick or
// Chance shifts the draws after it, and a seed noted earlier then gives another tree.
std::mt19937 rng;

// Gives 0 to n - 1. n must be at least 1, as a remainder by zero is undefined; code that picks
// from a list which may be empty tests for that first.
int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
bool Chance(int percent) { return Pick(100) < percent; }

void MakeDirs(const std::string& path) {
  for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) ::mkdir(path.substr(0, at).c_str(), 0777);
  ::mkdir(path.c_str(), 0777);
}

void Write(const std::string& path, const std::string& bytes) {
  MakeDirs(path.substr(0, path.rfind('/')));
  // The stream is a temporary, closed at the end of this statement. The bytes must be out before
  // utime below, or a later flush would put the current time back on the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  // A fixed time, so that dates in listings do not depend on when the tree was made.
  struct utimbuf t = {820454400 + Pick(100000000), 820454400 + Pick(100000000)};
  ::utime(path.c_str(), &t);
}

// The path from directory `from` to `to`, both absolute: "../" for each
// component of from past their common part, then the rest of to.
std::string Relative(const std::string& from, const std::string& to) {
  auto parts = [](const std::string& p) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < p.size();) {
      std::size_t end = p.find('/', at);
      if (end == std::string::npos) end = p.size();
      if (end > at) out.push_back(p.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  std::vector<std::string> a = parts(from), b = parts(to);
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::string out;
  for (std::size_t k = common; k < a.size(); ++k) out += "../";
  for (std::size_t k = common; k < b.size(); ++k) out += b[k] + "/";
  if (out.empty()) return ".";
  out.pop_back();
  return out;
}

// Changes ASCII letters only, whatever the locale, so DOS and UTF-8 bytes above 0x7f pass through
// unaltered.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The lengths of these three arrays are repeated as plain numbers where they are drawn from:
// Pick(10) and Pick(6) in Name, Pick(17) in Description. A new entry needs its number raised too,
// or it is never drawn.
const char* kBases[] = {"QSL", "RIG", "GP160", "7PLUS", "INDEX", "README", "TNC2FW", "CALLBOOK", "LOCATOR", "BANDPLAN"};
const char* kExts[] = {"ZIP", "TXT", "7PL", "", "EXE", "DOC"};
const char* kWords[] = {"QSL", "card", "citt\x85", "M\x81ller", "<TS-440>", "&", "\"tools\"", "caf\x82", "v1.2",
                        "\x1a", "a\tb", "'q'", "\xc4\xc4", "   ", "YAPP\\", "<script>", "&amp;"};

std::string Name() {
  std::string n = kBases[Pick(10)] + std::string(Pick(4) ? "" : std::to_string(Pick(10)));
  // Keeps the base within the eight characters of a DOS name: CALLBOOK with a 5 added is nine long
  // and loses the digit again, while README5 fits.
  if (n.size() > 8) n.resize(8);
  std::string ext = kExts[Pick(6)];
  return ext.empty() ? n : n + "." + ext;
}

std::string Description() {
  std::string d;
  for (int w = Pick(5); w > 0; --w) d += std::string(d.empty() ? "" : " ") + kWords[Pick(17)];
  return d;
}

std::string Pad(std::string s, std::size_t n) {
  if (s.size() < n) s.resize(n, ' ');
  return s;
}

// Places are held twice, as a host path to write to and as the DOS path that the configuration
// states. Both must mean the same directory, or the run would look where nothing was made.
struct Tree {
  std::string c;            // the drive's host directory
  std::string users, yapp;  // host directories
  std::string users_dos, yapp_dos, html_dos, list_dos, list_name, fbb_dos, fbb;
  std::string yapp_name = "YAPP";  // how the list's headers name the YAPP area
  bool lower = false;
  std::vector<std::string> dirs;                    // sub-directories of the YAPP root (DOS names)
  // Runs one ahead of dirs: files[d] belongs to dirs[d - 1]. MakeArea keeps it one entry longer
  // than dirs, and the loops from 0 to dirs.size() rely on that.
  std::vector<std::vector<std::string>> files;      // their files (DOS names); [0] is the root
};

std::string Host(const Tree& t, const std::string& dos) { return t.lower ? Lower(dos) : dos; }

void MakeArea(Tree& t) {
  t.files.assign(1, {});
  for (int k = Pick(6); k > 0; --k) {
    std::string n = Chance(90) ? std::string("D") + std::to_string(Pick(20)) : Name();
    if (std::find(t.dirs.begin(), t.dirs.end(), n) == t.dirs.end()) t.dirs.push_back(n);
  }
  for (int d = 0; d <= static_cast<int>(t.dirs.size()); ++d) {
    std::string dir = d == 0 ? t.yapp : t.yapp + "/" + Host(t, t.dirs[d - 1]);
    MakeDirs(dir);
    if (d) t.files.emplace_back();
    for (int f = Pick(8); f > 0; --f) {
      std::string n = Name();
      t.files[d].push_back(n);
      std::string host = Chance(20) ? Lower(n) : Host(t, n);
      Write(dir + "/" + host, std::string(Pick(3000), 'x'));
      if (Chance(5)) Write(dir + "/" + (host == n ? Lower(n) : n), "twin");
    }
    if (Chance(10)) Write(dir + "/a long host name.zip", "long");
    if (Chance(6)) Write(dir + "/Logbook & QSL 2026.pdf", "long, a blank, an ampersand");
    if (Chance(6)) Write(dir + "/citt\xc3\xa0.txt", "UTF-8, an 8.3 name's length");
    if (d == 0 && Chance(6)) Write(dir + "/v1.0/NOTES.TXT", "a directory with an extension");
    if (d == 0 && Chance(4)) Write(dir + "/" + Host(t, t.yapp_name) + "/INNER.TXT", "named like the root");
    if (Chance(5)) Write(dir + "/.hidden", "dot");
    if (Chance(4)) Write(dir + "/\xc4RULE.TXT", "r");
    if (Chance(8)) Write(dir + "/DEEP/DEEPER.TXT", "deep");
    // Directories that get pages in folders in a MAKE_LIST run: a long name,
    // a UTF-8 one, three levels down, and a twin of another's name.
    if (Chance(6)) Write(dir + "/Satellite Passes/keps.txt", "a long-named directory");
    if (Chance(4)) Write(dir + "/m\xc3\xbcnchen/map.txt", "a UTF-8 directory");
    if (Chance(4)) Write(dir + "/DEEP/Old Logs/deeper/x.txt", "three levels down");
    if (Chance(3)) Write(dir + "/deep/twin.txt", "a twin of DEEP");
  }
}

std::string ListLine(const Tree& t, bool in_block, int d) {
  int kind = Pick(100);
  if (kind < 55 || !in_block) {
    std::vector<std::string> names = t.files[d];
    // One time in four, or when the directory is empty, the name is drawn afresh and may match no
    // file there. Size and date below are fixed text, unrelated to the real file.
    std::string n = names.empty() || Chance(25) ? Name() : names[Pick(static_cast<int>(names.size()))];
    if (Chance(10)) n = Lower(n);
    return Pad(n, 12) + "  12345 14-01-96 " + Description();
  }
  if (kind < 65 && d == 0 && !t.dirs.empty())
    return Pad(t.dirs[Pick(static_cast<int>(t.dirs.size()))], 13) + "<DIR>  02-03-96 " + Description();
  // Kinds 55 to 64 also end here when the block is not the root's or there are no sub-directories,
  // so a blank line then comes up 15 times in 100 instead of 5.
  if (kind < 70) return "";
  if (kind < 73) return std::string(78, '\xc4');
  if (kind < 75) return "C:\\" + t.yapp_name + "\\" + (t.dirs.empty() ? std::string("X") : t.dirs[0]) + "\\";
  if (kind < 77) return std::string(78, '-');
  return Pad(Name(), 12) + "      1 01-01-99 " + Description();
}

std::string List(const Tree& t) {
  std::string out;
  auto line = [&](const std::string& l) { out += l + (Chance(95) ? "\r\n" : Chance(50) ? "\n" : "\r"); };
  const std::string rule(78, '\xc4'), end(78, '\xdb');
  if (Chance(70)) {
    line("C:\\");
    line(rule);
    line(Pad("YAPP", 13) + "<DIR>  02-03-96 YAPP area");
    line(end);
  }
  // A header too long for DIR's command line (error 5), now and then.
  if (Chance(3)) {
    line("C:\\" + t.yapp_name + "\\" + std::string(90 + Pick(40), 'N') + "\\");
    line(rule);
    line(Pad(Name(), 12) + "      1 01-01-99 long");
    line(end);
  }
  int blocks = 1 + Pick(static_cast<int>(t.dirs.size()) + 3);
  for (int b = 0; b < blocks; ++b) {
    int d = Pick(static_cast<int>(t.dirs.size()) + 2);
    if (d > static_cast<int>(t.dirs.size())) {
      line(Chance(50) ? "C:\\FILES\\" : "C:\\" + t.yapp_name + "\\NOWHERE\\");
      d = 0;
    } else {
      const std::string head = "C:\\" + t.yapp_name + "\\";
      line(d == 0 ? head : (Chance(10) ? Lower(head + t.dirs[d - 1]) + "\\" : head + t.dirs[d - 1] + "\\"));
    }
    if (Chance(85)) line(rule);
    for (int r = Pick(12); r > 0; --r) line(ListLine(t, true, d));
    // A rule line that ends the scan, and after it a line the run still
    // reads: too long for it (error 14).
    if (Chance(3)) {
      line(rule);
      line(std::string(32768 + Pick(8000), 'L'));
    }
    if (Chance(92)) line(end);
    if (Chance(10)) line("stray text between blocks");
  }
  if (Chance(5)) out += "\x1a\x1a";
  return out;
}

// FBB's label records for some of the area's files, some vanished ones, the
// directories, and now and then a record of nothing FBB would write.
std::string Labels(const Tree& t) {
  const std::size_t size = Chance(50) ? 168 : 160;
  std::string out;
  auto record = [&](const std::string& name) {
    // Starts as zeros, and each replace below puts in as many bytes as it takes out, so the record
    // keeps its size. Cutting the name to 79 and the label to 39 leaves a zero after each.
    std::string r(size, '\0');
    r.replace(0, std::min<std::size_t>(name.size(), 79), name.substr(0, 79));
    std::string label = Description().substr(0, 39);
    r.replace(80, label.size(), label);
    r.replace(120, 6, "IK0ABC");
    unsigned created = 820454400u + static_cast<unsigned>(Pick(100000000));
    // Stores the time lowest byte first, at an offset that depends on the record size: 820454400,
    // which is 0x30E72400, becomes 00 24 E7 30.
    for (int k = 0; k < 4; ++k) r[(size == 168 ? 136 : 132) + k] = static_cast<char>((created >> (8 * k)) & 0xff);
    out += r;
  };
  const char* lead = Chance(50) ? "C:\\\\yapp\\" : "C:\\YAPP\\";
  for (int d = 0; d <= static_cast<int>(t.dirs.size()); ++d) {
    std::string dir = d == 0 ? std::string(lead) : std::string(lead) + t.dirs[d - 1] + "\\";
    // The directory's own record has no closing backslash, unlike the prefix put before its files.
    if (d) record(std::string(lead) + t.dirs[d - 1]);
    for (const std::string& f : t.files[d])
      if (Chance(70)) record(dir + (Chance(50) ? Lower(f) : f));
    if (Chance(30)) record(dir + "GONE" + std::to_string(Pick(9)) + ".ZIP");
  }
  if (Chance(10)) out += std::string(size, '\0');
  // Adds at most size - 1 bytes, so any such tail is shorter than a record and the file's length
  // is no longer a multiple of the record size.
  if (Chance(10)) out += std::string(Pick(size), 'T');
  return out;
}

std::string Config(const Tree& t, bool make_list, bool labels, bool lf) {
  // A failed draw empties the value but keeps its line, so the key is still followed by one.
  std::vector<std::string> lines = {"[BBS]", Chance(90) ? "ik0xyz" : "", "[SYSOP]", Chance(85) ? "ik0abc" : ""};
  auto key = [&](const std::string& k, const std::string& v) {
    lines.push_back(k);
    lines.push_back(v);
  };
  key("[USERS_PATH]", t.users_dos);
  key("[YAPP_PATH]", t.yapp_dos);
  if (Chance(5)) key("[YAPP_PATH]", t.yapp_dos);
  key("[HTML_FILES]", t.html_dos);
  // Unlike the repeated [YAPP_PATH] above, this second value contradicts the first.
  if (Chance(4)) key("[HTML_FILES]", "C:\\B\\");
  key("[ALLFILES_PATH]", t.list_dos);
  key("[ALLFILES_NAME]", t.list_name);
  if (Chance(50)) key("[FULL_REPORT]", Chance(80) ? "Y" : "n");
  if (Chance(30)) key("[ORPHANS]", "Y");
  if (Chance(20)) key("[OK_REPORT]", Chance(80) ? "N" : "Y");
  if (Chance(15)) key("[R_U_BETATESTER?]", "Y");
  if (make_list) key("[MAKE_LIST]", "Y");
  if (labels) key("[LABELS_FILE]", t.fbb_dos + "\\YAPPLBL.DAT");
  if (Chance(15)) {
    lines.insert(lines.end(), {"[PAGE_COLOURS]", "BGCOLOR=#FFFFFF", "TEXT=#111111", "LINK=#0000FF", "VLINK=#00FF00",
                               "TABLE BGCOLOR=#CCCCCC"});
  }
  if (Chance(10)) lines.insert(lines.end(), {"[TABLE2_COLOURS]", "HEAD BGCOL.=#123456", "HEAD FONT.=#654321"});
  // Almost [USERS_PATH]: it lacks the S, ends in a blank and brings no value line of its own.
  if (Chance(5)) lines.push_back("[USER_PATH] ");
  if (Chance(5)) lines.push_back("# a comment");
  std::string out;
  for (const std::string& l : lines) out += l + (lf ? "\n" : "\r\n");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: random_bbs OUT SEED\n");
    return 2;
  }
  rng.seed(static_cast<unsigned>(std::atol(argv[2])));
  Tree t;
  t.c = argv[1];
  t.lower = Chance(40);
  std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + t.c, "TZ=UTC"};
  if (t.lower) {  // LinFBB: the state directory is the drive
    t.fbb = t.c + "/mail";
    t.fbb_dos = "C:\\MAIL";
    t.users = t.c + "/fbbdos";
    t.users_dos = "C:\\FBBDOS\\";
    if (Chance(50)) env.push_back("DIRWEAVE_IMPORT=" + t.c + "/mail/mail.in");
  } else {
    t.fbb = t.c + "/FBB";
    t.fbb_dos = "C:\\FBB";
    t.users = t.fbb + "/USERS";
    t.users_dos = "C:\\FBB\\USERS\\";
  }
  env.push_back("FBB=" + t.fbb_dos);
  bool yapp_is_users = Chance(8);
  // The FBB directory inside the YAPP area, as a sub-directory of its own
  // (DOS layout only): its files are what a listing of it shows.
  const bool fbb_inside = !t.lower && !yapp_is_users && Chance(6);
  t.yapp = yapp_is_users ? t.users : t.users + (t.lower ? "/yapp" : "/YAPP");
  t.yapp_dos = yapp_is_users ? t.users_dos : t.users_dos + "YAPP\\";
  if (fbb_inside) {
    t.fbb = t.yapp + "/SYSOP";
    t.fbb_dos = t.yapp_dos + "SYSOP";
    env.back() = "FBB=" + t.fbb_dos;
  }
  if (yapp_is_users) t.yapp_name = t.lower ? "FBBDOS" : "USERS";
  bool html_in_yapp = !yapp_is_users && Chance(15);
  t.html_dos = (html_in_yapp ? t.yapp_dos : t.users_dos) + "HTML\\";
  t.list_dos = Chance(80) ? t.fbb_dos + "\\" : t.users_dos;
  t.list_name = Chance(98) ? "ALLFILES.TXT" : "ALL.FI.LES";
  MakeDirs(t.fbb);
  MakeArea(t);
  auto add_dir = [&](const std::string& name) {  // a directory of no generated file
    t.dirs.push_back(name);
    t.files.emplace_back();
  };
  if (fbb_inside) add_dir("SYSOP");
  const std::string html = (html_in_yapp ? t.yapp : t.users) + (t.lower ? "/html" : "/HTML");
  if (Chance(95)) MakeDirs(html);
  // Sub-directories of the YAPP root that are symbolic links to the
  // directories the run writes in: the pages', the FBB directory, the list's.
  const std::string list_dir = t.list_dos == t.fbb_dos + "\\" ? t.fbb : t.users;
  const char* link_names[] = {"WEB", "SYS", "LST"};
  const std::string link_targets[] = {html, t.fbb, list_dir};
  for (int k = 0; k < 3; ++k) {
    if (!Chance(5)) continue;
    std::string name = t.lower ? Lower(link_names[k]) : link_names[k];
    if (::symlink(Relative(t.yapp, link_targets[k]).c_str(), (t.yapp + "/" + name).c_str()) == 0)
      add_dir(link_names[k]);
  }
  bool make_list = Chance(25), labels = make_list || Chance(10);
  if (Chance(97)) Write(t.fbb + "/dirweave.cfg", Config(t, make_list, labels, t.lower || Chance(20)));
  std::string list_host = list_dir + "/" + t.list_name;
  if (!make_list || Chance(50)) Write(list_host, List(t));
  if (labels && Chance(90)) Write(t.fbb + "/YAPPLBL.DAT", Labels(t));
  // What a failed run left, and mail waiting for FBB.
  if (Chance(10)) Write(t.fbb + "/DIRWEAVE.DIR", "YAPP\r\n" + (t.dirs.empty() ? std::string() : t.dirs[0] + "\r\n"));
  if (Chance(10)) Write(t.fbb + "/DIRWEAVE.QTC", "C:\\FBB\\USERS\\YAPP\\OLD.ZIP non esiste\r\n");
  if (Chance(5)) Write(t.fbb + "/YAPP.DWH", "\r\n Volume in drive C has no label\r\n");
  std::string mail = t.lower ? t.c + "/mail/mail.in" : t.fbb + "/MAIL.IN";
  int pending = Pick(4);
  if (pending == 1) Write(mail, "SP IK0ABC < IW0QQQ\r\nFirst\r\n/EX\r\n");
  if (pending == 2) Write(mail, "SP IK0ABC < IW0QQQ\r\nFirst\r\nbody\x1aSP ALL < X\r\ns\r\n/EX\r\n");
  if (pending == 3) Write(mail, "SP IK0ABC < IW0QQQ\r\nFirst\r\n/EX\r\n\x1a\x1a");
  std::ofstream out(std::string(argv[1]) + ".env", std::ios::trunc);
  for (const std::string& e : env) out << e << "\n";
  return 0;
}
