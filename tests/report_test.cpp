// The mail report and the clean-up: the built binary on fixture trees,
// MAIL.IN and what the clean-up leaves compared byte for byte; the MAIL.LCK
// lock in process, with a clock that the waits move forward.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "run/run_driver.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::Dir;
using list::End;
using list::File;
using list::Rule;

BinaryRun RunOn(const TempDir& c, const std::string& fbb = "C:\\FBB") {
  return RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=" + fbb, "TZ=UTC"});
}

// The date and time of success lines, which change from run to run, masked
// where they have the form "MM-DD-YYYY alle HH:MM:SS".
std::string MaskTime(std::string text) {
  const std::string lead = "DIRWEAVE: Generati files .HTM il ";
  const std::string shape = "99-99-9999 alle 99:99:99\r";
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    std::size_t from = at + lead.size();
    bool fits = text.size() >= from + shape.size();
    for (std::size_t k = 0; fits && k < shape.size(); ++k)
      fits = shape[k] == '9' ? std::isdigit(static_cast<unsigned char>(text[from + k])) != 0
                             : text[from + k] == shape[k];
    if (fits) text.replace(from, shape.size() - 1, "MM-DD-YYYY alle HH:MM:SS");
  }
  return text;
}

const std::string kBanner = "-----R-O-V-I-Z-U-V-U--1-.-2--B1---";
const std::string kCredit = "DirWeave 1.0 - pagine HTML dell'area YAPP per FBB";

std::string Success(const std::string& sysop,
                    const std::string& when = "MM-DD-YYYY alle HH:MM:SS") {
  return Crlf({"SP " + sysop + " < DWHOK", "*** Generazione completata ***",
               "DIRWEAVE: Generati files .HTM il " + when, "", kBanner, kCredit, "/EX"});
}

std::string Mismatch(const std::vector<std::string>& log) {
  std::string out = Crlf({"SP IK0ABC < DWERR", "*** Generazione non completata ***", "", "",
                          "DIRWEAVE Reports: Sono state trovate delle incongruenze nelle subdir."});
  for (const std::string& l : log) out += l + "\r\n";
  return out + Crlf({kBanner, kCredit, "/EX"});
}

// What must be left of the tree after a run that reached its clean-up.
void ExpectCleanedUp(const TempDir& c) {
  for (const std::string& f : c.Files()) {
    EXPECT_EQ(f.find(".DWH"), std::string::npos) << f;
    EXPECT_NE(f, "FBB/DIRWEAVE.DIR");
    EXPECT_NE(f, "FBB/MAIL.LCK");
  }
  for (const char* page : {"YAPP.HTM", "HAM.HTM", "PACKET.HTM"})
    EXPECT_TRUE(c.Exists(std::string("FBB/USERS/HTML/") + page)) << page;
}

TEST(ReportTest, SuccessMessageAndCleanUp) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  BinaryRun run = RunOn(c);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(MaskTime(c.Read("FBB/MAIL.IN")), Success("IK0ABC"));
  EXPECT_EQ(run.out, Crlf({"Subdir:YAPP completata.", "Subdir:HAM completata.",
                           "Subdir:PACKET completata.", "", "Terminato.", "", "DirWeave Report:",
                           "Nessun problema riscontrato", "73, Manutentore N0CALL@N0CALL.ITA.EU"}));
  ExpectCleanedUp(c);
  EXPECT_FALSE(c.Exists("FBB/DIRWEAVE.QTC"));
}

TEST(ReportTest, MismatchMessageWithAndWithoutTheLog) {
  for (bool full : {false, true}) {
    TempDir c;
    StandardTree(c);
    if (full) c.Write("FBB/dirweave.cfg", StandardConfig(Crlf({"[FULL_REPORT]", "y"})));
    // A log left by an earlier failed run: its lines come first.
    c.Write("FBB/DIRWEAVE.QTC", Crlf({"C:\\FBB\\USERS\\YAPP\\OLD\\X.ZIP non esiste", ""}));
    c.Write("FBB/ALLFILES.TXT",
            Crlf({"C:\\YAPP\\", Rule(), File("INDEX.TXT", "i"), File("GONE.TXT", "g"), End(),
                  "C:\\YAPP\\HAM\\", Rule(), File("LOST.ZIP", "l"), End(), "C:\\YAPP\\PACKET\\",
                  Rule(), End()}));
    BinaryRun run = RunOn(c);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> log;
    if (full)
      log = {"C:\\FBB\\USERS\\YAPP\\OLD\\X.ZIP non esiste", "",
             "C:\\FBB\\USERS\\YAPP\\GONE.TXT non esiste",
             "C:\\FBB\\USERS\\YAPP\\HAM\\LOST.ZIP non esiste"};
    EXPECT_EQ(c.Read("FBB/MAIL.IN"), Mismatch(log)) << full;
    EXPECT_NE(run.out.find(Crlf({"DirWeave Report:", "Incongruenze tra ALLFILES.TXT",
                                 "e cio' che si trova realmente dentro le subdirectory fisiche."})),
              std::string::npos);
    EXPECT_FALSE(c.Exists("FBB/DIRWEAVE.QTC"));
    ExpectCleanedUp(c);
  }
}

