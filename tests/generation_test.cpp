// From dirweave.cfg and the all-files list to pages, mismatch log, register
// and captures, on small fixture trees, compared byte for byte. The run stops
// after the closing pass, so that what the clean-up would delete can be read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "run/run_driver.h"
#include "testkit.h"
#include "text/errors.h"

namespace dirweave::testkit {
namespace {

using list::Dir;
using list::End;
using list::File;
using list::Rule;

// Drives one generation in-process on a temporary tree and compares the resulting pages, log,
// register and console text with exact strings. Each test writes a configuration and a list, calls
// Generate, then reads the files that the run left on disk. The register names the pages that the
// closing pass must finish, so page tails and register contents are checked together. Expected
// pages are put together from PageHead, Row and PageTail in the order of the list's rows. State
// passes from one Generate call to the next only through the tree, since each call builds its own
// host and run.
struct Generated {
  int error = 0;
  std::string console;
};

// StartRun must come before RunGeneration on the same run object. Both are called inside ErrorOf,
// so a failure in either comes back as a number in error, with 0 for success. The console text is
// copied after that, which means it is there for a failed run too.
Generated Generate(const TempDir& c, const std::string& fbb = "C:\\FBB") {
  TestHost th(c.path(), {"FBB=" + fbb});
  auto s = th.NewRun();
  Generated g;
  g.error = ErrorOf([&] {
    StartRun(*s);
    RunGeneration(*s);
  });
  g.console = th.console;
  return g;
}

// Nothing is escaped here: a caller passes link, name and description as they must appear in the
// page, for instance R&amp;D. Link and name are separate because the link carries the directory,
// as in yapp:HAM\QSL.ZIP, while the visible text is the bare file name.
std::string Row(const std::string& link, const std::string& name, const std::string& size,
                const std::string& description) {
  return "<tr><td><A HREF=\"" + link + "\">" + name + "</A><td>" + size + "<td>" + description +
         "</TR>\r\n";
}

TEST(GenerationTest, ARootWithTwoDirectoriesAndFilesFoundAndMissing) {
  TempDir c;
  StandardTree(c);
  // The first block, for C:\, lies outside the YAPP area. Its README.TXT must turn up neither in a
  // page nor in the log, and its directory row must not make a page by itself.
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\", Rule(), Dir("YAPP", "Binary files"), File("README.TXT", "Outside"),
                End(), "C:\\YAPP\\", Rule(), Dir("HAM", "Amateur radio programs"),
                Dir("PACKET", "Packet radio & tools"), File("INDEX.TXT", "Short index"),
                File("GONE.TXT", "Not on disk"), End(), "C:\\YAPP\\HAM\\", Rule(),
                File("QSL.ZIP", "QSL card printer"), File("RIG.ZIP", "Rig control"),
                File("LOST.ZIP", "Not there either"), End(), "C:\\YAPP\\PACKET\\", Rule(),
                File("GP.ZIP", "GP terminal"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  EXPECT_EQ(g.console, Crlf({"Subdir:YAPP completata.", "Subdir:HAM completata.",
                             "Subdir:PACKET completata."}));
  // The area's root has an empty directory name in its heading, and its file links have no
  // directory part: yapp:INDEX.TXT, against yapp:HAM\QSL.ZIP one level down. GONE.TXT is left out
  // of the page because it is not on disk.
  EXPECT_EQ(c.Read("FBB/USERS/HTML/YAPP.HTM"),
            PageHead("IK0XYZ", "") +
                Crlf({"<tr><td><A HREF=\"ax25:HTML\\HAM.htm\">HAM</A><td><td>Amateur radio "
                      "programs</TR>",
                      "<tr><td><A HREF=\"ax25:HTML\\PACKET.htm\">PACKET</A><td><td>Packet radio "
                      "&amp; tools</TR>"}) +
                Row("yapp:INDEX.TXT", "INDEX.TXT", "10", "Short index") + PageTail());
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") +
                Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1,234", "QSL card printer") +
                Row("yapp:HAM\\RIG.ZIP", "RIG.ZIP", "5", "Rig control") + PageTail());
  EXPECT_EQ(c.Read("FBB/USERS/HTML/PACKET.HTM"),
            PageHead("IK0XYZ", "PACKET") +
                Row("yapp:PACKET\\GP.ZIP", "GP.ZIP", "2,048", "GP terminal") + PageTail());
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.QTC"), Crlf({"C:\\FBB\\USERS\\YAPP\\GONE.TXT non esiste",
                                              "C:\\FBB\\USERS\\YAPP\\HAM\\LOST.ZIP non esiste"}));
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.DIR"), Crlf({"YAPP", "HAM", "PACKET"}));
  // The listings are kept in memory: no capture file is written.
  EXPECT_FALSE(c.Exists("FBB/HAM.DWH"));
  EXPECT_FALSE(c.Exists("FBB/YAPP.DWH"));
}

