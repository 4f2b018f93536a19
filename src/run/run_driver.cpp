#include "run/run_driver.h"

#include <new>
#include <optional>

#include "build_config.h"
#include "pages/page_closer.h"
#include "report/mail_lock.h"
#include "report/mail_report.h"
#include "report/reported_log.h"
#include "run/run_lock.h"
#include "run/settings_reader.h"
#include "scan/folder_pages.h"
#include "scan/list_maker.h"
#include "scan/mismatch_log.h"
#include "scan/scanner.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// The list made first, under the run lock the run holds: a list that cannot
// be made is the run's error, the old list left as it was and nothing
// scanned. What the pages cannot show is a mismatch, logged before the scan.
MadeList MakeTheList(const Settings& s, Services& sv, RunRecord& rec, FolderPlan* folders) {
  MadeList made = MakeListFile(s, sv);
  Console& c = sv.console;
  if (made.labels_missing) c.WriteLine(Join({"Nessun file di etichette ", made.labels, ": descrizioni vuote"}));
  if (made.torn_bytes)
    c.WriteLine(Join({"File di etichette ", made.labels, " troncato: letto fino all'ultimo record intero"}));
  c.WriteLine(Join({"Elenco ", made.list, " generato."}));
  if (sv.observer) sv.observer->ListMade(made);
  // Directories no block can give a page get theirs in folders: what they
  // leave out is logged with the list's, directory by directory.
  rec.Operation = "MakeFolderPages";
  *folders = MakeFolderPages(s, sv, made);
  for (const Text& line : folders->lines) LogMismatch(s, sv, rec, line);
  return made;
}

void RunSteps(Run& r) {
  if (!StartRun(r)) return;
  RunGeneration(r);
  r.record.Operation = "ShowSummary";
  ShowSummary(r);
  r.record.Operation = "WriteMailReport";
  WriteMailReport(r.settings, r.services, r.record);
}

// The closing pass found no register, and no block of the YAPP area was met:
// the list was read, it is its YAPP blocks that are missing.
bool NoYappBlock(const Run& r) {
  const RunRecord& rec = r.record;
  if (rec.YappBlockSeen || rec.Operation != "ClosePages" || rec.ErrorFile.empty()) return false;
  try {
    return r.services.fs.FullName(r.settings.RegisterPath).Text() == rec.ErrorFile;
  } catch (const RunError&) {
    return false;
  }
}

}  // namespace

bool StartRun(Run& r) {
  RunRecord& rec = r.record;
  rec.RootStarted = false;
  rec.ErrorNumber = 0;
  rec.MismatchSeen = false;
  SetFbbPaths(r.settings, r.services.environment);
  if (TakeRunLock(r.settings, r.services, rec) == RunLock::Busy) {
    r.services.console.WriteLine(Join({"DIRWEAVE e' gia' in esecuzione su ", r.settings.FbbDir}));
    return false;
  }
  r.services.console.Clear();
  if (!r.services.refused_time_zone.empty())
    r.services.console.WriteLine(
        Join({"Fuso orario TZ=", Printable(r.services.refused_time_zone), " ignorato (non e' un file): ora UTC"}));
  return true;
}

void RunGeneration(Run& r) {
  Services& sv = r.services;
  RunRecord& rec = r.record;
  rec.Phase = RunPhase::Config;
  rec.Operation = "ReadConfig";
  ReadSettings(sv, r.settings);
  const Settings& s = r.settings;  // settled: constant from here on
  // A list of our own also tells the pages where the long names lie, and
  // keeps the label file open for them.
  std::optional<MadeList> made;
  FolderPlan folders;
  if (s.SiteConfig.MAKE_LIST) {
    rec.Phase = RunPhase::MakeList;
    rec.Operation = "MakeList";
    made = MakeTheList(s, sv, rec, &folders);
  }

  rec.Phase = RunPhase::List;
  rec.Operation = "OpenChannel";
  sv.channels.Open(kListChannel, Value(s.ListPath), OpenMode::Input);
  rec.Operation = "ScanList";
  ScanList(s, sv, rec, made ? &*made : nullptr, made ? &folders : nullptr);
  rec.Operation = "CloseAll";
  sv.channels.CloseAll();
  rec.Operation = "ClosePages";
  ClosePages(s, sv, rec);
  if (rec.MismatchSeen && s.SiteConfig.MAKE_LIST) {
    rec.Operation = "SameAsReported";
    rec.MismatchesTold = SameAsReported(s, sv);
  }
}

