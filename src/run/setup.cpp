#include "run/setup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "build_config.h"
#include "config/fbb_conf.h"
#include "config/keys.h"
#include "platform/dosfs.h"
#include "platform/environment.h"
#include "platform/leftovers.h"
#include "run/check.h"
#include "text/text.h"

namespace dirweave {
namespace {

// What stops the setup: a sentence naming the key or directory at fault and
// what to do.
struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& why) { throw SetupError(why); }

std::string Reason(int err) { return std::strerror(err); }

bool IsDir(Disk& disk, const std::string& path) {
  HostStat st;
  return disk.Stat(path, &st) == 0 && st.is_dir;
}

std::string WithoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The fbb.conf DIRWEAVE reads: the one named, else LinFBB's own order. A
// FBBCONF naming a file that is not there stops LinFBB itself ("Cannot open
// file"): it is an error here too, never a reason to look elsewhere.
std::string FindFbbConf(const Host& host, const std::string& given, std::string* text) {
  std::string env = EnvValue(host.environment, "FBBCONF");
  if (given.empty() && !env.empty()) {
    if (int read = ReadSmallFile(*host.disk, env, text); read < 0)
      Fail("FBBCONF names " + env + ", which cannot be read (" + SmallFileProblem(*host.disk, env, read) +
           "): LinFBB stops there too; set FBBCONF to the fbb.conf LinFBB reads, or name it: dirweave --setup "
           "/path/to/fbb.conf");
    return env;
  }
  std::vector<std::string> tried = given.empty() ? host.fbb_conf_places : std::vector<std::string>{given};
  for (const std::string& path : tried) {
    int read = ReadSmallFile(*host.disk, path, text);
    if (read == 0) return path;
    if (read != -ENOENT || !given.empty())
      Fail("fbb.conf " + path + " cannot be read (" + SmallFileProblem(*host.disk, path, read) +
           "): name the file LinFBB reads: dirweave --setup "
           "/path/to/fbb.conf");
  }
  std::string where;
  for (const std::string& t : tried) where += (where.empty() ? "" : ", ") + t;
  Fail("no fbb.conf at " + where + ": name the file LinFBB reads: dirweave --setup /path/to/fbb.conf");
}

// A path fbb.conf gives: there, absolute, and one that the drive map and the
// environment file can hold.
std::string PathOf(const std::string& key, const std::string& value) {
  if (value.empty() || value[0] != '/')
    Fail("fbb.conf's " + key + " is \"" + Printable(value) + "\", no absolute path: give it as LinFBB reads it, from /");
  if (value.find_first_of(";='\r\n") != std::string::npos)
    Fail("fbb.conf's " + key + " " + value +
         " holds ; = or a quote, which DIRWEAVE's drive map and environment file cannot hold: move the directory");
  return WithoutTrailingSlash(value);
}

const std::string& Needed(const std::map<std::string, std::string>& conf, const std::string& key) {
  auto at = conf.find(key);
  if (at == conf.end() || at->second.empty())
    Fail("fbb.conf has no " + key + " line: LinFBB then takes its build's default, which DIRWEAVE cannot know; add "
         "\"" + key + " = ...\" as LinFBB runs with it");
  return at->second;
}

// The directory of a DOS component below a host directory: an existing one
// of that name in any letter case, else made (lower case, as LinFBB names
// its directories).
std::string DirBelow(Disk& disk, const std::string& parent, const std::string& dos_name, std::vector<std::string>* made) {
  std::vector<std::string> names;
  if (disk.List(parent, &names) == 0)
    for (const std::string& n : names)
      if (Upper(n) == dos_name && IsDir(disk, HostPath(parent, n))) return HostPath(parent, n);
  std::string lower = dos_name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string path = HostPath(parent, lower);
  if (int r = disk.MakeDir(path); r < 0)
    Fail("cannot make " + path + " (" + Reason(-r) + "): make it yourself, writable by the user that runs dirweave");
  made->push_back(path);
  return path;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    std::string line = text.substr(at, eol - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    at = eol == std::string::npos ? text.size() : eol + 1;
  }
  return out;
}

// Writes a file that must not be overwritten: made when missing; when one is
// there and differs, the new text goes beside it as .new and the differences
// are named. Returns what was done, for the console.
std::string WriteNew(Disk& disk, const std::string& path, const std::string& text, int pid) {
  std::string old;
  int read = ReadSmallFile(disk, path, &old);
  std::string target = path;
  if (read == 0 && old == text) return "kept: " + path + " (already what --setup writes)\n";
  if (read == 0 || read != -ENOENT) target = path + ".new";
  std::string there;
  if (target == path || ReadSmallFile(disk, target, &there) != 0 || there != text) {
    // A file of its own, made afresh and put in place whole: whatever stood
    // as .new (a hard link to another file, a file of someone else's) is
    // replaced, never written through; dirweave.cfg itself is only ever made.
    std::string own = OwnName(target, pid);
    std::size_t slash = target.rfind('/');
    RemoveLeftovers(disk, target.substr(0, slash), Upper(target.substr(slash + 1)), pid);  // a killed setup's
    OpenFile file = disk.OpenOwned(own, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow | kOpenNoBlock);
    if (!file)
      Fail("cannot write " + own + " (" + Reason(-file.fd()) + "): check the directory's owner and mode");
    long put = disk.Write(file.fd(), text.data(), text.size());
    int synced = put == static_cast<long>(text.size()) ? disk.Sync(file.fd()) : -EIO;
    int closed = file.Close();
    int placed = synced == 0 && closed == 0
                     ? (target == path ? disk.Rename(own, target) : disk.Replace(own, target))
                     : -EIO;
    if (placed == 0) placed = disk.SyncDir(target.substr(0, slash));
    if (placed < 0) {
      disk.Remove(own);
      Fail("cannot write " + target + (placed == -EEXIST ? ": it was made meanwhile; run --setup again"
                                                          : ": the disk is full or failing"));
    }
  }
  if (target == path) return "written: " + path + "\n";
  std::string out = "kept: " + path + " (it exists and is never overwritten); what --setup would write is in " +
                    target + ", which differs:\n";
  std::vector<std::string> was = SplitLines(old), is = SplitLines(text);
  for (const std::string& l : was)
    if (std::find(is.begin(), is.end(), l) == is.end()) out += "  - " + l + "\n";
  for (const std::string& l : is)
    if (std::find(was.begin(), was.end(), l) == was.end()) out += "  + " + l + "\n";
  return out;
}

// A word of a shell command line as it stands: single-quoted unless it
// holds nothing a shell reads as syntax.
std::string ShellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-") ==
                           std::string::npos)
    return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The same in a crontab line, where a "%" not escaped ends the command.
