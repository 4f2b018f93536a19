// The diagnosis of a failed run: every error message names the file the
// failing operation was about, as DIR's head shows a name, and a full disk
// names the page it could not write.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/commands.h"
#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::End;
using list::Rule;

namespace fs = std::filesystem;

// The error message of a run, built as the report writes it.
std::string ErrorMail(const std::string& number, const std::string& file) {
  // The number comes with its own blanks: " 53 " makes the line end in "errore #  53 ", with two
  // blanks before the digits and one after. Callers must pass it padded, since the text is
  // compared byte for byte.
  std::vector<std::string> lines = {"SP IK0ABC < DWERR", "*** Attenzione, errori DIRWEAVE ***",
                                    "DIRWEAVE esce dall'esecuzione con l'errore # " + number};
  // The padded form is what selects this line, so a bare "53" would leave it out.
  if (number == " 53 ") lines.push_back("File non trovato");
  // An empty name drops the whole line, not just the text after "File: ".
  if (!file.empty()) lines.push_back("File: " + file);
  lines.push_back(std::string(50, '-'));
  lines.push_back("/EX");
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Each case spoils one thing in a good tree, then compares the console from the error marker to
// its end, and all of MAIL.IN, with exact text.
TEST(DiagnosisTest, EveryDiagnosisNamesTheFileItWasAbout) {
  const std::string other = "La configurazione e' a posto, ma l'errore e' da un'altra parte";
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    // An empty file means that the error is about no file, so neither the console nor the message
    // has a "File:" line.
    std::string number, sentence, file;
  } cases[] = {
      {"no list", [](const TempDir& c) { std::remove((c.path() + "/FBB/ALLFILES.TXT").c_str()); },
       " 53 ", "Non trovo  C:\\FBB\\ALLFILES.TXT", "C:\\FBB\\ALLFILES.TXT"},
      {"no page directory",
       [](const TempDir& c) { fs::remove_all(c.path() + "/FBB/USERS/HTML"); }, " 76 ", other,
       "C:\\FBB\\USERS\\HTML\\YAPP.HTM"},
      {"a bad name",
       [](const TempDir& c) { c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\A+B\\", Rule(), End()})); },
       " 64 ", other, "C:\\FBB\\USERS\\HTML\\A+B.HTM"},
      {"a text operation",
       [](const TempDir& c) {
         // Repeated keys grow the page sub-directory past the page directory's
         // length: a negative count, at the first block.
         c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[HTML_FILES]", "C:\\LONGNAME\\",
                                                          "[HTML_FILES]", "C:\\B\\"})));
       },
       " 5 ", other, ""},
  };
  for (const Case& k : cases) {
    TempDir c;
    StandardTree(c);
    c.Write("FBB/ALLFILES.TXT", StandardList());
    // Spoiling comes last because it removes or overwrites what the lines above have just written.
    k.spoil(c);
    BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"});
    std::string expected = "*** ERRORE:" + k.number + "\r\n\r\n" + k.sentence + "\r\n";
    if (!k.file.empty()) expected += "File: " + k.file + "\r\n";
    // The marker is looked for because progress lines may come before it. Taking the rest up to
    // the end also proves that nothing follows the diagnosis.
    std::size_t at = run.out.find("*** ERRORE:");
    ASSERT_NE(at, std::string::npos) << k.what << "\n" << run.out;
    EXPECT_EQ(run.out.substr(at), expected) << k.what;
    EXPECT_EQ(c.Read("FBB/MAIL.IN"), ErrorMail(k.number, k.file)) << k.what;
  }
}

