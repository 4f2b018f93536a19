// FBB's label files as FBB writes them: the two files a real 64-bit LinFBB
// wrote (tests/fixtures/linfbb/, 168-byte records, names like
// C:\\yapp\ham\bandplan.txt) read as they are, on the file area their README
// describes; the same labels in 160-byte records; lengths both record sizes
// divide; torn last records; a label file that is missing or unreadable.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>

#include "run/settings_reader.h"
#include "scan/list_maker.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

namespace fs = std::filesystem;

// The same records with 4-byte numbers: what DOS FBB and 32-bit builds write.
std::string As160(const std::string& bytes168) {
  std::string out;
  for (std::size_t at = 0; at + 168 <= bytes168.size(); at += 168) {
    std::string r = bytes168.substr(at, 128);             // name, label, owner
    r += bytes168.substr(at + 128, 4);                    // the upload number's low bytes
    r += bytes168.substr(at + 136, 4);                    // the creation time's low bytes
    r += std::string(24, '\0');
    out += r;
  }
  return out;
}

BinaryRun MakeList(const TempDir& c) { return RunBinary(c.path(), LinFbbEnv(c), {"--make-list"}); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RealLabelsTest, EveryLabelALinFbbWroteIsOnItsRowAndTheVanishedFileIsMissing) {
  for (const char* file : {"yapplbl-before-restart.dat", "yapplbl.dat"}) {
    SCOPED_TRACE(file);
    TempDir c;
    LinFbbArea(c, RealLabelFile(file), "[MAKE_LIST]\nY\n");
    BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "Elenco C:\\FBBDOS\\ALLFILES.TXT generato.\r\n")) << run.out;
    EXPECT_FALSE(Has(run.out, "troncato")) << run.out;  // 168-byte records, none torn
    // Directory rows take the directory's label; every value escaped, every
    // CP437 letter a reference.
    std::string root = c.Read("fbbdos/html/YAPP.HTM"), ham = c.Read("fbbdos/html/HAM.HTM"),
                packet = c.Read("fbbdos/html/PACKET.HTM");
    EXPECT_TRUE(Has(root, ">ham</A><td><td>Amateur radio programs</TR>")) << root;
    EXPECT_TRUE(Has(root, ">packet</A><td><td>Packet radio &amp; tools</TR>")) << root;
    EXPECT_TRUE(Has(root, ">index.txt</A><td>31<td>Indice dell'area YAPP &amp; &quot;novit&#224;&quot;</TR>"));
    EXPECT_TRUE(Has(ham, ">bandplan.txt</A><td>30<td>Piano di banda &lt;HF&gt; &amp; VHF</TR>")) << ham;
    EXPECT_TRUE(Has(ham, ">locator.txt</A><td>18<td>QTH locator &quot;M&#252;ller&quot; &lt;distance&gt;</TR>"));
    EXPECT_TRUE(Has(ham, ">7plus.txt</A><td>11<td>7PLUS 2.09 encoder/decoder</TR>"));
    EXPECT_TRUE(Has(packet, ">gp160.zip</A><td>13<td>GP terminal 1.60 (M&#252;ller) &amp; &quot;tools&quot;</TR>"));
    EXPECT_TRUE(Has(packet, ">tnc2fw.7pl</A><td>2<td>TNC2 firmware &lt;7PLUS&gt; caf&#233; &#232;</TR>"));
    // The long name LinFBB serves is on its page, with the label LinFBB wrote
    // for it once it had one.
    bool before_restart = std::string(file) == "yapplbl-before-restart.dat";
    EXPECT_TRUE(Has(packet, "<tr><td><A HREF=\"yapp:PACKET\\flexnet-linux-2026.tar.gz\">flexnet-linux-2026.tar.gz</A><td>5<td>" +
                                std::string(before_restart ? "" : "FlexNet for Linux (long name)") + "</TR>\r\n"))
        << packet;
    // The file FBB still has a label for (PACKET\sub has a page in a folder).
    if (before_restart) {
      EXPECT_EQ(c.Read("mail/mail.in"),
                Crlf({"SP IK0ABC < DWERR", "*** Generazione non completata ***", "", "",
                      "DIRWEAVE Reports: Sono state trovate delle incongruenze nelle subdir.",
                      "C:\\FBBDOS\\YAPP\\HAM\\OLDLOG.TXT non esiste", "-----R-O-V-I-Z-U-V-U--1-.-2--B1---",
                      "DirWeave 1.0 - pagine HTML dell'area YAPP per FBB", "/EX"}));
    } else {
      EXPECT_EQ(c.Read("mail/mail.in").rfind("SP IK0ABC < DWHOK\r\n", 0), 0u) << c.Read("mail/mail.in");
    }
    EXPECT_TRUE(Has(c.Read("fbbdos/html/packet/sub/index.htm"), ">deep.txt</A><td>5<td>"));
    EXPECT_EQ(Has(ham, "OLDLOG"), false);
  }
}

