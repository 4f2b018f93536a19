// WEB_LINKS: pages whose links work in a browser. A real HTTP server on
// loopback (Python's http.server) serves a generated LinFBB tree whose names
// hold blanks, "&", "#", "%", both letter cases, UTF-8 and long names; every
// link of every page is fetched and must answer 200 with the bytes of the
// file or page its row names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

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
};

// The links the fetcher followed, with the server serving root.
std::vector<Link> FetchAll(const std::string& root, const std::string& pages, int* status) {
  TempDir out;
  std::string cmd = "PYTHONIOENCODING=utf-8 python3 '" + std::string(DIRWEAVE_SOURCE_DIR) +
                    "/tests/web_links_fetch.py' '" + root + "' '" + pages + "' > '" + out.path() + "/links' 2>&1";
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

}  // namespace
}  // namespace dirweave::testkit
