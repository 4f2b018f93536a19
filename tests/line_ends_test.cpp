// What a sysop setting the tool up on Linux meets in the files it reads:
// files typed with LF line ends, a stray Ctrl-Z in a description, and a
// configuration that is no plain file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::Dir;
using list::End;
using list::File;
using list::Rule;

namespace fs = std::filesystem;

// Every CR LF of the text turned into what is asked for.
std::string WithLineEnds(const std::string& crlf, const std::string& end) {
  std::string out;
  for (std::size_t k = 0; k < crlf.size(); ++k) {
    // The bounds test comes before the look at the next byte, so a CR that ends the text is copied
    // as it stands, as is any CR or LF outside a pair. With "\n" as the end, "a\r\nb" becomes
    // "a\nb".
    if (crlf[k] == '\r' && k + 1 < crlf.size() && crlf[k + 1] == '\n') {
      out += end;
      // Steps over the LF of the pair; the loop's own step passes only the CR, and the LF would
      // otherwise be copied after the new end.
      ++k;
    } else {
      out += crlf[k];
    }
  }
  return out;
}

// The same, ends taken in turn from a list: a file edited on both systems.
std::string MixedLineEnds(const std::string& crlf) {
  static const char* ends[] = {"\r\n", "\n", "\r", "\n", "\r\n"};
  std::string out;
  int n = 0;
  for (std::size_t k = 0; k < crlf.size(); ++k) {
    if (crlf[k] == '\r' && k + 1 < crlf.size() && crlf[k + 1] == '\n') {
      // The count starts at zero for each text, so a file's first five ends become CR LF, LF, CR,
      // LF, CR LF, and the sixth is CR LF again.
      out += ends[n++ % 5];
      ++k;
    } else {
      out += crlf[k];
    }
  }
  return out;
}

// What one run left, held as strings so that two runs can be compared after their directories have
// gone out of scope.
struct DemoRun {
  BinaryRun run;
  std::map<std::string, std::string> pages;
  std::string mail;
};

// The bundled demo tree, its configuration and list given the line ends asked for.
DemoRun RunDemo(const std::function<std::string(const std::string&)>& convert) {
  TempDir c;
  fs::copy(std::string(DIRWEAVE_SOURCE_DIR) + "/examples/bbs/FBB", c.path() + "/FBB",
           fs::copy_options::recursive);
  for (const char* f : {"FBB/dirweave.cfg", "FBB/ALLFILES.TXT"}) c.Write(f, convert(c.Read(f)));
  DemoRun d;
  d.run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB", "TZ=UTC"});
  // The length is tested first because size() is unsigned: for a name under four characters the
  // subtraction would wrap and compare() would throw.
  for (const std::string& f : c.Files())
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".HTM") == 0) d.pages[f] = c.Read(f);
  d.mail = c.Read("FBB/MAIL.IN");
  return d;
}

TEST(LineEndTest, TheDemoTypedWithLfOrMixedLineEndsRunsAsWithCrLf) {
  DemoRun crlf = RunDemo([](const std::string& s) { return s; });
  // These two checks stop the test when the reference run is no good; otherwise runs that all
  // failed alike would count as equal.
  ASSERT_NE(crlf.run.out.find("Terminato."), std::string::npos) << crlf.run.out;
  ASSERT_EQ(crlf.pages.size(), 3u);
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> convert;
  } cases[] = {
      {"LF", [](const std::string& s) { return WithLineEnds(s, "\n"); }},
      {"CR", [](const std::string& s) { return WithLineEnds(s, "\r"); }},
      {"mixed", MixedLineEnds},
      {"LF and a Ctrl-Z at the end", [](const std::string& s) { return WithLineEnds(s, "\n") + "\x1a"; }},
  };
  for (const Case& k : cases) {
    DemoRun other = RunDemo(k.convert);
    EXPECT_EQ(other.run.out, crlf.run.out) << k.what;
    EXPECT_EQ(other.pages, crlf.pages) << k.what;
    EXPECT_EQ(other.mail, crlf.mail) << k.what;  // the mismatch message carries no time
  }
}

TEST(LineEndTest, ACtrlZInADescriptionEndsNothing) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "Y"})));
  // The Ctrl-Z stands in the last row of the first block, so a reader that took it as the end of
  // the file would lose the HAM and PACKET blocks, which the checks below look for.
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\", Rule(), Dir("HAM", "h"), Dir("PACKET", "p"),
                File("INDEX.TXT", "typed by a user: ^Z \x1a here"), End(), "C:\\YAPP\\HAM\\",
                Rule(), File("QSL.ZIP", "q"), File("LOST.ZIP", "l"), End(), "C:\\YAPP\\PACKET\\",
                Rule(), File("GP.ZIP", "g"), File("GONE.ZIP", "x"), End()}));
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"});
  // One unbroken string, so the three lines must come in this order with nothing between them.
  EXPECT_NE(run.out.find(Crlf({"Subdir:YAPP completata.", "Subdir:HAM completata.",
                               "Subdir:PACKET completata."})),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Incongruenze tra ALLFILES.TXT"), std::string::npos);
  // The typed caret and Z stay; the control byte is gone, leaving the spaces from both sides of
  // it.
  EXPECT_NE(c.Read("FBB/USERS/HTML/YAPP.HTM").find("<td>typed by a user: ^Z  here</TR>"),
            std::string::npos);
  EXPECT_NE(c.Read("FBB/USERS/HTML/PACKET.HTM").find("yapp:PACKET\\GP.ZIP"), std::string::npos);
  std::string mail = c.Read("FBB/MAIL.IN");
  // LOST.ZIP and GONE.ZIP are listed after the Ctrl-Z but not on the disk, so their lines show
  // that both later blocks were checked.
  EXPECT_NE(mail.find("C:\\FBB\\USERS\\YAPP\\HAM\\LOST.ZIP non esiste\r\n"), std::string::npos);
  EXPECT_NE(mail.find("C:\\FBB\\USERS\\YAPP\\PACKET\\GONE.ZIP non esiste\r\n"), std::string::npos);
}

TEST(InputFileTest, AConfigurationThatIsNoPlainFileIsError75) {
  struct Case {
    const char* what;
    // Returns void because ASSERT_EQ needs that; a failed one leaves only the lambda, and the loop
    // goes on.
    std::function<void(const std::string& path)> make;
  } cases[] = {
      {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }},
  };
  for (const Case& k : cases) {
    TempDir c;
    // Only the directory is made: symlink, mkfifo and mkdir would each fail if the configuration's
    // name were already taken.
    c.MakeDir("FBB");
    k.make(c.path() + "/FBB/dirweave.cfg");
    BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"});
    EXPECT_EQ(run.status, 0) << k.what;
    // The whole output is compared, so nothing may be printed before or after the diagnosis. It
    // names the file in DOS form and upper case, though the name on the disk is lower case.
    EXPECT_EQ(run.out, Crlf({"*** ERRORE: 75 ", "",
                             "La configurazione e' a posto, ma l'errore e' da un'altra parte",
                             "File: C:\\FBB\\DIRWEAVE.CFG"}))
        << k.what;
    EXPECT_NE(c.Read("FBB/MAIL.IN").find("l'errore #  75 \r\nFile: C:\\FBB\\DIRWEAVE.CFG\r\n"),
              std::string::npos)
        << k.what;
  }
}

}  // namespace
}  // namespace dirweave::testkit
