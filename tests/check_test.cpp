// `dirweave --check` on fixture trees, one per mistake a new sysop made: the
// culprit named in the output, the exit status; the clean demo tree; and the
// proof that a check changes nothing, not even a time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>

#include "testkit.h"

namespace dirweave::testkit {
namespace {

using list::Dir;
using list::End;
using list::File;
using list::Rule;

namespace fs = std::filesystem;

// Runs the binary with --check from the tree's root, with drive C mapped to that root, so that
// C:\FBB means c.path() + "/FBB". fbb is handed over as it stands, which lets a case give a Linux
// path instead of a DOS one. The extra variables go after the three fixed ones.
BinaryRun Check(const TempDir& c, const std::string& fbb = "C:\\FBB",
                const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = {"DIRWEAVE_DRIVES=C=" + c.path(), "FBB=" + fbb, "TZ=UTC"};
  env.insert(env.end(), extra.begin(), extra.end());
  return RunBinary(c.path(), env, {"--check"});
}

// The finding lines of one level that mention every one of the texts.
int Count(const BinaryRun& run, const std::string& level, const std::vector<std::string>& texts) {
  // Walks the output line by line and counts whole lines, so two texts found on two different
  // lines do not add up to a match.
  int n = 0;
  std::size_t at = 0;
  while (at < run.out.size()) {
    // Without a final newline end is npos; substr then cuts the huge length down to what is left,
    // and at moves to the end of the output. The last line is counted like the others and the loop
    // stops.
    std::size_t end = run.out.find('\n', at);
    std::string line = run.out.substr(at, end - at);
    at = end == std::string::npos ? run.out.size() : end + 1;
    // rfind with position 0 can match only at the very start, so a level's name in the middle of a
    // message does not count.
    if (line.rfind(level + ": ", 0) != 0) continue;
    bool all = true;
    // An empty list of texts leaves this true: Count(run, "error", {}) is the number of all error
    // lines.
    for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
    n += all;
  }
  return n;
}

// Gives the test its own copy of the example, so that a case can spoil it without touching the
// source tree. The target FBB must not be there yet when the copy is made.
void DemoTree(const TempDir& c) {
  fs::copy(std::string(DIRWEAVE_SOURCE_DIR) + "/examples/bbs/FBB", c.path() + "/FBB",
           fs::copy_options::recursive);
}

// A listed file that is missing from disk is a warning and no error, so the status stays 0
// although there is something to report.
TEST(CheckTest, TheDemoTreeIsFineAndItsOneMissingFileIsNamed) {
  TempDir c;
  DemoTree(c);
  BinaryRun run = Check(c);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Count(run, "error", {}), 0) << run.out;
  // The finding gives the DOS path and, in brackets, the real path it was resolved to; asking for
  // both checks the drive mapping too.
  EXPECT_EQ(Count(run, "ok", {"FBB directory", "C:\\FBB", "[" + c.path() + "/FBB]"}), 1) << run.out;
  EXPECT_EQ(Count(run, "ok", {"3 block(s) of the YAPP area", "2 directory row(s)", "10 file row(s)"}), 1)
      << run.out;
  EXPECT_EQ(Count(run, "warning", {"1 listed file(s) missing", "C:\\FBB\\USERS\\YAPP\\PACKET\\TNC2FW.7PL"}), 1)
      << run.out;
  // The newline in front ties the 0 to the start of the summary line: "10 errors, " would not
  // match.
  EXPECT_NE(run.out.find("\n0 errors, "), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(CheckTest, EachMistakeOfANewSysopIsCaughtWithItsCulpritNamed) {
  // One mistake and the finding it must give. The level and all the texts have to be on one and
  // the same line, while the status is that of the whole check: a case may look for a warning and
  // still expect 1.
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    std::string fbb;  // empty: C:\FBB
    std::string level;
    std::vector<std::string> texts;
    int status;
  } cases[] = {
      {"a configuration typed on Linux",
       [](const TempDir& c) {
         // Dropping each CR turns the CR LF ends into plain LF. The finding is an "ok" line and
         // the status 0: such line ends are accepted, but mentioned.
         std::string cfg = c.Read("FBB/dirweave.cfg"), lf;
         for (char ch : cfg)
           if (ch != '\r') lf += ch;
         c.Write("FBB/dirweave.cfg", lf);
       },
       "", "ok", {"dirweave.cfg", "line ends LF (Linux)"}, 0},
      {"a list typed on Linux",
       [](const TempDir& c) {
         std::string list = c.Read("FBB/ALLFILES.TXT"), lf;
         for (char ch : list)
           if (ch != '\r') lf += ch;
         c.Write("FBB/ALLFILES.TXT", lf);
       },
       "", "ok", {"all-files list", "line ends LF (Linux)"}, 0},
      {"a list drawn with hyphens and equal signs",
       [](const TempDir& c) {
         c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\", std::string(78, '-'), Dir("HAM", "h"),
                                           std::string(78, '='), "C:\\YAPP\\HAM\\",
                                           std::string(78, '-'), File("QSL.ZIP", "q"),
                                           std::string(78, '=')}));
       },
       "", "warning", {"line 2", "looks like a rule or block-end line", "\"-\" repeated"}, 0},
      {"a header read as a row of an unended block",
       [](const TempDir& c) {
         c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\", Dir("HAM", "h"), "C:\\YAPP\\HAM\\",
                                           File("QSL.ZIP", "q"), End()}));
       },
       "", "warning", {"line 3", "C:\\YAPP\\HAM\\", "block-end line (byte 219)", "file row of YAPP"}, 0},
      {"a list in UTF-8",
       [](const TempDir& c) {
         // The sign takes three bytes in UTF-8, so 78 of them make a line of 234 bytes, none of
         // which is the single rule byte 196 of a CP437 list.
         std::string rule;
         for (int k = 0; k < 78; ++k) rule += "\xE2\x94\x80";
         c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\HAM\\", File("QSL.ZIP", "q"), rule, End()}));
       },
       "", "warning", {"UTF-8", "CP437"}, 0},
      {"a block of a directory with an extension",
       [](const TempDir& c) {
         // The page's name is the directory's name plus .HTM: V1.0 gives V1.0.HTM, with two dots,
         // which no 8.3 name can have.
         c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\V1.0\\", Rule(), File("NOTES.TXT", "n"), End()}));
       },
       "", "error", {"page of V1.0", "C:\\FBB\\USERS\\HTML\\V1.0.HTM", "no valid DOS name", "error 64"}, 1},
      {"a list without rule lines",
       [](const TempDir& c) {
         c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\YAPP\\HAM\\", File("QSLPRN12.ZIP", "q"), End()}));
       },
       "", "warning", {"all-files list", "no rule line (byte 196) at all"}, 0},
      {"a list without a YAPP block",
       [](const TempDir& c) {
         c.Write("FBB/ALLFILES.TXT", Crlf({"C:\\", Rule(), File("README.TXT", "r"), End(),
                                           "C:\\FILES\\", Rule(), File("X.ZIP", "x"), End()}));
       },
       "", "error", {"all-files list", "no block of the YAPP area", "C:\\YAPP\\HAM\\"}, 1},
      {"a long name on the FBB path",
       [](const TempDir& c) {
         // The directory moves after the demo tree was copied, and FBB is given as a Linux path to
         // match. "linfbb-state" has 12 characters before any dot where 8.3 allows 8. The
         // configuration inside still names paths under C:\FBB, so other findings may stand beside
         // this one.
         fs::rename(c.path() + "/FBB", c.path() + "/linfbb-state");
       },
       "/linfbb-state", "error", {"FBB directory", "/linfbb-state", "\"linfbb-state\" is not an 8.3 name"}, 1},
      {"a misspelled users' path key",
       [](const TempDir& c) {
         std::string cfg = c.Read("FBB/dirweave.cfg");
         // 12 is the length of "[USERS_PATH]" with its brackets. Keep count and text in step when
         // changing either. Should the example lose this key, find gives npos and replace throws,
         // so the case cannot pass on an unspoiled file.
         cfg.replace(cfg.find("[USERS_PATH]"), 12, "[USER_PATH]");
         c.Write("FBB/dirweave.cfg", cfg);
       },
       "", "warning", {"[USER_PATH] is not a key; did you mean [USERS_PATH]?", "line "}, 1},
      {"a misspelled list name key",
       [](const TempDir& c) {
         std::string cfg = c.Read("FBB/dirweave.cfg");
         cfg.replace(cfg.find("[ALLFILES_NAME]"), 15, "[ALLFILE_NAME]");
         c.Write("FBB/dirweave.cfg", cfg);
       },
       "", "warning", {"[ALLFILE_NAME] is not a key; did you mean [ALLFILES_NAME]?"}, 1},
      {"error copies to the built-in maintainer",
       [](const TempDir& c) {
         std::string cfg = c.Read("FBB/dirweave.cfg");
         // The search text takes in the line end and the answer, so just the N after this key is
         // changed: 17 characters of key, 2 of CR LF and 1 of answer make 20.
         cfg.replace(cfg.find("[R_U_BETATESTER?]\r\nN"), 20, "[R_U_BETATESTER?]\r\nY");
         c.Write("FBB/dirweave.cfg", cfg);
       },
       "", "warning", {"[R_U_BETATESTER?] is Y", "the built-in N0CALL", "does not exist"}, 0},
      {"a key given twice",
       [](const TempDir& c) { c.Write("FBB/dirweave.cfg", c.Read("FBB/dirweave.cfg") + Crlf({"[BBS]", "ik0zzz"})); },
       "", "warning", {"[BBS] is given 2 times (lines 3, ", "the last one counts"}, 0},
      {"a path key given twice",
       [](const TempDir& c) {
         // The second copy goes to the end of the file and the first stays, so the run has two
         // values to join. For [BBS] above the last one simply counts and the status is 0; a
         // repeated path key ends in status 1.
         c.Write("FBB/dirweave.cfg", c.Read("FBB/dirweave.cfg") + Crlf({"[YAPP_PATH]", "C:\\FBB\\USERS\\YAPP\\"}));
       },
       "", "warning", {"[YAPP_PATH] is given 2 times", "the run joins the last components of all of them"}, 1},
      {"a page directory key given twice, joined past the last one",
       [](const TempDir& c) { c.Write("FBB/dirweave.cfg", c.Read("FBB/dirweave.cfg") + Crlf({"[HTML_FILES]", "C:\\B\\"})); },
       "", "error", {"page directory: HTML_FILES C:\\B\\ is shorter than the sub-directory HTML\\B\\",
                     "the components of the repeated [HTML_FILES] keys", "error 5"}, 1},
      {"a key line with a blank after it",
       [](const TempDir& c) {
         std::string cfg = c.Read("FBB/dirweave.cfg");
         // The blank is put after the bracket, where an editor hardly shows it; the finding
         // therefore quotes the key line with the blank inside the quotes.
         cfg.replace(cfg.find("[YAPP_PATH]"), 11, "[YAPP_PATH] ");
         c.Write("FBB/dirweave.cfg", cfg);
       },
       "", "warning", {"\"[YAPP_PATH] \" has a blank after its \"]\""}, 1},
      {"a path without its backslash",
       [](const TempDir& c) {
         std::string cfg = c.Read("FBB/dirweave.cfg");
         cfg.replace(cfg.find("C:\\FBB\\USERS\\\r\n"), 15, "C:\\FBB\\USERS\r\n");
         c.Write("FBB/dirweave.cfg", cfg);
       },
       "", "error", {"[USERS_PATH] C:\\FBB\\USERS does not end with \"\\\""}, 1},
      {"a missing page directory",
       [](const TempDir& c) { fs::remove_all(c.path() + "/FBB/USERS/HTML"); },
       "", "error", {"page directory", "C:\\FBB\\USERS\\HTML does not exist"}, 1},
      {"no configuration",
       [](const TempDir& c) { fs::remove(c.path() + "/FBB/dirweave.cfg"); },
       "", "error", {"dirweave.cfg", "C:\\FBB\\DIRWEAVE.CFG does not exist", "error 53"}, 1},
      {"a configuration that is a directory",
       [](const TempDir& c) {
         // The file has to go first, as a directory cannot be made under a name that a file still
         // holds.
         fs::remove(c.path() + "/FBB/dirweave.cfg");
         fs::create_directory(c.path() + "/FBB/dirweave.cfg");
       },
       "", "error", {"dirweave.cfg", "is a directory, not a plain file", "error 75"}, 1},
  };
  for (const Case& k : cases) {
    // A fresh tree for each case, so that no mistake carries over into the next; it is removed
    // from use before the next round begins.
    TempDir c;
    DemoTree(c);
    k.spoil(c);
    BinaryRun run = Check(c, k.fbb.empty() ? "C:\\FBB" : k.fbb);
    EXPECT_EQ(run.status, k.status) << k.what << "\n" << run.out;
    // Exactly one line: 0 means that the culprit was not named, 2 or more that the same mistake
    // was reported over again.
    EXPECT_EQ(Count(run, k.level, k.texts), 1) << k.what << "\n" << run.out;
  }
}