std::string CronWord(const std::string& word) {
  std::string out;
  for (char c : ShellWord(word)) out += c == '%' ? std::string("\\%") : std::string(1, c);
  return out;
}

// A drop-in's line as systemd reads it ("%" is a specifier, a blank splits
// the value unless the whole is quoted; a path of a condition or a path
// unit is the rest of the line, never quoted), then escaped for the printf
// format that writes it.
std::string DropInLine(const std::string& key, const std::string& value_text, bool quoted = true) {
  std::string value;
  for (char c : value_text) value += c == '%' ? std::string("%%") : std::string(1, c);
  if (quoted && value.find_first_of(" \t\"\\") != std::string::npos) {
    std::string quoted = "\"";
    for (char c : value) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    value = quoted + "\"";
  }
  std::string format;
  for (char c : key + "=" + value) format += c == '%' ? std::string("%%") : c == '\\' ? std::string("\\\\") : std::string(1, c);
  return format;
}

// The directory a path lies in.
std::string Parent(const std::string& path) {
  std::string dir, name;
  SplitHostPath(path, &dir, &name);
  return dir;
}

struct Written {
  std::string conf, own, env_file, report;
  /// What dirweave.path is to watch: LinFBB's label file and the YAPP root.
  std::string labels, yapp;
  /// The page directory, and LinFBB's protect.sys with the line that keeps
  /// BBS users from writing there (empty when none does yet).
  std::string html, protect_sys, protecting;
};