TEST(RealLabelsTest, TheSameLabelsIn160ByteRecordsGiveTheSameList) {
  for (const char* file : {"yapplbl-before-restart.dat", "yapplbl.dat"}) {
    SCOPED_TRACE(file);
    std::string lists[2];
    for (int k = 0; k < 2; ++k) {
      TempDir c;
      std::string labels = RealLabelFile(file);
      LinFbbArea(c, k == 0 ? labels : As160(labels));
      for (const auto& e : fs::recursive_directory_iterator(c.path() + "/fbbdos/yapp"))
        c.Touch(fs::relative(e.path(), c.path()).string(), 2026, 12, 20, 9, 0);
      BinaryRun made = MakeList(c);
      EXPECT_EQ(made.status, 0) << made.err;
      EXPECT_FALSE(Has(made.out, "torn")) << made.out;
      lists[k] = c.Read("fbbdos/ALLFILES.TXT");
    }
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_TRUE(Has(lists[0], "\r\nBANDPLAN.TXT     30 20-12-26 Piano di banda <HF> & VHF\r\n")) << lists[0];
  }
}

TEST(RealLabelsTest, EveryFileLinFbbOffersIsOnItsPageAndDirectoriesNoListRowCanHoldHavePagesInFolders) {
  TempDir c;
  // The labels a real LinFBB wrote, and one more as its FBBDOS writes it: the
  // name in lower case behind a doubled backslash, here with a blank.
  LinFbbArea(c,
             RealLabelFile("yapplbl.dat") +
                 LabelRecord(168, "C:\\\\yapp\\packet\\tnc-setup guide.pdf", "Setup & <tuning> \"guide\"", 1766000000),
             "[MAKE_LIST]\nY\n[ORPHANS]\nY\n");
  c.Write("fbbdos/yapp/packet/Digi Map & Nodes.txt", std::string(1234, 'd'));
  c.Write("fbbdos/yapp/packet/TNC-Setup Guide.PDF", "pdf");
  c.Write("fbbdos/yapp/packet/gp160 manual.txt", "manual");
  c.Write("fbbdos/yapp/packet/.hidden", "a dot-file: hidden by LinFBB too");
  c.Write("fbbdos/yapp/citt\xc3\xa0.txt", "UTF-8");
  c.Write("fbbdos/yapp/v1.0/notes.txt", "a directory with an extension");
  c.Write("fbbdos/yapp/yapp/inner.txt", "a directory named like the root");
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Has(run.out, "Terminato.")) << run.out;
  // The long names among the list's names in DIR /ON order ("TNC-" before
  // "TNC2", "GP160" before "GP160 MANUAL"), each with its host name, its size
  // as DIR shows it, its label (letter case ignored) and its yapp: link.
  EXPECT_EQ(PageRows(c.Read("fbbdos/html/PACKET.HTM")),
            (std::vector<std::string>{
                "<tr><td><A HREF=\"ax25:HTML\\packet\\sub\\index.htm\">sub</A><td><td></TR>",
                "<tr><td><A HREF=\"yapp:PACKET\\Digi Map &amp; Nodes.txt\">Digi Map &amp; Nodes.txt</A><td>1,234<td></TR>",
                "<tr><td><A HREF=\"yapp:PACKET\\flexnet-linux-2026.tar.gz\">flexnet-linux-2026.tar.gz</A><td>5<td>"
                "FlexNet for Linux (long name)</TR>",
                "<tr><td><A HREF=\"yapp:PACKET\\gp160.zip\">gp160.zip</A><td>13<td>GP terminal 1.60 (M&#252;ller) "
                "&amp; &quot;tools&quot;</TR>",
                "<tr><td><A HREF=\"yapp:PACKET\\gp160 manual.txt\">gp160 manual.txt</A><td>6<td></TR>",
                "<tr><td><A HREF=\"yapp:PACKET\\TNC-Setup Guide.PDF\">TNC-Setup Guide.PDF</A><td>3<td>Setup &amp; "
                "&lt;tuning&gt; &quot;guide&quot;</TR>",
                "<tr><td><A HREF=\"yapp:PACKET\\tnc2fw.7pl\">tnc2fw.7pl</A><td>2<td>TNC2 firmware &lt;7PLUS&gt; "
                "caf&#233; &#232;</TR>",
            }));
  // The root page whole: its own rows, v1.0 and yapp with pages in folders,
  // the UTF-8 name by its characters, one tail.
  std::string root = c.Read("fbbdos/html/YAPP.HTM");
  EXPECT_EQ(PageRows(root),
            (std::vector<std::string>{
                "<tr><td><A HREF=\"ax25:HTML\\HAM.htm\">ham</A><td><td>Amateur radio programs</TR>",
                "<tr><td><A HREF=\"ax25:HTML\\PACKET.htm\">packet</A><td><td>Packet radio &amp; tools</TR>",
                "<tr><td><A HREF=\"ax25:HTML\\v1.0\\index.htm\">v1.0</A><td><td></TR>",
                "<tr><td><A HREF=\"ax25:HTML\\yapp\\index.htm\">yapp</A><td><td></TR>",
                "<tr><td><A HREF=\"yapp:citt&#224;.txt\">citt&#224;.txt</A><td>5<td></TR>",
                "<tr><td><A HREF=\"yapp:index.txt\">index.txt</A><td>31<td>Indice dell'area YAPP &amp; "
                "&quot;novit&#224;&quot;</TR>",
            }));
  EXPECT_EQ(PageRows(c.Read("fbbdos/html/v1.0/index.htm")),
            (std::vector<std::string>{"<tr><td><A HREF=\"yapp:v1.0\\notes.txt\">notes.txt</A><td>29<td></TR>"}));
  EXPECT_EQ(PageRows(c.Read("fbbdos/html/yapp/index.htm")),
            (std::vector<std::string>{"<tr><td><A HREF=\"yapp:yapp\\inner.txt\">inner.txt</A><td>31<td></TR>"}));
  EXPECT_EQ(root.size() - root.rfind("</TABLE></CENTER><HR>"), PageTail().size()) << root;
  EXPECT_EQ(root.find("</HTML>"), root.rfind("</HTML>"));
  EXPECT_FALSE(c.Exists("fbbdos/html/V1.0.HTM"));
  // The list keeps its 8.3 layout: no long name, no left-out directory.
  std::string list = c.Read("fbbdos/ALLFILES.TXT");
  for (const char* absent : {"flexnet", "FLEXNET", "Digi", "CITT", "V1.0", "C:\\YAPP\\YAPP\\"})
    EXPECT_FALSE(Has(list, absent)) << absent << "\n" << list;
  // Every directory has a page: nothing is amiss, and the UTF-8 name DIR
  // sees is no orphan.
  EXPECT_EQ(c.Read("mail/mail.in").rfind("SP IK0ABC < DWHOK\r\n", 0), 0u) << c.Read("mail/mail.in");
  // --make-list names only what the pages still leave out.
  BinaryRun made = MakeList(c);
  EXPECT_EQ(made.status, 0) << made.err;
  std::string yapp = c.path() + "/fbbdos/yapp";
  EXPECT_EQ(made.out, "not published: C:\\FBBDOS\\YAPP\\V1.0 [" + yapp +
                          "/v1.0]: a directory name with an extension gives no page name DOS can hold\n"
                          "not published: C:\\FBBDOS\\YAPP\\YAPP [" + yapp +
                          "/yapp]: its page would be the YAPP root's own\n"
                          "not published: C:\\FBBDOS\\YAPP\\PACKET\\SUB [" + yapp +
                          "/packet/sub]: only the YAPP root and its sub-directories have pages\n"
                          "list written: C:\\FBBDOS\\ALLFILES.TXT\n");
  // --check warns of none (the run gives them pages), and counts the long
  // names' labels as shown.
  BinaryRun check = RunBinary(c.path(), LinFbbEnv(c), {"--check"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_FALSE(Has(check.out, "warning: not published")) << check.out;
  for (const std::string& line :
       {std::string("ok: LABELS_FILE C:\\YAPPLBL.DAT [") + c.path() + "/yapplbl.dat]: 168-byte records (a 64-bit "
        "LinFBB's); 10 label(s) of a file or directory the pages show, 0 of a file gone from disk"})
    EXPECT_TRUE(Has(check.out, line)) << line << "\n" << check.out;
}

TEST(RealLabelsTest, LabelsOfLongNamesGoneFromDiskAreReportedLikeEveryOther) {
  TempDir c;
  // LinFBB keeps the label of a deleted file until it restarts, long names' too.
  LinFbbArea(c, RealLabelFile("yapplbl.dat"), "[MAKE_LIST]\nY\n");
  std::filesystem::remove(c.path() + "/fbbdos/yapp/packet/flexnet-linux-2026.tar.gz");
  std::filesystem::remove_all(c.path() + "/fbbdos/yapp/packet/sub");
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  EXPECT_TRUE(Has(c.Read("mail/mail.in"), "subdir.\r\nC:\\FBBDOS\\YAPP\\PACKET\\FLEXNET-LINUX-2026.TAR.GZ non esiste\r\n"
                                          "-----"))
      << c.Read("mail/mail.in");
  EXPECT_FALSE(Has(c.Read("fbbdos/html/PACKET.HTM"), "flexnet"));
  // Not a thing the pages leave out: --make-list does not name it.
  BinaryRun made = MakeList(c);
  EXPECT_EQ(made.out, "list written: C:\\FBBDOS\\ALLFILES.TXT\n");
}

TEST(RealLabelsTest, LabelsTypedInUtf8ShowTheirCharactersAndNoNameReadsAsAnother) {
  // The real labels (CP437 letters) as they were; a label typed on a Linux
  // terminal (UTF-8) by its characters; a right-to-left override in a host
  // name and byte 127 in a DOS name shown, never taking effect, and
  // percent-encoded in their links.
  TempDir c;
  std::string labels = RealLabelFile("yapplbl.dat") +
                       LabelRecord(168, "C:\\\\yapp\\ham\\qso.txt", "citt\xc3\xa0 \xe2\x82\xac 5", 1766000000) +
                       LabelRecord(168, "C:\\\\yapp\\ham\\mixed.txt", "\xe2\x82\xac \x85", 1766000000);
  LinFbbArea(c, labels, "[MAKE_LIST]\nY\n");
  c.Write("fbbdos/yapp/ham/qso.txt", "q");
  c.Write("fbbdos/yapp/ham/mixed.txt", "m");
  c.Write("fbbdos/yapp/ham/evil\xe2\x80\xaetxt.exe", "looks like evilexe.txt");
  c.Write("fbbdos/yapp/ham/a\x7f.txt", "a DEL byte");
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  ASSERT_TRUE(Has(run.out, "Terminato.")) << run.out;
  const std::string ham = c.Read("fbbdos/html/HAM.HTM");
  for (const char* row : {
           "<tr><td><A HREF=\"yapp:HAM\\qso.txt\">qso.txt</A><td>1<td>citt&#224; &#8364; 5</TR>",
           "<tr><td><A HREF=\"yapp:HAM\\mixed.txt\">mixed.txt</A><td>1<td>&#915;&#233;&#188; &#224;</TR>",
           "<tr><td><A HREF=\"yapp:HAM\\evil%E2%80%AEtxt.exe\">evil\\u202etxt.exe</A><td>22<td></TR>",
           "<tr><td><A HREF=\"yapp:HAM\\a%7F.txt\">a\\x7f.txt</A><td>10<td></TR>",
           "<tr><td><A HREF=\"yapp:HAM\\bandplan.txt\">bandplan.txt</A><td>30<td>Piano di banda &lt;HF&gt; &amp; VHF</TR>",
       })
    EXPECT_TRUE(Has(ham, row)) << row << "\n" << ham;
  for (unsigned char b : ham) EXPECT_TRUE(b < 127 && b != 0) << static_cast<int>(b);
  // The same rows in a DOS list: CP437, byte for byte as ever.
  c.Write("mail/dirweave.cfg", c.Read("mail/dirweave.cfg").substr(0, c.Read("mail/dirweave.cfg").find("[MAKE_LIST]")));
  run = RunBinary(c.path(), LinFbbEnv(c));
  const std::string dos = c.Read("fbbdos/html/HAM.HTM");
  EXPECT_TRUE(Has(dos, "<td>1<td>citt&#9500;&#225; &#915;&#233;&#188; 5</TR>")) << dos;
  EXPECT_TRUE(Has(dos, ">A\x7f.TXT</A>")) << dos;
}

TEST(RealLabelsTest, OfCaseTwinDirectoriesTheFirstInByteOrderHasThePageAndTheOtherIsLeftOut) {
  TempDir c;
  LinFbbArea(c, RealLabelFile("yapplbl.dat"), "[MAKE_LIST]\nY\n[ORPHANS]\nY\n");
  c.Write("fbbdos/yapp/HAM/elsewhere.txt", "beside the twin that loses");
  c.Write("fbbdos/yapp/tab\there.txt", "a name no row can hold: a line of the root's own");
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  ASSERT_TRUE(Has(run.out, "Terminato.")) << run.out;
  // HAM sorts before ham: its files are the page's, nothing of ham's is.
  EXPECT_EQ(PageRows(c.Read("fbbdos/html/HAM.HTM")),
            (std::vector<std::string>{"<tr><td><A HREF=\"yapp:HAM\\elsewhere.txt\">elsewhere.txt</A><td>26<td></TR>"}));
  EXPECT_EQ(PageRows(c.Read("fbbdos/html/YAPP.HTM"))[0], "<tr><td><A HREF=\"ax25:HTML\\HAM.htm\">HAM</A><td><td>Amateur radio programs</TR>");
  const std::string mail = c.Read("mail/mail.in");
  EXPECT_TRUE(Has(mail, "C:\\FBBDOS\\YAPP\\ham non pubblicata: nome gia' usato da un'altra directory\r\n")) << mail;
  // Its line after the root's other lines.
  EXPECT_LT(mail.find("tab\\x09here.txt non pubblicato"), mail.find("ham non pubblicata")) << mail;
  BinaryRun made = RunBinary(c.path(), LinFbbEnv(c), {"--make-list"});
  EXPECT_TRUE(Has(made.out, "not published: C:\\FBBDOS\\YAPP\\HAM [" + c.path() +
                                "/fbbdos/yapp/ham]: a directory whose name differs only in letter case has that page"))
      << made.out;
  const std::string list = c.Read("fbbdos/ALLFILES.TXT");
  EXPECT_EQ(list.find("\r\nHAM          <DIR>  "), list.rfind("\r\nHAM          <DIR>  ")) << list;
}

TEST(RealLabelsTest, CaseTwinFilesAreTwoRowsEachWithItsOwnNameSizeAndLink) {
  for (bool web : {false, true}) {
    SCOPED_TRACE(web);
    TempDir c;
    LinFbbArea(c, RealLabelFile("yapplbl.dat"), std::string("[MAKE_LIST]\nY\n[ORPHANS]\nY\n") +
                                                     (web ? "[WEB_LINKS]\nY\n" : ""));
    c.Write("fbbdos/yapp/ham/Bandplan.txt", "twin!");  // bandplan.txt has 30 bytes
    c.Write("fbbdos/yapp/ham/BANDPLAN.TXT", "the other twin");
    BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
    ASSERT_TRUE(Has(run.out, "Terminato.")) << run.out;
    EXPECT_FALSE(Has(c.Read("mail/mail.in"), "BANDPLAN")) << c.Read("mail/mail.in");  // no twin is an orphan
    const std::string link = web ? "../yapp/ham/" : "yapp:HAM\\";
    std::vector<std::string> rows = PageRows(c.Read("fbbdos/html/HAM.HTM"));
    if (web) rows.erase(rows.begin());
    const std::string label = "Piano di banda &lt;HF&gt; &amp; VHF";  // FBB finds either by it
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "<tr><td><A HREF=\"" + link + "7plus.txt\">7plus.txt</A><td>11<td>7PLUS 2.09 encoder/decoder</TR>",
                        "<tr><td><A HREF=\"" + link + "BANDPLAN.TXT\">BANDPLAN.TXT</A><td>14<td>" + label + "</TR>",
                        "<tr><td><A HREF=\"" + link + "Bandplan.txt\">Bandplan.txt</A><td>5<td>" + label + "</TR>",
                        "<tr><td><A HREF=\"" + link + "bandplan.txt\">bandplan.txt</A><td>30<td>" + label + "</TR>",
                        "<tr><td><A HREF=\"" + link + "locator.txt\">locator.txt</A><td>18<td>QTH locator "
                        "&quot;M&#252;ller&quot; &lt;distance&gt;</TR>",
                    }));
  }
}

