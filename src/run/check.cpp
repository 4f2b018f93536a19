#include "run/check.h"


#include <cerrno>

#include "config/config.h"
#include "config/config_check.h"
#include "platform/dos_explain.h"
#include "platform/environment.h"
#include "report/mail_file.h"
#include "report/mail_lock.h"
#include "scan/list_check.h"
#include "scan/list_maker.h"
#include "text/errors.h"

namespace dirweave {
namespace {

std::string Named(const std::string& dos, const std::string& host) {
  return dos + " [" + host + "]";
}

std::string FullText(const RunState& s, const std::string& name) {
  try {
    return s.fs.FullName(name).Text();
  } catch (const RunError&) {
    return name;
  }
}

// What lies under a name the run writes, creates or locks: nothing, or a
// plain file that is no link (empty); anything else makes the run fail there.
std::string WrongKind(Disk& disk, const std::string& host) {
  HostStat st;
  if (disk.LinkStat(host, &st) < 0) return {};
  if (st.is_link) return "is a symbolic link, which the run never writes through";
  if (st.is_dir) return "is a directory";
  if (!st.is_regular) return "is a FIFO, device or socket, which the run never opens";
  return {};
}

// A DOS name the run writes or creates.
void CheckWritten(RunState& s, Findings& f, const std::string& what, const std::string& dos) {
  std::string dir, name;
  try {
    s.fs.HostFile(s.fs.FullName(dos), &dir, &name);
  } catch (const RunError&) {
    return;  // its directory is reported where it is looked at
  }
  std::string host = HostPath(dir, name), wrong = WrongKind(s.fs.disk(), host);
  if (!wrong.empty()) f.Error(what + " " + Named(FullText(s, dos), host) + " " + wrong + ": the run ends with error 75");
}

// The pages and captures of the blocks, the register and the log.
void CheckRunFiles(RunState& s, Findings& f, const std::vector<std::string>& dirs) {
  CheckWritten(s, f, "register", s.RegisterPath);
  CheckWritten(s, f, "mismatch log", s.LogPath);
  std::string pages;
  try {
    pages = PageDirectory(s);
  } catch (const RunError&) {
    return;  // reported with the page directory
  }
  for (const std::string& dir : dirs) {
    CheckWritten(s, f, "capture of " + dir, Join({s.FbbDir, s.PathSep, dir, ".DWH"}));
    CheckWritten(s, f, "page of " + dir, Join({pages, dir, ".HTM"}));
  }
}

// The blocks of the list a MAKE_LIST run makes: the YAPP root and its
// sub-directories as they are on disk.
std::vector<std::string> BlocksOnDisk(RunState& s) {
  std::vector<std::string> dirs = {s.YappName};
  try {
    for (const DosEntry& e : s.fs.ListVisible(s.fs.HostDir(s.fs.FullName(ListingBase(s)))))
      if (e.stat.is_dir && !IsUnlistable(e.dos_name)) dirs.push_back(e.dos_name);
  } catch (const RunError&) {
  }
  return dirs;
}

// A directory the run needs: there, or why not. True when found.
bool CheckDir(RunState& s, const std::string& what, const std::string& dos, Findings& f,
              std::string* host = nullptr) {
  std::string dir = dos.size() > 3 && dos.back() == '\\' ? dos.substr(0, dos.size() - 1) : dos;
  Resolved r = Explain(s.fs, dir, true);
  if (!r.found) {
    f.Error(what + " " + dir + ": " + r.problem);
    return false;
  }
  f.Ok(what + " " + Named(FullText(s, dir), r.host));
  if (host) *host = r.host;
  return true;
}

// A file the run reads: there, a plain file, and its line ends. True when it can be read.
bool CheckInputFile(RunState& s, const std::string& what, const std::string& dos, int missing_number,
                    Findings& f, std::string* shown) {
  Resolved r = Explain(s.fs, dos, false);
  *shown = FullText(s, dos);
  if (!r.found) {
    f.Error(what + " " + *shown + ": " + r.problem + ": the run ends with error " +
            std::to_string(missing_number));
    return false;
  }
  *shown = Named(*shown, r.host);
  if (r.stat.is_dir || !r.stat.is_regular) {
    f.Error(what + " " + *shown + " is not a plain file: the run ends with error 75");
    return false;
  }
  std::string ends = LineEnds(s.fs.disk(), r.host);
  f.Ok(what + " " + *shown + (ends.empty() ? ": no line ends at all" : ": line ends " + ends) +
       (ends.rfind("CR LF", 0) == 0 || ends.empty() ? "" : "; read as they are, as CR LF would be"));
  return true;
}

bool CheckConfig(RunState& s, Findings& f) {
  std::string shown;
  if (!CheckInputFile(s, "dirweave.cfg", Join({s.FbbDir, s.PathSep, "dirweave.cfg"}), kFileNotFound, f,
                      &shown))
    return false;
  s.channels.Open(kConfigChannel, Join({s.FbbDir, s.PathSep, "dirweave.cfg"}), OpenMode::Input);
  CheckConfigLines(s, "dirweave.cfg", f);
  try {
    ReadConfig(s);
  } catch (const RunError& e) {
    s.channels.CloseAllQuietly();
    f.Error("dirweave.cfg " + shown + ": the run stops reading it with error " + std::to_string(e.number()));
    return false;
  }
  return true;
}

// Where the run puts the pages, by the rule it follows, in plain words.
void CheckPageDir(RunState& s, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  std::string dir;
  try {
    dir = PageDirectory(s);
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
  if (!CheckDir(s, "page directory (" + why + ")", dir, f, &host)) return;
  if (Upper(c.HTML_FILES) != Upper(dir))
    f.Warning("page directory: HTML_FILES names " + c.HTML_FILES + ", but the run puts the pages in " + dir);
  if (!s.fs.disk().Writable(host)) f.Error("page directory " + Named(dir, host) + " cannot be written by this user");
}

void CheckAreas(RunState& s, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  if (!c.USERS_PATH.empty()) CheckDir(s, "users' area (USERS_PATH)", c.USERS_PATH, f);
  if (!c.USERS_PATH.empty() || !c.YAPP_PATH.empty()) {
    std::string listed;
    try {
      listed = ListingBase(s) + "\\";
    } catch (const RunError&) {
      listed = "\\";
    }
    if (c.YAPP_PATH != c.USERS_PATH && Upper(c.YAPP_PATH) != Upper(listed))
      f.Warning("YAPP area: YAPP_PATH is " + c.YAPP_PATH + ", but the run lists the YAPP area as USERS_PATH plus " +
                s.YappName + ": " + listed);
    CheckDir(s, "YAPP area", listed, f);
  }
  CheckPageDir(s, f);
}

// The label file: there or not (a BBS without labels yet has none), the
// record size it is read with, and what its labels come to on this disk.
void CheckLabels(RunState& s, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  if (c.LABELS_FILE.empty()) {
    if (c.MakeList) f.Warning("LABELS_FILE is not set: the list the run makes has empty descriptions");
    return;
  }
  std::string shown = FullText(s, c.LABELS_FILE);
  Resolved r = Explain(s.fs, c.LABELS_FILE, false);
  if (!r.found) {
    f.Warning("LABELS_FILE " + shown + ": " + r.problem +
              ": the list gets empty descriptions until FBB makes it with the first label");
    return;
  }
  shown = Named(shown, r.host);
  if (r.stat.is_dir || !r.stat.is_regular) {
    f.Error("LABELS_FILE " + shown + " is not a plain file: the list cannot be made (error 75)");
    return;
  }
  try {
    Labels labels;
    MadeList made;
    OpenLabels(s, &labels, &made);
    LabelCensus n = CountLabels(s, labels);
    f.Ok("LABELS_FILE " + shown + ": " + std::to_string(labels.record) + "-byte records (" +
         (labels.record == kLabelRecord64 ? "a 64-bit LinFBB's" : "DOS FBB's or a 32-bit build's") + "); " +
         std::to_string(n.on_disk) + " label(s) of a file or directory on disk, " + std::to_string(n.vanished) +
         " of a file gone from disk (listed, so the run reports it missing), " + std::to_string(n.unpublished) +
         " of what the pages cannot publish (below the second level, no 8.3 name, outside the YAPP area)");
    if (labels.torn_bytes)
      f.Warning("LABELS_FILE " + shown + " ends in a torn record (" + std::to_string(labels.torn_bytes) +
                " bytes): it is read up to its last whole record");
  } catch (const RunError& e) {
    f.Error("LABELS_FILE " + shown + " cannot be read: the list cannot be made (error " +
            std::to_string(e.number()) + ")");
  }
}

// With MAKE_LIST the run writes the list itself: its directory must be there
// and writable; the list need not exist yet.
bool CheckListToMake(RunState& s, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  if (!c.MakeList) return false;
  DosName list;
  try {
    list = s.fs.FullName(c.ALLFILES_PATH + c.ALLFILES_NAME);
  } catch (const RunError& e) {
    f.Error("all-files list " + c.ALLFILES_PATH + c.ALLFILES_NAME + " is no valid DOS name (error " +
            std::to_string(e.number()) + ")");
    return true;
  }
  std::string host;
  if (!CheckDir(s, "all-files list's directory (the run makes the list: MAKE_LIST)", list.Parent().Text(), f,
                &host))
    return true;
  if (!s.fs.disk().Writable(host))
    f.Error("all-files list's directory " + Named(list.Parent().Text(), host) +
            " cannot be written by this user: the run cannot make the list (error 75)");
  Resolved r = Explain(s.fs, list.Text(), false);
  f.Ok("all-files list " + list.Text() +
       (r.found ? " [" + r.host + "] exists; the run replaces it with the list it makes"
                : " does not exist yet: the run makes it"));
  return true;
}

void CheckTheList(RunState& s, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  std::string name = c.ALLFILES_PATH + c.ALLFILES_NAME, shown;
  if (name.empty()) return;  // reported with the keys
  if (CheckListToMake(s, f)) {
    CheckRunFiles(s, f, BlocksOnDisk(s));
    return;
  }
  if (!CheckInputFile(s, "all-files list", name, kFileNotFound, f, &shown)) return;
  s.channels.Open(kListChannel, name, OpenMode::Input);
  CheckRunFiles(s, f, CheckList(s, "all-files list", f));
}

void CheckImport(RunState& s, Findings& f) {
  s.MailInPath = Join({s.FbbDir, s.PathSep, "MAIL.IN"});
  bool exact = !EnvValue(s.environment, "DIRWEAVE_IMPORT").empty();
  MailTarget t;
  try {
    t = FindMailTarget(s);
  } catch (const RunError& e) {
    f.Error("import file " + ImportName(s) + ": its directory cannot be reached: the report fails with error " +
            std::to_string(e.number()));
    return;
  }
  std::string host = HostPath(t.dir, t.name);
  HostStat st;
  bool there = s.fs.disk().LinkStat(host, &st) == 0;
  std::string lock = FbbLockName(t.name);
  if (std::string wrong = WrongKind(s.fs.disk(), host); !wrong.empty()) {
    f.Error("import file " + Named(ImportName(s), host) + " " + wrong + ": the report fails with error 75");
  } else {
    f.Ok("import file " + Named(ImportName(s), host) + (there ? " exists" : " does not exist yet") +
         "; its lock is " + HostPath(t.dir, lock));
  }
  if (!exact && !there)
    f.Warning("import file: without DIRWEAVE_IMPORT a new MAIL.IN is created in upper case, and LinFBB reads only the "
              "exact name its import setting gives (by default mail.in): set DIRWEAVE_IMPORT to that path");
  std::vector<std::string> names;
  s.fs.disk().List(t.dir, &names);
  for (const std::string& n : names) {
    if (Upper(n) != Upper(lock)) continue;
    if (std::string wrong = WrongKind(s.fs.disk(), HostPath(t.dir, n)); !wrong.empty())
      f.Error("import file: its lock " + HostPath(t.dir, n) + " " + wrong +
              (wrong.find("FIFO") != std::string::npos
                   ? ": the report ends with error 75"
                   : ": the report waits five minutes for it, then takes it over or writes without a lock"));
    else
      f.Warning("import file: the lock " + HostPath(t.dir, n) + " is there now: FBB or another run is writing or reading it");
  }
}

void CheckRunLock(RunState& s, Findings& f) {
  std::string dir, name;
  try {
    s.fs.HostFile(s.fs.FullName(Join({s.FbbDir, s.PathSep, "DIRWEAVE.LCK"})), &dir, &name);
  } catch (const RunError&) {
    return;
  }
  Disk& disk = s.fs.disk();
  if (std::string wrong = WrongKind(disk, HostPath(dir, name)); !wrong.empty()) {
    f.Error("run lock " + Named(FullText(s, Join({s.FbbDir, s.PathSep, "DIRWEAVE.LCK"})), HostPath(dir, name)) + " " +
            wrong + ": a run cannot take it");
    return;
  }
  int fd = disk.Open(HostPath(dir, name), kOpenRead | kOpenNoFollow | kOpenNoBlock);
  if (fd < 0) {
    f.Ok("no run in progress");
    return;
  }
  int locked = disk.LockExclusive(fd);
  disk.Close(fd);
  if (locked == -EWOULDBLOCK)
    f.Warning("a run is in progress: " + HostPath(dir, name) + " is held; a run started now does nothing");
  else
    f.Ok("no run in progress");
}

}  // namespace

Findings CheckSetup(const Host& host) {
  ReadOnlyDisk untouchable(*host.disk);
  Host h = host;
  h.disk = &untouchable;
  h.console_sink = [](std::string_view) {};
  h.terminal = false;
  RunState s(h);
  Findings f;
  s.FbbDir = EnvValue(s.environment, "FBB");
  s.PathSep = (!s.FbbDir.empty() && s.FbbDir.back() == '\\') ? "" : "\\";
  s.LogPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.QTC"});
  s.RegisterPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.DIR"});
  std::string drives;
  for (const Drive& d : host.drives) drives += (drives.empty() ? "" : ";") + std::string(1, d.letter) + "=" + d.host;
  f.Ok("drive map " + drives + "; current directory " + DosName{s.fs.current_drive(), s.fs.current_dir(s.fs.current_drive())}.Text());
  if (!CheckDir(s, "FBB directory (FBB)", s.FbbDir.empty() ? "\\" : s.FbbDir, f)) return f;
  CheckRunLock(s, f);
  if (CheckConfig(s, f)) {
    CheckAreas(s, f);
    CheckLabels(s, f);
    CheckTheList(s, f);
  }
  CheckImport(s, f);
  return f;
}

int RunCheck(const Host& host) {
  Findings f = CheckSetup(host);
  for (const std::string& line : f.lines) host.console_sink(line + "\n");
  host.console_sink(f.Summary() + "\n");
  return f.errors ? 1 : 0;
}

}  // namespace dirweave