// LinFBB's places, as its fbb.conf names them and the disk shows them.
struct LinFbb {
  std::map<std::string, std::string> conf;
  std::string data, users, yapp, import;
  std::string yapp_dos;  // the YAPP area's directory as DOS names it
};

// Reads fbb.conf (*conf_file: which) and judges what it names: every value a
// line may hold, the directories there, the YAPP area directly in the users'
// area under an 8.3 name. Fails naming the key to correct.
LinFbb ReadLinFbb(const Host& host, const std::string& given, std::string* conf_file) {
  Disk& disk = *host.disk;
  LinFbb l;
  std::string text;
  *conf_file = FindFbbConf(host, given, &text);
  std::map<std::string, std::string>& conf = l.conf;
  conf = ParseFbbConf(text);
  // A value goes into a line of dirweave.cfg or dirweave.env: a CR in sysop
  // would make keys of its own there.
  for (const char* key : {"callsign", "sysop", "data", "fbbdos", "yapp", "import"}) {
    auto at = conf.find(key);
    if (at == conf.end()) continue;
    for (char c : at->second)
      if (static_cast<unsigned char>(c) < 32 || c == 127)
        Fail("fbb.conf's " + std::string(key) + " \"" + Printable(at->second) +
             "\" holds a control byte, which no line of dirweave.cfg or dirweave.env may hold: correct " + key);
  }
  for (const char* key : {"data", "fbbdos", "yapp", "import"}) Needed(conf, key);
  std::string data = PathOf("data", conf["data"]);
  std::string users_entry = FbbDosDrive(conf["fbbdos"], 2);
  if (users_entry.empty())
    Fail("fbb.conf's fbbdos (" + conf["fbbdos"] + ") names no directory for drive C:, its third entry: the users' "
         "area DIRWEAVE publishes is C:");
  std::string users = PathOf("fbbdos (its C: entry)", users_entry);
  std::string yapp = PathOf("yapp", conf["yapp"]);
  std::string import = PathOf("import", conf["import"]);
  for (const auto& [what, dir] : {std::pair<std::string, std::string>{"data", data}, {"fbbdos's C: entry", users},
                                  {"yapp", yapp}})
    if (!IsDir(disk, dir))
      Fail("fbb.conf's " + what + " " + dir + " is no directory: correct " + what + ", or make it");
  // The YAPP area: a directory directly in the users' area, whose name DOS
  // can hold (users see it as C:\YAPP\).
  if (yapp.rfind(users + "/", 0) != 0 || users == "/")
    Fail("fbb.conf's yapp " + yapp + " is not inside the users' area " + users +
         " (fbbdos, drive C:): the pages publish what the users see on C:; move the YAPP area or correct yapp");
  std::string yapp_name = yapp.substr(users.size() + 1);
  if (yapp_name.find('/') != std::string::npos)
    Fail("fbb.conf's yapp " + yapp + " lies deeper than directly in the users' area " + users +
         ": DIRWEAVE publishes a YAPP area that users see as C:\\NAME\\; correct yapp");
  if (!IsVisibleName(Upper(yapp_name)))
    Fail("the YAPP area's directory " + yapp + ": \"" + yapp_name +
         "\" is no 8.3 name, so no DOS name reaches it: rename it (and fbb.conf's yapp) to a name of up to 8 "
         "characters");
  l.yapp_dos = Upper(yapp_name);
  l.data = data;
  l.users = users;
  l.yapp = yapp;
  l.import = import;
  return l;
}

