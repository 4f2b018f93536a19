/*
 * Looks over a setup the way a run would meet it and gathers what it finds as ok, warning and
 * error lines in one Findings. CheckSetup builds a Run on a read-only view of the host's disk with
 * its console silenced, so the looks can call the run's own code for settings, list and mail
 * target. Order matters: CheckConfig fills the Settings that the later looks read, CheckAreas
 * tells CheckMadeList whether there is an area to list, and the list made there is handed on to
 * CheckTheList. Findings also carries the mismatch lines a run would log, put in the order in
 * which the log would hold them. RunCheck prints the result and turns the error count into the
 * exit code.
 */
#include "run/check.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

#include "build_config.h"
#include "config/config_check.h"
#include "platform/dos_explain.h"
#include "platform/environment.h"
#include "report/mail_file.h"
#include "report/mail_lock.h"
#include "scan/list_check.h"
#include "scan/list_grammar.h"
#include "run/settings.h"
#include "scan/list_maker.h"
#include "state/run.h"
#include "text/errors.h"

namespace dirweave {
namespace {

std::string Named(const std::string& dos, const std::string& host) {
  return dos + " [" + host + "]";
}

// The full DOS form of a name for use in a message. It must not raise, since it is mostly called
// while a finding about that same name is being put together.
std::string FullText(const Services& sv, const std::string& name) {
  try {
    return sv.fs.FullName(name).Text();
  } catch (const RunError&) {
    // A name that cannot be completed is shown as it was given.
    return name;
  }
}

// What lies under a name the run writes, creates or locks: nothing, or a
// plain file that is no link (empty); anything else makes the run fail there.
std::string WrongKind(Disk& disk, const std::string& host) {
  HostStat st;
  // A failed LinkStat counts as nothing there, whatever the reason. The link itself is looked at,
  // not its target, so a link that leads to a plain file is still told apart.
  if (disk.LinkStat(host, &st) < 0) return {};
  // Tested before the other kinds, because a link is wrong here whatever it points to. CheckImport
  // searches these texts for the words "link" and "directory" to choose its message, so rewording
  // them changes what it reports.
  if (st.is_link) return "is a symbolic link, which the run never writes through";
  if (st.is_dir) return "is a directory";
  if (!st.is_regular) return std::string("is ") + KindName(st) + ", which the run never opens";
  return {};
}

// A DOS name the run writes or creates.
void CheckWritten(Services& sv, Findings& f, const std::string& what, const std::string& dos) {
  std::string dir, name;
  try {
    sv.fs.HostFile(sv.fs.FullName(dos), &dir, &name);
  } catch (const RunError&) {
    return;  // its directory is reported where it is looked at
  }
  // Both the DOS name and the host path go into the message: the settings speak of the first,
  // while the sysop has to mend the second.
  std::string host = HostPath(dir, name), wrong = WrongKind(sv.fs.disk(), host);
  if (!wrong.empty()) f.Error(what + " " + Named(FullText(sv, dos), host) + " " + wrong + ": the run ends with error 75");
}

// A register a failed run left is there (a plain file: anything else is
// reported as the register).
bool RegisterLeft(const Settings& s, Services& sv) {
  Resolved r = Explain(sv.fs, s.RegisterPath, false);
  return r.found && r.stat.is_regular;
}

// The register a failed run left: the run adds its own directories to it,
// and the closing pass gives every page it names a tail.
void CheckLeftRegister(const Settings& s, Services& sv, Findings& f) {
  // Without a plain register file there is nothing to add to, and a register of the wrong kind
  // already has its finding from CheckRunFiles.
  if (!RegisterLeft(s, sv)) return;
  std::vector<std::string> dirs;
  try {
    sv.channels.Open(kClosingRegisterChannel, s.RegisterPath, OpenMode::Input, Links::Refuse);
    Text line;
    // All names are read before any is looked at, so the channel is closed again by the time the
    // page checks start.
    for (ListLines next = ChannelLines(sv.channels, kClosingRegisterChannel); next(&line);) dirs.push_back(line);
    sv.channels.Close(kClosingRegisterChannel);
  } catch (const RunError& e) {
    // The failure may have come in the middle of reading, with the register's channel still open.
    sv.channels.CloseAllQuietly();
    f.Error("register " + FullText(sv, s.RegisterPath) + " left by an earlier run cannot be read: the closing pass "
            "ends with error " + std::to_string(e.number()));
    return;
  }
  // An empty register names no pages, so it gets no finding at all.
  if (dirs.empty()) return;
  f.Warning("register " + FullText(sv, s.RegisterPath) + " holds " + std::to_string(dirs.size()) +
            " directory name(s) an earlier run left: the run gives their pages a tail too");
  for (const std::string& dir : dirs) {
    // Declared outside the try so that the handler can show it. It is still empty there when
    // ClosingPageName itself raised, and filled when FullName refused the result.
    std::string page;
    try {
      page = ClosingPageName(s, dir);
      sv.fs.FullName(page);
    } catch (const RunError& e) {
      f.Error("register entry " + Printable(dir) + " left by an earlier run: its page " + sv.fs.ShownName(page) +
              (e.number() == kBadName ? " is no valid DOS name" : " cannot be named") +
              ": the run ends with error " + std::to_string(e.number()));
      // One bad entry does not end the look: the entries after it are checked as well.
      continue;
    }
    CheckWritten(sv, f, "page of " + Printable(dir) + " (in the register an earlier run left)", page);
  }
}

// The pages and captures of the blocks, the register and the log.
void CheckRunFiles(const Settings& s, Services& sv, Findings& f, const std::vector<std::string>& dirs) {
  // These come before the page directory is asked for, because their paths do not depend on it and
  // deserve their findings even when it is an error.
  CheckWritten(sv, f, "register", s.RegisterPath);
  CheckWritten(sv, f, "mismatch log", s.LogPath);
  if (s.SiteConfig.MAKE_LIST) CheckWritten(sv, f, "last reported mismatch log", s.ReportedLogPath);
  try {
    // Called only to see whether it raises. The page names below are built from this directory, so
    // without it none of them could be checked.
    static_cast<void>(Value(s.page_directory));
  } catch (const RunError&) {
    return;  // reported with the page directory
  }
  CheckLeftRegister(s, sv, f);
  for (const std::string& dir : dirs) {
    // The capture is checked before the page name is built, so a block whose page has no valid
    // name still gets its capture looked at.
    CheckWritten(sv, f, "capture of " + dir, CaptureName(s, dir));
    // A block of a directory with an extension (C:\YAPP\V1.0\) names a page
    // that is no DOS name: the run stops there, its earlier pages untailed.
    std::string page;
    try {
      page = BlockPageName(s, dir);
      sv.fs.FullName(page);
    } catch (const RunError& e) {
      // Only a name that breaks the DOS rules is told here. Any other failure is passed over, and
      // the next block follows.
      if (e.number() == kBadName)
        f.Error("page of " + dir + " " + sv.fs.ShownName(page) + " is no valid DOS name: the run ends with error 64");
      continue;
    }
    CheckWritten(sv, f, "page of " + dir, page);
  }
}

// A directory the run needs: there, or why not. True when found. One the
// run can do without is a warning, `without` saying what the run does then.
bool CheckDir(Services& sv, const std::string& what, const std::string& dos, Findings& f,
              std::string* host = nullptr, const std::string& without = {}) {
  std::string dir = dos.size() > 3 && dos.back() == '\\' ? dos.substr(0, dos.size() - 1) : dos;
  Resolved r = Explain(sv.fs, dir, true);
  if (!r.found) {
    // An empty `without` marks a directory the run cannot do without, and so picks the error over
    // the warning.
    if (without.empty())
      f.Error(what + " " + dir + ": " + r.problem);
    else
      f.Warning(what + " " + dir + ": " + r.problem + ": " + without);
    return false;
  }
  f.Ok(what + " " + Named(FullText(sv, dir), r.host));
  // Set only on success, so a caller may use the host path only after a true result.
  if (host) *host = r.host;
  return true;
}

// A file the run reads: there, a plain file, and its line ends. True when it can be read.
bool CheckInputFile(Services& sv, const std::string& what, const std::string& dos, int missing_number,
                    Findings& f, std::string* shown) {
  // The steps go from the name to the kind to the content, and the first that fails gives the one
  // error. *shown is filled on every path: the plain DOS name when nothing was found, with the
  // host path added once it is known, so callers can use it in later messages.
  Resolved r = Explain(sv.fs, dos, false);
  *shown = FullText(sv, dos);
  if (!r.found) {
    // The failure number of the look wins. missing_number stands in when that is zero, so the
    // caller decides which error a file that is merely absent gives.
    f.Error(what + " " + *shown + ": " + r.problem + ": the run ends with error " +
            std::to_string(r.failure ? r.failure : missing_number));
    return false;
  }
  *shown = Named(*shown, r.host);
  if (r.stat.is_dir || !r.stat.is_regular) {
    f.Error(what + " " + *shown + " is not a plain file: the run ends with error 75");
    return false;
  }
  // LineEnds hands back a negative errno here, which is why the sign is turned for strerror and
  // for ErrorFromErrno.
  int failed = 0;
  std::string ends = LineEnds(sv.fs.disk(), r.host, &failed);
  if (failed) {
    f.Error(what + " " + *shown + " cannot be read (" + std::strerror(-failed) + "): the run stops there with error " +
            std::to_string(ErrorFromErrno(-failed, HostOp::Read)));
    return false;
  }
  // rfind with position 0 asks whether the text begins with CR LF. A file with such ends, or with
  // none at all, gets no remark; other line ends get the note that they are read all the same.
  f.Ok(what + " " + *shown + (ends.empty() ? ": no line ends at all" : ": line ends " + ends) +
       (ends.rfind("CR LF", 0) == 0 || ends.empty() ? "" : "; read as they are, as CR LF would be"));
  return true;
}

// Looks at dirweave.cfg in three steps: can the file be read, what is to be said about its lines,
// and does the run's own ReadSettings get through it. The last step fills s. True means the
// settings are complete enough for the looks that need them; after false, CheckSetup leaves those
// out.
bool CheckConfig(Settings& s, Services& sv, Findings& f) {
  std::string shown;
  if (!CheckInputFile(sv, "dirweave.cfg", Value(s.ConfigPath), kFileNotFound, f,
                      &shown))
    return false;
  try {
    sv.channels.Open(kConfigChannel, Value(s.ConfigPath), OpenMode::Input);
    CheckConfigLines(sv, "dirweave.cfg", f);
  } catch (const RunError& e) {
    sv.channels.CloseAllQuietly();
    f.Error("dirweave.cfg " + shown + " cannot be read: the run stops there with error " + std::to_string(e.number()));
    return false;
  }
  try {
    // Run after the line check, so that when an error stops the reading here, the findings about
    // the lines are already in the list.
    ReadSettings(sv, s);
  } catch (const RunError& e) {
    sv.channels.CloseAllQuietly();
    f.Error("dirweave.cfg " + shown + ": the run stops reading it with error " + std::to_string(e.number()));
    return false;
  }
  // The built-in maintainer is a placeholder: an error copy would go to a
  // mailbox that does not exist.
  if (s.SiteConfig.BetaTester && std::string(kMaintainerCall) == "N0CALL")
    f.Warning("dirweave.cfg: [R_U_BETATESTER?] is Y, but this build's maintainer is the built-in N0CALL: error copies "
              "would go to " + std::string(kMaintainerMailbox) +
              ", which does not exist; set it to N, or build with your maintainer (make deb MAINTAINER_CALL=... "
              "MAINTAINER_MAILBOX=...)");
  return true;
}

// Where the run puts the pages, by the rule it follows, in plain words.
void CheckPageDir(const Settings& s, Services& sv, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  std::string dir;
  try {
    // The directory the run has worked out from the settings. When it holds an error instead,
    // Value raises, and there is no path to look at.
    dir = Value(s.page_directory);
  } catch (const RunError&) {
    f.Error("page directory: HTML_FILES " + c.HTML_FILES + " is shorter than the sub-directory " +
            s.HtmlSub + " the run built from repeated [HTML_FILES] keys: the run stops with error 5");
    return;
  }
  std::string why = "USERS_PATH plus " + (s.HtmlSub.empty() ? std::string("nothing") : s.HtmlSub) +
                    ", the last component of HTML_FILES";
  if (c.YAPP_PATH != c.USERS_PATH && dir != c.USERS_PATH + s.HtmlSub)
    why = "YAPP_PATH plus " + s.HtmlSub + ", since HTML_FILES lies directly in the YAPP area";
  std::string host;
  if (!CheckDir(sv, "page directory (" + why + ")", dir, f, &host)) return;
  // Compared without regard to case, as DOS names are, so a mere difference in case gives no
  // warning.
  if (Upper(c.HTML_FILES) != Upper(dir))
    f.Warning("page directory: HTML_FILES names " + c.HTML_FILES + ", but the run puts the pages in " + dir);
  if (!sv.fs.disk().Writable(host)) f.Error("page directory " + Named(dir, host) + " cannot be written by this user");
}

// True when the YAPP area is there.
bool CheckAreas(const Settings& s, Services& sv, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  bool area = false;
  if (!c.USERS_PATH.empty()) CheckDir(sv, "users' area (USERS_PATH)", c.USERS_PATH, f);
  // With both paths empty no area is looked at, and the result stays false.
  if (!c.USERS_PATH.empty() || !c.YAPP_PATH.empty()) {
    std::string listed;
    try {
      // The base comes without a closing backslash and gets one here, so that it can be compared
      // with YAPP_PATH. If the base is an error, the root is looked at instead.
      listed = Value(s.listing_base) + "\\";
    } catch (const RunError&) {
      listed = "\\";
    }
    if (c.YAPP_PATH != c.USERS_PATH && Upper(c.YAPP_PATH) != Upper(listed))
      f.Warning("YAPP area: YAPP_PATH is " + c.YAPP_PATH + ", but the run lists the YAPP area as USERS_PATH plus " +
                s.YappName + ": " + listed);
    // Only the list maker fails without it; the scan lists nothing there.
    area = CheckDir(sv, "YAPP area", listed, f, nullptr,
                    c.MAKE_LIST ? std::string() : "every file row of its blocks is logged as missing");
  }
  CheckPageDir(s, sv, f);
  return area;
}

// The label file: there or not (a BBS without labels yet has none), the
// record size it is read with; *labels opened when it can be read.
void CheckLabelFile(const Settings& s, Services& sv, Findings& f, Labels* labels, std::string* shown) {
  const SiteSettings& c = s.SiteConfig;
  if (c.LABELS_FILE.empty()) {
    if (c.MAKE_LIST) f.Warning("LABELS_FILE is not set: the list the run makes has empty descriptions");
    return;
  }
  *shown = FullText(sv, c.LABELS_FILE);
  Resolved r = Explain(sv.fs, c.LABELS_FILE, false);
  if (!r.found) {
    // A warning and not an error, because the list can be made without labels. *labels is left
    // unopened, which CheckMadeList tells by its fd.
    f.Warning("LABELS_FILE " + *shown + ": " + r.problem +
              ": the list gets empty descriptions until FBB makes it with the first label");
    return;
  }
  *shown = Named(*shown, r.host);
  if (r.stat.is_dir || !r.stat.is_regular) {
    f.Error("LABELS_FILE " + *shown + " is not a plain file: the list cannot be made (error 75)");
    return;
  }
  try {
    MadeList made;
    // Opened by the run's own routine, so the record size and the torn end are judged as in a run.
    // The file stays open in *labels for MakeList.
    OpenLabels(s, sv, labels, &made);
    if (labels->torn_bytes)
      f.Warning("LABELS_FILE " + *shown + " ends in a torn record (" + std::to_string(labels->torn_bytes) +
                " bytes): it is read up to its last whole record");
  } catch (const RunError& e) {
    f.Error("LABELS_FILE " + *shown + " cannot be read: the list cannot be made (error " +
            std::to_string(e.number()) + ")");
  }
}

// The list made as a MAKE_LIST run makes it, held for the look at its scan.
struct MadeInCheck {
  // True only when MAKE_LIST is set and MakeList came to its end; until then text may be empty or
  // cut short and must not be scanned.
  bool made = false;
  std::string text;
  ListFindings found;
  Labels labels;
};

// The list a MAKE_LIST run makes (or --make-list, for the labels), made as
// the run makes it and written nowhere: what the labels come to on this disk
// and, with MAKE_LIST, every line it puts into the mismatch log before the
// scan (added to the findings' log).
void CheckMadeList(const Settings& s, Services& sv, Findings& f, bool area, MadeInCheck* made) {
  const SiteSettings& c = s.SiteConfig;
  Labels& labels = made->labels;
  std::string shown;
  CheckLabelFile(s, sv, f, &labels, &shown);
  // Without the area there is nothing to list. Without MAKE_LIST the list is of use only for
  // counting labels, so it is made only if the label file was opened.
  if (!area || (!c.MAKE_LIST && labels.fd < 0)) return;
  ListFindings& found = made->found;
  std::string& text = made->text;
  try {
    // The blocks are joined in memory in place of the file the run would write. Without MAKE_LIST
    // they are dropped, as only the counts in found are wanted.
    MakeList(s, sv, labels, &found, [&](const std::string& block) {
      if (c.MAKE_LIST) text += block;
    });
  } catch (const RunError& e) {
    f.Error("the list cannot be made: error " + std::to_string(e.number()) +
            (e.file().empty() ? "" : " (" + e.file() + ")"));
    return;
  }
  // Reached only if MakeList did not raise, so a list broken off halfway is never passed on as
  // made.
  made->made = c.MAKE_LIST;
  const LabelCensus& n = found.census;
  if (labels.fd >= 0)
    f.Ok("LABELS_FILE " + shown + ": " + std::to_string(labels.record) + "-byte records (" +
         (labels.record == kLabelRecord64 ? "a 64-bit LinFBB's" : "DOS FBB's or a 32-bit build's") + "); " +
         std::to_string(n.on_disk) + " label(s) of a file or directory the pages show, " +
         std::to_string(n.vanished) + " of a file gone from disk (the run reports it missing), " +
         std::to_string(n.unpublished) +
         " of what the pages cannot publish (below the second level, a directory left out, outside the YAPP "
         "area)");
  if (!c.MAKE_LIST) return;
  for (const LeftOut& l : found.left_out) {
    f.Warning(LeftOutNote(l) + ": the run logs it as a mismatch");
    // Goes into the log now, ahead of the scan's lines, which CheckTheList adds at the end.
    f.log.push_back(LeftOutLine(l));
  }
}

// With MAKE_LIST the run writes the list itself: its directory must be there
// and writable; the list need not exist yet.
bool CheckListToMake(const Settings& s, Services& sv, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  // The result says which way the list comes about, not whether all is well: false only when
  // MAKE_LIST is off, true in every other case, even after an error was reported.
  if (!c.MAKE_LIST) return false;
  DosName list;
  try {
    list = sv.fs.FullName(c.ALLFILES_PATH + c.ALLFILES_NAME);
  } catch (const RunError& e) {
    f.Error("all-files list " + c.ALLFILES_PATH + c.ALLFILES_NAME + " is no valid DOS name (error " +
            std::to_string(e.number()) + ")");
    return true;
  }
  std::string host;
  if (!CheckDir(sv, "all-files list's directory (the run makes the list: MAKE_LIST)", list.Parent().Text(), f,
                &host))
    return true;
  if (!sv.fs.disk().Writable(host))
    f.Error("all-files list's directory " + Named(list.Parent().Text(), host) +
            " cannot be written by this user: the run cannot make the list (error 75)");
  Resolved r = Explain(sv.fs, list.Text(), false);
  // Not found with a failure number means the look itself failed. Not found without one means the
  // list is just not there yet, which is fine for a run that makes it.
  if (!r.found && r.failure) {
    f.Error("all-files list " + list.Text() + ": " + r.problem + ": the run cannot make the list (error " +
            std::to_string(r.failure) + ")");
    return true;
  }
  // CheckWritten returns nothing, so a rise in the error count is how its verdict is read. Without
  // this the ok line below would follow an error about the same file.
  const int errors = f.errors;
  CheckWritten(sv, f, "all-files list", list.Text());  // a link or FIFO there: the run ends with error 75
  if (f.errors != errors) return true;
  f.Ok("all-files list " + list.Text() +
       (r.found ? " [" + r.host + "] exists; the run replaces it with the list it makes"
                : " does not exist yet: the run makes it"));
  return true;
}

// The mismatch log the run appends to: what a run that died left there. A
// MAKE_LIST run starts it afresh.
std::vector<std::string> EarlierLog(const Settings& s, Services& sv) {
  std::vector<std::string> lines;
  if (s.SiteConfig.MAKE_LIST) return lines;
  Resolved r = Explain(sv.fs, s.LogPath, false);
  // No log, or something that is not a plain file, counts as no earlier lines; CheckRunFiles
  // reports the wrong kind. A log that cannot be opened or read raises, and the caller's look
  // turns that into a finding.
  if (!r.found || !r.stat.is_regular) return lines;
  sv.channels.Open(kLogChannel, s.LogPath, OpenMode::Input, Links::Refuse);
  Text line;
  for (ListLines next = ChannelLines(sv.channels, kLogChannel); next(&line);) lines.push_back(line);
  sv.channels.Close(kLogChannel);
  return lines;
}

// Scans the list a run would scan: with MAKE_LIST the text CheckMadeList gathered, otherwise the
// file on disk. Both ways feed the same CheckList, which gives back the directories of the blocks,
// for the check of their pages and captures, and the lines the scan would log.
void CheckTheList(const Settings& s, Services& sv, Findings& f, const MadeInCheck& made) {
  const SiteSettings& c = s.SiteConfig;
  std::string name = c.ALLFILES_PATH + c.ALLFILES_NAME, shown;
  if (name.empty()) return;  // reported with the keys
  std::vector<std::string> logged;
  std::vector<std::string> dirs;
  if (CheckListToMake(s, sv, f)) {
    // If making the list failed, its error is already told. The scan is skipped, but the files of
    // the run are still checked below.
    if (made.made) {
      ScanContext scan{&made.found, &made.labels, {c.ALLFILES_PATH + c.ALLFILES_NAME}, RegisterLeft(s, sv)};
      dirs = CheckList(s, sv, "the list the run makes (MAKE_LIST)", f, TextLines(made.text), scan, &logged);
      // Both must be empty: f.log holds what the list maker left out, and logged what the scan
      // missed.
      if (f.log.empty() && logged.empty())
        f.Ok("the list the run makes (MAKE_LIST): nothing left out, every labelled file on disk");
      else
        f.Ok("the list the run makes (MAKE_LIST): a run mails these mismatches when they differ from the last "
             "ones it reported, kept in " + FullText(sv, s.ReportedLogPath));
    }
    // With no directories from the scan, the YAPP area itself stands in as the one block, so that
    // at least its capture and page are looked at.
    CheckRunFiles(s, sv, f, dirs.empty() ? std::vector<std::string>{s.YappName} : dirs);
  } else {
    if (!CheckInputFile(sv, "all-files list", name, kFileNotFound, f, &shown)) return;
    try {
      sv.channels.Open(kListChannel, name, OpenMode::Input);
    } catch (const RunError& e) {
      f.Error("all-files list " + shown + " cannot be read: the run stops there with error " +
              std::to_string(e.number()));
      return;
    }
    ScanContext scan;
    scan.register_left = RegisterLeft(s, sv);
    dirs = CheckList(s, sv, "all-files list", f, ChannelLines(sv.channels, kListChannel), scan, &logged);
    sv.channels.Close(kListChannel);
    CheckRunFiles(s, sv, f, dirs);
  }
  // The order is that of the log a run would leave. With one line L left out by the list maker, M1
  // and M2 from the scan and E from an earlier run, the result is E, L, M1, M2.
  f.log.insert(f.log.end(), logged.begin(), logged.end());
  // Earlier lines matter only when this run has mismatches of its own; otherwise they are not even
  // read.
  if (!f.log.empty()) {
    std::vector<std::string> earlier = EarlierLog(s, sv);
    if (!earlier.empty())
      f.Warning("mismatch log " + FullText(sv, s.LogPath) + " holds " + std::to_string(earlier.size()) +
                " line(s) an earlier run left: the run adds its own to them, and mails them all");
    f.log.insert(f.log.begin(), earlier.begin(), earlier.end());
  }
}

// Follows the report's way to the import file: its directory, the file itself, then its lock. A
// directory that cannot be reached or is not there ends the look, since the other two lie in it.
// Needs no settings from dirweave.cfg, so it also runs when that file could not be read.
void CheckImport(const Settings& s, Services& sv, Findings& f) {
  bool exact = !s.ImportPath.empty();
  MailTarget t;
  try {
    t = FindMailTarget(s, sv);
  } catch (const RunError& e) {
    f.Error("import file " + ImportName(s, sv) + ": its directory cannot be reached: the report fails with error " +
            std::to_string(e.number()));
    return;
  }
  std::string host = HostPath(t.dir, t.name);
  HostStat st;
  if (sv.fs.disk().Stat(t.dir, &st) < 0 || !st.is_dir) {
    f.Error("import file " + ImportName(s, sv) + ": its directory " + t.dir +
            " does not exist: the report fails with error 76, no message reaches anybody and the run exits 1; "
            "make the directory, or correct " + (exact ? "DIRWEAVE_IMPORT" : "FBB"));
    return;
  }
  // Remembered before the kind is judged, because an empty WrongKind does not tell a plain file
  // from no file at all.
  bool there = sv.fs.disk().LinkStat(host, &st) == 0;
  std::string lock = FbbLockName(t.name);
  if (std::string wrong = WrongKind(sv.fs.disk(), host); !wrong.empty()) {
    f.Error("import file " + Named(ImportName(s, sv), host) + " " + wrong + ": the report fails with error 75");
  } else {
    f.Ok("import file " + Named(ImportName(s, sv), host) + (there ? " exists" : " does not exist yet") +
         "; its lock is " + HostPath(t.dir, lock));
  }
  if (!exact && !there)
    f.Warning("import file: without DIRWEAVE_IMPORT a new MAIL.IN is created in upper case, and LinFBB reads only the "
              "exact name its import setting gives (by default mail.in): set DIRWEAVE_IMPORT to that path");
  // The directory is listed, not asked for the one name, because the lock may lie there in another
  // case: on a host that tells case apart, mail.lck and MAIL.LCK are two names.
  std::vector<std::string> names;
  sv.fs.disk().List(t.dir, &names);
  for (const std::string& n : names) {
    if (Upper(n) != Upper(lock)) continue;
    if (std::string wrong = WrongKind(sv.fs.disk(), HostPath(t.dir, n)); !wrong.empty())
      f.Error("import file: its lock " + HostPath(t.dir, n) + " " + wrong +
              (wrong.find("directory") == std::string::npos && wrong.find("link") == std::string::npos
                   ? ": the report ends with error 75"
                   : ": the report waits five minutes for it, then takes it over or writes without a lock"));
    else
      f.Warning("import file: the lock " + HostPath(t.dir, n) + " is there now: FBB or another run is writing or reading it");
  }
}

// Tells whether a run is going on by trying the lock that a run holds. Trouble in reaching or
// opening the lock file is only a warning, since a run goes on without it; something of the wrong
// kind in its place is an error.
void CheckRunLock(const Settings& s, Services& sv, Findings& f) {
  std::string dir, name;
  try {
    sv.fs.HostFile(sv.fs.FullName(Value(s.RunLockPath)), &dir, &name);
  } catch (const RunError& e) {
    f.Warning("run lock " + FullText(sv, Value(s.RunLockPath)) + " cannot be looked at (error " +
              std::to_string(e.number()) + "): a run goes on without it");
    return;
  }
  Disk& disk = sv.fs.disk();
  if (std::string wrong = WrongKind(disk, HostPath(dir, name)); !wrong.empty()) {
    f.Error("run lock " + Named(FullText(sv, Value(s.RunLockPath)), HostPath(dir, name)) + " " +
            wrong + ": a run cannot take it");
    return;
  }
  // The kind was checked a moment ago, but the name may have changed since: a link put there is
  // refused, and a FIFO cannot hold up the open.
  int fd = disk.Open(HostPath(dir, name), kOpenRead | kOpenNoFollow | kOpenNoBlock);
  // No lock file means that no run holds one. It is not created here, as the check leaves the disk
  // as it was.
  if (fd == -ENOENT) {
    f.Ok("no run in progress");
    return;
  }
  if (fd < 0) {
    f.Warning("run lock " + HostPath(dir, name) + " cannot be opened (" + std::strerror(-fd) +
              "): a run goes on without it");
    return;
  }
  // Only an attempt, whose result is kept while the descriptor is closed at once, so the check
  // does not stay in the way of a run that starts now.
  int locked = disk.LockExclusive(fd);
  disk.Close(fd);
  if (locked == -EWOULDBLOCK)
    f.Warning("a run is in progress: " + HostPath(dir, name) + " is held; a run started now does nothing");
  else
    f.Ok("no run in progress");
}

// The host directories of the drive map: a root that does not exist fails
// the run where a setting or FBB names its drive (error 76), and is only
// noted where none does.
void CheckDrives(const Host& host, const Settings& s, Services& sv, Findings& f, bool config_read) {
  std::vector<char> used;
  auto uses = [&](const std::string& name) {
    char d = DrivePrefix(name);
    used.push_back(d ? d : sv.fs.current_drive());
  };
  uses(s.FbbDir);
  // Without a readable dirweave.cfg the settings say nothing reliable, and only the drive of the
  // FBB directory counts as used.
  if (config_read) {
    const SiteSettings& c = s.SiteConfig;
    // Not LABELS_FILE: a label file that is not there gives empty labels.
    for (const Text* v : {&c.USERS_PATH, &c.YAPP_PATH, &c.HTML_FILES, &c.ALLFILES_PATH})
      if (!v->empty()) uses(*v);
  }
  for (const Drive& d : host.drives) {
    HostStat st;
    int looked = sv.fs.disk().Stat(d.host, &st);
    if (looked == 0 && st.is_dir) continue;
    const std::string what = std::string("drive ") + d.letter + ": [" + d.host + "] " +
                             (looked == 0 ? "is no directory"
                              : looked == -ENOENT ? "does not exist"
                                                  : std::string("cannot be looked at (") + std::strerror(-looked) + ")");
    if (std::find(used.begin(), used.end(), d.letter) != used.end())
      f.Error(what + ": a name on it fails the run with error 76; correct DIRWEAVE_DRIVES or make the directory");
    else
      f.Warning(what + "; no setting names the drive, so the run never meets it");
  }
}

}  // namespace

// Runs all the looks and returns their findings. Two things end it early, an FBB path too long to
// join names to and an FBB directory that is not there, because nearly every later look starts
// from that directory.
Findings CheckSetup(const Host& host) {
  // Declared before the Run that works through it, so it also outlives it. The Run gets a copy of
  // the host with this disk put in, and the caller's host stays as it was.
  ReadOnlyDisk untouchable(*host.disk);
  Host h = host;
  h.disk = &untouchable;
  // Anything the run's code would print is swallowed; the findings are the only output, and
  // RunCheck prints them through the caller's own sink.
  h.console_sink = [](std::string_view) {};
  h.terminal = false;
  Run r(h);
  Settings& s = r.settings;
  Services& sv = r.services;
  Findings f;
  try {
    SetFbbPaths(s, sv.environment);
  } catch (const RunError& e) {
    f.Error("FBB directory (FBB) is " + std::to_string(EnvValue(sv.environment, "FBB").size()) +
            " bytes long: the run cannot join its files' names to it and stops with error " +
            std::to_string(e.number()));
    return f;
  }
  if (!host.refused_time_zone.empty())
    f.Warning("TZ " + Printable(host.refused_time_zone) +
              " names no plain file (a FIFO or device would hold every mode for good): times are UTC");
  std::string drives;
  for (const Drive& d : host.drives) drives += (drives.empty() ? "" : ";") + std::string(1, d.letter) + "=" + d.host;
  f.Ok("drive map " + drives + "; current directory " +
       DosName{sv.fs.current_drive(), sv.fs.current_dir(sv.fs.current_drive())}.Text());
  // An empty FBB is an error only when no environment file was given either. When one was given,
  // the root of the current drive is taken and checked below without this remark.
  if (EnvValue(sv.environment, "FBB").empty() && !host.env_file_given)
    f.Error("FBB is not set and no --env FILE was given: the FBB directory is the root of the current drive, " +
            DosName{sv.fs.current_drive(), {}}.Text() +
            "; add --env FILE, as the timer runs it (dirweave --setup writes one), or set FBB");
  if (!CheckDir(sv, "FBB directory (FBB)", s.FbbDir.empty() ? "\\" : s.FbbDir, f)) return f;
  // Each look in turn; one that meets a failure of its own names it and the
  // others still follow: the check never ends without its findings.
  auto look = [&](const char* what, const std::function<void()>& step) {
    try {
      step();
    } catch (const RunError& e) {
      f.Error(std::string(what) + ": the look stopped with error " + std::to_string(e.number()) +
              (e.file().empty() ? "" : " (" + e.file() + ")") + ", where the run fails too");
    } catch (const std::bad_alloc&) {
      f.Error(std::string(what) + ": out of memory");
    }
    // Done after success as well as failure, so a channel left open by one look cannot get in the
    // way of the next one that opens it.
    sv.channels.CloseAllQuietly();
  };
  look("run lock", [&] { CheckRunLock(s, sv, f); });
  bool config_read = false;
  look("dirweave.cfg", [&] { config_read = CheckConfig(s, sv, f); });
  look("drive map", [&] { CheckDrives(host, s, sv, f, config_read); });
  if (config_read) {
    // Both outlive the single looks, as they carry results from one to the next. If a look stops
    // early they keep their starting values: no area, no list made.
    bool area = false;
    MadeInCheck made;
    look("the areas", [&] { area = CheckAreas(s, sv, f); });
    look("the list made from the disk", [&] { CheckMadeList(s, sv, f, area, &made); });
    look("all-files list", [&] { CheckTheList(s, sv, f, made); });
  }
  look("import file", [&] { CheckImport(s, sv, f); });
  return f;
}

int RunCheck(const Host& host) {
  Findings f = CheckSetup(host);
  for (const std::string& line : f.lines) host.console_sink(line + "\n");
  host.console_sink(f.Summary() + "\n");
  // Warnings alone still give 0; one error is enough for 1.
  return f.errors ? 1 : 0;
}

}  // namespace dirweave