TEST(GenerationTest, TheRootMetTwiceIsAppendedToAndRegisteredOnce) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/USERS/YAPP/NEWS.TXT", "abc");
  // The root's block is split in two with HAM between them. The second part has to find the page
  // written by the first and go on after its last row, with the tail held back until the closing
  // pass.
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\", Rule(), File("INDEX.TXT", "first block"), End(), "C:\\YAPP\\HAM\\",
                Rule(), File("QSL.ZIP", "q"), End(), "C:\\YAPP\\", Rule(),
                File("NEWS.TXT", "second block"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  // The second root block is reported as "aggiornata" instead of "completata", which tells an
  // append from a new page.
  EXPECT_EQ(g.console, Crlf({"Subdir:YAPP completata.", "Subdir:HAM completata.",
                             "Subdir:YAPP aggiornata."}));
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.DIR"), Crlf({"YAPP", "HAM"}));
  EXPECT_EQ(c.Read("FBB/USERS/HTML/YAPP.HTM"),
            PageHead("IK0XYZ", "") + Row("yapp:INDEX.TXT", "INDEX.TXT", "10", "first block") +
                Row("yapp:NEWS.TXT", "NEWS.TXT", "3", "second block") + PageTail());
}

TEST(GenerationTest, ADirectoryMetTwiceKeepsTheLaterBlockAndOneTail) {
  TempDir c;
  StandardTree(c);
  // Both paths end in HAM, and a page is named by that last part alone, so the two blocks share
  // HAM.HTM. Unlike the root, a directory met again starts its page afresh: the row of the first
  // block is gone.
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\HAM\\", Rule(), File("QSL.ZIP", "first"), End(), "C:\\YAPP\\DIGI\\HAM\\",
                Rule(), File("RIG.ZIP", "second"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  // The name is registered once per block, duplicates included. The closing pass must still add a
  // single tail, as the page compared below shows.
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.DIR"), Crlf({"HAM", "HAM"}));
  // The second block is captured as ListDirBase + "\HAM" too: the same page.
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") + Row("yapp:HAM\\RIG.ZIP", "RIG.ZIP", "5", "second") +
                PageTail());
}

TEST(GenerationTest, ARuleLineAfterAFileRowEndsTheScan) {
  TempDir c;
  StandardTree(c);
  // The rule after the TOOLS row is passed over because no file row has come yet. After QSL.ZIP
  // the next rule stops the whole scan, not just the block, and the blank line between them does
  // not change that. PACKET is therefore never reached.
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\HAM\\", Rule(), Dir("TOOLS", "t"), Rule(), File("QSL.ZIP", "q"), "",
                Rule(), "C:\\YAPP\\PACKET\\", Rule(), File("GP.ZIP", "never read"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  EXPECT_EQ(g.console, "");  // no progress line for a block the scan stopped in
  // HAM was registered before the scan stopped, so the closing pass still finds its page and adds
  // the tail.
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.DIR"), Crlf({"HAM"}));
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") +
                "<tr><td><A HREF=\"ax25:HTML\\TOOLS.htm\">TOOLS</A><td><td>t</TR>\r\n" +
                Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1,234", "q") + PageTail());
  EXPECT_FALSE(c.Exists("FBB/USERS/HTML/PACKET.HTM"));
}

TEST(GenerationTest, TheListEndingInsideABlockStillClosesItsPage) {
  TempDir c;
  StandardTree(c);
  // The last row is added outside Crlf so that the file ends without a line end. That row must
  // still be read whole, and the missing block-end line only costs the progress message.
  c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\HAM\\", Rule(), File("QSL.ZIP", "q")}) +
                                  File("RIG.ZIP", "no line end"));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  EXPECT_EQ(g.console, "");
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") + Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1,234", "q") +
                Row("yapp:HAM\\RIG.ZIP", "RIG.ZIP", "5", "no line end") + PageTail());
}

