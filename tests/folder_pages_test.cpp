// The pages in folders of a run with a list of its own: every directory
// LinFBB serves that no list row can hold, at any depth, with its labels; and
// what no folder can be made for, told in its place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "testkit.h"

namespace dirweave::testkit {
namespace {

namespace fs = std::filesystem;

// Runs the whole program on small served trees and reads back the index pages, the parent pages
// that link to them and the mismatch lines mailed to the sysop. The test bodies build a tree, run
// the binary, then compare exact rows, so both the order of rows and the spelling of names count.
// LogLines takes the last message in the mail file, which lets a test run the binary again on the
// same tree and still see the newest log. Has is a plain substring search that respects case.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The log lines of the last message, if it is a mismatch message.
std::vector<std::string> LogLines(const std::string& mail) {
  // EXPECT_TRUE is used because a fatal ASSERT cannot stand in a function that returns a value. If
  // the split fails, the reason is reported and the code goes on, so the empty case has to be
  // handled before back() is called.
  std::vector<std::string> messages;
  std::string why;
  EXPECT_TRUE(SplitMessages(mail, &messages, &why)) << why;
  return messages.empty() ? std::vector<std::string>{} : MismatchLines(messages.back());
}

TEST(FolderPagesTest, DeepAndLongNamedDirectoriesHavePagesWithTheirLabelsAtAnyDepth) {
  TempDir c;
  LinFbbArea(c,
             RealLabelFile("yapplbl.dat") +
                 LabelRecord(168, "C:\\\\yapp\\satellite", "Satelliti & \"AMSAT\"", 1766000000) +
                 LabelRecord(168, "C:\\\\yapp\\satellite\\kepler.txt", "Elementi kepleriani", 1766000000) +
                 LabelRecord(168, "C:\\\\yapp\\ham\\deep\\deeper", "Ancora pi\xc3\xb9 gi\xc3\xb9", 1766000000),
             "[MAKE_LIST]\nY\n");
  // The label records spell this directory in small letters while the disk has a capital S. The
  // row expected below therefore also proves that labels are matched without regard to case, and
  // that pages show the spelling on disk.
  c.Write("fbbdos/yapp/Satellite/kepler.txt", "keps");
  c.Write("fbbdos/yapp/ham/deep/deeper/x.txt", "x");
  c.Write("fbbdos/yapp/ham/deep/notes.txt", "notes");
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  ASSERT_TRUE(Has(run.out, "Terminato.")) << run.out;
  EXPECT_TRUE(Has(PageRows(c.Read("fbbdos/html/YAPP.HTM"))[2],
                  "<A HREF=\"ax25:HTML\\Satellite\\index.htm\">Satellite</A><td><td>Satelliti &amp; &quot;AMSAT&quot;"));
  const std::string sat = c.Read("fbbdos/html/Satellite/index.htm");
  EXPECT_TRUE(Has(sat, "DIRECTORY : Satellite</U>")) << sat;
  EXPECT_EQ(PageRows(sat), (std::vector<std::string>{"<tr><td><A HREF=\"yapp:Satellite\\kepler.txt\">kepler.txt</A><td>4"
                                                 "<td>Elementi kepleriani</TR>"}));
  EXPECT_EQ(sat.size() - sat.rfind("</TABLE></CENTER><HR>"), PageTail().size());  // one tail
  EXPECT_EQ(PageRows(c.Read("fbbdos/html/HAM.HTM"))[0],
            "<tr><td><A HREF=\"ax25:HTML\\ham\\deep\\index.htm\">deep</A><td><td></TR>");
  // The label's UTF-8 bytes C3 B9 make code point 0xF9, which is 249, so the page carries &#249;.
  // The subdirectory links to its own index page through ax25, the file through yapp with its full
  // path below the area.
  EXPECT_EQ(PageRows(c.Read("fbbdos/html/ham/deep/index.htm")),
            (std::vector<std::string>{
                "<tr><td><A HREF=\"ax25:HTML\\ham\\deep\\deeper\\index.htm\">deeper</A><td><td>Ancora pi&#249; "
                "gi&#249;</TR>",
                "<tr><td><A HREF=\"yapp:ham\\deep\\notes.txt\">notes.txt</A><td>5<td></TR>"}));
  EXPECT_EQ(PageRows(c.Read("fbbdos/html/ham/deep/deeper/index.htm")),
            (std::vector<std::string>{"<tr><td><A HREF=\"yapp:ham\\deep\\deeper\\x.txt\">x.txt</A><td>1<td></TR>"}));
  // The labels of directories that exist are no vanished files; the list
  // keeps its 8.3 layout.
  EXPECT_EQ(LogLines(c.Read("mail/mail.in")), std::vector<std::string>{}) << c.Read("mail/mail.in");
  // SATELLITE has nine letters, one too many for an 8.3 name. DEEP would fit, but it lies below
  // ham, so its absence shows that depth alone keeps a directory out of the list.
  const std::string list = c.Read("fbbdos/ALLFILES.TXT");
  EXPECT_FALSE(Has(list, "SATELLITE")) << list;
  EXPECT_FALSE(Has(list, "DEEP")) << list;
  // A second run writes the same pages.
  const std::string before = c.Read("fbbdos/html/ham/deep/index.htm");
  // The pages of the first run are still in place here, so rows or a tail added to an existing
  // page, instead of a fresh page, would show as a difference.
  RunBinary(c.path(), LinFbbEnv(c));
  EXPECT_EQ(c.Read("fbbdos/html/ham/deep/index.htm"), before);
}

TEST(FolderPagesTest, WhereNoFolderCanBeMadeTheDirectoryIsLeftOutWithItsLineInItsPlace) {
  // The second directory stands for a place beyond the served tree. Links lead to it, and its
  // contents are compared after the run.
  TempDir c, outside;
  LinFbbArea(c, RealLabelFile("yapplbl.dat"), "[MAKE_LIST]\nY\n");
  c.Write("fbbdos/yapp/Satellite/kepler.txt", "keps");
  c.Write("fbbdos/yapp/Satellite/Orbits/leo.txt", "below a directory left out: never named");
  c.Write("fbbdos/yapp/ham/deep/notes.txt", "notes");
  c.Write("fbbdos/yapp/ham/deep/Notes/x.txt", "a twin of no directory: a file has the name");
  c.Write("fbbdos/yapp/ham/deep/tips/a.txt", "a");
  c.Write("fbbdos/yapp/ham/deep/TIPS/b.txt", "a twin: TIPS sorts first and has the page");
  c.Write("fbbdos/html/Satellite", "a file where the folder must be");
  c.Write("fbbdos/yapp/v1.0/notes.txt", "its page is a link: left out too");
  c.MakeDir("fbbdos/html/v1.0");
  outside.Write("page", "not ours");
  ASSERT_EQ(::symlink((outside.path() + "/page").c_str(), (c.path() + "/fbbdos/html/v1.0/index.htm").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (c.path() + "/fbbdos/html/ham").c_str()), 0);  // a link as a folder
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  ASSERT_TRUE(Has(run.out, "Terminato.")) << run.out;
  // One line stands for a whole subtree: Orbits is not named, nor are the twins below deep. Parent
  // names are given in capitals and the last name as on disk.
  EXPECT_EQ(LogLines(c.Read("mail/mail.in")),
            (std::vector<std::string>{
                "C:\\FBBDOS\\YAPP\\Satellite non pubblicata: la cartella della sua pagina non si puo' creare",
                "C:\\FBBDOS\\YAPP\\v1.0 non pubblicata: la cartella della sua pagina non si puo' creare",
                "C:\\FBBDOS\\YAPP\\HAM\\deep non pubblicata: la cartella della sua pagina non si puo' creare",
            }))
      << c.Read("mail/mail.in");
  // What blocks a folder is kept as it was, not deleted to make room.
  EXPECT_EQ(c.Read("fbbdos/html/Satellite"), "a file where the folder must be");
  EXPECT_EQ(outside.Files(), std::vector<std::string>{"page"});  // nothing written through the links
  EXPECT_EQ(outside.Read("page"), "not ours");
  // A parent page must not link to a page that was never made.
  EXPECT_FALSE(Has(c.Read("fbbdos/html/YAPP.HTM"), "Satellite"));
  EXPECT_FALSE(Has(c.Read("fbbdos/html/HAM.HTM"), "deep"));

  // With the link gone, ham's folders are made: of the twins TIPS has the page.
  fs::remove(c.path() + "/fbbdos/html/ham");
  RunBinary(c.path(), LinFbbEnv(c));
  EXPECT_EQ(LogLines(c.Read("mail/mail.in")),
            (std::vector<std::string>{
                "C:\\FBBDOS\\YAPP\\Satellite non pubblicata: la cartella della sua pagina non si puo' creare",
                "C:\\FBBDOS\\YAPP\\v1.0 non pubblicata: la cartella della sua pagina non si puo' creare",
                "C:\\FBBDOS\\YAPP\\HAM\\DEEP\\tips non pubblicata: nome gia' usato da un'altra directory",
            }))
      << c.Read("mail/mail.in");
  // The twins need a file system that tells case apart. In byte order T (0x54) comes before t
  // (0x74), so TIPS is met first and claims the name that both share once case is ignored.
  EXPECT_TRUE(Has(c.Read("fbbdos/html/ham/deep/TIPS/index.htm"), ">b.txt</A>"));
  EXPECT_FALSE(c.Exists("fbbdos/html/ham/deep/tips/index.htm"));
  EXPECT_TRUE(c.Exists("fbbdos/html/ham/deep/Notes/index.htm"));
  // --check says the same as the run.
  BinaryRun check = RunBinary(c.path(), LinFbbEnv(c), {"--check"});
  EXPECT_TRUE(Has(check.out, "  C:\\FBBDOS\\YAPP\\HAM\\DEEP\\tips non pubblicata: nome gia' usato da un'altra directory"))
      << check.out;
}

}  // namespace
}  // namespace dirweave::testkit
