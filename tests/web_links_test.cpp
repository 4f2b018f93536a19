// WEB_LINKS: pages whose links work in a browser. A real HTTP server on
// loopback (Python's http.server) serves a generated LinFBB tree whose names
// hold blanks, "&", "#", "%", both letter cases, UTF-8 and long names; every
// link of every page is fetched and must answer 200 with the bytes of the
// file or page its row names.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

// The area, as LinFBB keeps it: lower-case directories and 8.3 names, and
// what users upload under other names.
void WebTree(const TempDir& c, const std::string& extra_config) {
  LinFbbArea(c, "", "[MAKE_LIST]\nY\n" + extra_config);
  c.Write("fbbdos/yapp/Logbook 2026.pdf", "a long name with a blank");
  c.Write("fbbdos/yapp/citt\xc3\xa0.txt", "a UTF-8 name");
  c.Write("fbbdos/yapp/r&d/a&b.txt", "an ampersand");
  c.Write("fbbdos/yapp/r&d/c#d.txt", "a hash");
  c.Write("fbbdos/yapp/r&d/e%f.txt", "a percent sign");
  c.Write("fbbdos/yapp/r&d/MixCase.Txt", "both letter cases");
  c.Write("fbbdos/yapp/r&d/UPPER.TXT", "upper case");
  c.Write("fbbdos/yapp/r&d/Log & QSL #1 100%.txt", "all of them in a long name");
  c.Write("fbbdos/yapp/r&d/Old Logs/2025 log.txt", "a directory below the second level, a blank in its name");
}

struct Link {
  std::string page, text, path;
  int status = 0;
  bool same = false;
  std::string type, disposition, nosniff;  // the answer's headers
};

// The links the fetcher followed, with the server serving root (with base,
// the server already serving it there, and the extra paths asked too).
std::vector<Link> FetchAll(const std::string& root, const std::string& pages, int* status,
                           const std::string& base = "", const std::vector<std::string>& extra = {}) {
  TempDir out;
  std::string cmd = "PYTHONIOENCODING=utf-8 python3 '" + std::string(DIRWEAVE_SOURCE_DIR) +
                    "/tests/web_links_fetch.py' '" + root + "' '" + pages + "'";
  if (!base.empty()) cmd += " '" + base + "'";
  for (const std::string& e : extra) cmd += " '" + e + "'";
  cmd += " > '" + out.path() + "/links' 2>&1";
  *status = std::system(cmd.c_str());
  std::vector<Link> links;
  std::istringstream lines(out.Read("links"));
  for (std::string line; std::getline(lines, line);) {
    Link l;
    std::istringstream fields(line);
    std::string status_text, same;
    std::getline(fields, l.page, '\t');
    std::getline(fields, l.text, '\t');
    std::getline(fields, l.path, '\t');
    std::getline(fields, status_text, '\t');
    std::getline(fields, same, '\t');
    std::getline(fields, l.type, '\t');
    std::getline(fields, l.disposition, '\t');
    std::getline(fields, l.nosniff, '\t');
    l.status = std::atoi(status_text.c_str());
    l.same = same == "same";
    links.push_back(l);
  }
  return links;
}