TEST(GenerationTest, TheLastLineOfTheListIsExaminedAndThePagesStillGetTheirTails) {
  // A list whose last line is a block-end line.
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\HAM\\", Rule(), File("QSL.ZIP", "q"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  EXPECT_EQ(g.console, Crlf({"Subdir:HAM completata."}));
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") + Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1,234", "q") +
                PageTail());

  // A list whose last line is a header line: its block is empty but real.
  TempDir d;
  StandardTree(d);
  // The header alone is enough to register PACKET and write its page heading. With no block-end
  // line after it, the console stays silent about it.
  d.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\HAM\\", Rule(), File("QSL.ZIP", "q"), End(), "C:\\YAPP\\PACKET\\"}));
  g = Generate(d);
  ASSERT_EQ(g.error, 0);
  EXPECT_EQ(g.console, Crlf({"Subdir:HAM completata."}));
  EXPECT_EQ(d.Read("FBB/DIRWEAVE.DIR"), Crlf({"HAM", "PACKET"}));
  EXPECT_EQ(d.Read("FBB/USERS/HTML/PACKET.HTM"), PageHead("IK0XYZ", "PACKET") + PageTail());
  EXPECT_EQ(d.Read("FBB/USERS/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") + Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1,234", "q") +
                PageTail());
}

TEST(GenerationTest, ARegisterLeftByAnEarlierFailedRunIsClosedTooWithOneTailPerPage) {
  TempDir c;
  StandardTree(c);
  // This register stands in for the remains of a run that never cleaned up. OLD has no block in
  // the new list and no page on disk, while YAPP and HAM are about to be registered a second time.
  c.Write("FBB/DIRWEAVE.DIR", Crlf({"YAPP", "OLD", "HAM"}));
  c.Write("FBB/DIRWEAVE.QTC", Crlf({"C:\\FBB\\USERS\\YAPP\\HAM\\EARLIER.ZIP non esiste"}));
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\", Rule(), File("INDEX.TXT", "i"), End(), "C:\\YAPP\\HAM\\", Rule(),
                File("LOST.ZIP", "l"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  // New names are added behind the old ones, so the closing pass goes through five entries for
  // three pages. YAPP and HAM occur twice there and still end with one tail each.
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.DIR"), Crlf({"YAPP", "OLD", "HAM", "YAPP", "HAM"}));
  EXPECT_EQ(c.Read("FBB/USERS/HTML/OLD.HTM"), PageTail());  // a page no run wrote again
  EXPECT_EQ(c.Read("FBB/USERS/HTML/YAPP.HTM"),
            PageHead("IK0XYZ", "") + Row("yapp:INDEX.TXT", "INDEX.TXT", "10", "i") + PageTail());
  // LOST.ZIP was the only row of its block and is not on disk, which leaves a page of heading and
  // tail with nothing between.
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"), PageHead("IK0XYZ", "HAM") + PageTail());
  // The log is added to as well: the line of the earlier run stays first.
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.QTC"),
            Crlf({"C:\\FBB\\USERS\\YAPP\\HAM\\EARLIER.ZIP non esiste",
                  "C:\\FBB\\USERS\\YAPP\\HAM\\LOST.ZIP non esiste"}));
}

