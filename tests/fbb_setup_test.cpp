// `dirweave --setup`: LinFBB's fbb.conf as LinFBB reads it (keys by their
// first four letters in any letter case, the last one counting, quoted
// values, comments, CR LF lines) turned into dirweave.cfg and dirweave.env,
// byte for byte, or an error naming the key; an existing file never changed;
// and the whole path from fbb.conf alone to a run with --env.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>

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
  BinaryRun Setup(const std::vector<std::string>& env = {}) const {
    std::vector<std::string> e = {"TZ=UTC", "PATH=/usr/bin:/bin"};
    e.insert(e.end(), env.begin(), env.end());
    return RunBinary(c.path(), e, {"--setup", conf});
  }
  std::string Cfg() const { return c.Read(Rel(state) + "/dirweave/dirweave.cfg"); }
  std::string Env() const { return c.Read(Rel(state) + "/dirweave/dirweave.env"); }
};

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
         "[ALLFILES_NAME]\nALLFILES.TXT\n[LABELS_FILE]\nE:\\YAPPLBL.DAT\n[MAKE_LIST]\nY\n[FULL_REPORT]\nY\n";
}

std::string ExpectedEnv(const std::string& conf, const std::string& data, const std::string& users,
                        const std::string& import) {
  return "# written by dirweave --setup from " + conf + "\nFBB='D:\\'\nDIRWEAVE_DRIVES='C=" + users + ";D=" + data +
         "/dirweave;E=" + data + "'\nDIRWEAVE_IMPORT='" + import + "'\n";
}

TEST(FbbSetupTest, FbbConfFilesAsLinFbbReadsThem) {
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
    LinFbb t;
    t.c.MakeDir(t.Rel(t.state) + "/fbbdos/yapp-area");
    t.Conf(k.conf);
    BinaryRun run = t.Setup();
    if (!k.error.empty()) {
      std::string error = k.error;
      for (std::size_t at; (at = error.find("$S")) != std::string::npos;) error.replace(at, 2, t.state);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err.rfind("dirweave --setup: ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
      EXPECT_FALSE(t.c.Exists(t.Rel(t.state) + "/dirweave/dirweave.cfg"));
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(t.Cfg(), ExpectedCfg(t.conf, k.bbs, k.sysop));
    EXPECT_EQ(t.Env(), ExpectedEnv(t.conf, t.state, t.state + "/fbbdos", t.state + "/mail/mail.in"));
    EXPECT_TRUE(fs::is_directory(t.state + "/fbbdos/html"));
    EXPECT_NE(run.out.find("\n0 errors, "), std::string::npos) << run.out;
  }
}

TEST(FbbSetupTest, WhichFbbConfAndAnExistingFileNeverChanged) {
  LinFbb t;
  t.Conf(kSample);
  // No argument: $FBBCONF names it.
  BinaryRun run = RunBinary(t.c.path(), {"TZ=UTC", "FBBCONF=" + t.conf}, {"--setup"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("written: " + t.state + "/dirweave/dirweave.cfg\n"), std::string::npos) << run.out;
  // The sysop edits dirweave.cfg; fbb.conf names another sysop meanwhile.
  std::string edited = t.Cfg() + "[ORPHANS]\nY\n";
  t.c.Write(t.Rel(t.state) + "/dirweave/dirweave.cfg", edited);
  t.Conf(std::string(kSample) + "sysop = iw0qqq\n");
  run = t.Setup();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(t.Cfg(), edited);
  EXPECT_EQ(t.c.Read(t.Rel(t.state) + "/dirweave/dirweave.cfg.new"), ExpectedCfg(t.conf, "IK0XYZ", "iw0qqq"));
  EXPECT_NE(run.out.find("kept: " + t.state + "/dirweave/dirweave.cfg (it exists and is never overwritten)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  - ik0abc\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  - [ORPHANS]\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  + iw0qqq\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("kept: " + t.state + "/dirweave/dirweave.env (already what --setup writes)"),
            std::string::npos)
      << run.out;
  // Without an fbb.conf anywhere it names where it looked.
  BinaryRun none = RunBinary(t.c.path(), {"TZ=UTC", "FBBCONF=" + t.c.path() + "/nowhere.conf"}, {"--setup"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no fbb.conf at " + t.c.path() + "/nowhere.conf, /etc/ax25/fbb/fbb.conf, "
                          "/usr/local/etc/ax25/fbb/fbb.conf: name the file LinFBB reads"),
            std::string::npos)
      << none.err;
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
  BinaryRun setup = t.Setup();
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const std::string env_file = t.state + "/dirweave/dirweave.env";
  EXPECT_NE(setup.out.find("*/30 * * * * " + std::string(DIRWEAVE_BINARY) + " --env " + env_file +
                           " 2>&1 | logger -t dirweave\n"),
            std::string::npos)
      << setup.out;
  EXPECT_NE(setup.out.find("Environment=DIRWEAVE_ENV=" + env_file), std::string::npos) << setup.out;
  EXPECT_NE(setup.out.find("systemctl enable --now dirweave.timer\n"), std::string::npos) << setup.out;
  // One run, with nothing but the env file: the cron line's.
  BinaryRun run = RunBinary("/", {"TZ=UTC"}, {"--env", env_file});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string html = t.Rel(t.state) + "/fbbdos/html/";
  EXPECT_NE(t.c.Read(html + "HAM.HTM").find(">BANDPLAN.TXT</A><td>30<td>Piano di banda &lt;HF&gt; &amp; VHF</TR>"),
            std::string::npos);
  EXPECT_NE(t.c.Read(html + "YAPP.HTM").find(">PACKET</A><td><td>Packet radio &amp; tools</TR>"), std::string::npos);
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

TEST(EnvFileTest, WhatMainReadsBeforeAnything) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.Write("good.env", "# a comment\n\nFBB='C:\\FBB'\r\nDIRWEAVE_DRIVES=\"C=" + c.path() + "\"\nTZ=UTC\n");
  // The file's variables replace those of the environment.
  BinaryRun run = RunBinary(c.path(), {"FBB=C:\\NOWHERE", "DIRWEAVE_DRIVES=C=/nowhere"}, {"--env", c.path() + "/good.env"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Nessun problema riscontrato"), std::string::npos) << run.out;
  struct Case {
    std::string text, why;
  } bad[] = {{"FBB='C:\\FBB\n", "line 1 is no NAME=value line"},
             {"just words\n", "line 1 is no NAME=value line"},
             {"OK=1\n9X=2\n", "line 2 is no NAME=value line"}};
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
  const std::string mail = c.Read("FBB/MAIL.IN");
  BinaryRun twice = RunBinary(c.path(), {"FBB=C:\\FBB", "DIRWEAVE_DRIVES=C=" + c.path()}, {"--make-list", "--check"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("one of --check, --make-list, --setup, --help, --version at a time"), std::string::npos);
  EXPECT_EQ(c.Read("FBB/MAIL.IN"), mail);  // nothing was run
  EXPECT_FALSE(c.Exists("FBB/ALLFILES.TXT.new"));
}

}  // namespace
}  // namespace dirweave::testkit