TEST(CheckTest, AnFbbTooLongForTheRunsNamesIsAnErrorNotACrash) {
  TempDir c;
  DemoTree(c);
  // 3 bytes of "C:\" and 32760 of name make the 32763 that the finding must state.
  BinaryRun run = Check(c, "C:\\" + std::string(32760, 'A'));
  // A process killed by a signal would not end in an orderly 1 with its finding written, and the
  // empty standard error below rules out a stray message.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Count(run, "error", {"FBB directory (FBB) is 32763 bytes long", "error 5"}), 1) << run.out;
  EXPECT_EQ(run.err, "");
}

// Two checks of one tree: the first with DIRWEAVE_IMPORT set and the run lock held by this test,
// the second with neither. What the first must warn of the second must not, and the other way
// round.
TEST(CheckTest, TheImportFileItsLockAndARunInProgress) {
  TempDir c;
  DemoTree(c);
  c.MakeDir("var/mail");
  // The lock's name is the import file's with its extension changed, mail.in to mail.lck. The
  // import file itself is not made, so the check has to report both that it is absent and that its
  // lock is there.
  c.Write("var/mail/mail.lck", "");
  std::string import = c.path() + "/var/mail/mail.in";
  // flock belongs to the open file, not to the name, so this descriptor must stay open until the
  // check has ended; closing it afterwards gives the lock up. If the open fails, flock on -1 fails
  // too and the assertion stops the test.
  int held = ::open((c.path() + "/FBB/DIRWEAVE.LCK").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  BinaryRun run = Check(c, "C:\\FBB", {"DIRWEAVE_IMPORT=" + import});
  ::close(held);
  EXPECT_EQ(Count(run, "ok", {"import file", import, "does not exist yet", c.path() + "/var/mail/mail.lck"}), 1)
      << run.out;
  EXPECT_EQ(Count(run, "warning", {"the lock " + c.path() + "/var/mail/mail.lck is there now"}), 1) << run.out;
  EXPECT_EQ(Count(run, "warning", {"a run is in progress"}), 1) << run.out;
  EXPECT_EQ(Count(run, "warning", {"without DIRWEAVE_IMPORT"}), 0) << run.out;
  // DIRWEAVE.LCK is still on disk, but nobody holds it any more. The check must go by the lock,
  // not by the file's presence, to say that no run is in progress.
  run = Check(c);
  EXPECT_EQ(Count(run, "warning", {"without DIRWEAVE_IMPORT", "mail.in"}), 1) << run.out;
  EXPECT_EQ(Count(run, "ok", {"no run in progress"}), 1) << run.out;
}

TEST(CheckTest, EveryNameTheRunWritesOrLocksIsAbsentOrAPlainFile) {
  // Returns the spoiler for one name. rel is captured by value, because the table calls the inner
  // function long after the argument of the outer one is gone.
  auto fifo = [](const std::string& rel) {
    return [rel](const TempDir& c) {
      // mkfifo refuses a name that exists, so whatever the demo tree has there goes first. The
      // result is not looked at, since the name may well be absent.
      std::remove((c.path() + "/" + rel).c_str());
      // Opening a FIFO to read waits until somebody opens it to write, and here nobody does: a
      // check that opened it plainly would hang. A failed ASSERT_EQ leaves this inner function
      // only, and the loop below still goes on to its check.
      ASSERT_EQ(::mkfifo((c.path() + "/" + rel).c_str(), 0644), 0);
    };
  };
  auto link = [](const std::string& rel) {
    return [rel](const TempDir& c) {
      // The target exists, so the finding is about the link itself and not about a link that leads
      // nowhere. Unlike the FIFO, the link needs a name that is free in the demo tree.
      c.Write("elsewhere.txt", "not the BBS's");
      ASSERT_EQ(::symlink((c.path() + "/elsewhere.txt").c_str(), (c.path() + "/" + rel).c_str()), 0);
    };
  };
  // No status of its own: it follows from the level, 1 for an error and 0 for a warning.
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    std::string level;
    std::vector<std::string> texts;
  } cases[] = {
      {"MAIL.IN a directory", [](const TempDir& c) { c.MakeDir("FBB/MAIL.IN"); }, "error",
       {"import file", "MAIL.IN", "is a directory", "error 75"}},
      {"MAIL.IN a FIFO", fifo("FBB/MAIL.IN"), "error", {"import file", "is a FIFO"}},
      {"MAIL.IN a link", link("FBB/MAIL.IN"), "error", {"import file", "is a symbolic link"}},
      {"MAIL.lck a FIFO", fifo("FBB/MAIL.lck"), "error", {"the import file's lock", "MAIL.lck", "is a FIFO"}},
      {"DIRWEAVE.LCK a link", link("FBB/DIRWEAVE.LCK"), "error", {"run lock", "is a symbolic link"}},
      {"DIRWEAVE.LCK a FIFO", fifo("FBB/DIRWEAVE.LCK"), "error", {"run lock", "is a FIFO"}},
      {"a page a FIFO", fifo("FBB/USERS/HTML/HAM.HTM"), "error", {"page of HAM", "HAM.HTM", "is a FIFO"}},
      {"the register a link", link("FBB/DIRWEAVE.DIR"), "error", {"register", "is a symbolic link"}},
      {"the log a directory", [](const TempDir& c) { c.MakeDir("FBB/DIRWEAVE.QTC"); }, "error",
       {"mismatch log", "is a directory"}},
      // Without MAKE_LIST the run never reads it: --make-list is the one to stop there.
      {"the label file a FIFO",
       [](const TempDir& c) {
         // The key has to be added as well, or nothing would lead the check to this file.
         c.Write("FBB/dirweave.cfg", c.Read("FBB/dirweave.cfg") + Crlf({"[LABELS_FILE]", "C:\\FBB\\YAPPLBL.DAT"}));
         ASSERT_EQ(::mkfifo((c.path() + "/FBB/YAPPLBL.DAT").c_str(), 0644), 0);
       },
       "warning", {"LABELS_FILE", "is a FIFO", "--make-list cannot make the list (error 75)"}},
      {"the label file missing",
       [](const TempDir& c) {
         c.Write("FBB/dirweave.cfg", c.Read("FBB/dirweave.cfg") + Crlf({"[LABELS_FILE]", "C:\\FBB\\YAPPLBL.DAT"}));
       },
       "warning", {"LABELS_FILE", "does not exist", "empty descriptions"}},
  };
  for (const Case& k : cases) {
    TempDir c;
    DemoTree(c);
    k.spoil(c);
    BinaryRun run = Check(c);
    // The 0 expected for a warning also proves that the spoiled tree has no error besides.
    EXPECT_EQ(run.status, k.level == "error" ? 1 : 0) << k.what << "\n" << run.out;
    EXPECT_EQ(Count(run, k.level, k.texts), 1) << k.what << "\n" << run.out;
  }
}