// Every path here ends in a separator because path and name are simply joined. For "c:/fbb//" and
// "a<b.txt" the shown name has its slashes turned, the doubled one reduced to one and its letters
// raised: C:\FBB\A<B.TXT.
TEST(DiagnosisTest, ANameThatIsNoDosNameIsShownAsDirsHeadShowsIt) {
  const std::string other = "La configurazione e' a posto, ma l'errore e' da un'altra parte";
  struct Case {
    std::string path, name;  // ALLFILES_PATH and ALLFILES_NAME
    std::string shown;
  } cases[] = {
      {"C:\\FBB\\\\", "ALL.FI.LES", "C:\\FBB\\ALL.FI.LES"},
      {"C:\\FBB\\.\\X\\..\\", "A.B.C", "C:\\FBB\\A.B.C"},  // "." and ".." as DOS applies them
      {"c:/fbb//", "a<b.txt", "C:\\FBB\\A<B.TXT"},
      {"FBB\\", "ALL.FI.LES", "C:\\FBB\\ALL.FI.LES"},  // relative: the current directory first
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path + k.name);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg",
            Crlf({"[BBS]", "ik0xyz", "[SYSOP]", "ik0abc", "[USERS_PATH]", "C:\\FBB\\USERS\\", "[YAPP_PATH]",
                  "C:\\FBB\\USERS\\YAPP\\", "[HTML_FILES]", "C:\\FBB\\USERS\\HTML\\", "[ALLFILES_PATH]", k.path,
                  "[ALLFILES_NAME]", k.name}));
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    // A failed run still returns 0 when its error message has reached MAIL.IN.
    EXPECT_EQ(RunDirweave(th.host), 0);
    EXPECT_NE(th.console.find("*** ERRORE: 64 \r\n\r\n" + other + "\r\nFile: " + k.shown + "\r\n"),
              std::string::npos)
        << th.console;
    EXPECT_EQ(c.Read("FBB/MAIL.IN"), ErrorMail(" 64 ", k.shown));
    // DIR of the same name heads its "File not found" with the same name.
    auto s = th.NewRun();
    EXPECT_NE(DirListing(s->services.fs, Upper(k.path + k.name)).find(" Directory of " + k.shown + "\r\n\r\nFile not found"),
              std::string::npos);
  }
}

// The number depends on the path alone: 75 with a path, 52 without one, and MAKE_LIST changes
// neither.
TEST(DiagnosisTest, AnEmptyListNameNamesNoFile) {
  const std::string other = "La configurazione e' a posto, ma l'errore e' da un'altra parte";
  struct Case {
    const char* what;
    std::string path;  // ALLFILES_PATH; ALLFILES_NAME is empty
    std::string extra;
    std::string number;
  } cases[] = {
      {"a path and no name", "C:\\FBB\\", "", " 75 "},
      {"a path and no name, MAKE_LIST", "C:\\FBB\\", "[MAKE_LIST]\r\nY\r\n", " 75 "},
      {"neither", "", "", " 52 "},
      {"neither, MAKE_LIST", "", "[MAKE_LIST]\r\nY\r\n", " 52 "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir c;
    StandardTree(c);
    c.Write("FBB/dirweave.cfg", StandardConfig(k.extra, k.path, ""));
    TestHost th(c.path(), {"FBB=C:\\FBB"});
    EXPECT_EQ(RunDirweave(th.host), 0);
    // The whole console is compared, so the run may print nothing before the error either.
    EXPECT_EQ(th.console, Crlf({"*** ERRORE:" + k.number, "", other}));
    EXPECT_EQ(c.Read("FBB/MAIL.IN"), ErrorMail(k.number, ""));
    // A new list is first written under a name with this mark and then put in place; a run that
    // fails must not leave such a file behind.
    for (const std::string& f : c.Files()) EXPECT_EQ(f.find(".dirweave-"), std::string::npos) << f;
  }
}

TEST(DiagnosisTest, AFullDiskNamesThePageItCouldNotWrite) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  std::string html = c.path() + "/FBB/USERS/HTML";
  // The mount covers only the page directory, so the rest of the tree keeps its space.
  if (::mount("tmpfs", html.c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root outside a restricted container)";
  // These 4096 bytes use up the whole 4k, leaving no room for a page's data.
  c.Write("FBB/USERS/HTML/FILLER", std::string(4096, 'f'));
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"});
  ::umount2(html.c_str(), MNT_DETACH);
  // The tmpfs is already detached here, ahead of the first ASSERT: a failed one returns at once
  // and would leave it mounted inside the temporary directory.
  std::size_t at = run.out.find("*** ERRORE:");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string sentence = "La configurazione e' a posto, ma l'errore e' da un'altra parte";
  EXPECT_EQ(run.out.substr(at),
            Crlf({"*** ERRORE: 61 ", "", sentence, "File: C:\\FBB\\USERS\\HTML\\YAPP.HTM"}));
  // MAIL.IN lies outside the full tmpfs, which is why the message can still be written.
  EXPECT_EQ(c.Read("FBB/MAIL.IN"), ErrorMail(" 61 ", "C:\\FBB\\USERS\\HTML\\YAPP.HTM"));
}

}  // namespace
}  // namespace dirweave::testkit
