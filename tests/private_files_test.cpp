// What a run with a list of its own never publishes: the sysop's mail, the
// run's own files and the pages, whether they lie in the area by a link or
// the setup put them there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "testkit.h"

namespace dirweave::testkit {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every page the run wrote, one after the other.
std::string AllPages(const TempDir& c) {
  std::string all;
  // Only names ending in upper-case .HTM count as pages here, so a planted Upload.htm adds nothing
  // to the text. The size test comes first because size() - 4 would wrap around on a shorter name.
  for (const std::string& f : c.Files())
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".HTM") == 0) all += c.Read(f);
  return all;
}

// An empty import leaves DIRWEAVE_IMPORT out of the environment altogether rather than setting it
// to nothing.
std::vector<std::string> Env(const TempDir& c, const std::string& import = {}) {
  std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"};
  if (!import.empty()) env.push_back("DIRWEAVE_IMPORT=" + import);
  return env;
}

// The target is stored as given, so a relative one resolves from the directory that holds the
// link, not from the tree's root: "../.." at FBB/USERS/YAPP/SYSOP leads to FBB. A failed ASSERT
// ends only this function; the caller goes on without the link.
void Link(const TempDir& c, const std::string& target, const std::string& rel) {
  ASSERT_EQ(::symlink(target.c_str(), (c.path() + "/" + rel).c_str()), 0) << rel;
}

// Each case plants private files beside ordinary ones in the same linked place. The hidden names
// must stay out while the published rows must appear, so skipping the whole directory would fail
// the test as surely as showing too much.
TEST(PrivateFilesTest, WhatIsPrivateGetsNoRowNoLineAndIsNoOrphanWhereverItLies) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> plant;
    std::string import;                   // DIRWEAVE_IMPORT below the tree, or none
    bool clean;                           // nothing else amiss: the success message
    std::vector<std::string> hidden;      // names no list row, page or log line may show
    std::vector<std::string> published;   // rows that show the place was published
  } cases[] = {
      {"the FBB directory by a link in the area",
       [](const TempDir& c) {
         c.Write("FBB/DIRWEAVE.QTO", "an old log\r\n");
         c.Write("FBB/OLD.DWH", "a capture a killed run left\r\n");
         c.Write("FBB/MAIL.IN", "SP X < Y\r\nmail\r\n/EX\r\n");
         c.Write("FBB/NOTES.TXT", "the sysop's notes, not the run's");
         Link(c, "../..", "FBB/USERS/YAPP/SYSOP");
       },
       "", false,
       {"DIRWEAVE.QTO", "OLD.DWH", "MAIL.IN", "DIRWEAVE.DIR", "DIRWEAVE.QTC", "DIRWEAVE.LCK", "MAIL.LCK"},
       {">NOTES.TXT</A>", ">dirweave.cfg</A>", ">SYSOP</A>"}},
      {"the page directory by a link in the area",
       [](const TempDir& c) {
         // Pages, an upload with a lower-case extension and a sub-directory are to stay hidden,
         // while README.TXT in the same directory is to get its row: being in the page directory
         // is not enough to hide a file.
         c.Write("FBB/USERS/HTML/OLD.HTM", "a page of an earlier setup");
         c.Write("FBB/USERS/HTML/Upload.htm", "an upload into the page directory");
         c.Write("FBB/USERS/HTML/SUB/X.TXT", "a directory of the page directory");
         c.Write("FBB/USERS/HTML/README.TXT", "a file beside the pages");
         Link(c, "../HTML", "FBB/USERS/YAPP/WWW");
       },
       "", true,
       {"OLD.HTM", "UPLOAD.HTM", "Upload.htm", "YAPP.HTM", "HAM.HTM", "PACKET.HTM", "\\SUB"},
       {">README.TXT</A>", ">WWW</A>"}},
      {"the import file and its directory by links",
       [](const TempDir& c) {
         // The mail file is reachable under two names, its own through SPOOL and letters.txt in
         // HAM. The second shares nothing with mail.in, so a comparison of names alone could not
         // hide it.
         c.Write("spool/mail.in", "SP X < Y\r\nthe sysop's mail\r\n/EX\r\n");
         c.Write("spool/readme.txt", "beside the mail");
         Link(c, "../../../../spool/mail.in", "FBB/USERS/YAPP/HAM/letters.txt");
         Link(c, "../../../spool", "FBB/USERS/YAPP/SPOOL");
       },
       "spool/mail.in", true,
       {"LETTERS.TXT", "letters.txt", "MAIL.IN", "mail.in"},
       {">QSL.ZIP</A>", ">SPOOL</A>"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg",
            StandardConfig(Crlf({"[MAKE_LIST]", "Y", "[ORPHANS]", "Y", "[FULL_REPORT]", "Y"})));
    k.plant(c);
    // The import path is a host path below this case's own temporary directory, so it can only be
    // put together here, not in the table.
    const std::string import = k.import.empty() ? std::string() : c.path() + "/" + k.import;
    for (int round = 0; round < 2; ++round) {  // the second finds the first one's pages and register
      SCOPED_TRACE(round);
      BinaryRun run = RunBinary(c.path(), Env(c, import));
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      const std::string list = c.Read("FBB/ALLFILES.TXT"), pages = AllPages(c);
      // The run's report lands in the import file when one is set, otherwise in MAIL.IN of the FBB
      // directory.
      const std::string mail = c.Read(k.import.empty() ? "FBB/MAIL.IN" : k.import);
      // The list and the pages may not hold the name at all. The console and the mail are searched
      // for the name followed by " non", the start of a complaint such as "OLD.ZIP non esiste", so
      // a bare mention there does not fail.
      for (const std::string& name : k.hidden) {
        EXPECT_FALSE(Has(list, name)) << name << "\n" << list;
        EXPECT_FALSE(Has(pages, name)) << name;
        EXPECT_FALSE(Has(run.out, name + " non")) << name << "\n" << run.out;
        EXPECT_FALSE(Has(mail, name + " non")) << name << "\n" << mail;
      }
      for (const std::string& row : k.published) EXPECT_TRUE(Has(pages, row)) << row;
      // Nothing is amiss in the area: the run's own files are not orphans.
      if (!k.clean) continue;
      EXPECT_TRUE(Has(mail, "*** Generazione completata ***")) << mail;
      EXPECT_FALSE(Has(mail, "Generazione non completata")) << mail;
    }
  }
}

