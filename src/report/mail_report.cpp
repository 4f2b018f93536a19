#include "report/mail_report.h"

#include "build_config.h"
#include "platform/commands.h"
#include "platform/process.h"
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

void ErrorMessageLines(RunState& s) {
  Channels& ch = s.channels;
  ch.WriteLine(1, Join({"SP ", Recipient(s), " < DWERR"}));
  ch.WriteLine(1, "*** Attenzione, errori DIRWEAVE ***");
  ch.WriteText(1, "DIRWEAVE esce dall'esecuzione con l'errore # ");
  ch.WriteNumberLine(1, s.ErrorNumber);
  if (s.ErrorNumber == kFileNotFound) ch.WriteLine(1, "File non trovato");
  ch.WriteLine(1, kRule);
  if (s.SiteConfig.BetaTester)
    ch.WriteLine(1, Join({"Lo stesso report verra'inviato a ", kMaintainerCall, " ",
                          kMaintainerName}));
  ch.WriteLine(1, "/EX");
  if (!s.SiteConfig.BetaTester) return;
  ch.WriteLine(1, Join({"SP ", kMaintainerMailbox, " < DWERR"}));
  ch.WriteLine(1, "*** Attenzione, errori DIRWEAVE ***");
  ch.WriteText(1, "DIRWEAVE esce dall'esecuzione con l'errore # ");
  ch.WriteNumberLine(1, s.ErrorNumber);
  ch.WriteLine(1, kRule);
  ch.WriteLine(1, Join({"This report comes from : ", s.SiteConfig.BBS, " BBS"}));
  ch.WriteLine(1, "/EX");
}

void MismatchMessageLines(RunState& s) {
  Channels& ch = s.channels;
  ch.WriteLine(1, Join({"SP ", Recipient(s), " < DWERR"}));
  ch.WriteLine(1, "*** Generazione non completata ***");
  ch.WriteLine(1, "");
  ch.WriteLine(1, "");
  ch.WriteLine(1, "DIRWEAVE Reports: Sono state trovate delle incongruenze nelle subdir.");
  if (s.SiteConfig.FullReport)
    while (!ch.AtEnd(2)) ch.WriteLine(1, ch.ReadLine(2));
  ch.WriteLine(1, kBanner);
  ch.WriteLine(1, kCreditLine);
  ch.WriteLine(1, "/EX");
}

void SuccessMessageLines(RunState& s) {
  Channels& ch = s.channels;
  ch.WriteLine(1, Join({"SP ", Recipient(s), " < DWHOK"}));
  ch.WriteLine(1, "*** Generazione completata ***");
  ch.WriteText(1, "DIRWEAVE: Generati files .HTM il ");
  ch.WriteText(1, DateText(s.clock));
  ch.WriteText(1, " alle ");
  ch.WriteLine(1, TimeText(s.clock));
  ch.WriteLine(1, "");
  ch.WriteLine(1, kBanner);
  ch.WriteLine(1, kCreditLine);
  ch.WriteLine(1, "/EX");
}

// Opens the files one message needs: MAIL.IN for append and, for the mismatch
// message, the log (before anything of the message is written).
void OpenForMessage(RunState& s, bool with_log) {
  s.channels.Open(1, s.MailInPath, OpenMode::Append);
  if (with_log) s.channels.Open(2, s.LogPath, OpenMode::Input);
}

// Writes one message into MAIL.IN and closes every channel. FBB deletes
// MAIL.IN just after it releases its own lock, so the file this run appended
// to may already be unlinked: then the message is written again, into a new
// MAIL.IN, still under the lock.
void DeliverMessage(RunState& s, void (*lines)(RunState&), bool with_log) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    OpenForMessage(s, with_log);
    lines(s);
    s.channels.Close(2);
    bool unlinked = s.fs.disk().LinkCount(s.channels.DescriptorOf(1)) == 0;  // an error: linked
    s.channels.CloseAll();
    if (!unlinked) return;
  }
}

}  // namespace

void WriteMailReport(RunState& s) {
  s.MailInPath = Join({s.FbbDir, s.PathSep, "MAIL.IN"});
  s.fs.ForgetListings();  // another writer may have made a mail.in meanwhile
  TakeMailLock(s);
  if (s.ErrorSeen) {
    DeliverMessage(s, ErrorMessageLines, false);
    ReleaseMailLock(s);
    EndProgram(s.channels);
  }
  bool mismatch = s.MismatchSeen;
  DeliverMessage(s, mismatch ? MismatchMessageLines : SuccessMessageLines, mismatch);
  ReleaseMailLock(s);
  if (mismatch) RunCommand(s.fs, s.console, Command::Del(s.LogPath));
  RunCommand(s.fs, s.console, Command::Del(Join({s.FbbDir, s.PathSep, "*.DWH"})));
  RunCommand(s.fs, s.console, Command::Del(s.RegisterPath));
  EndProgram(s.channels);
}

}  // namespace dirweave