// dirweave.cfg for LinFBB's places, its keys by the table's own names (a
// key it no longer has cannot be written). OK_REPORT N: a message per change
// of the area's state (the all-clear once after mismatches), not one every
// half hour.
std::string CfgText(const std::string& from, LinFbb& l) {
  // BBS: the callsign up to its first "." or "-".
  std::string callsign = l.conf.count("callsign") ? l.conf["callsign"] : "";
  std::string bbs = callsign.substr(0, callsign.find_first_of(".-"));
  std::string sysop = l.conf.count("sysop") ? l.conf["sysop"] : "";
  return Lines({from, KeyLine("BBS"), bbs, KeyLine("SYSOP"), sysop, KeyLine("USERS_PATH"), "C:\\",
                KeyLine("YAPP_PATH"), "C:\\" + l.yapp_dos + "\\", KeyLine("HTML_FILES"), "C:\\HTML\\",
                KeyLine("ALLFILES_PATH"), "D:\\", KeyLine("ALLFILES_NAME"), "ALLFILES.TXT", KeyLine("LABELS_FILE"),
                "E:\\YAPPLBL.DAT", KeyLine("MAKE_LIST"), "Y", KeyLine("FULL_REPORT"), "Y", KeyLine("OK_REPORT"), "N"});
}

Written Setup(const Host& host, const std::string& given) {
  Disk& disk = *host.disk;
  Written w;
  LinFbb l = ReadLinFbb(host, given, &w.conf);
  const std::string &data = l.data, &users = l.users, &yapp = l.yapp, &import = l.import;
  // The tool's own directory and the page directory, made when missing.
  std::vector<std::string> made;
  w.own = HostPath(data, "dirweave");
  if (!IsDir(disk, w.own)) {
    if (int r = disk.MakeDir(w.own); r < 0)
      Fail("cannot make DIRWEAVE's directory " + w.own + " (" + Reason(-r) +
           "): make it yourself, writable by the user that runs dirweave");
    made.push_back(w.own);
  }
  std::string html = DirBelow(disk, users, "HTML", &made);
  const std::string from = "# written by dirweave --setup from " + w.conf;
  std::string cfg = CfgText(from, l);
  std::string drives = "C=" + users + ";D=" + w.own + ";E=" + data;
  // FBBCONF as LinFBB reads it: --check finds LinFBB's protect.sys by it.
  const std::string conf_path = w.conf[0] == '/' ? w.conf : HostPath(host.cwd, w.conf);
  std::string env = from + "\n" + EnvFileLine("FBB", "D:\\") + EnvFileLine("DIRWEAVE_DRIVES", drives) +
                    EnvFileLine("DIRWEAVE_IMPORT", import) + EnvFileLine("FBBCONF", conf_path);
  w.html = html;
  w.labels = HostPath(data, "yapplbl.dat");
  w.yapp = yapp;
  w.protect_sys = HostPath(FbbConfigDir(l.conf, conf_path), kProtectFile);
  std::string protect_text;
  if (ReadSmallFile(disk, w.protect_sys, &protect_text) == 0) w.protecting = ProtectingLine(protect_text, html);
  w.report = "fbb.conf: " + w.conf + "\n" + "drive C: " + users + " (fbbdos, its C: entry): the users' area\n" +
             "drive D: " + w.own + ": DIRWEAVE's own directory (dirweave.cfg, the all-files list, the run's files)\n" +
             "drive E: " + data + " (data): LinFBB's data directory, with its labels in yapplbl.dat\n" +
             "the YAPP area: C:\\" + l.yapp_dos + "\\ [" + yapp + "], the pages: C:\\HTML\\ [" + html + "]\n" +
             "the import file: " + import + " (import)\n";
  for (const std::string& m : made) w.report += "made: " + m + "\n";
  w.report += WriteNew(disk, HostPath(w.own, kConfigName), cfg, host.pid);
  w.env_file = HostPath(w.own, "dirweave.env");
  w.report += WriteNew(disk, w.env_file, env, host.pid);
  return w;
}

}  // namespace

