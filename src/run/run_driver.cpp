#include "run/run_driver.h"

#include <new>

#include "build_config.h"
#include "config/config.h"
#include "pages/listing_matcher.h"
#include "pages/page_closer.h"
#include "platform/environment.h"
#include "report/mail_lock.h"
#include "report/mail_report.h"
#include "run/run_lock.h"
#include "scan/list_maker.h"
#include "scan/scanner.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// The log line of what the list left out: the DOS name of its directory,
// the host name (its control bytes shown, as on the console: a host name
// must not break the log's lines nor the message's), and why.
Text LeftOutLine(const LeftOut& l) {
  const char* why = l.why == LeftOut::Why::Deeper       ? " non pubblicata: directory oltre il secondo livello"
                    : l.why == LeftOut::Why::NotDosName ? " non pubblicato: nome non 8.3"
                                                        : " non pubblicato: nome non elencabile";
  return Join({l.dir, "\\", Printable(l.host_name), why});
}

// The list made first, under the run lock the run holds: a list that cannot
// be made is the run's error, the old list left as it was and nothing
// scanned. What the pages cannot show is a mismatch, logged before the scan.
void MakeTheList(RunState& s) {
  MadeList made = MakeListFile(s);
  Console& c = s.console;
  if (made.labels_missing) c.WriteLine(Join({"Nessun file di etichette ", made.labels, ": descrizioni vuote"}));
  if (made.torn_bytes)
    c.WriteLine(Join({"File di etichette ", made.labels, " troncato: letto fino all'ultimo record intero"}));
  c.WriteLine(Join({"Elenco ", made.list, " generato."}));
  for (const LeftOut& l : made.left_out) LogMismatch(s, LeftOutLine(l));
  s.channels.Close(kLogChannel);
}

void RunSteps(RunState& s) {
  if (!StartRun(s)) return;
  RunGeneration(s);
  s.Operation = "ShowSummary";
  ShowSummary(s);
  s.Operation = "WriteMailReport";
  WriteMailReport(s);
}

}  // namespace

bool StartRun(RunState& s) {
  s.RootStarted = false;
  s.ErrorNumber = 0;
  s.MismatchSeen = false;
  s.FbbDir = EnvValue(s.environment, "FBB");
  s.PathSep = (!s.FbbDir.empty() && s.FbbDir.back() == '\\') ? "" : "\\";
  s.LogPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.QTC"});
  s.RegisterPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.DIR"});
  if (TakeRunLock(s) == RunLock::Busy) {
    s.console.WriteLine(Join({"DIRWEAVE e' gia' in esecuzione su ", s.FbbDir}));
    return false;
  }
  s.console.Clear();
  SetColourDefaults(s.PageColours);
  return true;
}

void RunGeneration(RunState& s) {
  s.Phase = RunPhase::Config;
  s.Operation = "ReadConfig";
  ReadConfig(s);
  s.PageTitle = BuildPageTitle(s);
  if (s.SiteConfig.MakeList) {
    s.Phase = RunPhase::MakeList;
    s.Operation = "MakeList";
    MakeTheList(s);
  }

  s.Phase = RunPhase::List;
  s.Operation = "OpenChannel";
  s.channels.Open(kListChannel, Join({s.SiteConfig.ALLFILES_PATH, s.SiteConfig.ALLFILES_NAME}),
                  OpenMode::Input);
  s.Operation = "ScanList";
  ScanList(s);
  s.CurrentDir.clear();
  s.Operation = "CloseAll";
  s.channels.CloseAll();
  s.Operation = "ClosePages";
  ClosePages(s);
}

void SetColourDefaults(Colours& c) {
  c.BodyBgColour = "#EEEEEE";
  c.TextColour = "#000000";
  c.LinkColour = "#009900";
  c.VlinkColour = "#003300";
  c.TableBgColour = "#F0F0C0";
  c.Head1BgColour = c.Head2BgColour = c.Head3BgColour = "#0000A0";
  c.Head1FontColour = c.Head2FontColour = c.Head3FontColour = "#FFFFFF";
}

