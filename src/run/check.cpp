#include "run/check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <new>

#include "build_config.h"
#include "config/config_check.h"
#include "config/fbb_conf.h"
#include "platform/commands.h"
#include "platform/dos_explain.h"
#include "platform/environment.h"
#include "platform/overlay_disk.h"
#include "report/mail_file.h"
#include "report/mail_lock.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "scan/labels.h"
#include "scan/list_grammar.h"
#include "scan/list_maker.h"
#include "scan/private_files.h"
#include "scan/list_walk.h"
#include "state/run.h"
#include "text/errors.h"

namespace dirweave {
namespace {

std::string Named(const std::string& dos, const std::string& host) { return dos + " [" + host + "]"; }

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

// What lies under a name the run writes, creates or locks, when it is no
// plain file the run may write: "is a FIFO", "is a symbolic link"...; empty
// for a plain file or nothing.
std::string WrongKind(Disk& disk, const std::string& host) {
  HostStat st;
  if (host.empty() || disk.LinkStat(host, &st) < 0 || (st.is_regular && !st.is_link)) return {};
  return std::string("is ") + KindName(st);
}

// ---------------------------------------------------------------------------
// The looks of --check's own: what the sysop set up, each said in plain words.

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
  Resolved r = Explain(sv.fs, dos, false);
  *shown = FullText(sv, dos);
  if (!r.found) {
    f.Error(what + " " + *shown + ": " + r.problem + ": the run ends with error " +
            std::to_string(r.failure ? r.failure : missing_number));
    return false;
  }
  *shown = Named(*shown, r.host);
  if (r.stat.is_dir || !r.stat.is_regular) {
    f.Error(what + " " + *shown + " is " + KindName(r.stat) + ", not a plain file: the run ends with error 75");
    return false;
  }
  int failed = 0;
  std::string ends = LineEnds(sv.fs.disk(), r.host, &failed);
  if (failed) {
    f.Error(what + " " + *shown + " cannot be read (" + std::strerror(-failed) + "): the run stops there with error " +
            std::to_string(ErrorFromErrno(-failed, HostOp::Read)));
    return false;
  }
  f.Ok(what + " " + *shown + (ends.empty() ? ": no line ends at all" : ": line ends " + ends) +
       (ends.rfind("CR LF", 0) == 0 || ends.empty() ? "" : "; read as they are, as CR LF would be"));
  return true;
}

bool CheckConfig(Settings& s, Services& sv, Findings& f) {
  std::string shown;
  if (!CheckInputFile(sv, "dirweave.cfg", Value(s.ConfigPath), kFileNotFound, f, &shown)) return false;
  try {
    sv.channels.Open(kConfigChannel, Value(s.ConfigPath), OpenMode::Input);
    CheckConfigLines(sv, "dirweave.cfg", f);
  } catch (const RunError& e) {
    sv.channels.CloseAllQuietly();
    f.Error("dirweave.cfg " + shown + " cannot be read: the run stops there with error " + std::to_string(e.number()));
    return false;
  }
  try {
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

// LinFBB lets every BBS user write anywhere in its DOS area but in the trees
// its protect.sys names: a page directory there needs a line of its own, or
// a user can upload a page beside the sysop's. Told where FBBCONF (as
// --setup writes it) names LinFBB's fbb.conf.
void CheckProtected(Services& sv, const std::string& dos, const std::string& host, Findings& f) {
  const std::string conf_path = EnvValue(sv.environment, "FBBCONF");
  if (conf_path.empty()) return;
  Disk& disk = sv.fs.disk();
  std::string text;
  if (int read = ReadSmallFile(disk, conf_path, &text); read < 0) {
    f.Warning("FBBCONF " + conf_path + " cannot be read (" + SmallFileProblem(disk, conf_path, read) +
              "): whether BBS users can write beside the pages is not told");
    return;
  }
  const std::map<std::string, std::string> conf = ParseFbbConf(text);
  auto fbbdos = conf.find("fbbdos");
  // In the area by its path or by what it is: LinFBB follows a link.
  const std::string real = disk.RealPath(host);
  auto below = [](const std::string& path, const std::string& root) {
    return !root.empty() && !path.empty() && (path == root || path.rfind(root == "/" ? root : root + "/", 0) == 0);
  };
  std::string drive;
  for (int n = 0; n < 8 && fbbdos != conf.end() && drive.empty(); ++n) {
    const std::string entry = FbbDosDrive(fbbdos->second, n);
    if (!entry.empty() && (below(host, entry) || below(real, disk.RealPath(entry))))
      drive = std::string(1, static_cast<char>('A' + n)) + ": " + entry;
  }
  if (drive.empty()) return;  // outside LinFBB's DOS area: no user writes there
  const std::string protect = HostPath(FbbConfigDir(conf, conf_path), kProtectFile);
  std::string lines;
  if (int read = ReadSmallFile(disk, protect, &lines); read < 0 && read != -ENOENT) {
    f.Warning("LinFBB's " + protect + " cannot be read (" + SmallFileProblem(disk, protect, read) +
              "): whether BBS users can write beside the pages is not told");
    return;
  }
  // Matched against the path a user's upload is written by, not what a
  // link in it leads to.
  const std::string line = ProtectingLine(lines, host);
  if (!line.empty()) {
    f.Ok("page directory " + Named(dos, host) + ": no BBS user can write there (" + protect + ": " + line + ")");
    return;
  }
  f.Warning("page directory " + Named(dos, host) + " lies in LinFBB's DOS area (fbbdos drive " + drive +
            "), where every BBS user may upload, and no line of " + protect +
            " covers it: a user can put a page of their own beside the pages (EVIL.HTM); add the line " + host +
            " to " + protect);
}

// Where the run puts the pages, by the rule it follows, in plain words.
void CheckPageDir(const Settings& s, Services& sv, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  std::string dir;
  try {
    dir = Value(s.PageDirectory);
  } catch (const RunError&) {
    f.Error("page directory: HTML_FILES " + c.HTML_FILES + " is shorter than the sub-directory " + s.HtmlSub +
            " the run built from the components of the repeated [HTML_FILES] keys: the run stops with error 5");
    return;
  }
  std::string why = "USERS_PATH plus " + (s.HtmlSub.empty() ? std::string("nothing") : s.HtmlSub) +
                    ", the last component of HTML_FILES";
  if (c.YAPP_PATH != c.USERS_PATH && dir != c.USERS_PATH + s.HtmlSub)
    why = "YAPP_PATH plus " + s.HtmlSub + ", since HTML_FILES lies directly in the YAPP area";
  std::string host;
  if (!CheckDir(sv, "page directory (" + why + ")", dir, f, &host)) return;
  if (Upper(c.HTML_FILES) != Upper(dir))
    f.Warning("page directory: HTML_FILES names " + c.HTML_FILES + ", but the run puts the pages in " + dir);
  if (!sv.fs.disk().Writable(host)) f.Error("page directory " + Named(dir, host) + " cannot be written by this user");
  CheckProtected(sv, FullText(sv, dir), host, f);
}

// The list a MAKE_LIST run makes publishes what lies in the area: the FBB
// directory and the import file must lie outside it.
void CheckNothingPrivateInside(const Settings& s, Services& sv, const std::string& area, const std::string& root,
                               Findings& f) {
  try {
    RefuseInsideArea(s, sv, root);
  } catch (const RunError& e) {
    const bool mail = e.file() == ImportName(s, sv);
    f.Error(std::string(mail ? "import file " : "FBB directory ") + e.file() + " lies inside the YAPP area " + area +
            ": its pages would offer " + (mail ? "the sysop's mail" : "the run's own files and the sysop's mail") +
            " for download, so a MAKE_LIST run ends with error " + std::to_string(e.number()) +
            " before it writes a page; move it out of the area" + (mail ? " (DIRWEAVE_IMPORT)" : " (FBB)"));
  }
}

void CheckAreas(const Settings& s, Services& sv, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  if (!c.USERS_PATH.empty()) CheckDir(sv, "users' area (USERS_PATH)", c.USERS_PATH, f);
  if (!c.USERS_PATH.empty() || !c.YAPP_PATH.empty()) {
    std::string listed;
    try {
      listed = Value(s.ListDirBase) + "\\";
    } catch (const RunError&) {
      listed = "\\";
    }
    if (c.YAPP_PATH != c.USERS_PATH && Upper(c.YAPP_PATH) != Upper(listed))
      f.Warning("YAPP area: YAPP_PATH is " + c.YAPP_PATH + ", but the run lists the YAPP area as USERS_PATH plus " +
                s.YappName + ": " + listed);
    // Only the list maker fails without it; the scan lists nothing there.
    std::string root;
    if (CheckDir(sv, "YAPP area", listed, f, &root,
                 c.MAKE_LIST ? std::string() : "every file row of its blocks is logged as missing") &&
        c.MAKE_LIST)
      CheckNothingPrivateInside(s, sv, listed, root, f);
  }
  CheckPageDir(s, sv, f);
}

// The label file: there or not (a BBS without labels yet has none), and the
// record size it is read with. Only a MAKE_LIST run reads it; without the
// key, --make-list is the one to stop at what is wrong with it.
void CheckLabelFile(const Settings& s, Services& sv, Findings& f, std::string* shown) {
  const SiteSettings& c = s.SiteConfig;
  if (c.LABELS_FILE.empty()) {
    if (c.MAKE_LIST) f.Warning("LABELS_FILE is not set: the list the run makes has empty descriptions");
    return;
  }
  *shown = FullText(sv, c.LABELS_FILE);
  Resolved r = Explain(sv.fs, c.LABELS_FILE, false);
  if (!r.found) {
    f.Warning("LABELS_FILE " + *shown + ": " + r.problem +
              ": the list gets empty descriptions until FBB makes it with the first label");
    return;
  }
  *shown = Named(*shown, r.host);
  const std::string who = c.MAKE_LIST ? "the run cannot make the list" : "--make-list cannot make the list";
  auto wrong = [&](const std::string& what) { c.MAKE_LIST ? f.Error(what) : f.Warning(what); };
  if (r.stat.is_dir || !r.stat.is_regular) {
    wrong("LABELS_FILE " + *shown + " is " + KindName(r.stat) + ", not a plain file: " + who + " (error 75)");
    return;
  }
  try {
    Labels labels;
    MadeList made;
    OpenLabels(s, sv, &labels, &made);
    if (labels.torn_bytes)
      f.Warning("LABELS_FILE " + *shown + " ends in a torn record (" + std::to_string(labels.torn_bytes) +
                " bytes): it is read up to its last whole record");
    // A MAKE_LIST run says what the labels come to on this disk, below.
    if (!c.MAKE_LIST && labels.fd >= 0)
      f.Ok("LABELS_FILE " + *shown + ": " + std::to_string(labels.record) + "-byte records (" +
           (labels.record == kLabelRecord64 ? "a 64-bit LinFBB's" : "DOS FBB's or a 32-bit build's") +
           "), read by --make-list and by a run with MAKE_LIST");
  } catch (const RunError& e) {
    wrong("LABELS_FILE " + *shown + " cannot be read: " + who + " (error " + std::to_string(e.number()) + ")");
  }
}

// The list: the one the run reads, or with MAKE_LIST the directory it makes
// it in.
void CheckListFile(const Settings& s, Services& sv, Findings& f) {
  const SiteSettings& c = s.SiteConfig;
  std::string name = c.ALLFILES_PATH + c.ALLFILES_NAME, shown;
  if (name.empty()) return;  // reported with the keys
  if (!c.MAKE_LIST) {
    CheckInputFile(sv, "all-files list", name, kFileNotFound, f, &shown);
    return;
  }
  DosName list;
  try {
    list = sv.fs.FullName(name);
  } catch (const RunError& e) {
    f.Error("all-files list " + name + " is no valid DOS name (error " + std::to_string(e.number()) + ")");
    return;
  }
  std::string host;
  if (!CheckDir(sv, "all-files list's directory (the run makes the list: MAKE_LIST)", list.Parent().Text(), f,
                &host))
    return;
  if (!sv.fs.disk().Writable(host))
    f.Error("all-files list's directory " + Named(list.Parent().Text(), host) +
            " cannot be written by this user: the run cannot make the list (error 75)");
  Resolved r = Explain(sv.fs, list.Text(), false);
  if (!r.found && r.failure) {
    f.Error("all-files list " + list.Text() + ": " + r.problem + ": the run cannot make the list (error " +
            std::to_string(r.failure) + ")");
    return;
  }
  if (r.found && !WrongKind(sv.fs.disk(), r.host).empty()) return;  // the run meets it, below
  f.Ok("all-files list " + list.Text() +
       (r.found ? " [" + r.host + "] exists; the run replaces it with the list it makes"
                : " does not exist yet: the run makes it"));
}

// What a run that did not finish left: the run adds to it.
void CheckLeftovers(const Settings& s, Services& sv, Findings& f) {
  // Its lines counted, a line at a time: a log is never read whole.
  auto lines = [&](const Text& name) {
    long count = 0;
    Resolved r = Explain(sv.fs, name, false);
    if (!r.found || !r.stat.is_regular || r.stat.is_link) return count;
    try {
      sv.channels.Open(kClosingRegisterChannel, name, OpenMode::Input, Links::Refuse);
      Text line;
      for (ListLines next = ChannelLines(sv.channels, kClosingRegisterChannel); next(&line);) ++count;
      sv.channels.Close(kClosingRegisterChannel);
    } catch (const RunError& e) {
      sv.channels.CloseAllQuietly();
      f.Warning(FullText(sv, name) + ", left by an earlier run, cannot be read (error " + std::to_string(e.number()) +
                "): the run meets it below");
      count = 0;
    }
    return count;
  };
  if (long dirs = lines(s.RegisterPath))
    f.Warning("register " + FullText(sv, s.RegisterPath) + " holds " + std::to_string(dirs) +
              " directory name(s) an earlier run left: the run gives their pages a tail too");
  if (s.SiteConfig.MAKE_LIST) return;  // a MAKE_LIST run starts its log afresh
  if (long logged = lines(s.LogPath))
    f.Warning("mismatch log " + FullText(sv, s.LogPath) + " holds " + std::to_string(logged) +
              " line(s) an earlier run left: the run adds its own to them, and mails them all");
}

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
  bool there = sv.fs.disk().LinkStat(host, &st) == 0;
  std::string lock = FbbLockName(t.name);
  if (WrongKind(sv.fs.disk(), host).empty())  // anything else: the run meets it, below
    f.Ok("import file " + Named(ImportName(s, sv), host) + (there ? " exists" : " does not exist yet") +
         "; its lock is " + HostPath(t.dir, lock));
  if (!exact && !there)
    f.Warning("import file: without DIRWEAVE_IMPORT a new MAIL.IN is created in upper case, and LinFBB reads only the "
              "exact name its import setting gives (by default mail.in): set DIRWEAVE_IMPORT to that path");
  std::vector<std::string> names;
  if (int listed = sv.fs.disk().List(t.dir, &names); listed < 0) {
    f.Warning("import file: its directory " + t.dir + " cannot be listed (" + std::strerror(-listed) +
              "): whether a lock stands there now is not known");
    return;
  }
  for (const std::string& n : names) {
    if (Upper(n) != Upper(lock) || !WrongKind(sv.fs.disk(), HostPath(t.dir, n)).empty()) continue;
    f.Warning("import file: the lock " + HostPath(t.dir, n) + " is there now: FBB or another run is writing or reading it");
  }
}

// A run in progress, told by whether the run lock's flock is held: never by
// taking it, which would make a run starting now stop as "already running".
void CheckRunLock(const Settings& s, Services& sv, Findings& f) {
  std::string dir, name;
  try {
    sv.fs.HostFile(sv.fs.FullName(Value(s.RunLockPath)), &dir, &name);
  } catch (const RunError& e) {
    f.Warning("run lock " + FullText(sv, Value(s.RunLockPath)) + " cannot be looked at (error " +
              std::to_string(e.number()) + "): a run goes on without it");
    return;
  }
  const std::string host = HostPath(dir, name);
  if (!WrongKind(sv.fs.disk(), host).empty()) return;  // the run meets it, below
  int held = sv.fs.disk().FlockHeld(host);
  if (held == 1)
    f.Warning("a run is in progress: " + host + " is held; a run started now does nothing");
  else if (held == 0 || held == -ENOENT)
    f.Ok("no run in progress");
  else
    f.Warning("run lock " + host + ": whether a run holds it cannot be told (" + std::strerror(-held) + ")");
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

// ---------------------------------------------------------------------------
// The run itself, on an overlay of the disk: what it meets, as it meets it.

constexpr std::size_t kShownMissing = 10;
constexpr long kShownUnreadable = 20;
constexpr int kShownLookalikes = 3;

// A line drawn to look like a rule or block-end line with other bytes: ASCII
// hyphens or equal signs, or the box characters in UTF-8. The run reads it as
// a file row.
std::string LookalikeOf(const Text& line) {
  if (line.rfind("\xE2\x94\x80", 0) == 0 || line.rfind("\xE2\x96\x88", 0) == 0)
    return "the box character in UTF-8 (the list must be CP437: the rule line begins with byte 196, "
           "the block-end line with byte 219)";
  if (line.size() < 10) return {};
  char c = line[0];
  // Letters and digits make names; blanks a row without one, no rule.
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ') return {};
  for (char d : line)
    if (d != c) return {};
  return std::string("\"") + c + "\" repeated, where a rule line begins with byte 196 and a block-end "
         "line with byte 219";
}

// What the run tells as it goes, gathered into findings.
class Watcher : public RunObserver {
 public:
  /// labels_shown: the label file as the look at it named it.
  Watcher(Run& run, Disk& real, Findings& f, std::string labels_shown)
      : r_(run), real_(real), f_(f), labels_shown_(std::move(labels_shown)) {}

  void ListLineRead(const Text& line, long n) override {
    line_ = n;
    if (KindOf(line) == RowKind::Rule) ++rules_;
  }
  void BlockBegins(const Text& dir, long n, const std::string& listing) override {
    dir_ = dir;
    block_line_ = n;
    ++blocks_;
    if (listing.find("\r\n" + std::string(kNoFileLine) + "\r\n") != std::string::npos)
      f_.Warning(Where(n) + "the block of " + dir + " lists " + ListedDir(r_.settings, dir) +
                 ", which the run cannot list: every file row of it is logged as missing");
  }
  void DirRow(const Text&, long) override { ++dir_rows_; }
  void FileRow(const Text& line, long n, bool on_disk) override {
    ++file_rows_;
    if (std::string like = LookalikeOf(line); !like.empty() && ++lookalikes_ <= kShownLookalikes)
      f_.Warning(Where(n) + "looks like a rule or block-end line but is " + like +
                 ": the run reads it as a file row of " + dir_);
    if (IsHeader(line))
      f_.Warning(Where(n) + "the header \"" + line + "\" comes before the block of " + dir_ + " (line " +
                 std::to_string(block_line_) +
                 ") has ended with a block-end line (byte 219): the run reads it as a file row of " + dir_);
    if (!on_disk) {
      ++missing_;
      if (missing_names_.size() < kShownMissing)
        missing_names_.push_back(LoggedName(r_.settings, dir_, FileRowName(line)));
    }
  }
  void BlockEnds(BlockEnd how, long n) override {
    if (how == BlockEnd::Rule)
      f_.Warning(Where(n) + "a rule line after the file rows of " + dir_ + " (line " + std::to_string(block_line_) +
                 ") ends the whole scan here: nothing after it is published");
    if (how == BlockEnd::ListEnd)
      f_.Warning(list_ + ": the block of " + dir_ + " (line " + std::to_string(block_line_) +
                 ") has no block-end line: it ends with the list");
  }
  void Published(const std::string& shown, const std::string& host) override {
    const SiteSettings& c = r_.settings.SiteConfig;
    ++published_;
    // With WEB_LINKS a web server, running as another user, must be able to
    // read every published file: LinFBB stores uploads readable by itself
    // alone. With WEB_READ the run sees to it (MadeReadable).
    if (!c.WEB_LINKS || c.WEB_READ) return;
    HostStat st;
    if (real_.Stat(host, &st) < 0 || (st.mode & 0004)) return;
    if (++unreadable_ <= kShownUnreadable)
      f_.Warning("WEB_LINKS: " + shown + " [" + host + "] cannot be read by other users (mode " +
                 std::to_string((st.mode >> 6) & 7) + std::to_string((st.mode >> 3) & 7) +
                 std::to_string(st.mode & 7) + "): a web server running as another user answers 403 for it");
  }
  void MadeReadable(const std::string& shown, const std::string& host, int made) override {
    if (made == 1) ++made_readable_;
    if (made >= 0 || ++not_readable_ > kShownUnreadable) return;
    const char* why = made == -ELOOP    ? "it is a symbolic link, never followed"
                      : made == -EINVAL ? "it is no plain file"
                      : made == -EPERM  ? "this user may not change its mode"
                                        : nullptr;
    f_.Warning("WEB_READ: " + shown + " [" + host + "] cannot be made readable by everyone (" +
               (why ? why : std::strerror(-made)) + "): a web server running as another user answers 403 for it");
  }
  void Logged(const Text& line) override {
    if (line.size() >= 14 && line.compare(line.size() - 14, 14, " non in elenco") == 0) ++orphans_;
  }
  void ListMade(const MadeList& made) override {
    list_ = "the list the run makes (MAKE_LIST)";
    const LabelCensus& n = made.found.census;
    if (!made.labels.empty() && !made.labels_missing)
      f_.Ok("LABELS_FILE " + (labels_shown_.empty() ? made.labels : labels_shown_) + ": " + std::to_string(made.record) + "-byte records (" +
            (made.record == kLabelRecord64 ? "a 64-bit LinFBB's" : "DOS FBB's or a 32-bit build's") + "); " +
            std::to_string(n.on_disk) + " label(s) of a file or directory the pages show, " +
            std::to_string(n.vanished) + " of a file gone from disk (the run reports it missing), " +
            std::to_string(n.unpublished) +
            " of what the pages cannot publish (below the second level, a directory left out, outside the YAPP "
            "area)");
    left_out_ = 0;
    for (const LeftOut& l : made.found.left_out) {
      if (l.paged) continue;  // the run gives it a page in a folder
      f_.Warning(LeftOutNote(l) + ": the run logs it as a mismatch");
      ++left_out_;
    }
  }
  void Mailed(const std::string& message) override { mailed_.push_back(message); }
  void Reported() override {
    // The mismatch log as the run reports it: every line, an earlier run's
    // among them, read where the run wrote it.
    if (!r_.record.MismatchSeen) return;
    Channels ch(r_.services.fs);
    try {
      ch.Open(kLogChannel, r_.settings.LogPath, OpenMode::Input, Links::Refuse);
      Text line;
      for (ListLines next = ChannelLines(ch, kLogChannel); next(&line);) f_.log.push_back(line);
    } catch (const RunError&) {
      f_.log.clear();  // the run met it itself
    }
  }

  // What the list came to, once the run is over.
  void Summary(bool failed) {
    if (blocks_ == 0) {
      if (r_.record.Phase != RunPhase::List || r_.record.FailedOperation == "OpenChannel") return;  // not read
      const std::string none = list_ + ": no block of the YAPP area: no header line begins with the drive and " +
                               r_.settings.YappName + "\\ (like C:\\" + r_.settings.YappName +
                               "\\HAM\\); the run publishes nothing";
      if (failed && r_.record.ErrorNumber == kFileNotFound)
        f_.Error(none + " and ends with error 53");
      else if (!failed)
        f_.Warning(none + " and, since an earlier run left its register, ends without error");
      return;
    }
    if (rules_ == 0) f_.Warning(list_ + ": no rule line (byte 196) at all: FBB's lists put one under every header");
    f_.Ok(list_ + ": " + std::to_string(blocks_) + " block(s) of the YAPP area, " + std::to_string(dir_rows_) +
          " directory row(s), " + std::to_string(file_rows_) + " file row(s)");
    if (unreadable_ > kShownUnreadable)
      f_.Warning("WEB_LINKS: " + std::to_string(unreadable_) + " published file(s) in all cannot be read by other users");
    if (unreadable_ > 0)
      f_.Warning("WEB_LINKS: add the two lines [WEB_READ] and Y to dirweave.cfg, and the run gives every published "
                 "file read permission for everyone");
    const SiteSettings& c = r_.settings.SiteConfig;
    if (c.WEB_READ && !c.WEB_LINKS)
      f_.Warning("WEB_READ is Y, but WEB_LINKS is not: the pages have no web links, and the run changes no file's mode");
    if (c.WEB_READ && c.WEB_LINKS) {
      if (not_readable_ > kShownUnreadable)
        f_.Warning("WEB_READ: " + std::to_string(not_readable_) +
                   " published file(s) in all cannot be made readable by everyone");
      f_.Ok("WEB_READ: the run gives " + std::to_string(made_readable_) + " of " + std::to_string(published_) +
            " published file(s) read permission for everyone; the others " +
            (not_readable_ ? "are readable already or named above" : "are readable already"));
    }
    if (orphans_)
      f_.Warning(list_ + ": " + std::to_string(orphans_) +
                 " file(s) on disk that no row names, logged as \"non in elenco\" (ORPHANS)");
    if (missing_ == 0) {
      f_.Ok(list_ + ": every listed file is on disk");
      return;
    }
    std::string names;
    for (const std::string& m : missing_names_) names += (names.empty() ? "" : ", ") + m;
    f_.Warning(list_ + ": " + std::to_string(missing_) + " listed file(s) missing on disk, logged as \"non esiste\"" +
               (missing_ > static_cast<long>(kShownMissing) ? " (the first ten: " : " (") + names + ")");
  }

  long line() const { return line_; }
  bool list_made() const { return list_ != kTheList; }
  std::size_t left_out() const { return left_out_; }
  const std::vector<std::string>& mailed() const { return mailed_; }

 private:
  static constexpr const char* kTheList = "all-files list";
  std::string Where(long n) const { return list_ + ": line " + std::to_string(n) + ": "; }

  Run& r_;
  Disk& real_;
  Findings& f_;
  std::string labels_shown_;
  std::string list_ = kTheList;
  Text dir_;
  long line_ = 0, block_line_ = 0, blocks_ = 0, dir_rows_ = 0, file_rows_ = 0, rules_ = 0;
  long missing_ = 0, orphans_ = 0, unreadable_ = 0;
  long published_ = 0, made_readable_ = 0, not_readable_ = 0;
  int lookalikes_ = 0;
  std::vector<std::string> missing_names_;
  std::vector<std::string> mailed_;
  std::size_t left_out_ = 0;
};

// What a file the run failed on is to the run ("the register", "the page of
// HAM"), empty for any other; *host gets its host path where the DOS name
// cannot tell it (the import file set as a host path, its lock in the
// letter case found).
std::string RoleOf(Run& r, Disk& real, const std::string& file, std::string* host) {
  const Settings& s = r.settings;
  Services& sv = r.services;
  auto full = [&](const std::string& name) {
    try {
      return sv.fs.FullName(name).Text();
    } catch (const RunError&) {
      return sv.fs.ShownName(name);
    }
  };
  auto derived = [&](const Derived& d) { return d.error ? std::string() : full(d.value); };
  const std::string parent = file.substr(0, file.rfind('\\') == std::string::npos ? 0 : file.rfind('\\'));
  const std::string leaf = file.substr(parent.size() + (parent.empty() ? 0 : 1));
  auto ends = [&](const char* ext) {
    return leaf.size() > 4 && Upper(leaf.substr(leaf.size() - 4)) == ext;
  };
  const std::string import = ImportName(s, sv);
  const std::string import_leaf = import.substr(import.find_last_of("\\/") + 1);
  std::string role;
  if (file == full(s.RegisterPath)) {
    role = "the register";
  } else if (file == full(s.LogPath)) {
    role = "the mismatch log";
  } else if (file == full(s.ReportedLogPath)) {
    role = "the mismatch log last reported";
  } else if (file == derived(s.RunLockPath)) {
    role = "the run lock";
  } else if (file == derived(s.ConfigPath)) {
    role = "dirweave.cfg";
  } else if (file == derived(s.ListPath)) {
    role = "the all-files list";
  } else if (!s.SiteConfig.LABELS_FILE.empty() && file == full(s.SiteConfig.LABELS_FILE)) {
    role = "LABELS_FILE";
  } else if (file == import) {
    role = "the import file";
    if (!s.ImportPath.empty()) *host = file;
  } else if (ends(".LCK") && Upper(leaf) == Upper(FbbLockName(import_leaf))) {
    role = "the import file's lock";
    try {
      MailTarget t = FindMailTarget(s, sv);
      std::vector<std::string> names;
      real.List(t.dir, &names);
      for (const std::string& n : names)
        if (Upper(n) == Upper(leaf)) *host = HostPath(t.dir, n);
    } catch (const RunError&) {
    }
  } else if (ends(".HTM") && parent == derived(s.BlockPageDirectory)) {
    role = "the page of " + leaf.substr(0, leaf.size() - 4);
  } else if (ends(".DWH") && parent == full(s.FbbDir.empty() ? "\\" : s.FbbDir)) {
    role = "the capture of " + leaf.substr(0, leaf.size() - 4);
  }
  return role;
}

// A file the run failed on, for the sysop: what it is to the run, its full
// DOS name, its host path, and what stands there when that is no plain file.
std::string Described(Run& r, Disk& real, const std::string& file, int number) {
  std::string host;
  const std::string role = RoleOf(r, real, file, &host);
  if (host.empty()) host = r.services.fs.HostPathOrNone(file);
  std::string out = (role.empty() ? "" : role + " ") + file;
  HostStat st;
  if (!host.empty()) {
    out += " [" + host + "]";
    if (real.LinkStat(host, &st) == 0 && (st.is_link || !st.is_regular)) out += std::string(" is ") + KindName(st);
  }
  if (number == kBadName) out += " is no valid DOS name";
  return out;
}

std::string Recipient(const Settings& s) { return s.SiteConfig.SYSOP.empty() ? "SYSOP" : s.SiteConfig.SYSOP; }

// A message as the sysop sees it in FBB: its send line and its subject.
std::string Heading(const std::string& message) {
  std::size_t send = message.find("\r\n");
  std::size_t subject = send == std::string::npos ? send : message.find("\r\n", send + 2);
  if (subject == std::string::npos) return message;
  return message.substr(0, send) + " / " + message.substr(send + 2, subject - send - 2);
}

// A run that ended with an error: where, on what, and who is told.
void FailedOutcome(Run& r, Disk& real, const Watcher& w, const std::string& step, Findings& f) {
  const RunRecord& rec = r.record;
  const Settings& s = r.settings;
  std::string what = "the run ends with error " + std::to_string(rec.ErrorNumber ? rec.ErrorNumber : rec.FatalError) +
                     " in " + (step.empty() ? std::string("its start") : step);
  if (rec.Phase == RunPhase::List && step == "ScanList" && w.line())
    what += ", at line " + std::to_string(w.line() + (rec.ErrorNumber == kTextSpace ? 1 : 0)) + " of " +
            (w.list_made() ? std::string("the list it makes") : "the all-files list");
  if (!rec.ErrorFile.empty()) what += ": " + Described(r, real, rec.ErrorFile, rec.ErrorNumber);
  if (!rec.MailLockBusy.empty()) {
    f.Error("the run waits five minutes for the import file's lock " + rec.MailLockBusy +
            ", which a live run holds, and then ends with error 70 without writing its message: it exits 1");
  } else if (rec.FatalEnd && rec.Messages == 0) {
    f.Error(what + (rec.ErrorNumber ? "; its error message cannot be written either (error " +
                                          std::to_string(rec.FatalError) + " in WriteMailReport)"
                                    : "") +
            ": nobody is told, and the run exits 1");
  } else {
    f.Error(what + ": it mails " + (w.mailed().empty() ? Recipient(s) : Heading(w.mailed().front())));
  }
}

// A run that ended without error: what it mails, its mismatch log, what its
// clean-up could not do.
void CleanOutcome(Run& r, Disk& real, const Watcher& w, Findings& f) {
  const RunRecord& rec = r.record;
  const Settings& s = r.settings;
  if (w.mailed().empty()) {
    if (rec.MismatchesTold)
      f.Ok("the run ends without error: its mismatches are the ones it last reported (" +
           r.services.fs.ShownName(s.ReportedLogPath) + "), and it mails nothing again");
    else
      f.Ok("the run ends without error and mails nothing (OK_REPORT N)");
  } else if (rec.MismatchSeen && !rec.MismatchesTold) {
    f.Warning("the run mails " + Heading(w.mailed().front()) + ": its mismatch log holds " +
              std::to_string(f.log.size()) + " line(s)" + (s.SiteConfig.FullReport ? ", all in the message" : "") +
              (s.SiteConfig.MAKE_LIST ? "; a run mails them again only when they change" : ""));
  } else {
    f.Ok("the run ends without error and mails " + Heading(w.mailed().front()) +
         (rec.MismatchesTold ? ": its mismatches are the ones it last reported, not mailed again" : ""));
  }
  for (const std::string& line : f.log) f.lines.push_back("  " + line);
  for (const auto& [number, file] : rec.CleanupFailures)
    f.Error("the run's clean-up after its message fails with error " + std::to_string(number) + ": " +
            Described(r, real, file, number) + " stays for the next run to read; the run exits 1");
}

// The run's outcome, in the run's own words turned into findings.
void Outcome(Run& r, Disk& real, const Watcher& w, Findings& f) {
  const RunRecord& rec = r.record;
  std::string step = rec.FailedOperation.empty() ? rec.Operation : rec.FailedOperation;
  f.run = Findings::RunSeen{rec.ErrorNumber, rec.ErrorNumber ? step : std::string(), rec.ErrorFile, rec.FatalEnd,
                            w.mailed()};
  if (rec.ErrorNumber || rec.FatalEnd)
    FailedOutcome(r, real, w, step, f);
  else
    CleanOutcome(r, real, w, f);
}

// The whole run, from the configuration to the message, on an overlay of the
// real disk: every change in memory, every look at the disk as it is. Of a
// page only the end is ever read back (the closing pass looks for the end of
// its text), and a capture the run wrote whole is never read back (the run
// keeps its text): of these only the end is kept. Of the files named so the
// run reads whole (the list, the import file) every byte is.
void CheckByRunning(const Host& host, Disk& real, const std::vector<std::string>& read_whole,
                    const std::string& labels_shown, Findings& f) {
  auto keep_whole = [read_whole](const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string leaf = Upper(path.substr(slash == std::string::npos ? 0 : slash + 1));
    bool appended = leaf.size() > 4 && (leaf.compare(leaf.size() - 4, 4, ".HTM") == 0 ||
                                        leaf.compare(leaf.size() - 4, 4, ".DWH") == 0);
    return !appended || std::find(read_whole.begin(), read_whole.end(), path) != read_whole.end();
  };
  OverlayDisk overlay(
      real,
      [clock = host.clock] {
        ClockReading now = clock();
        return now.epoch_seconds * 1000000000LL + now.hundredths * 10000000LL;
      },
      keep_whole);
  Host h = host;
  h.disk = &overlay;
  h.console_sink = [](std::string_view) {};
  h.terminal = false;
  h.sleep = [](int) {};
  h.settle = nullptr;
  h.hold_termination = nullptr;
  if (host.listing_disk) h.listing_disk = [&overlay] { return std::make_unique<ForwardingDisk>(overlay); };
  Run r(h);
  Watcher w(r, real, f, labels_shown);
  r.services.observer = &w;
  int status = RunToEnd(r);
  w.Summary(r.record.ErrorNumber != 0 || r.record.FatalEnd);
  Outcome(r, real, w, f);
  f.run.status = status;
}

// The host paths of the files the run reads back whole and that could be
// named like a page: the list and the import file.
std::vector<std::string> ReadWhole(const Settings& s, Services& sv) {
  std::vector<std::string> out;
  try {
    std::string dir, name;
    sv.fs.HostFile(sv.fs.FullName(Value(s.ListPath)), &dir, &name);
    out.push_back(HostPath(dir, name));
  } catch (const RunError&) {
  }
  try {
    MailTarget t = FindMailTarget(s, sv);
    out.push_back(HostPath(t.dir, t.name));
  } catch (const RunError&) {
  }
  return out;
}

}  // namespace

Findings CheckSetup(const Host& host) {
  ReadOnlyDisk untouchable(*host.disk);
  Host h = host;
  h.disk = &untouchable;
  h.console_sink = [](std::string_view) {};
  h.terminal = false;
  h.listing_disk = nullptr;  // the looks list nothing ahead; the run below has its own
  Run r(h);
  Settings& s = r.settings;
  Services& sv = r.services;
  Findings f;
  try {
    SetFbbPaths(s, sv.environment);
  } catch (const RunError& e) {
    f.Error("FBB directory (FBB) is " + std::to_string(s.FbbDir.size()) +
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
  if (s.FbbDir.empty() && !host.env_file_given)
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
    sv.channels.CloseAllQuietly();
  };
  look("run lock", [&] { CheckRunLock(s, sv, f); });
  bool config_read = false;
  look("dirweave.cfg", [&] { config_read = CheckConfig(s, sv, f); });
  look("drive map", [&] { CheckDrives(host, s, sv, f, config_read); });
  std::string labels;
  if (config_read) {
    look("the areas", [&] { CheckAreas(s, sv, f); });
    look("the label file", [&] { CheckLabelFile(s, sv, f, &labels); });
    look("all-files list", [&] { CheckListFile(s, sv, f); });
    look("what an earlier run left", [&] { CheckLeftovers(s, sv, f); });
  }
  std::vector<std::string> read_whole;
  if (config_read) read_whole = ReadWhole(s, sv);
  look("the run", [&] { CheckByRunning(host, untouchable, read_whole, labels, f); });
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
