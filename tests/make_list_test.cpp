// `dirweave --make-list` and the orphan report: the list written from a
// fixture tree and its label file compared byte for byte, the round trip on
// the LinFBB example (make the list, run on it), and files on disk that the
// list does not name.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::End;
using list::File;
using list::Rule;

namespace fs = std::filesystem;

// One record of FBB's label file.
std::string LabelRecord(const std::string& name, const std::string& label, unsigned created) {
  std::string r(160, '\0');
  r.replace(0, name.size(), name);
  r.replace(80, label.size(), label);
  r.replace(120, 6, "IK0XYZ");
  for (int k = 0; k < 4; ++k) r[132 + k] = static_cast<char>((created >> (8 * k)) & 0xff);
  return r;
}

BinaryRun MakeListIn(const TempDir& c, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"};
  env.insert(env.end(), extra.begin(), extra.end());
  return RunBinary(c.path(), env, {"--make-list"});
}

std::string Row(const std::string& name, const std::string& size, const std::string& date,
                const std::string& label) {
  std::string r = name;
  r.resize(12, ' ');
  return r + std::string(7 - size.size(), ' ') + size + " " + date + " " + label;
}

TEST(MakeListTest, TheListOfAFixtureTreeByteForByte) {
  TempDir c;
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[LABELS_FILE]", "C:\\FBB\\SYSTEM\\YAPPLBL.DAT"})));
  c.MakeDir("FBB/USERS/HTML");
  c.Write("FBB/USERS/YAPP/readme.txt", std::string(10, 'r'));
  c.Write("FBB/USERS/YAPP/HAM/QSL.ZIP", std::string(1234, 'q'));
  c.Write("FBB/USERS/YAPP/HAM/ctrl.zip", "c");
  c.Write("FBB/USERS/YAPP/HAM/Long Name.zip", "long");
  c.MakeDir("FBB/USERS/YAPP/HAM/TOOLS");
  c.Write("FBB/USERS/YAPP/PACKET/BIG.ZIP", "");
  ASSERT_EQ(::truncate((c.path() + "/FBB/USERS/YAPP/PACKET/BIG.ZIP").c_str(), 12345678), 0);
  for (const char* f : {"FBB/USERS/YAPP/readme.txt", "FBB/USERS/YAPP/HAM/QSL.ZIP",
                        "FBB/USERS/YAPP/HAM/ctrl.zip", "FBB/USERS/YAPP/PACKET/BIG.ZIP",
                        "FBB/USERS/YAPP/HAM", "FBB/USERS/YAPP/PACKET"})
    c.Touch(f, 1996, 3, 5, 22, 30);
  std::string labels = LabelRecord("C:\\YAPP\\README.TXT", "How to use the area", 0) +
                       LabelRecord("C:\\YAPP\\HAM", "Amateur radio", 0) +
                       LabelRecord("C:\\yapp\\ham\\qsl.zip", "Stampa QSL - citt\x85 & <lab>", 0) +
                       LabelRecord("C:\\YAPP\\HAM\\CTRL.ZIP", "tab\there\x01" "bell\x07", 0) +
                       LabelRecord("C:\\YAPP\\HAM\\GONE.ZIP", "Gone from the disk", 818000000) +
                       std::string(160, '\0') +  // a free record
                       LabelRecord("C:\\YAPP\\HAM\\TOOLS\\X.ZIP", "Deeper: never published", 0) +
                       std::string(100, 'T');  // a torn last record
  c.Write("FBB/SYSTEM/YAPPLBL.DAT", labels);
  c.Write("FBB/ALLFILES.TXT", "an old list\r\n");

  BinaryRun run = MakeListIn(c);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string yapp = c.path() + "/FBB/USERS/YAPP";
  EXPECT_EQ(run.out,
            "warning: C:\\FBB\\SYSTEM\\YAPPLBL.DAT ends in a torn record (100 bytes): read up to its "
            "last whole record\n"
            "left out: " + yapp + "/HAM/Long Name.zip: \"Long Name.zip\" is not an 8.3 name\n"
            "not published: C:\\FBB\\USERS\\YAPP\\HAM\\TOOLS [" + yapp +
            "/HAM/TOOLS]: only the YAPP root and its sub-directories have pages\n"
            "list written: C:\\FBB\\ALLFILES.TXT\n");
  EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"),
            Crlf({"C:\\YAPP\\", Rule(),
                  "HAM          <DIR>  05-03-96 Amateur radio",
                  "PACKET       <DIR>  05-03-96 ",
                  Row("README.TXT", "10", "05-03-96", "How to use the area"), End(),
                  "C:\\YAPP\\HAM\\", Rule(),
                  Row("CTRL.ZIP", "1", "05-03-96", "tab here bell "),
                  Row("QSL.ZIP", "1234", "05-03-96", "Stampa QSL - citt\x85 & <lab>"),
                  Row("GONE.ZIP", "0", "03-12-95", "Gone from the disk"), End(),
                  "C:\\YAPP\\PACKET\\", Rule(),
                  Row("BIG.ZIP", "12057K", "05-03-96", ""), End()}));
  for (const std::string& f : c.Files()) EXPECT_EQ(f.find(".dirweave-"), std::string::npos) << f;
}