TEST(ReportTest, ErrorMessageWithAndWithoutTheMaintainerCopy) {
  struct Case {
    std::string cfg;  // empty: no dirweave.cfg at all
    bool list;
    std::string mail;
  } cases[] = {
      // No configuration read: no SYSOP, so the BBS's own alias.
      {"", true,
       Crlf({"SP SYSOP < DWERR", "*** Attenzione, errori DIRWEAVE ***",
             "DIRWEAVE esce dall'esecuzione con l'errore #  53 ", "File non trovato",
             "File: C:\\FBB\\DIRWEAVE.CFG", std::string(50, '-'), "/EX"})},
      // The list is missing; the beta tester's copy names an empty BBS.
      {Crlf({"[SYSOP]", "ik0abc", "[R_U_BETATESTER?]", "y", "[ALLFILES_PATH]", "C:\\FBB\\",
             "[ALLFILES_NAME]", "NONE.TXT"}),
       true,
       Crlf({"SP IK0ABC < DWERR", "*** Attenzione, errori DIRWEAVE ***",
             "DIRWEAVE esce dall'esecuzione con l'errore #  53 ", "File non trovato",
             "File: C:\\FBB\\NONE.TXT", std::string(50, '-'),
             "Lo stesso report verra'inviato a N0CALL Manutentore", "/EX",
             "SP N0CALL @ N0CALL < DWERR", "*** Attenzione, errori DIRWEAVE ***",
             "DIRWEAVE esce dall'esecuzione con l'errore #  53 ", "File: C:\\FBB\\NONE.TXT",
             std::string(50, '-'),
             "This report comes from :  BBS", "/EX"})},
      // Another error: no "File non trovato"; the flag was set before the failing key.
      {Crlf({"[BBS]", "ik0xyz", "[R_U_BETATESTER?]", "Y", "[SYSOP]"}), true,
       Crlf({"SP SYSOP < DWERR", "*** Attenzione, errori DIRWEAVE ***",
             "DIRWEAVE esce dall'esecuzione con l'errore #  62 ", "File: C:\\FBB\\DIRWEAVE.CFG",
             std::string(50, '-'), "Lo stesso report verra'inviato a N0CALL Manutentore", "/EX",
             "SP N0CALL @ N0CALL < DWERR", "*** Attenzione, errori DIRWEAVE ***",
             "DIRWEAVE esce dall'esecuzione con l'errore #  62 ", "File: C:\\FBB\\DIRWEAVE.CFG",
             std::string(50, '-'),
             "This report comes from : IK0XYZ BBS", "/EX"})},
      // An error before the beta tester's answer is read: no copy.
      {Crlf({"[SYSOP]", "ik0abc", "[", "[R_U_BETATESTER?]", "Y"}), true,
       Crlf({"SP IK0ABC < DWERR", "*** Attenzione, errori DIRWEAVE ***",
             "DIRWEAVE esce dall'esecuzione con l'errore #  5 ", std::string(50, '-'), "/EX"})},
  };
  for (const Case& k : cases) {
    TempDir c;
    c.MakeDir("FBB");
    if (!k.cfg.empty()) c.Write("FBB/dirweave.cfg", k.cfg);
    BinaryRun run = RunOn(c);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(c.Read("FBB/MAIL.IN"), k.mail) << k.cfg;
    EXPECT_FALSE(c.Exists("FBB/MAIL.LCK"));
  }
}