TEST(LabelFileTest, RecordSizesLengthsAndTornRecords) {
  // 3360 bytes: 21 records of 160 or 20 of 168. The first 19 name files that
  // are not there (vanished rows), the last BANDPLAN.TXT, which is.
  auto file = [](std::size_t size, int count, const std::string& torn) {
    std::string out;
    for (int k = 0; k + 1 < count; ++k)
      out += LabelRecord(size, "C:\\\\yapp\\ham\\f" + std::to_string(k) + ".zip", "gone " + std::to_string(k),
                    1766000000 + k);
    return out + LabelRecord(size, "C:\\YAPP\\HAM\\BANDPLAN.TXT", "the last record", 0) + torn;
  };
  struct Case {
    const char* what;
    std::string labels;
    int vanished;
    bool torn;
  } cases[] = {
      {"21 records of 160 bytes (3360)", file(160, 21, ""), 20, false},
      {"20 records of 168 bytes (3360)", file(168, 20, ""), 19, false},
      {"168-byte records and a torn last one", file(168, 10, std::string(100, 'x')), 9, true},
      {"160-byte records and a torn last one", file(160, 10, std::string(100, 'x')), 9, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    LinFbbArea(c, k.labels);
    BinaryRun made = MakeList(c);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(Has(made.out, "warning: C:\\YAPPLBL.DAT ends in a torn record (100 bytes)"), k.torn) << made.out;
    std::string list = c.Read("fbbdos/ALLFILES.TXT");
    EXPECT_TRUE(Has(list, " the last record\r\n")) << list;
    int rows = 0;
    for (std::size_t at = 0; (at = list.find("      0 ", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, k.vanished) << list;
    EXPECT_TRUE(Has(list, "\r\nF0.ZIP" + std::string(12, ' ') + "0 ")) << list;
  }
}

TEST(LabelFileTest, VanishedFilesAreRowsInDirOrderCp437NamesLast) {
  TempDir c;
  LinFbbArea(c, LabelRecord(168, "C:\\\\yapp\\ham\\\x81" "ber.zip", "umlaut", 1766000000) +
                    LabelRecord(168, "C:\\\\yapp\\ham\\zz.zip", "last of ASCII", 1766000000) +
                    LabelRecord(168, "C:\\\\yapp\\ham\\a.zip", "first", 1766000000));
  BinaryRun made = MakeList(c);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string list = c.Read("fbbdos/ALLFILES.TXT");
  std::size_t a = list.find("\r\nA.ZIP "), z = list.find("\r\nZZ.ZIP "), u = list.find("\r\n\x81" "BER.ZIP ");
  ASSERT_NE(u, std::string::npos) << list;
  EXPECT_LT(a, z);
  EXPECT_LT(z, u);  // byte 129 after byte 90, as DIR /ON orders them
}

// The list of the LinFBB area in c made in this process (written nowhere),
// with its vanished labels sorted sort_run at a time, in the given zone.
std::string ListMadeInProcess(const TempDir& c, std::size_t sort_run, LocalTime local = UtcCalendar) {
  TestHost th(c.path(), LinFbbEnv(c));
  th.host.local_time = std::move(local);
  std::unique_ptr<dirweave::Run> r = th.NewRun();
  SetFbbPaths(r->settings, r->services.environment);
  ReadSettings(r->services, r->settings);
  MadeList made;
  OpenLabels(r->settings, r->services, made.label_file.get(), &made);
  std::string list;
  MakeList(r->settings, r->services, *made.label_file, &made.found, [&](const std::string& b) { list += b; }, {},
           sort_run);
  return list;
}

// A directory with more labels of vanished files than are sorted at once
// keeps sorted runs of their record numbers and merges them: the very list
// one sort makes, whatever the runs' length. The labels come in no order,
// names twice or three times (the first record wins, across runs too), the
// directory's own files among them, free records between.
TEST(LabelFileTest, VanishedLabelsSortedInRunsMakeTheListOfOneSort) {
  TempDir c;
  std::vector<std::string> records;
  for (int k = 0; k < 300; ++k) {
    std::string name = "f" + std::to_string(k % 170) + (k % 3 ? ".zip" : ".txt");
    records.push_back(LabelRecord(168, "C:\\\\yapp\\ham\\" + name, "label " + std::to_string(k), 1766000000 + 86400 * k));
  }
  for (const char* own : {"bandplan.txt", "locator.txt", "BANDPLAN.TXT"})
    records.push_back(LabelRecord(168, std::string("C:\\yapp\\ham\\") + own, std::string("own ") + own, 1766000000));
  records.push_back(LabelRecord(168, "C:\\yapp\\ham\\gone-with-a-long-name.txt", "long", 1766000000));
  // Times no calendar holds: the first and last of eight bytes.
  records.push_back(LabelRecord(168, "C:\\yapp\\ham\\tmax.zip", "max", std::numeric_limits<std::int64_t>::max()));
  records.push_back(LabelRecord(168, "C:\\yapp\\ham\\tmin.zip", "min", std::numeric_limits<std::int64_t>::min()));
  records.push_back(std::string(168, '\0'));
  std::shuffle(records.begin(), records.end(), std::mt19937(23));
  std::string labels;
  for (const std::string& r : records) labels += r;
  LinFbbArea(c, labels);
  auto list_sorted_by = [&](std::size_t run) { return ListMadeInProcess(c, run); };
  const std::string one_sort = list_sorted_by(kVanishedSortRun);
  // Every name once, in DIR /ON order, with the label of its first record.
  std::vector<std::string> gone;
  for (std::size_t at = 0; (at = one_sort.find("      0 ", at)) != std::string::npos; at += 8)
    gone.push_back(one_sort.substr(one_sort.rfind("\r\n", at) + 2, 12));
  ASSERT_EQ(gone.size(), 259u) << one_sort;
  EXPECT_TRUE(std::is_sorted(gone.begin(), gone.end(), [](const std::string& a, const std::string& b) {
    return DirOrderBefore(a.substr(0, a.find(' ')), b.substr(0, b.find(' ')));
  }));
  EXPECT_EQ(std::adjacent_find(gone.begin(), gone.end()), gone.end());
  auto first_label_of = [&](const std::string& name) {
    for (const std::string& r : records)
      if (r.find("\\" + name + std::string(1, '\0')) != std::string::npos) return std::string(r.c_str() + 80);
    return std::string();
  };
  for (const char* name : {"f7.zip", "f7.txt", "f169.zip"}) {
    std::string upper = Upper(name);
    std::size_t row = one_sort.find("\r\n" + upper + " ");
    ASSERT_NE(row, std::string::npos) << name;
    EXPECT_EQ(one_sort.substr(one_sort.find("\r\n", row + 2) - first_label_of(name).size(), first_label_of(name).size()),
              first_label_of(name))
        << name;
  }
  // The file on disk, labelled in both letter cases: the first record's label.
  std::string own_first;
  for (const std::string& r : records)
    if (own_first.empty() && Upper(std::string(r.c_str())).find("\\BANDPLAN.TXT") != std::string::npos)
      own_first = r.c_str() + 80;
  std::size_t own = one_sort.find("\r\nBANDPLAN.TXT     30 ");
  ASSERT_NE(own, std::string::npos) << one_sort;
  std::size_t own_end = one_sort.find("\r\n", own + 2);
  EXPECT_EQ(one_sort.substr(own_end - own_first.size(), own_first.size()), own_first) << one_sort;
  for (std::size_t run : {1, 2, 3, 7, 64, 258, 259})
    EXPECT_EQ(list_sorted_by(run), one_sort) << "runs of " << run;
}

// A row's date is the local date of its time, also on days whose offset
// from UTC changes: a zone that springs forward an hour, falls back, and
// moves half an hour across midnight. The dates are asked once a day where
// the day is whole, and time by time where it is not.
TEST(LabelFileTest, RowDatesAreLocalDatesAlsoOnDaysTheOffsetChanges) {
  const std::int64_t start = 1774828800;  // 2026-03-30 00:00 UTC
  const std::int64_t spring = start + 86400 * 2 + 3600, fall = start + 86400 * 5 + 7200,
                     midnight = start + 86400 * 8 - 3600 - 1800;
  auto offset = [&](std::int64_t t) -> std::int64_t {
    if (t < spring) return 3600;
    if (t < fall) return 7200;
    if (t < midnight) return 3600;
    return 1800;  // from 23:30 local, half an hour back: 23:00 again
  };
  auto local = [offset](std::int64_t t) {
    time_t shifted = static_cast<time_t>(t + offset(t));
    struct tm tm;
    gmtime_r(&shifted, &tm);
    return Calendar{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
  };
  std::string labels;
  std::vector<std::int64_t> times;
  for (int k = 0; k < 2400; ++k) {  // every 5 minutes 17 seconds over nine days
    times.push_back(start + 317 * k);
    char name[32];
    std::snprintf(name, sizeof name, "C:\\\\yapp\\ham\\f%04d.zip", k);
    labels += LabelRecord(168, name, "at " + std::to_string(times.back()), times.back());
  }
  TempDir c;
  LinFbbArea(c, labels);
  const std::string list = ListMadeInProcess(c, kVanishedSortRun, local);
  for (int k = 0; k < 2400; ++k) {
    char row[64];
    std::snprintf(row, sizeof row, "\r\nF%04d.ZIP", k);
    std::size_t at = list.find(row);
    ASSERT_NE(at, std::string::npos) << row;
    Calendar want = local(times[static_cast<std::size_t>(k)]);
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", want.day, want.month, want.year % 100);
    EXPECT_EQ(list.substr(at + 2 + 20, 8), date) << "f" << k << " at " << times[static_cast<std::size_t>(k)];
  }
}

TEST(LabelFileTest, AMissingLabelFileGivesEmptyDescriptionsAndANotice) {
  TempDir c;
  LinFbbArea(c, "", "[MAKE_LIST]\nY\n[ORPHANS]\nY\n");
  fs::remove_all(c.path() + "/fbbdos/yapp/packet");  // nothing the pages leave out
  BinaryRun made = MakeList(c);
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out,
            "notice: C:\\YAPPLBL.DAT does not exist yet (FBB makes it with the first label): the descriptions "
            "are empty\nlist written: C:\\FBBDOS\\ALLFILES.TXT\n");
  BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
  EXPECT_TRUE(Has(run.out, "Nessun file di etichette C:\\YAPPLBL.DAT: descrizioni vuote\r\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Nessun problema riscontrato")) << run.out;  // no mismatch
  EXPECT_TRUE(Has(c.Read("fbbdos/html/HAM.HTM"), ">bandplan.txt</A><td>30<td></TR>"));
  EXPECT_TRUE(Has(c.Read("mail/mail.in"), "SP IK0ABC < DWHOK\r\n"));
}

TEST(LabelFileTest, ALabelFileThatCannotBeReadIsAnErrorNamingIt) {
  TempDir c;
  LinFbbArea(c, "");
  c.MakeDir("yapplbl.dat");  // a directory where the file should be
  c.Write("fbbdos/ALLFILES.TXT", "the old list\r\n");
  BinaryRun made = MakeList(c);
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err,
            "dirweave: the list was not written: error 75 (Errore di accesso al percorso di ricerca del file), "
            "file C:\\YAPPLBL.DAT\n");
  EXPECT_EQ(c.Read("fbbdos/ALLFILES.TXT"), "the old list\r\n");
}

}  // namespace
}  // namespace dirweave::testkit