Text BuildPageTitle(const RunState& s) {
  return Join({"<TITLE>[", s.SiteConfig.BBS, " BBS] Directory YAPP - DIRWEAVE ", kMaintainerCall,
               "</TITLE>"});
}

void ShowSummary(RunState& s) {
  s.channels.CloseAll();
  Console& c = s.console;
  c.WriteLine("");
  c.WriteLine("Terminato.");
  c.WriteLine("");
  c.WriteLine("DirWeave Report:");
  if (!s.MismatchSeen) {
    c.WriteLine("Nessun problema riscontrato");
  } else {
    c.Write("Incongruenze tra ");
    c.WriteLine(s.SiteConfig.ALLFILES_NAME);
    c.WriteLine("e cio' che si trova realmente dentro le subdirectory fisiche.");
  }
  c.WriteLine(Join({"73, ", kMaintainerName, " ", kMaintainerAddress}));
}

void RunProgram(RunState& s) {
  s.Phase = RunPhase::Startup;
  // The one place where a failure of the run is caught: from here on it is
  // reported, and a failure while it is reported ends the run (FatalRunError).
  try {
    RunSteps(s);
  } catch (const RunError& e) {
    HandleRunError(s, e.number(), e.file());
  } catch (const std::bad_alloc&) {
    HandleRunError(s, kOutOfMemory);
  }
  // Whatever a channel still holds is written out; the run is over, and a
  // failure here has nobody left to report it.
  s.channels.CloseAllQuietly();
}

namespace {

// The closing pass found no register, and no block of the YAPP area was met:
// the list was read, it is its YAPP blocks that are missing.
bool NoYappBlock(const RunState& s) {
  if (s.YappBlockSeen || s.Operation != "ClosePages" || s.ErrorFile.empty()) return false;
  try {
    return s.fs.FullName(s.RegisterPath).Text() == s.ErrorFile;
  } catch (const RunError&) {
    return false;
  }
}

}  // namespace

void HandleRunError(RunState& s, int number, const std::string& file) {
  std::string failed_operation = s.Operation;
  try {
    s.Operation = "CloseAll";
    s.channels.CloseAll();
    s.ErrorNumber = number;
    s.ErrorFile = file;
    Console& c = s.console;
    c.Write("*** ERRORE:");
    c.WriteNumberLine(s.ErrorNumber);
    c.WriteLine("");
    const Text list = s.SiteConfig.ALLFILES_PATH + s.SiteConfig.ALLFILES_NAME;
    s.Operation = failed_operation;
    if (s.ErrorNumber == kFileNotFound && s.Phase == RunPhase::List && NoYappBlock(s)) {
      c.WriteLine(Join({"Nessuna directory YAPP in ", list}));
      s.ErrorFile.clear();
    } else if (s.ErrorNumber == kFileNotFound && s.Phase != RunPhase::MakeList) {
      if (s.Phase == RunPhase::Config) {
        c.Write("Non trovo  ");
        c.Write(s.FbbDir);
        c.Write(s.PathSep);
        c.WriteLine("Dirweave.cfg");
      } else if (s.Phase == RunPhase::List) {
        c.Write("Non trovo  ");
        c.WriteLine(list);
      }
    } else {
      c.WriteLine("La configurazione e' a posto, ma l'errore e' da un'altra parte");
    }
    if (!s.ErrorFile.empty()) c.WriteLine("File: " + s.ErrorFile);
    s.Operation = "WriteMailReport";
    WriteMailReport(s);
  } catch (const RunError& e) {
    FatalRunError(s, e.number());
  }
  s.channels.CloseAllQuietly();
}

void FatalRunError(RunState& s, int number) {
  s.console.WriteLine("");
  s.console.Write(ErrorMessage(number));
  s.console.WriteLine(" in " + s.Operation);
  ReleaseMailLock(s);
  s.channels.CloseAllQuietly();
}

int RunDirweave(const Host& host) {
  RunState s(host);
  RunProgram(s);
  ReleaseMailLock(s);
  ReleaseRunLock(s);
  return 0;
}

}  // namespace dirweave