TEST(GenerationTest, AListWithoutAYappBlockFailsAtTheClosingPassWithTheListsName) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\", Rule(), File("README.TXT", "r"), End(),
                                     "C:\\OTHER\\", File("X.ZIP", "x"), End()}));
  // Generate stops at the bare error number. The same tree is then run through RunDirweave, which
  // catches the failure and turns it into console text.
  Generated g = Generate(c);
  EXPECT_EQ(g.error, kFileNotFound);
  TestHost th(c.path(), {"FBB=C:\\FBB"});
  // The return value is 0 even though the run failed: the error is told on the console, not
  // through the result.
  EXPECT_EQ(RunDirweave(th.host), 0);
  // The list was read: it is its YAPP blocks that are missing, and no file to name.
  EXPECT_EQ(th.console, Crlf({"*** ERRORE: 53 ", "", "Nessuna directory YAPP in C:\\FBB\\ALLFILES.TXT"}));
}

TEST(GenerationTest, PagesInsideTheYappDirectory) {
  TempDir c;
  // The page directory is placed below the directory being served. Paths come from the
  // configuration, so the pages must follow [HTML_FILES] and no folder may appear at the usual
  // USERS\HTML.
  c.Write("FBB/dirweave.cfg",
          Crlf({"[USERS_PATH]", "C:\\FBB\\USERS\\", "[YAPP_PATH]", "C:\\FBB\\USERS\\YAPP\\",
                "[HTML_FILES]", "C:\\FBB\\USERS\\YAPP\\HTML\\", "[ALLFILES_PATH]", "C:\\FBB\\",
                "[ALLFILES_NAME]", "ALLFILES.TXT", "[BBS]", "ik0xyz"}));
  c.MakeDir("FBB/USERS/YAPP/HTML");
  c.Write("FBB/USERS/YAPP/HAM/QSL.ZIP", "q");
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\", Rule(), Dir("HAM", "h"), End(), "C:\\YAPP\\HAM\\", Rule(),
                File("QSL.ZIP", "q"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  EXPECT_EQ(c.Read("FBB/USERS/YAPP/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") + Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1", "q") + PageTail());
  // The link keeps the form ax25:HTML\HAM.htm although the pages now lie deeper: it does not
  // follow the configured path.
  EXPECT_EQ(c.Read("FBB/USERS/YAPP/HTML/YAPP.HTM"),
            PageHead("IK0XYZ", "") +
                "<tr><td><A HREF=\"ax25:HTML\\HAM.htm\">HAM</A><td><td>h</TR>\r\n" + PageTail());
  EXPECT_FALSE(c.Exists("FBB/USERS/HTML"));
}

TEST(GenerationTest, TheYappAreaAsTheUsersArea) {
  TempDir c;
  // All three paths are the same directory, so the area's own name is USERS. That name decides
  // which list blocks count (C:\USERS\), the page name USERS.HTM and the progress line. There is
  // no [BBS] section either, hence the empty call sign in the heading.
  c.Write("FBB/dirweave.cfg",
          Crlf({"[USERS_PATH]", "C:\\FBB\\USERS\\", "[YAPP_PATH]", "C:\\FBB\\USERS\\",
                "[HTML_FILES]", "C:\\FBB\\USERS\\", "[ALLFILES_PATH]", "C:\\FBB\\",
                "[ALLFILES_NAME]", "ALLFILES.TXT"}));
  c.Write("FBB/USERS/README.TXT", "1234567");
  c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\USERS\\", Rule(), File("README.TXT", "r"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  EXPECT_EQ(g.console, Crlf({"Subdir:USERS completata."}));
  EXPECT_EQ(c.Read("FBB/USERS/USERS.HTM"),
            PageHead("", "") + Row("yapp:README.TXT", "README.TXT", "7", "r") + PageTail());
}

TEST(GenerationTest, ListValuesAreEscapedAndPagesArePureAscii) {
  TempDir c;
  StandardTree(c);
  // Values of dirweave.cfg are the sysop's own markup: kept, high bytes referenced.
  c.Write("FBB/dirweave.cfg",
          StandardConfig(Crlf({"[BBS]", "<i>ik0xyz</i> & citt\x85", "[PAGE_COLOURS]",
                               "BGCOLOR=\"#EE\"", "TEXT=#000000", "LINK=#009900", "VLINK=#003300",
                               "TABLE BGCOLOR =#F0F0C0"})));
  // The directory and file names hold an ampersand themselves, so escaping is tested on names and
  // links as well as on descriptions.
  c.Write("FBB/USERS/YAPP/R&D/A&B.ZIP", "ab");
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\R&D\\", Rule(), Dir("<SUB>", "dir <B>bold</B>"),
                File("A&B.ZIP", "Rig control <TS-440> & CAT \"cable\""),
                File("QSL.ZIP", "perch\x8a non c'\x8a \xc4\xc4 <script>x</script>"), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  std::string page = c.Read("FBB/USERS/HTML/R&D.HTM");
  // The loop variable must be unsigned. With a signed char, bytes from 0x80 up would be negative
  // and pass the check below 128.
  for (unsigned char b : page) ASSERT_LT(b, 128) << page;
  // The configured text is put in capitals, tags included, but its tags and ampersand are not
  // escaped. CP437 byte 0x85 is a small a with grave, code point 224. It stays small: the capital
  // would be 192.
  EXPECT_NE(page.find("<TITLE>[<I>IK0XYZ</I> & CITT&#224; BBS]"), std::string::npos);
  // The value already has quotation marks and gets a second pair around it, which shows that
  // configuration text is passed on as written.
  EXPECT_NE(page.find("<BODY BGCOLOR=\"\"#EE\"\" TEXT"), std::string::npos);
  EXPECT_NE(page.find("  DIRECTORY : R&amp;D</U>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td><A HREF=\"ax25:HTML\\&lt;SUB&gt;.htm\">&lt;SUB&gt;</A><td><td>"
                      "dir &lt;B&gt;bold&lt;/B&gt;</TR>\r\n"),
            std::string::npos);
  EXPECT_NE(page.find(Row("yapp:R&amp;D\\A&amp;B.ZIP", "A&amp;B.ZIP", "2",
                          "Rig control &lt;TS-440&gt; &amp; CAT &quot;cable&quot;")),
            std::string::npos);
  // QSL.ZIP is not in R&D: its description goes nowhere near the page, and the
  // log keeps raw CP437.
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.QTC"), Crlf({"C:\\FBB\\USERS\\YAPP\\R&D\\QSL.ZIP non esiste"}));
  // An empty file is enough to make the row match on the second run, and only then does the
  // description with the high bytes reach the page. Byte 0x8A becomes 232, and 0xC4, a
  // line-drawing character, becomes 9472.
  c.Write("FBB/USERS/YAPP/R&D/QSL.ZIP", "");
  Generate(c);
  EXPECT_NE(c.Read("FBB/USERS/HTML/R&D.HTM")
                .find("<td>perch&#232; non c'&#232; &#9472;&#9472; &lt;script&gt;x&lt;/script&gt;"
                      "</TR>"),
            std::string::npos);
}

TEST(GenerationTest, MatchingFileRowsAgainstTheListing) {
  TempDir c;
  StandardTree(c);
  // These names set up the edges of matching: no extension, two names that differ only by case,
  // and a directory. The twins need a file system that tells case apart.
  c.Write("FBB/USERS/YAPP/HAM/MAKEFILE", "123");
  c.Write("FBB/USERS/YAPP/HAM/README", "1");
  c.Write("FBB/USERS/YAPP/HAM/TWIN.TXT", "abc");
  c.Write("FBB/USERS/YAPP/HAM/twin.txt", "ab");  // folds to the same name: listed second
  c.MakeDir("FBB/USERS/YAPP/HAM/SUB");
  // A row must match the listing exactly: qsl.zip fails although QSL.ZIP exists, and "README."
  // fails although README does. A match does not use up its listing line, so QSL.ZIP can be listed
  // twice and gives two rows.
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\HAM\\", Rule(), File("MAKEFILE", "no extension"),
                File("qsl.zip", "lower case"), File("README.", "trailing dot"), File("", "blank"),
                File("TWIN.TXT", "first listing line wins"), File("QSL.ZIP", "once"),
                File("QSL.ZIP", "twice"), File("SUB", "a directory entry"), "short", Rule(),
                End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  // TWIN.TXT shows 3 bytes, the size of the upper-case twin, not the 2 of the other. SUB is
  // accepted from a file row too, with the listing's directory mark escaped in place of a size.
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") + Row("yapp:HAM\\MAKEFILE", "MAKEFILE", "3", "no extension") +
                Row("yapp:HAM\\TWIN.TXT", "TWIN.TXT", "3", "first listing line wins") +
                Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1,234", "once") +
                Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1,234", "twice") +
                Row("yapp:HAM\\SUB", "SUB", "&lt;DIR&gt;", "a directory entry") + PageTail());
  // "short" is a file row with an empty description, and the rule line after
  // it stops the scan before the block-end line.
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.QTC"),
            Crlf({"C:\\FBB\\USERS\\YAPP\\HAM\\qsl.zip non esiste",
                  "C:\\FBB\\USERS\\YAPP\\HAM\\README. non esiste",
                  "C:\\FBB\\USERS\\YAPP\\HAM\\ non esiste",
                  "C:\\FBB\\USERS\\YAPP\\HAM\\short non esiste"}));
  EXPECT_EQ(g.console, "");
}

