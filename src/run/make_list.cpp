#include "run/make_list.h"

#include "run/run_lock.h"
#include "run/settings.h"
#include "scan/list_maker.h"
#include "state/run.h"
#include "text/errors.h"

namespace dirweave {
namespace {

std::string LeftOutNote(const LeftOut& l) {
  const std::string host = Printable(l.host_path), name = Printable(l.host_name);
  switch (l.why) {
    case LeftOut::Why::NotDosName:
      return "left out: " + host + ": \"" + name + "\" is not an 8.3 name";
    case LeftOut::Why::Deeper:
      return "not published: " + l.dir + "\\" + Upper(name) + " [" + host +
             "]: only the YAPP root and its sub-directories have pages";
    case LeftOut::Why::Unlistable:
      return "left out: " + host + ": \"" + name + "\" begins with byte " +
             std::to_string(static_cast<unsigned char>(l.host_name[0])) + ", so its row would read as a " +
             (static_cast<unsigned char>(l.host_name[0]) == 0xC4 ? "rule line" : "block-end line");
  }
  return {};
}

std::vector<std::string> LabelNotes(const MadeList& made) {
  std::vector<std::string> notes;
  if (made.labels_missing)
    notes.push_back("notice: " + made.labels +
                    " does not exist yet (FBB makes it with the first label): the descriptions are empty");
  if (made.torn_bytes)
    notes.push_back("warning: " + made.labels + " ends in a torn record (" + std::to_string(made.torn_bytes) +
                    " bytes): read up to its last whole record");
  return notes;
}

}  // namespace

int RunMakeList(const Host& host) {
  Run r(host);
  auto fail = [&](const std::string& why) {
    if (host.error_sink) host.error_sink("dirweave: the list was not written: " + why + "\n");
    return 1;
  };
  try {
    SetFbbPaths(r.settings, r.services.environment);
    if (TakeRunLock(r.settings, r.services, r.record) == RunLock::Busy)
      return fail("a run is in progress on " + r.settings.FbbDir);
    ReadSettings(r.services, r.settings);
    MadeList made = MakeListFile(r.settings, r.services);
    // English and plain, LF ends, as --check's.
    for (const std::string& n : LabelNotes(made)) host.console_sink(n + "\n");
    for (const LeftOut& l : made.left_out) host.console_sink(LeftOutNote(l) + "\n");
    host.console_sink("list written: " + made.list + "\n");
  } catch (const RunError& e) {
    return fail("error " + std::to_string(e.number()) + " (" + ErrorMessage(e.number()) + ")" +
                (e.file().empty() ? "" : ", file " + e.file()));
  }
  ReleaseRunLock(r.services, r.record);
  return 0;
}

}  // namespace dirweave