TEST(CheckTest, TheLabelFileAndTheKeysOfOneRunOnLinFbb) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    std::string level;
    std::vector<std::string> texts;
    int status;
  } cases[] = {
      {"the example as it ships", [](const TempDir&) {}, "ok",
       {"LABELS_FILE C:\\YAPPLBL.DAT [", "168-byte records (a 64-bit LinFBB's)", "8 label(s) of a file or directory",
        "1 of a file gone from disk", "0 of what the pages cannot publish"}, 0},
      {"the list not made yet", [](const TempDir&) {}, "ok",
       {"all-files list C:\\FBBDOS\\ALLFILES.TXT does not exist yet: the run makes it"}, 0},
      {"labels of what no page can show",
       [](const TempDir& c) { c.Write("yapplbl.dat", RealLabelFile("yapplbl.dat")); }, "ok",
       {"168-byte records", "9 label(s) of a file or directory", "0 of a file gone",
        "1 of what the pages cannot publish"}, 0},
      {"labels in 160-byte records",
       [](const TempDir& c) {
         // replace puts the name over as many zero bytes as it is long, so the record keeps its
         // 160 bytes and the name is followed by zeros.
         std::string r(160, '\0'), name = "C:\\YAPP\\HAM\\7PLUS.TXT";
         r.replace(0, name.size(), name);
         // 2 * 160 + 7 = 327 bytes. Cut into 160-byte records this leaves 7; cut into 168-byte
         // ones it would leave 159. The 7 in the finding thus shows which record size was settled
         // on.
         c.Write("yapplbl.dat", r + r + std::string(7, 'x'));
       }, "warning", {"LABELS_FILE", "ends in a torn record (7 bytes)"}, 0},
      {"no label file yet",
       [](const TempDir& c) { fs::remove(c.path() + "/yapplbl.dat"); }, "warning",
       {"LABELS_FILE C:\\YAPPLBL.DAT", "does not exist", "empty descriptions"}, 0},
      {"a label file that is a directory",
       [](const TempDir& c) {
         fs::remove(c.path() + "/yapplbl.dat");
         c.MakeDir("yapplbl.dat");
       }, "error", {"LABELS_FILE C:\\YAPPLBL.DAT", "is a directory, not a plain file", "error 75"}, 1},
      {"OK_REPORT neither Y nor N",
       [](const TempDir& c) { c.Write("mail/dirweave.cfg", c.Read("mail/dirweave.cfg") + "[OK_REPORT]\nNO\n"); },
       "warning", {"[OK_REPORT] is \"NO\": only N turns it off"}, 0},
      {"the list's directory missing",
       [](const TempDir& c) {
         std::string cfg = c.Read("mail/dirweave.cfg");
         // This example's configuration has plain LF ends, unlike the demo's, so the text between
         // key and path is one character: 15 + 1 + 10 = 26. C:\LISTS is not created, which is the
         // mistake.
         cfg.replace(cfg.find("[ALLFILES_PATH]\nC:\\FBBDOS\\"), 26, "[ALLFILES_PATH]\nC:\\LISTS\\");
         c.Write("mail/dirweave.cfg", cfg);
       }, "error", {"all-files list's directory", "C:\\LISTS does not exist"}, 1},
  };
  for (const Case& k : cases) {
    TempDir c;
    // Copied into the root itself, not into an FBB directory. The files on disk have lower-case
    // names, mail and yapplbl.dat, while FBB and the keys say C:\MAIL and C:\YAPPLBL.DAT, so each
    // case also relies on names being found whatever their case.
    fs::copy(std::string(DIRWEAVE_SOURCE_DIR) + "/examples/linfbb", c.path(), fs::copy_options::recursive);
    k.spoil(c);
    BinaryRun run = Check(c, "C:\\MAIL", {"DIRWEAVE_IMPORT=" + c.path() + "/mail/mail.in"});
    EXPECT_EQ(run.status, k.status) << k.what << "\n" << run.out;
    EXPECT_EQ(Count(run, k.level, k.texts), 1) << k.what << "\n" << run.out;
  }
}