TEST(WebLinksTest, EveryLinkOfEveryPageAnswersWithTheFileItsRowNames) {
  TempDir c;
  WebTree(c, "[WEB_LINKS]\nY\n");
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string& root : {c.path() + "/fbbdos", c.path()}) {  // any directory above both
    const std::string pages = root == c.path() ? "fbbdos/html" : "html";
    const std::string area = root == c.path() ? "fbbdos/yapp/" : "yapp/";
    int status = 0;
    std::vector<Link> links = FetchAll(root, pages, &status);
    EXPECT_EQ(status, 0);
    std::map<std::string, std::string> target;  // "page text" -> path under the root
    for (const Link& l : links) {
      EXPECT_EQ(l.status, 200) << l.page << " " << l.text << " -> " << l.path;
      EXPECT_TRUE(l.same) << l.page << " " << l.text << " -> " << l.path;
      target[l.page + " " + l.text] = l.path;
    }
    // Each row links to its own file, in the host's letter case.
    std::map<std::string, std::string> expected = {
        {"YAPP.HTM ham", pages + "/HAM.HTM"},
        {"YAPP.HTM r&amp;d", pages + "/R&D.HTM"},
        {"YAPP.HTM index.txt", area + "index.txt"},
        {"YAPP.HTM Logbook 2026.pdf", area + "Logbook 2026.pdf"},
        {"YAPP.HTM citt&#224;.txt", area + "citt\xc3\xa0.txt"},
        {"HAM.HTM ..", pages + "/YAPP.HTM"},
        {"HAM.HTM bandplan.txt", area + "ham/bandplan.txt"},
        {"R&D.HTM ..", pages + "/YAPP.HTM"},
        {"R&D.HTM a&amp;b.txt", area + "r&d/a&b.txt"},
        {"R&D.HTM c#d.txt", area + "r&d/c#d.txt"},
        {"R&D.HTM e%f.txt", area + "r&d/e%f.txt"},
        {"R&D.HTM MixCase.Txt", area + "r&d/MixCase.Txt"},
        {"R&D.HTM UPPER.TXT", area + "r&d/UPPER.TXT"},
        {"R&D.HTM Log &amp; QSL #1 100%.txt", area + "r&d/Log & QSL #1 100%.txt"},
        // Pages in folders: linked from their parents' pages, ".." back to them.
        {"R&D.HTM Old Logs", pages + "/r&d/Old Logs/index.htm"},
        {"r&d/Old Logs/index.htm ..", pages + "/R&D.HTM"},
        {"r&d/Old Logs/index.htm 2025 log.txt", area + "r&d/Old Logs/2025 log.txt"},
        {"PACKET.HTM sub", pages + "/packet/sub/index.htm"},
        {"packet/sub/index.htm ..", pages + "/PACKET.HTM"},
        {"packet/sub/index.htm deep.txt", area + "packet/sub/deep.txt"},
    };
    for (const auto& [row, path] : expected) EXPECT_EQ(target[row], path) << row;
  }
  // The links are written percent-encoded, and a sub-directory's page opens
  // its table with the ".." row.
  std::string page = c.Read("fbbdos/html/R&D.HTM");
  EXPECT_NE(page.find("</tr>\r\n<tr><td><A HREF=\"YAPP.HTM\">..</A><td><td></TR>\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("HREF=\"../yapp/r%26d/Log%20%26%20QSL%20%231%20100%25.txt\""), std::string::npos) << page;
  EXPECT_NE(c.Read("fbbdos/html/YAPP.HTM").find("HREF=\"R%26D.HTM\""), std::string::npos);
}

TEST(WebLinksTest, WithoutTheKeyOrWithAnotherValueThePagesKeepTheirPacketLinks) {
  std::string plain;
  for (const char* extra : {"", "[WEB_LINKS]\nN\n", "[WEB_LINKS]\nYES\n"}) {
    TempDir c;
    WebTree(c, extra);
    BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string pages;
    for (const char* p : {"YAPP.HTM", "HAM.HTM", "R&D.HTM"}) pages += c.Read(std::string("fbbdos/html/") + p);
    EXPECT_NE(pages.find("HREF=\"ax25:HTML\\R&amp;D.htm\""), std::string::npos) << extra;
    EXPECT_NE(pages.find("HREF=\"yapp:R&amp;D\\a&amp;b.txt\""), std::string::npos) << extra;
    EXPECT_EQ(pages.find(">..</A>"), std::string::npos) << extra;
    if (plain.empty()) plain = pages;
    EXPECT_EQ(pages, plain) << extra;
  }
}


TEST(WebLinksTest, CheckWarnsOfEveryPublishedFileAWebServerCannotRead) {
  for (bool web : {true, false}) {
    TempDir c;
    WebTree(c, web ? "[WEB_LINKS]\nY\n" : "");
    // LinFBB stores uploads readable by itself alone.
    ::chmod((c.path() + "/fbbdos/yapp/r&d/a&b.txt").c_str(), 0600);
    ::chmod((c.path() + "/fbbdos/yapp/Logbook 2026.pdf").c_str(), 0640);
    BinaryRun check = RunBinary(c.path(), LinFbbEnv(c), {"--check"});
    EXPECT_EQ(check.status, 0) << check.out;
    const bool a = check.out.find("warning: WEB_LINKS: C:\\FBBDOS\\YAPP\\R&D\\A&B.TXT [" + c.path() +
                                  "/fbbdos/yapp/r&d/a&b.txt] cannot be read by other users (mode 600)") !=
                   std::string::npos;
    const bool logbook = check.out.find("/fbbdos/yapp/Logbook 2026.pdf] cannot be read by other users (mode 640)") !=
                         std::string::npos;
    EXPECT_EQ(a, web) << check.out;
    EXPECT_EQ(logbook, web) << check.out;
    EXPECT_EQ(check.out.find("index.txt] cannot be read"), std::string::npos) << check.out;
  }
}

int ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// WEB_READ: every file the pages link to is given read permission for
// everyone, as LinFBB's uploads (mode 0600) need for a web server running as
// another user; the read bits are added, none removed; a link is never
// followed, and nothing the pages do not link to is touched. --check says
// how many files the run would change, and changes none.
TEST(WebReadTest, EveryPublishedFileIsMadeReadableAndNothingElseIsTouched) {
  TempDir c;
  WebTree(c, "[WEB_LINKS]\nY\n[WEB_READ]\nY\n");
  const std::string area = c.path() + "/fbbdos/yapp/";
  c.Write("outside/secret.txt", "not published");
  ::symlink((c.path() + "/outside/secret.txt").c_str(), (area + "r&d/link.txt").c_str());
  c.Write("fbbdos/yapp/.hidden", "hidden names are not published");
  struct Planted {
    std::string path;
    int before, after;
  } planted[] = {
      {area + "r&d/a&b.txt", 0600, 0644},     {area + "Logbook 2026.pdf", 0640, 0644},
      {area + "ham/bandplan.txt", 0620, 0664}, {area + "packet/sub/deep.txt", 0600, 0644},  // a folder page's
      {area + "index.txt", 0644, 0644},        {c.path() + "/outside/secret.txt", 0600, 0600},
      {area + ".hidden", 0600, 0600},          {c.path() + "/mail/dirweave.cfg", 0600, 0600},
  };
  for (const Planted& p : planted) ASSERT_EQ(::chmod(p.path.c_str(), static_cast<mode_t>(p.before)), 0) << p.path;
  BinaryRun check = RunBinary(c.path(), LinFbbEnv(c), {"--check"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("ok: WEB_READ: the run gives 4 of "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("warning: WEB_READ: C:\\FBBDOS\\YAPP\\R&D\\LINK.TXT [" + area +
                           "r&d/link.txt] cannot be made readable by everyone (it is a symbolic link, never followed)"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("cannot be read by other users"), std::string::npos) << check.out;
  for (const Planted& p : planted) EXPECT_EQ(ModeOf(p.path), p.before) << "--check changed " << p.path;
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const Planted& p : planted) EXPECT_EQ(ModeOf(p.path), p.after) << p.path;
  EXPECT_NE(c.Read("fbbdos/html/R&D.HTM").find("link.txt"), std::string::npos);  // the link is published
  check = RunBinary(c.path(), LinFbbEnv(c), {"--check"});
  EXPECT_NE(check.out.find("ok: WEB_READ: the run gives 0 of "), std::string::npos) << check.out;
}

// Pages from the BBS's own list (DOS names, looked up on the host), and
// WEB_READ without WEB_LINKS, which changes no mode.
TEST(WebReadTest, ARowOfTheBbssListIsFoundOnTheHostAndWithoutWebLinksNothingChanges) {
  for (bool web : {true, false}) {
    SCOPED_TRACE(web);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig() + (web ? "[WEB_LINKS]\r\nY\r\n" : "") + "[WEB_READ]\r\nY\r\n");
    c.Write("FBB/ALLFILES.TXT", StandardList());
    const std::string rig = c.path() + "/FBB/USERS/YAPP/HAM/rig.zip";
    ASSERT_EQ(::chmod(rig.c_str(), 0600), 0);
    BinaryRun check = RunBinary(c.path(), {"TZ=UTC", "FBB=C:\\FBB", "DIRWEAVE_DRIVES=C=" + c.path()}, {"--check"});
    EXPECT_EQ(check.out.find("WEB_READ is Y, but WEB_LINKS is not") == std::string::npos, web) << check.out;
    BinaryRun run = RunBinary(c.path(), {"TZ=UTC", "FBB=C:\\FBB", "DIRWEAVE_DRIVES=C=" + c.path()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ModeOf(rig), web ? 0644 : 0600);
  }
}

// Each mode change of a WEB_READ run failed in turn (a file of someone
// else's, a failing disk): the run goes on and ends as a clean run does,
// every page, the list and the message the same; the file that failed keeps
// its mode, every other is made readable.
TEST(WebReadTest, EachModeChangeFailedInTurnLeavesWhatTheRunWritesAsItWas) {
  auto tree = [](const TempDir& c) {
    WebTree(c, "[WEB_LINKS]\nY\n[WEB_READ]\nY\n");
    for (const char* f : {"r&d/a&b.txt", "Logbook 2026.pdf", "ham/bandplan.txt", "packet/sub/deep.txt"})
      ::chmod((c.path() + "/fbbdos/yapp/" + f).c_str(), 0600);
  };
  auto files = [](const TempDir& c) {
    std::map<std::string, std::string> out;
    for (const std::string& f : c.Files())
      if (f != "mail/DIRWEAVE.LCK") out[f] = c.Read(f);
    return out;
  };
  TempDir clean;
  tree(clean);
  TestHost clean_host(clean.path(), LinFbbEnv(clean));
  FaultyDisk counting(clean_host.posix);
  clean_host.host.disk = &counting;
  ASSERT_EQ(RunDirweave(clean_host.host), 0);
  const int calls = counting.count(FaultyDisk::Op::AddReadBits);
  ASSERT_GE(calls, 4);
  for (int err : {EPERM, EIO}) {
    for (int n = 1; n <= calls; ++n) {
      TempDir c;
      tree(c);
      TestHost th(c.path(), LinFbbEnv(c));
      FaultyDisk faulty(th.posix);
      faulty.FailAt(FaultyDisk::Op::AddReadBits, n, err);
      th.host.disk = &faulty;
      const int status = RunDirweave(th.host);
      const std::string where = "chmod #" + std::to_string(n) + " " + std::strerror(err) + " on " + faulty.failed_path;
      EXPECT_EQ(status, 0) << where;
      ASSERT_FALSE(faulty.failed_path.empty());
      std::map<std::string, std::string> left = files(c), expected = files(clean);
      // The same bytes, paths aside.
      for (auto* m : {&left, &expected})
        for (auto& [name, bytes] : *m)
          for (const std::string& root : {c.path(), clean.path()})
            for (std::size_t at; (at = bytes.find(root)) != std::string::npos;) bytes.replace(at, root.size(), "<C>");
      EXPECT_EQ(left, expected) << where;
      for (const char* f : {"r&d/a&b.txt", "Logbook 2026.pdf", "ham/bandplan.txt", "packet/sub/deep.txt"}) {
        const std::string path = c.path() + "/fbbdos/yapp/" + f;
        EXPECT_EQ(ModeOf(path), path == faulty.failed_path ? 0600 : 0644) << where << ": " << f;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The README's nginx and Apache snippets, as printed, in real servers on
// loopback: the pages served as pages, every file of the YAPP area as a
// download only (an uploaded page among them), every link 200 with its
// file's bytes. Run as root, each server's workers run as nobody, as a web
// server runs beside LinFBB, so that a 0600 upload answers 403 until
// WEB_READ makes it readable.

// The block of the README fenced as lang (```nginx ... ```).
std::string ReadmeBlock(const std::string& lang) {
  std::ifstream in(std::string(DIRWEAVE_SOURCE_DIR) + "/README.md", std::ios::binary);
  const std::string readme((std::istreambuf_iterator<char>(in)), {});
  const std::string open = "```" + lang + "\n";
  const std::size_t from = readme.find(open);
  if (from == std::string::npos) return {};
  const std::size_t body = from + open.size();
  return readme.substr(body, readme.find("```\n", body) - body);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

bool Answers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return up;
}

std::string Installed(const std::string& name) {
  for (const std::string dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
    if (::access((dir + name).c_str(), X_OK) == 0) return dir + name;
  return {};
}

// A server started from its own directory and stopped when it goes out of
// scope, whatever the test met.
class Server {
 public:
  Server(std::string start, std::string pid_file, int port)
      : pid_file_(std::move(pid_file)), port_(port) {
    started_ = std::system(start.c_str()) == 0;
    for (int k = 0; started_ && k < 200 && !Answers(port_); ++k) ::usleep(50000);
    started_ = started_ && Answers(port_);
  }
  ~Server() {
    std::ifstream in(pid_file_);
    int pid = 0;
    if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
    for (int k = 0; k < 200 && (Answers(port_) || (pid > 0 && ::kill(pid, 0) == 0)); ++k) ::usleep(50000);
  }
  bool started() const { return started_; }

 private:
  std::string pid_file_;
  int port_;
  bool started_ = false;
};

// A LinFBB tree behind the server: the page directory and the YAPP area side
// by side in fbbdos, a user's EVIL.HTM among the uploads, a file beside them
// that no snippet serves; its own uploads 0600, as LinFBB stores them.
struct ServedTree {
  TempDir c;
  ServedTree() {
    WebTree(c, "[WEB_LINKS]\nY\n");
    c.Write("fbbdos/yapp/EVIL.HTM", "<html><body><script>document.title='pwned'</script></body></html>");
    c.Write("fbbdos/private.txt", "not for the web");
    ::chmod(c.path().c_str(), 0755);
    ::chmod((c.path() + "/fbbdos/yapp/r&d/a&b.txt").c_str(), 0600);
    ::chmod((c.path() + "/fbbdos/yapp/EVIL.HTM").c_str(), 0600);
  }
};

// Every link of every page through the server on port: 200 with its file's
// bytes, each answer of the YAPP area a download, each page a page.
void ExpectServedAsTheReadmeSays(const ServedTree& t, int port) {
  // Without WEB_READ a 0600 upload is the worker's to read only as root.
  int status = 0;
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  ASSERT_EQ(RunBinary(t.c.path(), LinFbbEnv(t.c)).status, 0);
  if (::geteuid() == 0) {
    std::vector<Link> before = FetchAll(t.c.path() + "/fbbdos", "html", &status, base);
    bool refused = false;
    for (const Link& l : before)
      if (l.path == "yapp/r&d/a&b.txt") refused = l.status == 403;
    EXPECT_TRUE(refused) << "the worker read a 0600 upload: it does not run as another user";
  }
  t.c.Write("mail/dirweave.cfg", t.c.Read("mail/dirweave.cfg") + "[WEB_READ]\nY\n");
  ASSERT_EQ(RunBinary(t.c.path(), LinFbbEnv(t.c)).status, 0);
  std::vector<Link> links = FetchAll(t.c.path() + "/fbbdos", "html", &status, base, {"/", "/private.txt", "/yapp/"});
  EXPECT_EQ(status, 0);
  std::map<std::string, Link> asked;
  int pages = 0, files = 0;
  bool evil = false;
  for (const Link& l : links) {
    if (l.page == "(asked)") {
      asked[l.text] = l;
      continue;
    }
    SCOPED_TRACE(l.page + " " + l.text + " -> " + l.path);
    EXPECT_EQ(l.status, 200);
    EXPECT_TRUE(l.same);
    if (l.path.rfind("yapp/", 0) == 0) {
      ++files;
      EXPECT_EQ(l.type, "application/octet-stream");
      EXPECT_EQ(l.disposition, "attachment");
      EXPECT_EQ(l.nosniff, "nosniff");
      if (l.path == "yapp/EVIL.HTM") evil = true;
    } else {
      ++pages;
      EXPECT_EQ(l.path.rfind("html/", 0), 0u);
      EXPECT_EQ(l.type.rfind("text/html", 0), 0u);
      EXPECT_EQ(l.disposition, "");
    }
  }
  EXPECT_TRUE(evil) << "no page links the uploaded EVIL.HTM";
  EXPECT_GE(files, 12);
  EXPECT_GE(pages, 8);
  EXPECT_EQ(asked["/"].status, 200);
  EXPECT_EQ(asked["/"].path, "html/YAPP.HTM");
  EXPECT_NE(asked["/private.txt"].status, 200);
  EXPECT_NE(asked["/yapp/"].status, 200);  // no listing of the area
}

TEST(WebServerTest, NginxServesTheReadmesSnippetAsPrinted) {
  const std::string nginx = Installed("nginx");
  if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (apt-get install nginx)";
  const std::string snippet = ReadmeBlock("nginx");
  ASSERT_NE(snippet.find("listen 80;"), std::string::npos) << snippet;
  ServedTree t;
  TempDir srv;
  const int port = FreePort();
  // Only what Debian's nginx.conf around a site gives it, every path in the
  // server's own directory: its types (mime.types), its logs, its pid.
  srv.Write("nginx.conf", std::string(::geteuid() == 0 ? "user nobody nogroup;\n" : "") +
                              "worker_processes 1;\npid " + srv.path() + "/nginx.pid;\nerror_log " + srv.path() +
                              "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                              "types { text/html html htm shtml; text/plain txt; application/pdf pdf; "
                              "application/zip zip; application/gzip gz; }\n"
                              "default_type application/octet-stream;\naccess_log off;\n"
                              "client_body_temp_path " + srv.path() + "/body;\nproxy_temp_path " + srv.path() +
                              "/proxy;\nfastcgi_temp_path " + srv.path() + "/fastcgi;\nuwsgi_temp_path " +
                              srv.path() + "/uwsgi;\nscgi_temp_path " + srv.path() + "/scgi;\n" +
                              Replaced(Replaced(snippet, "/var/ax25/fbb", t.c.path()), "listen 80;",
                                       "listen 127.0.0.1:" + std::to_string(port) + ";") +
                              "}\n");
  Server server(nginx + " -p '" + srv.path() + "' -e '" + srv.path() + "/error.log' -c '" + srv.path() +
                    "/nginx.conf' >'" + srv.path() + "/start.log' 2>&1",
                srv.path() + "/nginx.pid", port);
  ASSERT_TRUE(server.started()) << srv.Read("start.log") << srv.Read("error.log");
  ExpectServedAsTheReadmeSays(t, port);
}

TEST(WebServerTest, ApacheServesTheReadmesSnippetAsPrinted) {
  const std::string apache = Installed("apache2");
  const std::string modules = "/usr/lib/apache2/modules/";
  if (apache.empty() || ::access((modules + "mod_headers.so").c_str(), R_OK) != 0)
    GTEST_SKIP() << "Apache is not installed (apt-get install apache2-bin)";
  const std::string snippet = ReadmeBlock("apache");
  ASSERT_NE(snippet.find("Alias /yapp /var/ax25/fbb/fbbdos/yapp"), std::string::npos) << snippet;
  ServedTree t;
  TempDir srv;
  const int port = FreePort();
  std::string conf = "ServerRoot " + srv.path() + "\nServerName localhost\nListen 127.0.0.1:" + std::to_string(port) +
                     "\nPidFile " + srv.path() + "/httpd.pid\nErrorLog " + srv.path() + "/error.log\n" +
                     "DefaultRuntimeDir " + srv.path() + "\nMutex file:" + srv.path() + " default\n";
  // The modules Debian enables by default that the snippet uses, and
  // headers, which the README says to enable.
  for (const char* m : {"mpm_event", "authz_core", "alias", "mime", "dir", "headers"})
    conf += "LoadModule " + std::string(m) + "_module " + modules + "mod_" + m + ".so\n";
  if (::geteuid() == 0) conf += "User nobody\nGroup nogroup\n";
  // As Debian's apache2.conf: nothing served unless a site grants it.
  conf += "TypesConfig /dev/null\nAddType text/html .html .htm\nAddType text/plain .txt\n"
          "<Directory />\n    Options FollowSymLinks\n    AllowOverride None\n    Require all denied\n</Directory>\n"
          "<VirtualHost 127.0.0.1:" + std::to_string(port) + ">\n" + Replaced(snippet, "/var/ax25/fbb", t.c.path()) +
          "</VirtualHost>\n";
  srv.Write("httpd.conf", conf);
  Server server(apache + " -d '" + srv.path() + "' -f '" + srv.path() + "/httpd.conf' -k start >'" + srv.path() +
                    "/start.log' 2>&1",
                srv.path() + "/httpd.pid", port);
  ASSERT_TRUE(server.started()) << srv.Read("start.log") << srv.Read("error.log");
  ExpectServedAsTheReadmeSays(t, port);
}

}  // namespace
}  // namespace dirweave::testkit