TEST(ReportTest, AFailedRunLeavesItsFilesAndTheNextRunsReportsComeAfterEarlierMessages) {
  TempDir c;
  StandardTree(c);
  // FBB has taken nothing yet: an earlier message ends with a Ctrl-Z.
  std::string earlier = Crlf({"SP IK0ABC < OTHER", "earlier", "/EX"}) + "\x1a";
  c.Write("FBB/MAIL.IN", earlier);
  // The second block's page directory is missing: error 76 after HAM was logged.
  c.Write("FBB/dirweave.cfg", StandardConfig());
  c.Write("FBB/ALLFILES.TXT",
          Crlf({"C:\\YAPP\\HAM\\", Rule(), File("LOST.ZIP", "l"), End(), "C:\\YAPP\\PACKET\\",
                Rule(), File("GP.ZIP", "g"), End()}));
  std::remove((c.path() + "/FBB/USERS/HTML/PACKET.HTM").c_str());
  c.Write("FBB/USERS/HTML/PACKET.HTM/blocker", "");  // a directory where the page goes
  BinaryRun failed = RunOn(c);
  EXPECT_EQ(failed.status, 0);
  EXPECT_NE(failed.out.find("*** ERRORE: 75 "), std::string::npos);
  std::string after_failure =
      Crlf({"SP IK0ABC < OTHER", "earlier", "/EX", "SP IK0ABC < DWERR",
            "*** Attenzione, errori DIRWEAVE ***",
            "DIRWEAVE esce dall'esecuzione con l'errore #  75 ",
            "File: C:\\FBB\\USERS\\HTML\\PACKET.HTM", std::string(50, '-'), "/EX"});
  EXPECT_EQ(c.Read("FBB/MAIL.IN"), after_failure);
  // Everything stays after an error: the log, the register. No listing was
  // ever written to a capture file.
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.QTC"), Crlf({"C:\\FBB\\USERS\\YAPP\\HAM\\LOST.ZIP non esiste"}));
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.DIR"), Crlf({"HAM", "PACKET"}));
  EXPECT_FALSE(c.Exists("FBB/HAM.DWH"));
  EXPECT_FALSE(c.Exists("FBB/PACKET.DWH"));

  // The next run succeeds: a success message, the leftover log kept.
  std::remove((c.path() + "/FBB/USERS/HTML/PACKET.HTM/blocker").c_str());
  std::remove((c.path() + "/FBB/USERS/HTML/PACKET.HTM").c_str());
  c.Write("FBB/ALLFILES.TXT", StandardList());
  EXPECT_EQ(RunOn(c).status, 0);
  EXPECT_EQ(MaskTime(c.Read("FBB/MAIL.IN")), after_failure + Success("IK0ABC"));
  EXPECT_EQ(c.Read("FBB/DIRWEAVE.QTC"), Crlf({"C:\\FBB\\USERS\\YAPP\\HAM\\LOST.ZIP non esiste"}));
  ExpectCleanedUp(c);
  // The leftover register's HAM and PACKET got one tail each, like the rest.
  std::string ham = c.Read("FBB/USERS/HTML/HAM.HTM");
  EXPECT_EQ(ham.find("</HTML>"), ham.size() - 9);
  EXPECT_EQ(ham.find("</HTML>"), ham.rfind("</HTML>"));

  // And another one: two success messages after the earlier ones.
  EXPECT_EQ(RunOn(c).status, 0);
  EXPECT_EQ(MaskTime(c.Read("FBB/MAIL.IN")), after_failure + Success("IK0ABC") + Success("IK0ABC"));
}

TEST(ReportTest, AnExistingLowerCaseMailInIsAppendedTo) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.Write("FBB/mail.in", "");
  EXPECT_EQ(RunOn(c).status, 0);
  EXPECT_EQ(MaskTime(c.Read("FBB/mail.in")), Success("IK0ABC"));
  EXPECT_FALSE(c.Exists("FBB/MAIL.IN"));
  EXPECT_FALSE(c.Exists("FBB/mail.lck"));
}

TEST(ReportTest, ACleanUpCommandThatCannotRunIsReportedAfterTheCompleteMessage) {
  // An FBB directory of 110 characters: "DEL " + it + "\*.DWH" still fits in
  // 124 characters, "DEL " + it + "\DIRWEAVE.DIR" does not.
  std::string fbb = "C:", host;
  while (fbb.size() + 18 <= 110) {
    fbb += "\\DIRWEAVE";
    host += "/DIRWEAVE";
  }
  std::string last(110 - fbb.size() - 1, 'X');
  fbb += "\\" + last;
  host += "/" + last;
  ASSERT_EQ(fbb.size(), 110u);
  TempDir c;
  c.Write(host.substr(1) + "/dirweave.cfg",
          Crlf({"[SYSOP]", "ik0abc", "[ALLFILES_PATH]", fbb + "\\", "[ALLFILES_NAME]", "LIST.TXT"}));
  c.Write(host.substr(1) + "/LIST.TXT", "");                 // no block at all,
  c.Write(host.substr(1) + "/DIRWEAVE.DIR", "");             // but a register to close
  BinaryRun run = RunOn(c, fbb);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos);
  EXPECT_NE(run.out.find("*** ERRORE: 5 "), std::string::npos);
  EXPECT_EQ(MaskTime(c.Read(host.substr(1) + "/MAIL.IN")),
            Success("IK0ABC") +
                Crlf({"SP IK0ABC < DWERR", "*** Attenzione, errori DIRWEAVE ***",
                      "DIRWEAVE esce dall'esecuzione con l'errore #  5 ", std::string(50, '-'),
                      "/EX"}));
  EXPECT_TRUE(c.Exists(host.substr(1) + "/DIRWEAVE.DIR"));  // the commands after it did not run
  EXPECT_FALSE(c.Exists(host.substr(1) + "/MAIL.LCK"));
}