TEST(PrivateFilesTest, APageDirectoryThatIsTheYappRootPublishesItsDirectoriesButNoPage) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y", "[ORPHANS]", "Y"})));
  // The YAPP root is the page directory itself.
  fs::rename(c.path() + "/FBB/USERS/YAPP/INDEX.TXT", c.path() + "/FBB/USERS/HTML/INDEX.TXT");
  fs::rename(c.path() + "/FBB/USERS/YAPP/HAM", c.path() + "/FBB/USERS/HTML/HAM");
  fs::rename(c.path() + "/FBB/USERS/YAPP/PACKET", c.path() + "/FBB/USERS/HTML/PACKET");
  // fs::remove throws on a directory that still has entries, so the three renames must have
  // emptied YAPP. It also has to be gone before the link is made, since symlink does not replace
  // an existing name.
  fs::remove(c.path() + "/FBB/USERS/YAPP");
  Link(c, "HTML", "FBB/USERS/YAPP");
  // The second round starts with the first one's pages lying in the area itself, which is where a
  // row ending in .HTM could turn up.
  for (int round = 0; round < 2; ++round) {
    BinaryRun run = RunBinary(c.path(), Env(c));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string root = c.Read("FBB/USERS/HTML/YAPP.HTM");
    EXPECT_TRUE(Has(root, ">HAM</A>")) << root;
    EXPECT_TRUE(Has(root, ">INDEX.TXT</A>")) << root;
    EXPECT_FALSE(Has(root, ".HTM</A>")) << root;
    EXPECT_TRUE(Has(c.Read("FBB/USERS/HTML/HAM.HTM"), ">QSL.ZIP</A>"));
    EXPECT_TRUE(Has(c.Read("FBB/MAIL.IN"), "*** Generazione completata ***")) << c.Read("FBB/MAIL.IN");
  }
}

