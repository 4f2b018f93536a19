/*
 * Makes the all-files list without a full run and turns the outcome into console lines and an exit
 * status. The FBB paths are set first because the run lock is taken with them; the settings are
 * read and the list made only after that. A RunError thrown on the way becomes one error line and
 * status 1.
 */
#include "run/make_list.h"

#include "run/run_lock.h"
#include "run/settings_reader.h"
#include "scan/list_maker.h"
#include "state/run.h"
#include "text/errors.h"

namespace dirweave {
namespace {

std::vector<std::string> LabelNotes(const MadeList& made) {
  std::vector<std::string> notes;
  if (made.labels_missing)
    notes.push_back("notice: " + made.labels +
                    " does not exist yet (FBB makes it with the first label): the descriptions are empty");
  // A count of 0 means no torn record and adds no note.
  if (made.torn_bytes)
    notes.push_back("warning: " + made.labels + " ends in a torn record (" + std::to_string(made.torn_bytes) +
                    " bytes): read up to its last whole record");
  return notes;
}

}  // namespace

int RunMakeList(const Host& host) {
  Run r(host);
  // Returns 1 so that a caller can report and leave in one statement; without an error_sink the
  // status alone tells of the failure.
  auto fail = [&](const std::string& why) {
    if (host.error_sink) host.error_sink("dirweave: the list was not written: " + why + "\n");
    return 1;
  };
  try {
    SetFbbPaths(r.settings, r.services.environment);
    if (TakeRunLock(r.settings, r.services, r.record) == RunLock::Busy)
      return fail("a run is in progress on " + r.settings.FbbDir);
    ReadSettings(r.services, r.settings);
    if (!host.refused_time_zone.empty())
      host.console_sink("warning: TZ " + Printable(host.refused_time_zone) + " names no plain file: the dates are UTC\n");
    // The notes below need its result, so a RunError here prints none of them.
    MadeList made = MakeListFile(r.settings, r.services);
    // English and plain, LF ends, as --check's.
    for (const std::string& n : LabelNotes(made)) host.console_sink(n + "\n");
    // What the pages still leave out; a label of a long name gone from disk
    // is the run's to report, as the rows of 8.3 ones are.
    for (const LeftOut& l : made.found.left_out)
      if (l.why != LeftOut::Why::Vanished) host.console_sink(LeftOutNote(l) + "\n");
    host.console_sink("list written: " + made.list + "\n");
  } catch (const RunError& e) {
    return fail("error " + std::to_string(e.number()) + " (" + ErrorMessage(e.number()) + ")" +
                (e.file().empty() ? "" : ", file " + e.file()));
  }
  ReleaseRunLock(r.record);
  return 0;
}

}  // namespace dirweave
