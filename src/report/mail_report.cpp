#include "report/mail_report.h"

#include "build_config.h"
#include "platform/commands.h"
#include "report/mail_file.h"
#include "report/mail_lock.h"
#include "text/errors.h"

namespace dirweave {
namespace {

constexpr const char* kBanner = "-----R-O-V-I-Z-U-V-U--1-.-2--B1---";
constexpr const char* kRule = "--------------------------------------------------";

// FBB drops a message whose send line has no recipient: with no SYSOP read,
// the message goes to the BBS's own alias for its sysop.
Text Recipient(const RunState& s) {
  return s.SiteConfig.SYSOP.empty() ? Text("SYSOP") : s.SiteConfig.SYSOP;
}

// A message is built whole before any of it reaches MAIL.IN.
void Line(std::string& m, std::string_view text) {
  m.append(text);
  m += "\r\n";
}

std::string ErrorReport(RunState& s) {
  std::string m;
  const std::string number = "DIRWEAVE esce dall'esecuzione con l'errore # " + NumberText(s.ErrorNumber);
  Line(m, "SP " + Recipient(s) + " < DWERR");
  Line(m, "*** Attenzione, errori DIRWEAVE ***");
  Line(m, number);
  if (s.ErrorNumber == kFileNotFound) Line(m, "File non trovato");
  if (!s.ErrorFile.empty()) Line(m, "File: " + s.ErrorFile);
  Line(m, kRule);
  if (s.SiteConfig.BetaTester)
    Line(m, std::string("Lo stesso report verra'inviato a ") + kMaintainerCall + " " + kMaintainerName);
  Line(m, "/EX");
  if (!s.SiteConfig.BetaTester) return m;
  Line(m, std::string("SP ") + kMaintainerMailbox + " < DWERR");
  Line(m, "*** Attenzione, errori DIRWEAVE ***");
  Line(m, number);
  if (!s.ErrorFile.empty()) Line(m, "File: " + s.ErrorFile);
  Line(m, kRule);
  Line(m, "This report comes from : " + s.SiteConfig.BBS + " BBS");
  Line(m, "/EX");
  return m;
}

// The log is opened before anything of the message is made, whether or not
// its lines go into it; it is the tool's own file, read without following a
// link.
std::string MismatchReport(RunState& s) {
  Channels& ch = s.channels;
  ch.Open(kReportLogChannel, s.LogPath, OpenMode::Input, Links::Refuse);
  std::string m;
  Line(m, "SP " + Recipient(s) + " < DWERR");
  Line(m, "*** Generazione non completata ***");
  Line(m, "");
  Line(m, "");
  Line(m, "DIRWEAVE Reports: Sono state trovate delle incongruenze nelle subdir.");
  if (s.SiteConfig.FullReport) {
    Text line;
    while (!ch.AtEnd(kReportLogChannel)) {
      ch.ReadLine(kReportLogChannel, &line);
      Line(m, line);
    }
  }
  Line(m, kBanner);
  Line(m, kCreditLine);
  Line(m, "/EX");
  ch.Close(kReportLogChannel);
  return m;
}

std::string SuccessReport(RunState& s) {
  std::string m;
  Line(m, "SP " + Recipient(s) + " < DWHOK");
  Line(m, "*** Generazione completata ***");
  Line(m, "DIRWEAVE: Generati files .HTM il " + DateText(s.clock) + " alle " + TimeText(s.clock));
  Line(m, "");
  Line(m, kBanner);
  Line(m, kCreditLine);
  Line(m, "/EX");
  return m;
}

// Makes the message and adds it to the import file, under FBB's lock (the
// success line's time is the time it is written). A pause after the lock is
// taken lets a delete that FBB makes just after releasing its own lock happen
// before the file is opened.
void Deliver(RunState& s, const MailTarget& target, std::string (*report)(RunState&)) {
  TakeMailLock(s, target.dir, target.name);
  if (s.settle) s.settle();
  std::string message = report(s);
  try {
    AppendMessage(s.fs.disk(), target, message);
  } catch (const RunError& e) {
    RaiseAbout(e, ImportName(s));
  }
}

}  // namespace

void WriteMailReport(RunState& s) {
  s.MailInPath = Join({s.FbbDir, s.PathSep, "MAIL.IN"});
  s.fs.ForgetListings();  // another writer may have made a mail.in meanwhile
  MailTarget target;
  try {
    target = FindMailTarget(s);
  } catch (const RunError& e) {
    RaiseAbout(e, ImportName(s));
  }
  if (s.ErrorNumber) {
    Deliver(s, target, ErrorReport);
    ReleaseMailLock(s);
    return;
  }
  bool mismatch = s.MismatchSeen;
  Deliver(s, target, mismatch ? MismatchReport : SuccessReport);
  ReleaseMailLock(s);
  if (mismatch) RunCommand(s.fs, s.console, Command::Del(s.LogPath));
  RunCommand(s.fs, s.console, Command::Del(Join({s.FbbDir, s.PathSep, "*.DWH"})));
  RunCommand(s.fs, s.console, Command::Del(s.RegisterPath));
}

}  // namespace dirweave