// Every entry below the directory: its bytes (files), and all three times.
// Read and listed with O_NOATIME, so that taking the snapshot changes no time.
void SnapshotInto(const std::string& path, std::map<std::string, std::string>& out) {
  // The status is taken before the entry is opened, and by lstat, so that a link is described
  // itself and not its target.
  struct stat st;
  ::lstat(path.c_str(), &st);
  // Linux sets a link's own access time whenever a path is resolved through
  // it, which no reader can avoid: of a link only the other times count.
  std::string times = (S_ISLNK(st.st_mode) ? std::string("link")
                                            : std::to_string(st.st_atim.tv_sec) + "." + std::to_string(st.st_atim.tv_nsec)) +
                      " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                      " " + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  // Stays empty for anything but a plain file. A directory's changes show in its times and in
  // entries that appear or vanish in the map.
  std::string bytes;
  // Links and FIFOs are not opened: a link's target is recorded under its own path if it lies in
  // the tree, and a FIFO would block.
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    // Linux allows O_NOATIME only to the file's owner or a privileged user; the trees here are
    // made by the test itself, so the open succeeds.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_NOFOLLOW | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    if (S_ISREG(st.st_mode)) {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
    } else if (DIR* d = ::fdopendir(fd)) {
      // The names are collected and the directory closed before going down, so the depth of the
      // tree does not add up open descriptors. closedir also closes fd, which fdopendir took over.
      std::vector<std::string> names;
      while (struct dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      ::closedir(d);
      for (const std::string& n : names) SnapshotInto(path + "/" + n, out);
    }
  }
  // The bytes by their hash, so that a failure shows which entry changed.
  out[path] = times + " " + std::to_string(st.st_size) + " " + std::to_string(std::hash<std::string>{}(bytes));
}

