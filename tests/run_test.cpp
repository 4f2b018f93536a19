// The built binary on small fixture trees: start-up, arguments, drive map and
// the error ends of a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testkit.h"

namespace dirweave::testkit {
namespace {

// The child starts with just these variables, because Spawn hands them to execve as the whole
// environment. Mapping C: to the temporary tree makes C:\FBB mean the FBB directory below it, and
// TZ=UTC keeps the host's zone out of the results.
std::vector<std::string> Env(const TempDir& c, const std::string& fbb) {
  return {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=" + fbb, "TZ=UTC"};
}

TEST(RunTest, AMissingConfigurationFileIsError53WithItsPath) {
  // Three spellings of one directory: the "Non trovo" line repeats the setting as it was typed,
  // while the "File:" line shows it in upper case with backslashes.
  for (const char* fbb : {"C:\\FBB", "C:\\FBB\\", "c:/fbb"}) {
    TempDir c;
    c.MakeDir("FBB");
    BinaryRun run = RunBinary(c.path(), Env(c, fbb));
    EXPECT_EQ(run.status, 0);
    std::string sep = std::string(fbb).back() == '\\' ? "" : "\\";
    EXPECT_EQ(run.out, Crlf({"*** ERRORE: 53 ", "",
                             std::string("Non trovo  ") + fbb + sep + "Dirweave.cfg",
                             "File: C:\\FBB\\DIRWEAVE.CFG"}))
        << fbb;
    EXPECT_EQ(run.err, "");
  }
}

TEST(RunTest, AnFbbDirectoryThatDoesNotExistIsError76AndAFatalEnd) {
  TempDir c;
  BinaryRun run = RunBinary(c.path(), Env(c, "C:\\NOFBB"));
  EXPECT_EQ(run.status, 1);  // no message anywhere: nobody else was told
  EXPECT_EQ(run.out, Crlf({"*** ERRORE: 76 ", "",
                           "La configurazione e' a posto, ma l'errore e' da un'altra parte",
                           "File: C:\\NOFBB\\DIRWEAVE.CFG", "",
                           "Percorso di ricerca non trovato in WriteMailReport"}));
  EXPECT_TRUE(c.Files().empty());  // no MAIL.IN, no lock, anywhere
}

TEST(RunTest, WithoutFbbTheRootOfTheCurrentDriveIsTheFbbDirectory) {
  TempDir c;
  c.MakeDir("work");
  // The working directory lies inside the tree mapped to C:, which makes C: the current drive. FBB
  // is left out on purpose, so Env cannot be used here.
  BinaryRun run = RunBinary(c.path() + "/work", {"DIRWEAVE_DRIVES=C=" + c.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            Crlf({"*** ERRORE: 53 ", "", "Non trovo  \\Dirweave.cfg", "File: C:\\DIRWEAVE.CFG"}));
  EXPECT_TRUE(c.Exists("MAIL.IN"));  // the report lands in the root of C: too
}

TEST(RunTest, WithNeitherFbbNorADriveMapNoModeRunsOnTheHostsRoot) {
  // Without both, the FBB directory would be the host's root directory. The
  // look (--check writes nothing whatever happens) comes first, so that the
  // modes that write are tried only once it is known to be refused.
  TempDir cwd;
  // Set but empty has to be refused just like unset. The second list has three entries, which is
  // what the size test in the trace message tells apart.
  const std::vector<std::vector<std::string>> bare = {{"TZ=UTC"}, {"TZ=UTC", "FBB=", "DIRWEAVE_DRIVES="}};
  for (const std::vector<std::string>& env : bare) {
    for (const char* mode : {"--check", "--make-list", ""}) {
      SCOPED_TRACE(std::string(mode) + (env.size() > 1 ? ", both empty" : ", both unset"));
      std::vector<std::string> args;
      // The empty mode stands for an ordinary run and must pass no argument, since an empty string
      // would still arrive as one.
      if (*mode) args.push_back(mode);
      BinaryRun run = RunBinary(cwd.path(), env, args);
      // ASSERT leaves the whole test at the first mode that is not refused, so a --check that gets
      // through keeps --make-list and the ordinary run from being started on the host's root.
      ASSERT_EQ(run.status, 2) << run.out << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                "dirweave: neither FBB nor DIRWEAVE_DRIVES is set: give the settings with --env FILE (dirweave "
                "--setup writes one from LinFBB's fbb.conf), or set them in the environment; nothing was run\n");
    }
  }
  EXPECT_TRUE(cwd.Files().empty());
  // Either one is a setting, as always; --env gives them.
  TempDir c;
  c.MakeDir("FBB");
  // Just the refusal is ruled out here; how --check ends with half of the settings is left open.
  EXPECT_NE(RunBinary(c.path(), {"DIRWEAVE_DRIVES=C=" + c.path()}, {"--check"}).status, 2);
  EXPECT_NE(RunBinary(c.path(), {"FBB=C:\\FBB"}, {"--check"}).status, 2);
  // The quoted values must come through with their backslashes intact, which the path in the
  // expected message then proves. The environment itself holds TZ alone, so both settings can come
  // from the file only.
  c.Write("run.env", "FBB='C:\\FBB'\nDIRWEAVE_DRIVES='C=" + c.path() + "'\n");
  BinaryRun with_env = RunBinary(c.path(), {"TZ=UTC"}, {"--env", c.path() + "/run.env"});
  EXPECT_EQ(with_env.status, 0) << with_env.err;
  EXPECT_NE(with_env.out.find("Non trovo  C:\\FBB\\Dirweave.cfg"), std::string::npos) << with_env.out;
}

TEST(RunTest, ATimeZoneThatIsNoPlainFileHoldsNoModeAndTheTimesAreUtc) {
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.MakeDir("zones");
  // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does here. A
  // program that simply opened the zone file would therefore hang, hence the runner with a time
  // limit.
  ASSERT_EQ(::mkfifo((c.path() + "/zones/Rome").c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::vector<std::string> tz;
  } cases[] = {
      {"TZ a FIFO", {"TZ=" + c.path() + "/zones/Rome"}},
      {"TZ a FIFO after a colon", {"TZ=:" + c.path() + "/zones/Rome"}},
      {"a name below TZDIR that is a FIFO", {"TZ=Rome", "TZDIR=" + c.path() + "/zones"}},
  };
  // The ordinary run gives its notice in Italian, the other two modes in English; all three are
  // looked for on standard output.
  struct Mode {
    std::vector<std::string> args;
    std::string notice;
  } modes[] = {
      {{}, "Fuso orario TZ="},
      {{"--check"}, "warning: TZ "},
      {{"--make-list"}, "warning: TZ "},
  };
  for (const Case& k : cases) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(k.what) + (m.args.empty() ? ", a run" : ", " + m.args[0]));
      // Env is not used because it would add TZ=UTC beside the TZ under test.
      std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=C:\\FBB"};
      env.insert(env.end(), k.tz.begin(), k.tz.end());
      BinaryRun run = RunBinaryWithin20Seconds(c.path(), env, m.args);
      ASSERT_NE(run.status, -1) << "it waited at the FIFO";
      std::size_t at = run.out.find(m.notice);
      EXPECT_NE(at, std::string::npos) << run.out;
      // The second search starts one byte after the first hit. If there was no hit, at is npos and
      // at + 1 wraps to 0, so this check passes and the one before it reports the failure.
      EXPECT_EQ(run.out.find(m.notice, at + 1), std::string::npos) << "said more than once\n" << run.out;
    }
  }
  // The success message's time is UTC's: the same as with TZ=UTC.
  std::string mail = c.Read("FBB/MAIL.IN");
  EXPECT_NE(mail.find("SP IK0ABC < DWHOK"), std::string::npos) << mail;
}

TEST(RunTest, ArgumentsOtherThanHelpAndVersionRunNothing) {
  TempDir c;
  c.MakeDir("FBB");
  // An unknown long option, an unknown short one, and a known mode with one argument too many.
  for (std::vector<std::string> args : {std::vector<std::string>{"--dry-run"},
                                        std::vector<std::string>{"-x"},
                                        std::vector<std::string>{"--check", "extra"}}) {
    BinaryRun run = RunBinary(c.path(), Env(c, "C:\\FBB"), args);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    // What is wrong, then where to look, as GNU tools say it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_NE(run.err.find("\nTry 'dirweave --help' for more information.\n"), std::string::npos) << run.err;
  }
  // Files leaves out directories, so the FBB directory made above does not count and an empty list
  // means that no file was written.
  EXPECT_TRUE(c.Files().empty());
  BinaryRun help = RunBinary(c.path(), Env(c, "C:\\FBB"), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("FBB"), std::string::npos);
  EXPECT_NE(help.out.find("DIRWEAVE_DRIVES"), std::string::npos);
  EXPECT_NE(help.out.find("MAIL.IN"), std::string::npos);
  BinaryRun version = RunBinary(c.path(), Env(c, "C:\\FBB"), {"--version"});
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can match at the very start only, so a result of 0 means
  // "begins with".
  EXPECT_EQ(version.out.rfind("dirweave ", 0), 0u);
  EXPECT_TRUE(c.Files().empty());
}

TEST(RunTest, OnATerminalTheScreenIsClearedAndCp437IsShownAsUtf8) {
  TempDir c;
  c.Write("FBB/dirweave.cfg", StandardConfig());
  c.MakeDir("FBB/USERS/HTML");
  // Byte 0x85 is an a with grave accent in CP437, and the name on disk holds that raw byte. In
  // UTF-8 the same letter is the two bytes 0xC3 0xA0, which the terminal run must show.
  c.Write("FBB/USERS/YAPP/CITT\x85/A.ZIP", "a");
  c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\CITT\x85\\", list::File("A.ZIP", "a"), list::End()}));
  BinaryRun run = RunBinaryOnTerminal(c.path(), Env(c, "C:\\FBB"));
  EXPECT_EQ(run.status, 0);
  // ESC [ H puts the cursor in the top left corner and ESC [ 2 J clears the screen; they must come
  // before any other output.
  EXPECT_EQ(run.out.rfind("\x1b[H\x1b[2J", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("Subdir:CITT\xc3\xa0 completata.\r\n"), std::string::npos) << run.out;
  // Redirected, the same run shows raw CP437 and clears nothing.
  BinaryRun redirected = RunBinary(c.path(), Env(c, "C:\\FBB"));
  EXPECT_EQ(redirected.out.rfind("Subdir:CITT\x85 completata.\r\n", 0), 0u) << redirected.out;
}

TEST(RunTest, AMalformedDriveMapRunsNothing) {
  TempDir c;
  c.MakeDir("FBB");
  // In order: no equals sign, no directory, no letter, one letter given twice, and a drive name of
  // two letters.
  for (const char* map : {"C", "C=", "=/tmp", "C=/a;C=/b", "CC=/a"}) {
    BinaryRun run = RunBinary(c.path(), {std::string("DIRWEAVE_DRIVES=") + map, "FBB=C:\\FBB"});
    EXPECT_EQ(run.status, 2) << map;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("DIRWEAVE_DRIVES"), std::string::npos);
  }
  EXPECT_TRUE(c.Files().empty());
}

TEST(RunTest, ImportNamesThatDefeatTheLocksRunNothing) {
  // Both spellings of a lock's name are refused, so case does not matter. An import file named
  // dirweave.in would be locked by DIRWEAVE.LCK, which the run itself holds in the FBB directory,
  // and the detour through ".." must not hide that. The long name has 243 characters, still within
  // the usual 255 for a file name, yet it is refused too.
  struct Case {
    std::string import;  // below the tree
    std::string why;
  } cases[] = {
      {"mail/mail.lck", "is a lock's name (.lck)"},
      {"mail/MAIL.LCK", "is a lock's name (.lck)"},
      {"FBB/dirweave.in", "has the run lock DIRWEAVE.LCK of the FBB directory as its lock"},
      {"FBB/../FBB/DIRWEAVE.IN", "has the run lock DIRWEAVE.LCK of the FBB directory as its lock"},
      {"mail/" + std::string(240, 'm') + ".in", "is too long"},
  };
  for (const Case& k : cases) {
    for (const char* mode : {"", "--check", "--make-list"}) {
      SCOPED_TRACE(k.import + " " + mode);
      // A new tree for each mode keeps one mode's files from hiding what another one does; the
      // list taken before the run must be the same after it.
      TempDir c;
      StandardTree(c);
      c.Write("FBB/ALLFILES.TXT", StandardList());
      c.MakeDir("mail");
      std::vector<std::string> before = c.Files();
      std::vector<std::string> env = Env(c, "C:\\FBB");
      // The import file is given as a host path, not as a DOS path on the mapped drive.
      env.push_back("DIRWEAVE_IMPORT=" + c.path() + "/" + k.import);
      BinaryRun run = RunBinary(c.path(), env, *mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(k.why), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("nothing was run"), std::string::npos) << run.err;
      EXPECT_EQ(c.Files(), before);
    }
  }
  // The same name in another directory than the FBB directory is fine.
  TempDir c;
  StandardTree(c);
  c.Write("FBB/ALLFILES.TXT", StandardList());
  c.MakeDir("mail");
  std::vector<std::string> env = Env(c, "C:\\FBB");
  env.push_back("DIRWEAVE_IMPORT=" + c.path() + "/mail/dirweave.in");
  BinaryRun run = RunBinary(c.path(), env);
  EXPECT_EQ(run.status, 0) << run.err;
  // The message must be at the very start of the import file named in the environment.
  EXPECT_EQ(c.Read("mail/dirweave.in").rfind("SP IK0ABC < DWHOK\r\n", 0), 0u);
}

}  // namespace
}  // namespace dirweave::testkit
