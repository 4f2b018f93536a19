/*
 * Drives the run's endings on a TestHost whose drive C: is a temporary directory, and compares the
 * exact console text and the files left behind. Most cases set the record's Phase or Operation by
 * hand and call HandleRunError, FatalRunError or ShowSummary directly, since those fields choose
 * the words printed; the last case goes through RunDirweave from the configuration on. Console
 * text is compared whole, so an extra or missing line fails a case.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include "pages/page_writer.h"
#include "run/settings_reader.h"
#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

using testkit::Crlf;
using testkit::TempDir;
using testkit::TestHost;

// Every end of the program returns: no failure escapes it.
template <typename F>
void ExpectEnd(F f) {
  EXPECT_NO_THROW(f());
}

// Error 53 is diagnosed by phase: Config names Dirweave.cfg, List names the list, and Startup
// matches neither branch, so no diagnosis line appears. Other numbers get the general sentence in
// whatever phase. NoYappBlock stays out of the List case because no error file is passed.
TEST(HandleRunErrorTest, DiagnosisByNumberAndPhase) {
  struct Case {
    RunPhase Phase;
    int number;
    std::string diagnosis;
  } cases[] = {
      {RunPhase::Config, 53, "Non trovo  C:\\FBB\\Dirweave.cfg\r\n"},
      {RunPhase::List, 53, "Non trovo  C:\\LISTS\\ALLFILES.TXT\r\n"},
      {RunPhase::Startup, 53, ""},
      {RunPhase::Config, 76, "La configurazione e' a posto, ma l'errore e' da un'altra parte\r\n"},
      {RunPhase::List, 5, "La configurazione e' a posto, ma l'errore e' da un'altra parte\r\n"},
      {RunPhase::Startup, 62, "La configurazione e' a posto, ma l'errore e' da un'altra parte\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The FBB directory must exist for the error report to be written to MAIL.IN; without it the
    // handler would go on to FatalRunError and print more lines.
    dir.MakeDir("FBB");
    TestHost th(dir.path());
    auto s = th.NewRun();
    SetFbbPaths(s->settings, {"FBB=C:\\FBB"});
    s->settings.SiteConfig.ALLFILES_PATH = "C:\\LISTS\\";
    s->settings.SiteConfig.ALLFILES_NAME = "ALLFILES.TXT";
    s->record.Phase = c.Phase;
    ExpectEnd([&] { HandleRunError(*s, c.number); });
    EXPECT_EQ(s->record.ErrorNumber, c.number);
    EXPECT_EQ(th.console, "*** ERRORE:" + NumberText(c.number) + "\r\n\r\n" + c.diagnosis)
        << c.number;
    EXPECT_NE(dir.Read("FBB/MAIL.IN").find("DWERR"), std::string::npos);  // the error report
  }
}

TEST(HandleRunErrorTest, TheConfigurationPathIsShownInPiecesThatWrapOnTheirOwn) {
  TempDir dir;
  std::string fbb = "C:";
  std::string host = "";
  // Both spellings grow together so that the long DOS path leads to a real directory; seven times
  // the 9 characters of "\DIRWEAVE" give the 63 counted below.
  for (int k = 0; k < 7; ++k) {
    fbb += "\\DIRWEAVE";
    host += "/DIRWEAVE";
  }
  fbb += "\\ABCDEF";  // 2 + 63 + 7 = 72 characters
  host += "/ABCDEF";
  dir.MakeDir(host.substr(1));
  TestHost th(dir.path());
  auto s = th.NewRun();
  SetFbbPaths(s->settings, {"FBB=" + fbb});
  s->record.Phase = RunPhase::Config;
  // The separator brings the directory's line to 73 of 80 columns, too few left for the 12 of
  // "Dirweave.cfg".
  ExpectEnd([&] { HandleRunError(*s, kFileNotFound); });
  // "Non trovo  " leaves 69 columns: the 72-character directory starts a new
  // line, and so does "Dirweave.cfg" after it.
  EXPECT_EQ(th.console, Crlf({"*** ERRORE: 53 ", "", "Non trovo  ", fbb + "\\", "Dirweave.cfg"}));
}

TEST(HandleRunErrorTest, AFailureOfTheErrorReportIsAFatalEnd) {
  TempDir dir;
  dir.MakeDir("FBB/MAIL.IN");  // a directory where MAIL.IN should be
  TestHost th(dir.path());
  auto s = th.NewRun();
  SetFbbPaths(s->settings, {"FBB=C:\\FBB"});
  s->record.Phase = RunPhase::List;
  // Left open with text pending, to show that HandleRunError closes the channels before it tries
  // the report.
  s->services.channels.Open(2, "C:\\FBB\\PAGE.HTM", OpenMode::Output);
  s->services.channels.WriteText(2, "rows so far");
  // Two failures meet here: 61 is printed with its diagnosis, then the report's own failure
  // reaches FatalRunError, which adds the message and the operation.
  ExpectEnd([&] { HandleRunError(*s, kDiskFull); });
  EXPECT_EQ(th.console,
            Crlf({"*** ERRORE: 61 ", "",
                  "La configurazione e' a posto, ma l'errore e' da un'altra parte", "",
                  "Errore di accesso al percorso di ricerca del file in WriteMailReport"}));
  EXPECT_EQ(dir.Read("FBB/PAGE.HTM"), "rows so far");  // closed first, its text written out
  // FatalRunError calls ReleaseMailLock, so no lock file may outlive the failed report.
  EXPECT_FALSE(dir.Exists("FBB/MAIL.LCK"));
}

TEST(FatalRunErrorTest, MessageAndLocationThenEveryChannelClosed) {
  struct Case {
    int number;
    const char* message;
  } cases[] = {{76, "Percorso di ricerca non trovato"},
               {55, "File gi\x85 aperto"},
               {71, "Disco non pronto"},
               {3, "Errore non visualizzabile"}};
  for (const Case& c : cases) {
    TempDir dir;
    TestHost th(dir.path());
    auto s = th.NewRun();
    // FatalRunError prints the record's Operation as the place of the failure, so it is set here
    // as HandleRunError would leave it.
    s->record.Operation = "WriteMailReport";
    s->services.channels.Open(1, "C:\\MAIL.IN", OpenMode::Append);
    s->services.channels.WriteText(1, "SP X < DWERR");
    ExpectEnd([&] { FatalRunError(*s, c.number); });
    EXPECT_EQ(th.console, std::string("\r\n") + c.message + " in WriteMailReport\r\n");
    EXPECT_FALSE(s->services.channels.IsOpen(1));
    EXPECT_EQ(dir.Read("MAIL.IN"), "SP X < DWERR");
  }
}

TEST(ShowSummaryTest, WithAndWithoutMismatches) {
  TempDir dir;
  TestHost th(dir.path());
  auto s = th.NewRun();
  s->settings.SiteConfig.ALLFILES_NAME = "ALLFILES.TXT";
  ShowSummary(*s);
  EXPECT_EQ(th.console, Crlf({"", "Terminato.", "", "DirWeave Report:",
                              "Nessun problema riscontrato",
                              "73, Manutentore N0CALL@N0CALL.ITA.EU"}));
  // MismatchesTold stays false, so the second summary has no line about mismatches already
  // reported.
  th.console.clear();
  s->record.MismatchSeen = true;
  ShowSummary(*s);
  EXPECT_EQ(th.console, Crlf({"", "Terminato.", "", "DirWeave Report:",
                              "Incongruenze tra ALLFILES.TXT",
                              "e cio' che si trova realmente dentro le subdirectory fisiche.",
                              "73, Manutentore N0CALL@N0CALL.ITA.EU"}));
}

TEST(RunDirweaveTest, EveryEndReturnsZeroAndTheTitleIsBuiltFromBbs) {
  TempDir dir;
  dir.Write("FBB/dirweave.cfg", Crlf({"[BBS]", "ik0xyz", "["}));
  TestHost th(dir.path(), {"FBB=C:\\FBB"});
  // A run that met error 5 still returns 0: its report was written, so FatalEnd stays false, and
  // no clean-up failed.
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.console, Crlf({"*** ERRORE: 5 ", "",
                              "La configurazione e' a posto, ma l'errore e' da un'altra parte"}));
  auto s = th.NewRun();
  s->settings.SiteConfig.BBS = "IK0XYZ";
  EXPECT_EQ(BuildPageTitle(s->settings.SiteConfig), "<TITLE>[IK0XYZ BBS] Directory YAPP - DIRWEAVE N0CALL</TITLE>");
  // An empty BBS keeps the blank before "BBS]" in the title.
  s->settings.SiteConfig.BBS = "";
  EXPECT_EQ(BuildPageTitle(s->settings.SiteConfig), "<TITLE>[ BBS] Directory YAPP - DIRWEAVE N0CALL</TITLE>");
}

}  // namespace
}  // namespace dirweave