// The lock, in process: the clock moves only when the run waits.
class MailLockTest : public ::testing::Test {
 protected:
  MailLockTest() : faulty(th.posix) {
    StandardTree(c);
    c.Write("FBB/ALLFILES.TXT", StandardList());
    th.disk = &faulty;
    th.host.disk = &faulty;
  }

  void Lock(const std::string& name, long age_seconds) {
    c.Write("FBB/" + name, "");
    long when = th.now.epoch_seconds - age_seconds;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, (c.path() + "/FBB/" + name).c_str(), times, 0);
  }

  std::string Mail() { return c.Read("FBB/MAIL.IN"); }

  TempDir c;
  TestHost th{c.path(), {"FBB=C:\\FBB"}};
  FaultyDisk faulty;
};

TEST_F(MailLockTest, TheReportIsWrittenUnderTheLockAndTheLockIsGoneAfterwards) {
  EXPECT_EQ(RunDirweave(th.host), 0);
  std::string lock = c.path() + "/FBB/MAIL.lck", mail = c.path() + "/FBB/MAIL.IN";
  std::vector<std::string> around;
  for (const std::string& e : faulty.events)
    if (e.find("MAIL.") != std::string::npos) around.push_back(e);
  // The lock is made with its text in it under a name of the run's own, then
  // put in place; it stays open (its flock says its owner lives) until it is
  // removed, after the message is on the disk. The lock's record of the
  // message is on the disk before the message's write begins.
  std::string own = lock + ".dirweave-" + std::to_string(::getpid());
  EXPECT_EQ(around, (std::vector<std::string>{"create " + own, "rename " + own + " " + lock, "open " + mail,
                                              "sync " + own, "sync " + mail, "close " + mail, "remove " + lock,
                                              "close " + own}));
  // The clean-up comes after the lock is released.
  auto released = std::find(faulty.events.begin(), faulty.events.end(), "remove " + lock);
  auto register_gone =
      std::find(faulty.events.begin(), faulty.events.end(), "remove " + c.path() + "/FBB/DIRWEAVE.DIR");
  EXPECT_LT(released, register_gone);
  EXPECT_EQ(th.slept, 0);
  EXPECT_EQ(Mail(), Success("IK0ABC", "12-22-2026 alle 10:05:07"));
}

TEST_F(MailLockTest, AFreshLockIsWaitedForUntilItGoes) {
  Lock("mail.lck", 10);  // FBB's own, in its letter case
  faulty.on_event = nullptr;
  th.host.sleep = [this](int s) {
    th.slept += s;
    th.now.epoch_seconds += s;
    if (th.slept == 3) std::remove((c.path() + "/FBB/mail.lck").c_str());  // FBB is done
  };
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 3);
  EXPECT_NE(Mail().find("< DWHOK"), std::string::npos);
  EXPECT_FALSE(c.Exists("FBB/mail.lck"));
  EXPECT_FALSE(c.Exists("FBB/MAIL.LCK"));
}

TEST_F(MailLockTest, ALockStillThereAfterFiveMinutesIsTakenOver) {
  Lock("MAIL.LCK", 0);
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 300);
  EXPECT_NE(Mail().find("< DWHOK"), std::string::npos);
  EXPECT_FALSE(c.Exists("FBB/MAIL.LCK"));
}

TEST_F(MailLockTest, ALockOlderThanAnHourIsTakenOverAtOnce) {
  Lock("Mail.Lck", 3601);
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 0);
  EXPECT_NE(Mail().find("< DWHOK"), std::string::npos);
  EXPECT_FALSE(c.Exists("FBB/Mail.Lck"));
  EXPECT_FALSE(c.Exists("FBB/MAIL.LCK"));
}

