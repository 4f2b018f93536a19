// `dirweave --setup`: LinFBB's fbb.conf as LinFBB reads it (keys by their
// first four letters in any letter case, the last one counting, quoted
// values, comments, CR LF lines) turned into dirweave.cfg and dirweave.env,
// byte for byte, or an error naming the key; an existing file never changed;
// and the whole path from fbb.conf alone to a run with --env.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "run/setup.h"
#include "testkit.h"

namespace dirweave::testkit {
namespace {

namespace fs = std::filesystem;

// A LinFBB state directory below a prefix whose components are no 8.3
// names (a build from source installed in /opt/linfbb-7.0.12).
struct LinFbb {
  TempDir c;
  std::string state = c.path() + "/opt/linfbb-7.0.12/var/ax25/fbb";
  std::string conf = c.path() + "/etc/fbb.conf";
  LinFbb() {
    c.MakeDir("opt/linfbb-7.0.12/var/ax25/fbb/fbbdos/yapp/ham");
    c.MakeDir("opt/linfbb-7.0.12/var/ax25/fbb/mail");
  }
  std::string Rel(const std::string& path) const { return path.substr(c.path().size() + 1); }
  // An fbb.conf with $S for the state directory.
  void Conf(std::string text) const {
    for (std::size_t at; (at = text.find("$S")) != std::string::npos;) text.replace(at, 2, state);
    c.Write(Rel(conf), text);
  }
  /// joined: --setup=FILE rather than --setup FILE.
  BinaryRun Setup(const std::vector<std::string>& env = {}, bool joined = false) const {
    std::vector<std::string> e = {"TZ=UTC", "PATH=/usr/bin:/bin"};
    e.insert(e.end(), env.begin(), env.end());
    if (joined) return RunBinary(c.path(), e, {"--setup=" + conf});
    return RunBinary(c.path(), e, {"--setup", conf});
  }
  std::string Cfg() const { return c.Read(Rel(state) + "/dirweave/dirweave.cfg"); }
  std::string Env() const { return c.Read(Rel(state) + "/dirweave/dirweave.env"); }
};

// The base that cases extend by appending lines, so it must end in a newline. A second "sysop =
// ..." after it overrides the first, as the last one counts. sysop and sysmail differ within four
// letters (syso, sysm), so one does not replace the other. In fbbdos the fields stand for drives
// in turn: two "*" for A: and B:, then the directory of C:.
const char kSample[] =
    "# fbb.conf: LinFBB's settings\n"
    "version = 7.0.12\n"
    "callsign = IK0XYZ-1\n"
    "qra = JN61FV\n"
    "sysop = ik0abc\n"
    "sysmail = ik0abc\n"
    "data = $S\n"
    "config = $S/system\n"
    "fbbdos = *,*,$S/fbbdos,*,*,*,*,*\n"
    "yapp = $S/fbbdos/yapp\n"
    "import = $S/mail/mail.in\n";

std::string ExpectedCfg(const std::string& conf, const std::string& bbs, const std::string& sysop) {
  return "# written by dirweave --setup from " + conf + "\n[BBS]\n" + bbs + "\n[SYSOP]\n" + sysop +
         "\n[USERS_PATH]\nC:\\\n[YAPP_PATH]\nC:\\YAPP\\\n[HTML_FILES]\nC:\\HTML\\\n[ALLFILES_PATH]\nD:\\\n"
         "[ALLFILES_NAME]\nALLFILES.TXT\n[LABELS_FILE]\nE:\\YAPPLBL.DAT\n[MAKE_LIST]\nY\n[FULL_REPORT]\nY\n[OK_REPORT]\nN\n";
}

std::string ExpectedEnv(const std::string& conf, const std::string& data, const std::string& users,
                        const std::string& import) {
  return "# written by dirweave --setup from " + conf + "\nFBB='D:\\'\nDIRWEAVE_DRIVES='C=" + users + ";D=" + data +
         "/dirweave;E=" + data + "'\nDIRWEAVE_IMPORT='" + import + "'\nFBBCONF='" + conf + "'\n";
}

// Runs the binary once for each row. Rows that succeed spell the same settings in different ways
// and must give the same dirweave.env; rows that fail must name the key and leave no dirweave.cfg.
TEST(FbbSetupTest, FbbConfFilesAsLinFbbReadsThem) {
  // An empty error means the row must succeed; otherwise bbs and sysop are not looked at.
  struct Case {
    const char* what;
    std::string conf;       // $S: the state directory
    std::string bbs, sysop;  // in dirweave.cfg
    std::string error;       // on standard error instead, naming the key
  } cases[] = {
      {"as LinFBB ships it", kSample, "IK0XYZ", "ik0abc", ""},
      {"keys of four letters, in other letter case",
       "CALL = ik0xyz.ampr.org\nSYSO = ik0abc\nData = $S\nFBBD = *,*,$S/fbbdos\nYAPP = $S/fbbdos/yapp\n"
       "impo = $S/mail/mail.in\n",
       "ik0xyz", "ik0abc", ""},
      {"a key given twice: the last one counts",
       std::string(kSample) + "sysop = iw0qqq\nyapp = $S/fbbdos/yapp\n", "IK0XYZ", "iw0qqq", ""},
      {"quoted values", "callsign = \"ik0xyz\"\nsysop=\"ik0abc\"\ndata=  \"$S\"\nfbbdos = \"*,*,$S/fbbdos\"\n"
                        "yapp = \"$S/fbbdos/yapp\"\nimport = \"$S/mail/mail.in\"\n",
       "ik0xyz", "ik0abc", ""},
      {"comments and blank lines",
       "\n   # data = /not/this\n\t#import = /nor/this\ncallsign = ik0xyz\n\nsysop = ik0abc\n" +
           std::string(kSample).substr(std::string(kSample).find("data")),
       "ik0xyz", "ik0abc", ""},
      {"CR LF lines",
       "callsign = ik0xyz\r\nsysop = ik0abc\r\ndata = $S\r\nfbbdos = *,*,$S/fbbdos,*\r\nyapp = $S/fbbdos/yapp\r\n"
       "import = $S/mail/mail.in\r\n",
       "ik0xyz", "ik0abc", ""},
      {"no import", "callsign = ik0xyz\ndata = $S\nfbbdos = *,*,$S/fbbdos\nyapp = $S/fbbdos/yapp\n", "", "",
       "fbb.conf has no import line"},
      {"no fbbdos", "callsign = ik0xyz\ndata = $S\nyapp = $S/fbbdos/yapp\nimport = $S/mail/mail.in\n", "", "",
       "fbb.conf has no fbbdos line"},
      {"no drive C: in fbbdos",
       "data = $S\nfbbdos = $S/a,$S/b,*\nyapp = $S/fbbdos/yapp\nimport = $S/mail/mail.in\n", "", "",
       "fbb.conf's fbbdos ($S/a,$S/b,*) names no directory for drive C:"},
      {"a YAPP area outside the users' area",
       "data = $S\nfbbdos = *,*,$S/fbbdos\nyapp = $S/mail\nimport = $S/mail/mail.in\n", "", "",
       "fbb.conf's yapp $S/mail is not inside the users' area $S/fbbdos"},
      {"a YAPP area with no 8.3 name",
       "data = $S\nfbbdos = *,*,$S/fbbdos\nyapp = $S/fbbdos/yapp-area\nimport = $S/mail/mail.in\n", "", "",
       "\"yapp-area\" is no 8.3 name"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new tree for each row: a dirweave.cfg left by an earlier one would be kept instead of
    // written, and would spoil the check that a failure writes none.
    LinFbb t;
    // The directory is there in each tree, so the row with yapp-area is refused for its name and
    // not because the directory is missing.
    t.c.MakeDir(t.Rel(t.state) + "/fbbdos/yapp-area");
    t.Conf(k.conf);
    BinaryRun run = t.Setup();
    if (!k.error.empty()) {
      std::string error = k.error;
      // The expected messages hold $S as well, and get the same state path as the configuration
      // did.
      for (std::size_t at; (at = error.find("$S")) != std::string::npos;) error.replace(at, 2, t.state);
      EXPECT_EQ(run.status, 1);
      // rfind with position 0 can match at the start alone, so this is a test for a prefix.
      EXPECT_EQ(run.err.rfind("dirweave --setup: ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
      EXPECT_FALSE(t.c.Exists(t.Rel(t.state) + "/dirweave/dirweave.cfg"));
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The callsign is cut to its base but keeps its letter case: IK0XYZ-1 gives IK0XYZ,
    // ik0xyz.ampr.org gives ik0xyz.
    EXPECT_EQ(t.Cfg(), ExpectedCfg(t.conf, k.bbs, k.sysop));
    EXPECT_EQ(t.Env(), ExpectedEnv(t.conf, t.state, t.state + "/fbbdos", t.state + "/mail/mail.in"));
    // LinFbb does not make this directory, so finding it shows that --setup did.
    EXPECT_TRUE(fs::is_directory(t.state + "/fbbdos/html"));
    // The newline in front pins the count to the start of a line; without it "10 errors, " would
    // match as well.
    EXPECT_NE(run.out.find("\n0 errors, "), std::string::npos) << run.out;
  }
}

// Three runs: the first writes both files, the second meets an edited dirweave.cfg and has to put
// its own text beside it as .new, the third has an FBBCONF that leads nowhere.
TEST(FbbSetupTest, WhichFbbConfAndAnExistingFileNeverChanged) {
  LinFbb t;
  t.Conf(kSample);
  // No argument: $FBBCONF names it.
  BinaryRun run = RunBinary(t.c.path(), {"TZ=UTC", "FBBCONF=" + t.conf}, {"--setup"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("written: " + t.state + "/dirweave/dirweave.cfg\n"), std::string::npos) << run.out;
  // The sysop edits dirweave.cfg; fbb.conf names another sysop meanwhile.
  std::string edited = t.Cfg() + "[ORPHANS]\nY\n";
  // From here the file differs from what --setup would write in two ways: the added section, and
  // soon the sysop. Both must show up in the printed differences below.
  t.c.Write(t.Rel(t.state) + "/dirweave/dirweave.cfg", edited);
  t.Conf(std::string(kSample) + "sysop = iw0qqq\n");
  run = t.Setup();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(t.Cfg(), edited);
  EXPECT_EQ(t.c.Read(t.Rel(t.state) + "/dirweave/dirweave.cfg.new"), ExpectedCfg(t.conf, "IK0XYZ", "iw0qqq"));
  EXPECT_NE(run.out.find("kept: " + t.state + "/dirweave/dirweave.cfg (it exists and is never overwritten)"),
            std::string::npos)
      << run.out;
  // Lines marked "-" stand in the sysop's file alone, those marked "+" in the new text alone: the
  // old sysop and [ORPHANS] on one side, iw0qqq on the other.
  EXPECT_NE(run.out.find("  - ik0abc\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  - [ORPHANS]\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  + iw0qqq\n"), std::string::npos) << run.out;
  // dirweave.env does not hold the sysop, so the changed fbb.conf gives the same bytes again and
  // no .new is called for.
  EXPECT_NE(run.out.find("kept: " + t.state + "/dirweave/dirweave.env (already what --setup writes)"),
            std::string::npos)
      << run.out;
  // FBBCONF naming a file that is not there stops LinFBB, and --setup: it
  // looks nowhere else (the system's own fbb.conf is not the test's).
  BinaryRun none = RunBinary(t.c.path(), {"TZ=UTC", "FBBCONF=" + t.c.path() + "/nowhere.conf"}, {"--setup"});
  EXPECT_EQ(none.status, 1);
  // Compared as a whole, so a second message or any fallback to another file would fail the test
  // too.
  EXPECT_EQ(none.err, "dirweave --setup: FBBCONF names " + t.c.path() +
                          "/nowhere.conf, which cannot be read (No such file or directory): LinFBB stops there too; "
                          "set FBBCONF to the fbb.conf LinFBB reads, or name it: dirweave --setup /path/to/fbb.conf\n");
}

// --setup in this process, on a host whose places for fbb.conf are the test's.
struct InProcessSetup {
  // The sink captures this, so the object must stay where it was built: a copy or a move would
  // leave the lambda writing to the old one's err.
  explicit InProcessSetup(const LinFbb& t, std::vector<std::string> env = {}) : th(t.c.path(), std::move(env)) {
    th.host.error_sink = [this](std::string_view b) { err.append(b); };
  }
  // An empty path stands for --setup without an argument, which sends the search on to FBBCONF and
  // then to the host's places.
  int Run(const std::string& given = "") { return RunSetup(th.host, given); }
  TestHost th;
  std::string err;
};

TEST(FbbSetupTest, WhereFbbConfIsLookedForComesFromTheHost) {
  LinFbb t;
  t.Conf(kSample);
  // Only second exists, written by t.Conf; first is a path where nothing was put, so a search in
  // turn has to pass over it.
  const std::string first = t.c.path() + "/etc/ax25/fbb/fbb.conf", second = t.conf;
  {
    // Neither argument nor FBBCONF: the host's places in turn, the first
    // there wins.
    InProcessSetup s(t);
    s.th.host.fbb_conf_places = {first, second};
    EXPECT_EQ(s.Run(), 0) << s.err << s.th.console;
    // The file found is printed, which proves which of the two places was taken; status 0 alone
    // would not.
    EXPECT_NE(s.th.console.find("fbb.conf: " + second + "\n"), std::string::npos) << s.th.console;
  }
  {
    InProcessSetup s(t);
    // Neither file exists. The error must list both places in the order they were tried.
    s.th.host.fbb_conf_places = {first, t.c.path() + "/usr/fbb.conf"};
    EXPECT_EQ(s.Run(), 1);
    EXPECT_EQ(s.err, "dirweave --setup: no fbb.conf at " + first + ", " + t.c.path() +
                         "/usr/fbb.conf: name the file LinFBB reads: dirweave --setup /path/to/fbb.conf\n");
  }
  {
    // FBBCONF naming a missing file: an error, though a place holds one.
    InProcessSetup s(t, {"FBBCONF=" + t.c.path() + "/nowhere.conf"});
    // This place holds a good fbb.conf, so a search that fell through from FBBCONF would succeed
    // and give 0.
    s.th.host.fbb_conf_places = {second};
    EXPECT_EQ(s.Run(), 1);
    EXPECT_NE(s.err.find("FBBCONF names " + t.c.path() + "/nowhere.conf, which cannot be read"), std::string::npos)
        << s.err;
  }
}

// The first part feeds values and a file that --setup must refuse before writing anything; the
// second looks at how dirweave.cfg.new is replaced, by way of a hard link, inode numbers and
// times.
TEST(FbbSetupTest, WhatNoLineOfItsFilesMayHoldAndANewFileMadeAfresh) {
  // In the first two rows the control byte stands inside a value, unlike the CR of a CR LF line
  // end, and the message shows it as text such as \x0d. In the last row the surplus is a comment
  // of 1048576 letters, so nothing but the size can be at fault.
  struct Case {
    const char* what;
    std::string conf;
    std::string error;
  } cases[] = {
      {"a CR in sysop", std::string(kSample) + "sysop = ik0abc\r[MAKE_LIST]\n",
       "fbb.conf's sysop \"ik0abc\\x0d[MAKE_LIST]\" holds a control byte, which no line of dirweave.cfg or "
       "dirweave.env may hold: correct sysop"},
      {"a tab in callsign", std::string(kSample) + "callsign = IK0\tXYZ\n",
       "fbb.conf's callsign \"IK0\\x09XYZ\" holds a control byte"},
      {"an fbb.conf over 1 MiB", std::string(kSample) + "# " + std::string(1 << 20, 'x') + "\n",
       "cannot be read (File too large)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LinFbb t;
    t.Conf(k.conf);
    BinaryRun run = t.Setup();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(k.error), std::string::npos) << run.err;
    EXPECT_FALSE(t.c.Exists(t.Rel(t.state) + "/dirweave/dirweave.cfg"));
  }
  // .new is made afresh: a hard link standing there to someone's file is
  // replaced, the file it named left as it was; an unchanged .new is kept.
  LinFbb t;
  t.Conf(kSample);
  // dirweave.cfg must exist and differ from the generated text, or --setup would have no reason to
  // write .new. This write also comes before the link, which needs the directory to be there.
  t.c.Write(t.Rel(t.state) + "/dirweave/dirweave.cfg", ExpectedCfg(t.conf, "IK0XYZ", "ik0abc") + "[ORPHANS]\nY\n");
  t.c.Write("precious.txt", "someone else's\n");
  const std::string fresh = t.state + "/dirweave/dirweave.cfg.new";
  // Both names now lead to one inode. Opening .new and writing into it would change precious.txt
  // as well; putting a new file in its place leaves the other name alone.
  ASSERT_EQ(::link((t.c.path() + "/precious.txt").c_str(), fresh.c_str()), 0);
  ASSERT_EQ(t.Setup().status, 0);
  EXPECT_EQ(t.c.Read("precious.txt"), "someone else's\n");
  EXPECT_EQ(t.c.Read(t.Rel(fresh)), ExpectedCfg(t.conf, "IK0XYZ", "ik0abc"));
  // A second run with nothing changed must not touch .new. A file replaced by another would show a
  // different inode, one rewritten in place a different modification time, so both are compared.
  struct stat before, after;
  ASSERT_EQ(::stat(fresh.c_str(), &before), 0);
  ASSERT_EQ(t.Setup().status, 0);
  ASSERT_EQ(::stat(fresh.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  // Looks for leftovers of the writing: no file whose path holds ".dirweave-" may remain after the
  // runs.
  for (const std::string& f : t.c.Files()) EXPECT_EQ(f.find(".dirweave-"), std::string::npos) << f;
}

// Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
// here. A reader that did not check the kind of file would hang rather than fail, so the test also
// shows that both commands come back.
TEST(FbbSetupTest, AFifoWhereAFileIsReadIsNamedForWhatItIs) {
  LinFbb t;
  // mkfifo makes no parent directories, and t.Conf, which would otherwise put a file in etc, is
  // not called here.
  t.c.MakeDir("etc");
  ASSERT_EQ(::mkfifo(t.conf.c_str(), 0644), 0);
  BinaryRun setup = t.Setup();
  EXPECT_EQ(setup.status, 1);
  EXPECT_EQ(setup.err, "dirweave --setup: fbb.conf " + t.conf +
                           " cannot be read (it is a FIFO, not a plain file): name the file LinFBB reads: dirweave "
                           "--setup /path/to/fbb.conf\n");
  BinaryRun env = RunBinary(t.c.path(), {"TZ=UTC"}, {"--env", t.conf, "--check"});
  // The same obstacle gives 2 under --env, where the program cannot even begin, and 1 under
  // --setup.
  EXPECT_EQ(env.status, 2);
  EXPECT_EQ(env.err, "dirweave: --env " + t.conf + " cannot be read (it is a FIFO, not a plain file); nothing was run\n");
  t.c.MakeDir("etc/conf.d");
  env = RunBinary(t.c.path(), {"TZ=UTC"}, {"--env", t.c.path() + "/etc/conf.d"});
  EXPECT_NE(env.err.find("(it is a directory, not a plain file)"), std::string::npos) << env.err;
}

TEST(FbbSetupTest, APathWithABlankAndAPercentSignIsQuotedInThePrintedLines) {
  // A build from source under a prefix of the sysop's choosing.
  TempDir c;
  const std::string prefix = c.path() + "/opt/lin fbb%7";
  const std::string state = prefix + "/var/ax25/fbb";
  c.MakeDir("opt/lin fbb%7/var/ax25/fbb/fbbdos/yapp/ham");
  c.MakeDir("opt/lin fbb%7/var/ax25/fbb/mail");
  c.Write("opt/lin fbb%7/var/ax25/fbb/fbbdos/yapp/index.txt", "i");
  std::string conf = kSample;
  for (std::size_t at; (at = conf.find("$S")) != std::string::npos;) conf.replace(at, 2, state);
  c.Write("fbb.conf", conf);
  // --setup on a host without systemd (the cron line), then with it (the
  // drop-in), as the binary's own path prints them.
  auto setup_on = [&](bool systemd) {
    TestHost th(c.path(), {"TZ=UTC", "PATH=/usr/bin:/bin"});
    th.host.program = DIRWEAVE_BINARY;
    th.host.systemd_running = systemd;
    BinaryRun out;
    out.status = RunSetup(th.host, c.path() + "/fbb.conf");
    out.out = th.console;
    return out;
  };
  BinaryRun setup = setup_on(false);
  ASSERT_EQ(setup.status, 0) << setup.out;
  const std::string env_file = state + "/dirweave/dirweave.env";
  // The one run by hand, as a shell reads it.
  EXPECT_NE(setup.out.find("--- to try one run by hand:\n" + std::string(DIRWEAVE_BINARY) + " --env '" + env_file +
                           "'\n"),
            std::string::npos)
      << setup.out;
  EXPECT_EQ(setup.out.find("systemctl"), std::string::npos) << setup.out;
  // The cron line, as cron hands it to sh: "\%" is a "%", a bare one a new line.
  const std::string lead = "*/30 * * * * ";
  std::size_t at = setup.out.find(lead);
  ASSERT_NE(at, std::string::npos) << setup.out;
  std::string line = setup.out.substr(at + lead.size(), setup.out.find('\n', at) - at - lead.size());
  EXPECT_EQ(line, std::string(DIRWEAVE_BINARY) + " --env '" + c.path() + "/opt/lin fbb\\%7/var/ax25/fbb/dirweave/dirweave.env'" +
                      " 2>&1 | logger -t dirweave");
  std::string command;
  for (std::size_t k = 0; k < line.size(); ++k) {
    if (line[k] == '\\' && k + 1 < line.size() && line[k + 1] == '%') continue;
    ASSERT_NE(line[k] == '%' && (k == 0 || line[k - 1] != '\\'), true) << "a bare %: cron cuts the line there";
    command += line[k];
  }
  command.replace(command.find("| logger -t dirweave"), 20, "> /dev/null");
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  // It did its work: the list made, the pages written (and, all being well
  // with OK_REPORT N, no message).
  EXPECT_NE(c.Read("opt/lin fbb%7/var/ax25/fbb/dirweave/ALLFILES.TXT"), "<missing>");
  EXPECT_EQ(c.Read("opt/lin fbb%7/var/ax25/fbb/mail/mail.in").find("SP IK0ABC < DWERR"), std::string::npos);
  // The drop-in, as its printf writes it: one assignment for systemd, the
  // "%" doubled (a specifier otherwise), and the one directory the confined
  // service may write in.
  setup = setup_on(true);
  ASSERT_EQ(setup.status, 0) << setup.out;
  EXPECT_EQ(setup.out.find(lead), std::string::npos) << setup.out;
  EXPECT_NE(setup.out.find("systemctl enable --now dirweave.timer\n"), std::string::npos) << setup.out;
  // A condition's path and a path unit's are the rest of the line, never
  // quoted.
  auto written = [&](const std::string& begins, const std::string& to) {
    std::size_t from = setup.out.find("printf '" + begins);
    EXPECT_NE(from, std::string::npos) << setup.out;
    if (from == std::string::npos) return std::string();
    std::string printf_line = setup.out.substr(from, setup.out.find('\n', from) - from);
    printf_line.replace(printf_line.find(">" + to), to.size() + 1, "> '" + c.path() + "/drop-in.conf'");
    EXPECT_EQ(std::system(printf_line.c_str()), 0) << printf_line;
    return c.Read("drop-in.conf");
  };
  EXPECT_EQ(written("[Unit]", "/etc/systemd/system/dirweave.service.d/env.conf"),
            "[Unit]\nConditionPathExists=\nConditionPathExists=" + c.path() +
                "/opt/lin fbb%%7/var/ax25/fbb/dirweave/dirweave.env\n[Service]\nEnvironment=\"DIRWEAVE_ENV=" + c.path() +
                "/opt/lin fbb%%7/var/ax25/fbb/dirweave/dirweave.env\"\nReadWritePaths=\nReadWritePaths=\"" + c.path() +
                "/opt/lin fbb%%7/var/ax25/fbb\"\n");
  // The path unit watches this LinFBB's label file and YAPP root.
  EXPECT_EQ(written("[Path]", "/etc/systemd/system/dirweave.path.d/paths.conf"),
            "[Path]\nPathChanged=\nPathChanged=" + c.path() + "/opt/lin fbb%%7/var/ax25/fbb/yapplbl.dat\nPathChanged=" +
                c.path() + "/opt/lin fbb%%7/var/ax25/fbb/fbbdos/yapp\n");
  EXPECT_NE(setup.out.find("systemctl enable --now dirweave.path\n"), std::string::npos) << setup.out;
  (void)env_file;
}


TEST(FbbSetupTest, TheFbbConfARealLinFbbInstalledGivesAWorkingSetup) {
  // The fbb.conf of a LinFBB 7.0.12 installed under /usr, key lines as it
  // wrote them (trailing blanks, a value with blanks, "maxdownload  ="), its
  // state directory moved into the test's tree.
  std::ifstream in(std::string(DIRWEAVE_SOURCE_DIR) + "/tests/fixtures/linfbb/fbb.conf", std::ios::binary);
  std::string conf((std::istreambuf_iterator<char>(in)), {});
  ASSERT_NE(conf.find("callsign = IK0BBS.ILAZ.ITA.EU\n"), std::string::npos);
  TempDir c;
  const std::string state = c.path() + "/var/ax25/fbb";
  for (std::size_t at = 0; (at = conf.find("/var/ax25/fbb", at)) != std::string::npos; at += state.size())
    conf.replace(at, 13, state);
  const std::string config = c.path() + "/etc/ax25/fbb";  // config = /etc/ax25/fbb, where protect.sys lies
  for (std::size_t at = 0; (at = conf.find("/etc/ax25/fbb", at)) != std::string::npos; at += config.size())
    conf.replace(at, 13, config);
  c.Write("etc/ax25/fbb/fbb.conf", conf);
  c.MakeDir("var/ax25/fbb/fbbdos/yapp/ham");
  c.MakeDir("var/ax25/fbb/mail");
  c.Write("var/ax25/fbb/fbbdos/yapp/ham/bandplan.txt", std::string(30, 'b'));
  c.Write("var/ax25/fbb/yapplbl.dat", RealLabelFile("yapplbl-before-restart.dat"));
  BinaryRun setup = RunBinary(c.path(), {"TZ=UTC", "PATH=/usr/bin:/bin"}, {"--setup", c.path() + "/etc/ax25/fbb/fbb.conf"});
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  EXPECT_EQ(c.Read("var/ax25/fbb/dirweave/dirweave.cfg"), ExpectedCfg(c.path() + "/etc/ax25/fbb/fbb.conf", "IK0BBS", "IK0ABC"));
  EXPECT_EQ(c.Read("var/ax25/fbb/dirweave/dirweave.env"),
            ExpectedEnv(c.path() + "/etc/ax25/fbb/fbb.conf", state, state + "/fbbdos", state + "/mail/mail.in"));
  BinaryRun run = RunBinary("/", {"TZ=UTC"}, {"--env", state + "/dirweave/dirweave.env"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(c.Read("var/ax25/fbb/fbbdos/html/HAM.HTM").find(">bandplan.txt</A><td>30<td>Piano di banda"), std::string::npos);
  EXPECT_EQ(c.Read("var/ax25/fbb/mail/mail.in").rfind("SP IK0ABC < ", 0), 0u);
}

TEST(FbbSetupTest, FromFbbConfAloneToPagesAndTheMessageInLinFbbsImportFile) {
  LinFbb t;
  t.Conf(kSample);
  std::string area = t.Rel(t.state) + "/fbbdos/yapp/";
  t.c.Write(t.Rel(t.state) + "/yapplbl.dat", RealLabelFile("yapplbl-before-restart.dat"));
  t.c.Write(area + "index.txt", std::string(31, 'i'));
  t.c.Write(area + "ham/bandplan.txt", std::string(30, 'b'));
  t.c.Write(area + "ham/locator.txt", std::string(18, 'l'));
  t.c.Write(area + "ham/7plus.txt", std::string(11, '7'));
  t.c.Write(area + "packet/gp160.zip", std::string(13, 'g'));
  t.c.Write(area + "packet/tnc2fw.7pl", "tn");
  BinaryRun setup = t.Setup({}, /*joined=*/true);  // --setup=FILE, as --setup FILE
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const std::string env_file = t.state + "/dirweave/dirweave.env";
  EXPECT_NE(setup.out.find("--- to try one run by hand:\n" + std::string(DIRWEAVE_BINARY) + " --env " + env_file + "\n"),
            std::string::npos)
      << setup.out;
  // The cron line where systemd does not run this machine, the timer's
  // commands where it does: one of the two, never both.
  const bool cron = setup.out.find("*/30 * * * * " + std::string(DIRWEAVE_BINARY) + " --env " + env_file +
                                   " 2>&1 | logger -t dirweave\n") != std::string::npos;
  const bool timer = setup.out.find("Environment=DIRWEAVE_ENV=" + env_file) != std::string::npos &&
                     setup.out.find("systemctl enable --now dirweave.timer\n") != std::string::npos;
  EXPECT_NE(cron, timer) << setup.out;
  // Web links are left to the sysop, with one line saying how.
  EXPECT_NE(setup.out.find("add the two lines [WEB_LINKS] and Y to dirweave.cfg\n"), std::string::npos) << setup.out;
  EXPECT_NE(setup.out.find("add [WEB_READ] and Y as well\n"), std::string::npos) << setup.out;
  // One run, with nothing but the env file: the cron line's.
  BinaryRun run = RunBinary("/", {"TZ=UTC"}, {"--env", env_file});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string html = t.Rel(t.state) + "/fbbdos/html/";
  EXPECT_NE(t.c.Read(html + "HAM.HTM").find(">bandplan.txt</A><td>30<td>Piano di banda &lt;HF&gt; &amp; VHF</TR>"),
            std::string::npos);
  EXPECT_NE(t.c.Read(html + "YAPP.HTM").find(">packet</A><td><td>Packet radio &amp; tools</TR>"), std::string::npos);
  std::string mail = t.c.Read(t.Rel(t.state) + "/mail/mail.in");
  EXPECT_EQ(mail.rfind("SP IK0ABC < DWERR\r\n", 0), 0u) << mail;
  EXPECT_NE(mail.find("C:\\YAPP\\HAM\\OLDLOG.TXT non esiste\r\n"), std::string::npos) << mail;
  // The env file reads the same in sh (and --env may stand after the mode).
  std::string cmd = "sh -c '. " + env_file + " && printf %s \"$FBB|$DIRWEAVE_IMPORT\"' > " + t.c.path() + "/sh.out";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(t.c.Read("sh.out"), "D:\\|" + t.state + "/mail/mail.in");
  BinaryRun check = RunBinary("/", {"TZ=UTC"}, {"--check", "--env", env_file});
  EXPECT_EQ(check.status, 0) << check.out;
}

// LinFBB lets every BBS user write anywhere in its DOS area but in the trees
// its protect.sys names, and --setup puts the pages in that area: it prints
// the line that keeps users out of the page directory, --check warns until
// protect.sys holds it, and the printed command, run as it stands, adds it.
TEST(FbbSetupTest, ThePageDirectoryIsKeptFromBbsUsersByALineOfProtectSys) {
  LinFbb t;
  t.Conf(kSample);
  const std::string protect = t.state + "/system/protect.sys";
  t.c.Write(t.Rel(protect), "# trees no user may write in\n" + t.state + "/fbbdos/readonly\n");
  BinaryRun setup = t.Setup();
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const std::string html = t.state + "/fbbdos/html";
  const std::string warning = "warning: page directory C:\\HTML [" + html +
                              "] lies in LinFBB's DOS area (fbbdos drive C: " + t.state + "/fbbdos), where every BBS "
                              "user may upload, and no line of " + protect + " covers it";
  EXPECT_NE(setup.out.find(warning), std::string::npos) << setup.out;
  const std::string intro = "--- so that no BBS user can upload a page of their own beside the pages, add the page "
                            "directory to LinFBB's protect.sys:\n";
  const std::size_t at = setup.out.find(intro);
  ASSERT_NE(at, std::string::npos) << setup.out;
  const std::string command = setup.out.substr(at + intro.size(), setup.out.find('\n', at + intro.size()) - at - intro.size());
  EXPECT_EQ(command, "printf '%s\\n' " + html + " >>" + protect);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(t.c.Read(t.Rel(protect)), "# trees no user may write in\n" + t.state + "/fbbdos/readonly\n" + html + "\n");
  const std::string env = "--env=" + t.state + "/dirweave/dirweave.env";
  BinaryRun check = RunBinary(t.c.path(), {"TZ=UTC"}, {"--check", env});
  EXPECT_NE(check.out.find("ok: page directory C:\\HTML [" + html + "]: no BBS user can write there (" + protect +
                           ": " + html + ")"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("lies in LinFBB's DOS area"), std::string::npos) << check.out;
  setup = t.Setup();
  EXPECT_EQ(setup.out.find(intro), std::string::npos) << setup.out;
  // An fbb.conf FBBCONF no longer reaches: said, not guessed.
  ::rename(t.conf.c_str(), (t.conf + ".moved").c_str());
  check = RunBinary(t.c.path(), {"TZ=UTC"}, {"--check", env});
  EXPECT_NE(check.out.find("warning: FBBCONF " + t.conf + " cannot be read ("), std::string::npos) << check.out;
}

// The page directory a link leads out of the DOS area is still written by
// LinFBB through the link; without FBBCONF (a DOS FBB, an env file of an
// older --setup) there is no protect.sys to look at, and nothing is said.
TEST(FbbSetupTest, ALinkOutOfTheAreaProtectsNothingAndWithoutFbbConfNothingIsSaid) {
  LinFbb t;
  t.Conf(kSample);
  ASSERT_EQ(t.Setup().status, 0);
  const std::string html = t.state + "/fbbdos/html";
  t.c.MakeDir("www/html");
  ASSERT_EQ(::rmdir(html.c_str()), 0);
  ASSERT_EQ(::symlink((t.c.path() + "/www/html").c_str(), html.c_str()), 0);
  t.c.Write(t.Rel(t.state) + "/system/protect.sys", t.c.path() + "/www/html\n");  // what the link leads to
  const std::string env = t.state + "/dirweave/dirweave.env";
  BinaryRun check = RunBinary(t.c.path(), {"TZ=UTC"}, {"--check", "--env", env});
  EXPECT_NE(check.out.find("warning: page directory C:\\HTML [" + html + "] lies in LinFBB's DOS area"), std::string::npos)
      << check.out;
  std::string without = t.Env();
  without.erase(without.find("FBBCONF="));
  t.c.Write(t.Rel(env), without);
  check = RunBinary(t.c.path(), {"TZ=UTC"}, {"--check", "--env", env});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out.find("protect.sys"), std::string::npos) << check.out;
}

TEST(EnvFileTest, WhatMainReadsBeforeAnything) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  // One line of each kind the reader must take: comment, blank, single quotes with a CR LF end,
  // double quotes, and a bare value.
  c.Write("good.env", "# a comment\n\nFBB='C:\\FBB'\r\nDIRWEAVE_DRIVES=\"C=" + c.path() + "\"\nTZ=UTC\n");
  // The file's variables replace those of the environment.
  BinaryRun run = RunBinary(c.path(), {"FBB=C:\\NOWHERE", "DIRWEAVE_DRIVES=C=/nowhere"}, {"--env", c.path() + "/good.env"});
  // Both variables passed in point at places that do not exist, so success is possible only if the
  // file's values won.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out;
  struct Case {
    std::string text, why;
  } bad[] = {{"FBB='C:\\FBB\n", "line 1 is no NAME=value line"},
             {"just words\n", "line 1 is no NAME=value line"},
             {"OK=1\n9X=2\n", "line 2 is no NAME=value line"}};
  // In turn: a quote that is never closed, a line without "=", and a name that begins with a
  // digit. The last stands after a good line, which shows that lines are counted from 1 and that
  // one bad line refuses the whole file.
  for (const Case& k : bad) {
    c.Write("bad.env", k.text);
    BinaryRun refused = RunBinary(c.path(), {}, {"--env", c.path() + "/bad.env"});
    EXPECT_EQ(refused.status, 2) << k.text;
    EXPECT_NE(refused.err.find(k.why), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  BinaryRun missing = RunBinary(c.path(), {}, {"--env", c.path() + "/none.env"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("--env " + c.path() + "/none.env cannot be read"), std::string::npos) << missing.err;
  // Kept from before the refused call, to compare with afterwards: the earlier good run may have
  // left a message here, so checking for an empty file would not do.
  const std::string mail = c.Read("FBB/MAIL.IN");
  // The environment is valid this time, so the two modes together are the one reason to refuse.
  BinaryRun twice = RunBinary(c.path(), {"FBB=C:\\FBB", "DIRWEAVE_DRIVES=C=" + c.path()}, {"--make-list", "--check"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("one of --check, --make-list, --setup, --help, --version at a time"), std::string::npos);
  EXPECT_EQ(c.Read("FBB/MAIL.IN"), mail);  // nothing was run
  // --make-list was one of the two modes given; a new list here would mean it had been carried out
  // before the refusal.
  EXPECT_FALSE(c.Exists("FBB/ALLFILES.TXT.new"));
}

}  // namespace
}  // namespace dirweave::testkit
