#include "report/mail_report.h"

#include "build_config.h"
#include "platform/commands.h"
#include "report/mail_file.h"
#include "report/mail_lock.h"
#include "report/reported_log.h"
#include "text/errors.h"

namespace dirweave {
namespace {

constexpr const char* kBanner = "-----R-O-V-I-Z-U-V-U--1-.-2--B1---";
constexpr const char* kRule = "--------------------------------------------------";

// FBB drops a message whose send line has no recipient: with no SYSOP read,
// the message goes to the BBS's own alias for its sysop.
Text Recipient(const Settings& s) {
  return s.SiteConfig.SYSOP.empty() ? Text("SYSOP") : s.SiteConfig.SYSOP;
}

// A message is built whole before any of it reaches MAIL.IN: the send line
// and the subject, its body lines, and (for the run's reports) the banner
// and the credit, then "/EX".
void Line(std::string& m, std::string_view text) {
  m.append(text);
  m += "\r\n";
}

std::string Head(std::string_view recipient, std::string_view sender, std::string_view subject) {
  std::string m;
  Line(m, Join({"SP ", recipient, " < ", sender}));
  Line(m, subject);
  return m;
}

std::string End(std::string m, bool signed_off) {
  if (signed_off) {
    Line(m, kBanner);
    Line(m, kCreditLine);
  }
  Line(m, "/EX");
  return m;
}

std::string ErrorReport(const Settings& s, Services&, const RunRecord& rec) {
  const std::string subject = "*** Attenzione, errori DIRWEAVE ***";
  std::string sysop = Head(Recipient(s), "DWERR", subject);
  Line(sysop, "DIRWEAVE esce dall'esecuzione con l'errore # " + NumberText(rec.ErrorNumber));
  if (rec.ErrorNumber == kFileNotFound) Line(sysop, "File non trovato");
  if (!rec.ErrorFile.empty()) Line(sysop, "File: " + rec.ErrorFile);
  Line(sysop, kRule);
  if (s.SiteConfig.BetaTester)
    Line(sysop, Join({"Lo stesso report verra'inviato a ", kMaintainerCall, " ", kMaintainerName}));
  sysop = End(std::move(sysop), false);
  if (!s.SiteConfig.BetaTester) return sysop;
  // The maintainer's copy: no "File non trovato", and the BBS named.
  std::string maintainer = Head(kMaintainerMailbox, "DWERR", subject);
  Line(maintainer, "DIRWEAVE esce dall'esecuzione con l'errore # " + NumberText(rec.ErrorNumber));
  if (!rec.ErrorFile.empty()) Line(maintainer, "File: " + rec.ErrorFile);
  Line(maintainer, kRule);
  Line(maintainer, Join({"This report comes from : ", s.SiteConfig.BBS, " BBS"}));
  return sysop + End(std::move(maintainer), false);
}

// The log is opened before anything of the message is made, whether or not
// its lines go into it; it is the tool's own file, read without following a
// link.
std::string MismatchReport(const Settings& s, Services& sv, const RunRecord&) {
  Channels& ch = sv.channels;
  ch.Open(kReportLogChannel, s.LogPath, OpenMode::Input, Links::Refuse);
  std::string m = Head(Recipient(s), "DWERR", "*** Generazione non completata ***");
  Line(m, "");
  Line(m, "");
  Line(m, "DIRWEAVE Reports: Sono state trovate delle incongruenze nelle subdir.");
  if (s.SiteConfig.FullReport) {
    // Room for the log's lines at once: a message of megabytes is not
    // grown by doubling past what it needs.
    m.reserve(m.size() + static_cast<std::size_t>(ch.TextLength(kReportLogChannel)) + 1024);
    Text line;
    while (!ch.AtEnd(kReportLogChannel)) {
      ch.ReadLine(kReportLogChannel, &line);
      Line(m, line);
    }
  }
  ch.Close(kReportLogChannel);
  return End(std::move(m), true);
}

std::string SuccessReport(const Settings& s, Services& sv, const RunRecord&) {
  std::string m = Head(Recipient(s), "DWHOK", "*** Generazione completata ***");
  Line(m, Join({"DIRWEAVE: Generati files .HTM il ", DateText(sv.clock), " alle ", TimeText(sv.clock)}));
  Line(m, "");
  return End(std::move(m), true);
}

// Makes the message and adds it to the import file, under FBB's lock (the
// success line's time is the time it is written). FBB deletes the file a
// moment after it releases its own lock, when it has read it all: with the
// file still there once our lock is taken, a short pause lets that delete
// happen before the file is opened (the check that the file written is
// still linked cannot see a delete that comes after it). A file that is not
// there has no delete pending, and costs no pause.
using Report = std::string (*)(const Settings&, Services&, const RunRecord&);

// A dead writer's torn message that stays in the import file (its lock could
// not prove it torn) is named on the console and in the first message after
// it, below its subject line.
Text TornNote(long at) { return "Messaggio interrotto in MAIL.IN da posizione " + std::to_string(at); }

std::string WithTornNote(std::string message, long at) {
  std::size_t send = message.find("\r\n");
  std::size_t subject = send == std::string::npos ? send : message.find("\r\n", send + 2);
  if (subject != std::string::npos) message.insert(subject + 2, TornNote(at) + "\r\n");
  return message;
}

void Deliver(const Settings& s, Services& sv, RunRecord& rec, const MailTarget& target, Report report) {
  const bool held = rec.MailLockHeld;  // a second entry: told already
  TakeMailLock(s, sv, rec, target);
  if (!held && rec.TornMailAt >= 0) sv.console.WriteLine(TornNote(rec.TornMailAt));
  HostStat there;
  if (sv.settle && sv.fs.disk().LinkStat(HostPath(target.dir, target.name), &there) == 0) sv.settle();
  std::string message = report(s, sv, rec);
  if (rec.TornMailAt >= 0) message = WithTornNote(std::move(message), rec.TornMailAt);
  try {
    AppendMessage(sv.fs.disk(), target, message,
                  [&](const MailMark& mark, std::string_view unit) { MarkMailLock(sv, rec, mark, unit); });
    ++rec.Messages;
    rec.TornMailAt = -1;  // told
    if (sv.observer) sv.observer->Mailed(message);
  } catch (const RunError& e) {
    RaiseAbout(e, ImportName(s, sv));
  }
}

}  // namespace

void WriteMailReport(const Settings& s, Services& sv, RunRecord& rec) {
  Value(s.MailInPath);
  sv.fs.ForgetListings();  // another writer may have made a mail.in meanwhile
  MailTarget target;
  try {
    target = FindMailTarget(s, sv);
  } catch (const RunError& e) {
    RaiseAbout(e, ImportName(s, sv));
  }
  if (rec.ErrorNumber) {
    Deliver(s, sv, rec, target, ErrorReport);
    ReleaseMailLock(sv, rec);
    return;
  }
  bool mismatch = rec.MismatchSeen;
  // Mismatches told already (a MAKE_LIST run finds the same ones every run
  // until they are mended) end the run as a success.
  bool tell = mismatch && !rec.MismatchesTold;
  // OK_REPORT N: mail only when something is wrong, or, on a list of the
  // run's own, when all is well again after a mismatch message (its copy
  // stands): the all-clear, once. The clean-up still runs.
  bool all_clear = !mismatch && s.SiteConfig.MAKE_LIST && !s.SiteConfig.OK_REPORT && ReportedCopyStands(s, sv);
  if (tell || s.SiteConfig.OK_REPORT || all_clear) {
    Deliver(s, sv, rec, target, tell ? MismatchReport : SuccessReport);
    ReleaseMailLock(sv, rec);
  }
  if (sv.observer) sv.observer->Reported();
  // What the clean-up cannot do is told once it is over: the run's files
  // left would be read by the next run (a register's pages tailed again, a
  // log's lines mailed again).
  auto failed = [&](const CommandFailure& f) {
    if (f.number) rec.CleanupFailures.emplace_back(f.number, f.file);
  };
  auto del = [&](const Text& path, bool quiet_when_none = false) {
    CommandFailure f;
    Command command = Command::Del(path);
    command.quiet_when_none = quiet_when_none;
    RunCommand(sv.fs, sv.console, command, nullptr, &f);
    failed(f);
  };
  // The log reported now is the one the next run compares with; one told
  // already goes as after every report.
  if (tell && s.SiteConfig.MAKE_LIST) {
    failed(KeepAsReported(s, sv));
  } else if (mismatch) {
    del(s.LogPath);
  } else if (s.SiteConfig.MAKE_LIST) {
    failed(ForgetReported(s, sv));
    // A run on a list of its own starts its log afresh: one a dead run left
    // goes, though this run logged nothing.
    failed(RemoveOwnFile(sv, s.LogPath));
  }
  // Listings are no longer captured in files; those an older run left go.
  // "File not found" is said only where it was while every listing went
  // through one: when no block's directory was listed.
  del(CaptureName(s, "*"), rec.YappBlockSeen);
  del(s.RegisterPath);
}

}  // namespace dirweave