TEST(MakeListTest, NoListIsWrittenWhenTheAreaIsMissingOrARunIsBusy) {
  TempDir c;
  StandardTree(c);
  fs::remove_all(c.path() + "/FBB/USERS/YAPP");
  c.Write("FBB/ALLFILES.TXT", "an old list\r\n");
  BinaryRun run = MakeListIn(c);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dirweave: the list was not written: error 76 (Percorso di ricerca non trovato)\n");
  EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"), "an old list\r\n");

  StandardTree(c);
  int held = ::open((c.path() + "/FBB/DIRWEAVE.LCK").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  run = MakeListIn(c);
  ::close(held);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dirweave: the list was not written: a run is in progress on C:\\FBB\n");
  EXPECT_EQ(c.Read("FBB/ALLFILES.TXT"), "an old list\r\n");
}

TEST(MakeListTest, AListThatIsALinkIsReplacedAndItsTargetLeftAlone) {
  TempDir c, outside;
  StandardTree(c);
  outside.Write("list.txt", "someone else's file\r\n");
  ASSERT_EQ(::symlink((outside.path() + "/list.txt").c_str(), (c.path() + "/FBB/ALLFILES.TXT").c_str()), 0);
  EXPECT_EQ(MakeListIn(c).status, 0);
  EXPECT_EQ(outside.Read("list.txt"), "someone else's file\r\n");
  struct stat st;
  ASSERT_EQ(::lstat((c.path() + "/FBB/ALLFILES.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(c.Read("FBB/ALLFILES.TXT").rfind("C:\\YAPP\\\r\n", 0), 0u);
}

// The LinFBB example, its labels made by the generator of the repository.
void LinFbbExample(const TempDir& c) {
  fs::copy(std::string(DIRWEAVE_SOURCE_DIR) + "/examples/linfbb", c.path(), fs::copy_options::recursive);
  std::string cmd = std::string(DIRWEAVE_MAKE_LABELS) + " " + c.path() + "/yapplbl.dat < " +
                    std::string(DIRWEAVE_SOURCE_DIR) + "/examples/linfbb/labels.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

std::vector<std::string> LinFbbEnv(const TempDir& c) {
  return {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\MAIL", "TZ=UTC",
          "DIRWEAVE_IMPORT=" + c.path() + "/mail/mail.in"};
}

TEST(MakeListTest, RoundTripOnTheLinFbbExample) {
  for (bool delete_one : {false, true}) {
    TempDir c;
    LinFbbExample(c);
    BinaryRun made = RunBinary(c.path(), LinFbbEnv(c), {"--make-list"});
    ASSERT_EQ(made.status, 0) << made.err;
    if (delete_one) fs::remove(c.path() + "/fbbdos/yapp/packet/gp160.zip");
    BinaryRun run = RunBinary(c.path(), LinFbbEnv(c));
    EXPECT_NE(run.out.find("Terminato."), std::string::npos) << run.out;
    // Every visible file published with its label, as a page shows it.
    std::string ham = c.Read("fbbdos/html/HAM.HTM"), packet = c.Read("fbbdos/html/PACKET.HTM");
    EXPECT_NE(ham.find(">QSLPRN12.ZIP</A><td>4,831<td>QSL card printer v1.2</TR>"), std::string::npos);
    EXPECT_NE(ham.find(">LOCATOR.ZIP</A><td>2,279<td>QTH locator &lt;distance&gt;</TR>"), std::string::npos);
    EXPECT_NE(ham.find("Piano di banda per l'attivit&#224; HF"), std::string::npos);
    EXPECT_NE(packet.find(">7PL209.ZIP</A><td>730<td>7PLUS 2.09 encoder/decoder</TR>"), std::string::npos);
    EXPECT_EQ(packet.find("GP160.ZIP</A>") != std::string::npos, !delete_one);
    EXPECT_NE(c.Read("fbbdos/html/YAPP.HTM").find("Packet radio &amp; tools"), std::string::npos);
    // Missing: exactly the vanished file's label, and the file deleted meanwhile.
    std::string mail = c.Read("mail/mail.in");
    std::string log = "C:\\FBBDOS\\YAPP\\HAM\\OLDLOG.ZIP non esiste\r\n";
    if (delete_one) log += "C:\\FBBDOS\\YAPP\\PACKET\\GP160.ZIP non esiste\r\n";
    EXPECT_NE(mail.find("incongruenze nelle subdir.\r\n" + log + "-----R-O-V-I"), std::string::npos)
        << mail;
    EXPECT_EQ(mail.find("non in elenco"), std::string::npos);  // ORPHANS is on: none
  }
}

TEST(OrphanTest, FilesTheListDoesNotNameAreLoggedInDirOrder) {
  auto tree = [](const TempDir& c, const std::string& extra) {
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"}) + extra));
    c.Write("FBB/USERS/YAPP/PACKET/ZZ.ZIP", "z");
    c.Write("FBB/USERS/YAPP/PACKET/aa.txt", "a");
    c.MakeDir("FBB/USERS/YAPP/PACKET/SUB");  // directories are never orphans
    c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\PACKET\\", Rule(), File("GP.ZIP", "g"), End()}));
  };
  TempDir with, without, plain;
  tree(with, Crlf({"[ORPHANS]", "Y"}));
  tree(without, Crlf({"[ORPHANS]", "N"}));
  tree(plain, "");
  std::vector<BinaryRun> runs;
  for (const TempDir* c : {&with, &without, &plain})
    runs.push_back(RunBinary(c->path(), {"DIRWEAVE_DRIVES=C=" + c->path(), "FBB=C:\\FBB", "TZ=UTC"}));
  EXPECT_NE(runs[0].out.find("Incongruenze tra ALLFILES.TXT"), std::string::npos);
  EXPECT_NE(with.Read("FBB/MAIL.IN").find("subdir.\r\nC:\\FBB\\USERS\\YAPP\\PACKET\\AA.TXT non in elenco\r\n"
                                          "C:\\FBB\\USERS\\YAPP\\PACKET\\ZZ.ZIP non in elenco\r\n-----"),
            std::string::npos)
      << with.Read("FBB/MAIL.IN");
  // Without the key (or with it off) nothing changes, to the byte.
  EXPECT_EQ(runs[1].out, runs[2].out);
  EXPECT_NE(runs[2].out.find("Nessun problema riscontrato"), std::string::npos);
  for (const char* f : {"FBB/USERS/HTML/PACKET.HTM", "FBB/DIRWEAVE.QTC"})
    EXPECT_EQ(without.Read(f), plain.Read(f)) << f;
  EXPECT_EQ(without.Read("FBB/MAIL.IN").size(), plain.Read("FBB/MAIL.IN").size());
}

}  // namespace
}  // namespace dirweave::testkit