TEST_F(MailLockTest, ALockThatCannotBeTakenOverIsPassedOver) {
  c.MakeDir("FBB/MAIL.LCK");  // no unlink removes it
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_EQ(th.slept, 300);
  EXPECT_NE(Mail().find("< DWHOK"), std::string::npos);
  EXPECT_TRUE(c.Exists("FBB/MAIL.LCK"));  // not the run's to delete
}

TEST_F(MailLockTest, TheLockFollowsTheLetterCaseOfMailIn) {
  c.Write("FBB/mail.in", "");
  bool seen = false;
  faulty.on_event = [&](const std::string& e) {
    if (e == "open " + c.path() + "/FBB/mail.in") seen = c.Exists("FBB/mail.lck");
  };
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(c.Exists("FBB/mail.lck"));
}

TEST_F(MailLockTest, AMailInDeletedByFbbWhileItWasWrittenIsWrittenAgain) {
  faulty.on_event = [&](const std::string& e) {
    // FBB's delete, a moment after its own lock went, hits the file just opened.
    if (e == "open " + c.path() + "/FBB/MAIL.IN" && !c.Exists("FBB/GONE.ONCE")) {
      c.Write("FBB/GONE.ONCE", "");
      std::remove((c.path() + "/FBB/MAIL.IN").c_str());
    }
  };
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_NE(Mail().find("< DWHOK"), std::string::npos);
  EXPECT_EQ(Mail().find("/EX"), Mail().rfind("/EX"));  // one message, not two
  EXPECT_FALSE(c.Exists("FBB/MAIL.LCK"));
}

TEST_F(MailLockTest, NoLockIsLeftAfterAnErrorReport) {
  std::remove((c.path() + "/FBB/ALLFILES.TXT").c_str());
  EXPECT_EQ(RunDirweave(th.host), 0);
  EXPECT_NE(Mail().find("< DWERR"), std::string::npos);
  EXPECT_FALSE(c.Exists("FBB/MAIL.LCK"));
}

}  // namespace
}  // namespace dirweave::testkit

namespace dirweave::testkit {
namespace {

TEST(ReportTest, ALinFbbTreeWithLowerCaseNamesAndAUnixPathForFbb) {
  TempDir c;
  c.Write("var/ax25/fbb/mail/dirweave.cfg",
          Crlf({"[SYSOP]", "ik0abc", "[USERS_PATH]", "C:\\VAR\\AX25\\FBB\\FBBDOS\\", "[YAPP_PATH]",
                "C:\\VAR\\AX25\\FBB\\FBBDOS\\YAPP\\", "[HTML_FILES]",
                "C:\\VAR\\AX25\\FBB\\FBBDOS\\HTML\\", "[ALLFILES_PATH]",
                "C:\\VAR\\AX25\\FBB\\FBBDOS\\", "[ALLFILES_NAME]", "ALLFILES.TXT"}));
  c.Write("var/ax25/fbb/mail/mail.in", "");
  c.MakeDir("var/ax25/fbb/fbbdos/html");
  c.Write("var/ax25/fbb/fbbdos/allfiles.txt",
          Crlf({"C:\\", list::Rule(), list::End(), "C:\\YAPP\\HAM\\", list::Rule(),
                list::File("QSL.ZIP", "q"), list::End()}));
  c.Write("var/ax25/fbb/fbbdos/yapp/ham/qsl.zip", "123");
  BinaryRun run = RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=/var/ax25/fbb/mail"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out;
  EXPECT_NE(c.Read("var/ax25/fbb/fbbdos/html/HAM.HTM")
                .find("<tr><td><A HREF=\"yapp:HAM\\QSL.ZIP\">QSL.ZIP</A><td>3<td>q</TR>"),
            std::string::npos);
  EXPECT_NE(c.Read("var/ax25/fbb/mail/mail.in").find("SP IK0ABC < DWHOK"), std::string::npos);
  EXPECT_EQ(c.Files(), (std::vector<std::string>{
                           "var/ax25/fbb/fbbdos/allfiles.txt", "var/ax25/fbb/fbbdos/html/HAM.HTM",
                           "var/ax25/fbb/fbbdos/yapp/ham/qsl.zip",
                           "var/ax25/fbb/mail/DIRWEAVE.LCK", "var/ax25/fbb/mail/dirweave.cfg",
                           "var/ax25/fbb/mail/mail.in"}));
}

}  // namespace
}  // namespace dirweave::testkit