TEST(PrivateFilesTest, AnFbbDirectoryOrImportFileInsideTheAreaEndsTheRunBeforeAnyPage) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> plant;
    std::string fbb;     // FBB
    std::string import;  // DIRWEAVE_IMPORT below the tree, or none
    std::string mail;    // where the error message goes
    std::string file;    // the File: line
  } cases[] = {
      {"the FBB directory below the YAPP root",
       [](const TempDir& c) { fs::rename(c.path() + "/FBB/dirweave.cfg", c.path() + "/FBB/USERS/YAPP/dirweave.cfg"); },
       "C:\\FBB\\USERS\\YAPP", "", "FBB/USERS/YAPP/MAIL.IN", "C:\\FBB\\USERS\\YAPP"},
      {"the FBB directory in a sub-directory",
       [](const TempDir& c) {
         fs::rename(c.path() + "/FBB/dirweave.cfg", c.path() + "/FBB/USERS/YAPP/HAM/dirweave.cfg");
       },
       "C:\\FBB\\USERS\\YAPP\\HAM", "", "FBB/USERS/YAPP/HAM/MAIL.IN", "C:\\FBB\\USERS\\YAPP\\HAM"},
      {"the import file not there yet", [](const TempDir&) {}, "C:\\FBB", "FBB/USERS/YAPP/mail.in",
       "FBB/USERS/YAPP/mail.in", "<import>"},
      {"the import file by a path through a link",
       [](const TempDir& c) {
         // The import path spool/mail.in looks as if it were outside the area; only following the
         // link shows that it is in PACKET.
         c.Write("FBB/USERS/YAPP/PACKET/mail.in", "");
         Link(c, "FBB/USERS/YAPP/PACKET", "spool");
       },
       "C:\\FBB", "spool/mail.in", "spool/mail.in", "<import>"},
      {"both: the FBB directory is named",
       [](const TempDir& c) { fs::rename(c.path() + "/FBB/dirweave.cfg", c.path() + "/FBB/USERS/YAPP/dirweave.cfg"); },
       "C:\\FBB\\USERS\\YAPP", "FBB/USERS/YAPP/HAM/mail.in", "FBB/USERS/YAPP/HAM/mail.in", "C:\\FBB\\USERS\\YAPP"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[MAKE_LIST]", "Y"})));
    c.Write("FBB/ALLFILES.TXT", "the old list\r\n");
    // The plant comes after the configuration is written, because several cases move that file
    // into the directory their FBB variable names.
    k.plant(c);
    const std::string import = k.import.empty() ? std::string() : c.path() + "/" + k.import;
    std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=" + k.fbb, "TZ=UTC"};
    if (!import.empty()) env.push_back("DIRWEAVE_IMPORT=" + import);
    // "<import>" in the table stands for the full import path, known only once the temporary
    // directory exists.
    const std::string file = k.file == "<import>" ? import : k.file;

    BinaryRun check = RunBinary(c.path(), env, {"--check"});
    EXPECT_EQ(check.status, 1) << check.out;
    // The YAPP root itself counts as inside: the first case expects this finding for
    // C:\FBB\USERS\YAPP, which differs from the area's path only by the final backslash.
    EXPECT_TRUE(Has(check.out, std::string(k.file == "<import>" ? "import file " : "FBB directory ") + file +
                                   " lies inside the YAPP area C:\\FBB\\USERS\\YAPP\\"))
        << check.out;
    EXPECT_TRUE(Has(check.out, "error 75")) << check.out;

    BinaryRun run = RunBinary(c.path(), env);
    EXPECT_TRUE(Has(c.Read(k.mail), "l'errore #  75 \r\nFile: " + file + "\r\n")) << c.Read(k.mail) << run.out;
    EXPECT_FALSE(Has(run.out, "Subdir:")) << run.out;
    // MAKE_LIST is on, so an unchanged old list shows that the run stopped before writing a new
    // one.
    EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"), "the old list\r\n");
    for (const std::string& f : c.Files()) EXPECT_EQ(f.find(".HTM"), std::string::npos) << f;
  }
}

}  // namespace
}  // namespace dirweave::testkit