// The map is sorted by path, so two snapshots compare equal whatever order readdir gave. The root
// is an entry too.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  SnapshotInto(root, out);
  return out;
}

TEST(CheckTest, ACheckChangesNothingNotEvenATime) {
  TempDir c;
  DemoTree(c);
  // Leftovers of a failed run and an old lock: a run would read, take over or
  // delete them; a check only looks.
  c.Write("FBB/DIRWEAVE.DIR", Crlf({"HAM"}));
  c.Write("FBB/HAM.DWH", "");
  c.Write("FBB/MAIL.lck", "");
  c.Write("FBB/MAIL.IN", Crlf({"SP A < B", "s", "/EX"}));
  c.Write("FBB/DIRWEAVE.LCK", "");
  // Written under its own name first and moved away further down, where a link takes its place.
  c.Write("FBB/SYSTEM/YAPPLBL.DAT", RealLabelFile("yapplbl.dat"));
  c.Write("FBB/dirweave.cfg", c.Read("FBB/dirweave.cfg") + Crlf({"[LABELS_FILE]", "C:\\FBB\\SYSTEM\\YAPPLBL.DAT"}));
  // Symbolic links to what lies elsewhere: the list, a file and a directory
  // of the YAPP area, the label file. Their targets' times must stay too.
  fs::create_directories(c.path() + "/elsewhere/RADIO");
  // Each move comes before its link, since the link needs the name to be free. The targets stay
  // inside the tree, so the snapshot covers them as well.
  fs::rename(c.path() + "/FBB/ALLFILES.TXT", c.path() + "/elsewhere/list.txt");
  fs::create_symlink("../elsewhere/list.txt", c.path() + "/FBB/ALLFILES.TXT");
  fs::rename(c.path() + "/FBB/USERS/YAPP/HAM/BANDPLAN.TXT", c.path() + "/elsewhere/bandplan.txt");
  // A relative target counts from the directory that holds the link: four steps up from
  // FBB/USERS/YAPP/HAM, three from YAPP below, two from FBB/SYSTEM.
  fs::create_symlink("../../../../elsewhere/bandplan.txt", c.path() + "/FBB/USERS/YAPP/HAM/BANDPLAN.TXT");
  c.Write("elsewhere/RADIO/RIG.TXT", "rig");
  fs::create_symlink("../../../elsewhere/RADIO", c.path() + "/FBB/USERS/YAPP/RADIO");
  fs::rename(c.path() + "/FBB/SYSTEM/YAPPLBL.DAT", c.path() + "/elsewhere/labels.dat");
  fs::create_symlink("../../elsewhere/labels.dat", c.path() + "/FBB/SYSTEM/YAPPLBL.DAT");
  // Times in the past, so that any read or listing that sets the access time
  // would show.
  for (const auto& e : fs::recursive_directory_iterator(c.path())) {
    // Access time first, then modification time. Under relatime Linux moves a file's access time
    // on a read if it is not later than the modification or change time; setting both to the same
    // old second makes sure that a read would show.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, e.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
  // The iterator does not yield the root itself, and listing it can change its access time, so the
  // root is set last.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, c.path().c_str(), old, 0);
  // Nothing may touch the tree between here and the check: utimensat itself sets the change time
  // to now, which no call can put back, so the snapshot must come after it.
  auto before = Snapshot(c.path());
  BinaryRun run = Check(c);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("listed file(s) missing"), std::string::npos) << run.out;  // it did read the list
  EXPECT_NE(run.out.find("168-byte records"), std::string::npos) << run.out;        // and the labels
  EXPECT_EQ(Snapshot(c.path()), before);
}

}  // namespace
}  // namespace dirweave::testkit