TEST(GenerationTest, RowLoopDetails) {
  TempDir c;
  StandardTree(c);
  // The blank line and the rule after the header come before the first row and are skipped.
  // QSL.ZIP follows the line for X, yet it belongs to HAM, because a new block can only begin once
  // the current one has ended.
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\HAM\\", "", Rule(), Dir("TOOLS", ""), Rule(), "", File("", "blank name"),
                Rule(), "C:\\YAPP\\X\\", File("QSL.ZIP", "  padded  "), End()}));
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  // A rule after a row with a blank name is passed over; a header line inside
  // a block is a file row; the block ends at its block-end line.
  EXPECT_EQ(c.Read("FBB/USERS/HTML/HAM.HTM"),
            PageHead("IK0XYZ", "HAM") +
                "<tr><td><A HREF=\"ax25:HTML\\TOOLS.htm\">TOOLS</A><td><td></TR>\r\n" +
                Row("yapp:HAM\\QSL.ZIP", "QSL.ZIP", "1,234", "padded") + PageTail());
  // The swallowed header is treated as a file name and joined to HAM's path, which gives the odd
  // second line. No page for X comes of it.
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.QTC"),
            Crlf({"C:\\FBB\\USERS\\YAPP\\HAM\\ non esiste",
                  "C:\\FBB\\USERS\\YAPP\\HAM\\C:\\YAPP\\X\\ non esiste"}));
  EXPECT_EQ(g.console, Crlf({"Subdir:HAM completata."}));
}