void ShowSummary(Run& r) {
  r.services.channels.CloseAll();
  Console& c = r.services.console;
  c.WriteLine("");
  c.WriteLine("Terminato.");
  c.WriteLine("");
  c.WriteLine("DirWeave Report:");
  if (!r.record.MismatchSeen) {
    c.WriteLine("Nessun problema riscontrato");
  } else {
    c.Write("Incongruenze tra ");
    c.WriteLine(r.settings.SiteConfig.ALLFILES_NAME);
    c.WriteLine("e cio' che si trova realmente dentro le subdirectory fisiche.");
    if (r.record.MismatchesTold) c.WriteLine("Incongruenze gia' segnalate: il messaggio non viene ripetuto.");
  }
  c.WriteLine(Join({"73, ", kMaintainerName, " ", kMaintainerAddress}));
}

void RunProgram(Run& r) {
  r.record.Phase = RunPhase::Startup;
  // The one place where a failure of the run is caught: from here on it is
  // reported, and a failure while it is reported ends the run (FatalRunError).
  try {
    RunSteps(r);
  } catch (const RunError& e) {
    HandleRunError(r, e.number(), e.file());
  } catch (const std::bad_alloc&) {
    HandleRunError(r, kOutOfMemory);
  }
  // Whatever a channel still holds is written out; the run is over, and a
  // failure here has nobody left to report it.
  r.services.channels.CloseAllQuietly();
}

void HandleRunError(Run& r, int number, const std::string& file) {
  RunRecord& rec = r.record;
  const Settings& s = r.settings;  // as far as they were read
  std::string failed_operation = rec.Operation;
  rec.FailedOperation = failed_operation;
  try {
    rec.Operation = "CloseAll";
    r.services.channels.CloseAll();
    rec.ErrorNumber = number;
    rec.ErrorFile = file;
    Console& c = r.services.console;
    c.Write("*** ERRORE:");
    c.WriteNumberLine(rec.ErrorNumber);
    c.WriteLine("");
    const Text list = s.SiteConfig.ALLFILES_PATH + s.SiteConfig.ALLFILES_NAME;
    rec.Operation = failed_operation;
    if (rec.ErrorNumber == kFileNotFound && rec.Phase == RunPhase::List && NoYappBlock(r)) {
      c.WriteLine(Join({"Nessuna directory YAPP in ", list}));
      rec.ErrorFile.clear();
    } else if (rec.ErrorNumber == kFileNotFound && rec.Phase != RunPhase::MakeList) {
      if (rec.Phase == RunPhase::Config) {
        c.Write("Non trovo  ");
        c.Write(s.FbbDir);
        c.Write(s.PathSep);
        c.WriteLine("Dirweave.cfg");
      } else if (rec.Phase == RunPhase::List) {
        c.Write("Non trovo  ");
        c.WriteLine(list);
      }
    } else {
      c.WriteLine("La configurazione e' a posto, ma l'errore e' da un'altra parte");
    }
    if (!rec.ErrorFile.empty()) c.WriteLine("File: " + rec.ErrorFile);
    rec.Operation = "WriteMailReport";
    WriteMailReport(s, r.services, rec);
  } catch (const RunError& e) {
    FatalRunError(r, e.number());
  }
  r.services.channels.CloseAllQuietly();
}

void FatalRunError(Run& r, int number) {
  r.record.FatalEnd = true;
  r.record.FatalError = number;
  Console& c = r.services.console;
  c.WriteLine("");
  c.Write(ErrorMessage(number));
  c.WriteLine(" in " + r.record.Operation);
  ReleaseMailLock(r.services, r.record);
  r.services.channels.CloseAllQuietly();
}

int RunDirweave(const Host& host) {
  Run r(host);
  return RunToEnd(r);
}

int RunToEnd(Run& r) {
  RunProgram(r);
  ReleaseMailLock(r.services, r.record);
  ReleaseRunLock(r.record);
  // After the message: what the clean-up could not do, for cron's mail and
  // the unit's status.
  for (const auto& [number, file] : r.record.CleanupFailures) {
    r.services.console.WriteLine(Join({"*** Pulizia non completata, errore", NumberText(number)}));
    r.services.console.WriteLine("File: " + file);
  }
  if (!r.record.CleanupFailures.empty()) return 1;
  // Nobody was told of a run that could not even write its error message:
  // a failed status is all that is left to say so (systemd marks the unit
  // failed, cron mails the console).
  return r.record.FatalEnd && r.record.Messages == 0 ? 1 : 0;
}

}  // namespace dirweave