int RunSetup(const Host& host, const std::string& fbb_conf) {
  Written w;
  try {
    w = Setup(host, fbb_conf);
  } catch (const SetupError& e) {
    if (host.error_sink) host.error_sink(std::string("dirweave --setup: ") + e.what() + "\n");
    return 1;
  }
  host.console_sink(w.report);
  // The check, with the environment the run will have: the file in place.
  std::string text;
  std::vector<EnvSetting> settings;
  long bad = 0;
  if (ReadSmallFile(*host.disk, w.env_file, &text) < 0 || !ParseEnvFile(text, &settings, &bad)) {
    if (host.error_sink) host.error_sink("dirweave --setup: " + w.env_file + " cannot be read as an environment file\n");
    return 1;
  }
  Host checked = host;
  checked.environment = WithSettings(host.environment, settings);
  checked.env_file_given = true;  // as the timer and the cron line run it
  std::string bad_entry;
  if (!ParseDriveMap(EnvValue(checked.environment, "DIRWEAVE_DRIVES"), host.cwd, &checked.drives, &bad_entry)) {
    if (host.error_sink)
      host.error_sink("dirweave --setup: " + w.env_file + ": bad entry '" + bad_entry + "' in DIRWEAVE_DRIVES\n");
    return 1;
  }
  host.console_sink("--- dirweave --check with these settings:\n");
  int status = RunCheck(checked);
  const std::string program = host.program.empty() ? "dirweave" : host.program;
  // Packet clients need the ax25: and yapp: links: the web's are the sysop's
  // choice.
  std::string next =
      "--- for pages a web server serves, with links that work in a browser: add the two lines [WEB_LINKS] and Y "
      "to dirweave.cfg\n--- and for a web server running as another user, since LinFBB stores uploads readable by "
      "itself alone: add [WEB_READ] and Y as well\n";
  // LinFBB's users may write anywhere in its DOS area but in the trees
  // protect.sys names, and the pages lie in that area.
  if (w.protecting.empty())
    next += "--- so that no BBS user can upload a page of their own beside the pages, add the page directory to "
            "LinFBB's " + std::string(kProtectFile) + ":\nprintf '%s\\n' " + ShellWord(w.html) + " >>" +
            ShellWord(w.protect_sys) + "\n";
  next += "--- to try one run by hand:\n" +
      ShellWord(program) + " --env " + ShellWord(w.env_file) + "\n";
  if (host.systemd_running) {
    // The service may write only in the BBS's data directory: a drop-in
    // names it, with the env file, where they are not the shipped unit's
    // (the shipped one reset: a directory that is not there fails the
    // service's start).
    next += "--- to run it every half hour with the systemd timer installed with dirweave:\n";
    if (w.env_file != kDefaultEnvFile)
      next += "mkdir -p /etc/systemd/system/dirweave.service.d\nprintf '[Unit]\\nConditionPathExists=\\n" +
              DropInLine("ConditionPathExists", w.env_file, false) + "\\n[Service]\\n" +
              DropInLine("Environment", "DIRWEAVE_ENV=" + w.env_file) + "\\nReadWritePaths=\\n" +
              DropInLine("ReadWritePaths", Parent(Parent(w.env_file))) +
              "\\n' >/etc/systemd/system/dirweave.service.d/env.conf\n";
    next += "systemctl daemon-reload\nsystemctl enable --now dirweave.timer\n";
    // LinFBB rewrites its label file at every upload: the pages follow
    // within seconds.
    next += "--- to run it a few seconds after every upload or relabel as well:\n";
    if (w.labels != kDefaultLabelsFile || w.yapp != kDefaultYappDir)
      next += "mkdir -p /etc/systemd/system/dirweave.path.d\nprintf '[Path]\\nPathChanged=\\n" +
              DropInLine("PathChanged", w.labels, false) + "\\n" + DropInLine("PathChanged", w.yapp, false) +
              "\\n' >/etc/systemd/system/dirweave.path.d/paths.conf\nsystemctl daemon-reload\n";
    next += "systemctl enable --now dirweave.path\n";
  } else {
    next += "--- to run it every half hour, from cron (systemd is not running here):\n*/30 * * * * " +
            CronWord(program) + " --env " + CronWord(w.env_file) + " 2>&1 | logger -t dirweave\n";
  }
  host.console_sink(next);
  return status;
}

}  // namespace dirweave