TEST(GenerationTest, TheSampleListOfFbbRunsThrough) {
  TempDir c;
  StandardTree(c);
  // The sample list names this file, so it is created with four bytes to give at least one row
  // that matches.
  c.Write("FBB/USERS/YAPP/HAM/QSLPRN12.ZIP", "abcd");
  // Binary mode hands the fixture over byte for byte, line ends included.
  std::ifstream in(std::string(DIRWEAVE_SOURCE_DIR) + "/tests/fixtures/allfiles-sample.txt",
                   std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fixture that cannot be opened gives an empty string. Stopping here keeps that from looking
  // like a failure of the generation.
  ASSERT_FALSE(bytes.empty());
  c.Write("FBB/ALLFILES.TXT", bytes);
  Generated g = Generate(c);
  ASSERT_EQ(g.error, 0);
  EXPECT_EQ(g.console, Crlf({"Subdir:YAPP completata.", "Subdir:HAM completata.",
                             "Subdir:PACKET completata."}));
  EXPECT_NE(c.Read("FBB/USERS/HTML/HAM.HTM")
                .find(Row("yapp:HAM\\QSLPRN12.ZIP", "QSLPRN12.ZIP", "4", "QSL card printer v1.2")),
            std::string::npos);
}

}  // namespace
}  // namespace dirweave::testkit
