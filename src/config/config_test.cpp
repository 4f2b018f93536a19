#include "config/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pages/page_writer.h"
#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

using testkit::Crlf;
using testkit::ErrorOf;
using testkit::TempDir;
using testkit::TestHost;

// A run that has read a dirweave.cfg, with the host it ran on.
struct ConfigRun {
  TempDir dir;
  TestHost th{dir.path()};
  std::unique_ptr<Run> run = th.NewRun();
  Settings* operator->() { return &run->settings; }
};

// Reads a dirweave.cfg of these bytes; *error gets the RunError number, if any.
std::unique_ptr<ConfigRun> Read(const std::string& cfg, int* error = nullptr) {
  auto r = std::make_unique<ConfigRun>();
  r->dir.Write("FBB/dirweave.cfg", cfg);
  Settings& s = r->run->settings;
  s.FbbDir = "C:\\FBB";
  s.PathSep = "\\";
  s.ConfigPath = Derived{"C:\\FBB\\dirweave.cfg", 0};
  SetColourDefaults(s.PageColours);
  int e = ErrorOf([&] { ReadConfig(r->run->services, s); });
  if (error) *error = e;
  else EXPECT_EQ(e, 0) << cfg;
  return r;
}

TEST(ConfigTest, KeyLinesAndTheirValues) {
  struct Case {
    std::string cfg;
    std::string bbs, sysop;
  } cases[] = {
      {Crlf({"[BBS]", "ik0xyz"}), "IK0XYZ", ""},
      {Crlf({"[bbs]", "ik0xyz"}), "IK0XYZ", ""},
      {Crlf({"[Bbs]", "ik0xyz"}), "IK0XYZ", ""},
      {Crlf({"[BBS)", "ik0xyz"}), "IK0XYZ", ""},          // the last character is cut unread
      {Crlf({"[ BBS]", "ik0xyz"}), "", ""},               // the blank stays in the name
      {Crlf({"[BBS] ", "[SYSOP]", "ik0abc"}), "", "IK0ABC"},  // "BBS]": the next line is a key
      {Crlf({"[BBS]", "#ABC"}), "#ABC", ""},              // value lines are never comments
      {Crlf({"[BBS]", "[SYSOP]", "x"}), "[SYSOP]", ""},
      {Crlf({"[BBS]", "", "[SYSOP]", "a"}), "", "A"},
      {Crlf({"[BBS]", "  ik0 xyz  "}), "  IK0 XYZ", ""},  // trailing blanks only
      {Crlf({"[BBS]", "citt\x85"}), "CITT\x85", ""},
      {Crlf({"# comment", "; comment", " [BBS]", "stray", "", "[UNKNOWN]", "[BBS]", "a"}), "A",
       ""},
      {Crlf({"[BBS]", "first", "[BBS]", "second"}), "SECOND", ""},  // the last one wins
      {"", "", ""},
      {"[BBS]\r\nlast", "LAST", ""},  // a value line without its line end
  };
  for (const Case& c : cases) {
    auto s = Read(c.cfg);
    EXPECT_EQ((*s)->SiteConfig.BBS, c.bbs) << c.cfg;
    EXPECT_EQ((*s)->SiteConfig.SYSOP, c.sysop) << c.cfg;
  }
}

TEST(ConfigTest, FlagsAreSetOnlyByY) {
  struct Case {
    const char* answer;
    bool set;
  } cases[] = {{"Y", true}, {"y", true}, {"Y  ", true}, {"yes", false},
               {"N", false}, {" Y", false}, {"", false}};
  for (const Case& c : cases) {
    auto s = Read(Crlf({"[R_U_BETATESTER?]", c.answer, "[full_report]", c.answer}));
    EXPECT_EQ((*s)->SiteConfig.BetaTester, c.set) << c.answer;
    EXPECT_EQ((*s)->SiteConfig.FullReport, c.set) << c.answer;
  }
}

TEST(ConfigTest, PathsAreUpperCasedValues) {
  auto s = Read(Crlf({"[USERS_PATH]", "c:\\fbb\\users\\", "[ALLFILES_PATH]", "c:\\fbb\\",
                      "[ALLFILES_NAME]", "allfiles.txt"}));
  EXPECT_EQ((*s)->SiteConfig.USERS_PATH, "C:\\FBB\\USERS\\");
  EXPECT_EQ((*s)->SiteConfig.ALLFILES_PATH, "C:\\FBB\\");
  EXPECT_EQ((*s)->SiteConfig.ALLFILES_NAME, "ALLFILES.TXT");
}

TEST(ConfigTest, ColoursFromTheirColumns) {
  auto s = Read(Crlf({"[PAGE_COLOURS]", "BGCOLOR=#ffffff  ", "TEXT=#111111", "LINK=#222222",
                      "VLINK=#333333", "TABLE BGCOLOR =#444444", "[TABLE3_COLOURS]",
                      "background=#aa0000", "short"}));
  const Colours& p = (*s)->PageColours;
  EXPECT_EQ(p.BodyBgColour, "#ffffff");  // letter case kept, trailing blanks cut
  EXPECT_EQ(p.TextColour, "#111111");
  EXPECT_EQ(p.LinkColour, "#222222");
  EXPECT_EQ(p.VlinkColour, "#333333");
  EXPECT_EQ(p.TableBgColour, "#444444");
  EXPECT_EQ(p.Head3BgColour, "#aa0000");
  EXPECT_EQ(p.Head3FontColour, "");  // a line shorter than its column
  EXPECT_EQ(p.Head1BgColour, "#0000A0");
  EXPECT_EQ(p.Head2FontColour, "#FFFFFF");
}

TEST(ConfigTest, WithoutColourKeysEveryColourKeepsItsDefault) {
  auto s = Read(Crlf({"[BBS]", "x"}));
  const Colours& p = (*s)->PageColours;
  for (const Text* t : {&p.Head1BgColour, &p.Head2BgColour, &p.Head3BgColour})
    EXPECT_EQ(*t, "#0000A0");
  for (const Text* t : {&p.Head1FontColour, &p.Head2FontColour, &p.Head3FontColour})
    EXPECT_EQ(*t, "#FFFFFF");
  EXPECT_EQ(p.BodyBgColour, "#EEEEEE");
  EXPECT_EQ(p.TextColour, "#000000");
  EXPECT_EQ(p.LinkColour, "#009900");
  EXPECT_EQ(p.VlinkColour, "#003300");
  EXPECT_EQ(p.TableBgColour, "#F0F0C0");
}

TEST(ConfigTest, YappNameIsTheLastComponentAndAccumulates) {
  struct Case {
    std::vector<std::string> paths;
    std::string yapp_path, yapp_name;
  } cases[] = {
      {{"C:\\FBB\\YAPP\\"}, "C:\\FBB\\YAPP\\", "YAPP"},
      {{"C:\\FBB\\YAPP"}, "C:\\FBB\\YAPP", "YAP"},
      {{"YAPP\\"}, "YAPP\\", "YAPP"},
      {{"c:\\fbb\\yapp\\"}, "C:\\FBB\\YAPP\\", "YAPP"},
      {{"C:\\A\\YAPP\\", "C:\\B\\FILES\\"}, "C:\\B\\FILES\\", "YAPPFILES"},
  };
  for (const Case& c : cases) {
    std::string cfg;
    for (const std::string& p : c.paths) cfg += Crlf({"[YAPP_PATH]", p});
    auto s = Read(cfg);
    EXPECT_EQ((*s)->SiteConfig.YAPP_PATH, c.yapp_path);
    EXPECT_EQ((*s)->YappName, c.yapp_name);
  }
}

TEST(ConfigTest, HtmlSubComparesWithUsersPathAsReadSoFar) {
  auto after = Read(Crlf({"[USERS_PATH]", "C:\\FBB\\USERS\\", "[HTML_FILES]", "C:\\FBB\\USERS\\"}));
  EXPECT_EQ((*after)->HtmlSub, "");
  auto before =
      Read(Crlf({"[HTML_FILES]", "C:\\FBB\\USERS\\", "[USERS_PATH]", "C:\\FBB\\USERS\\"}));
  EXPECT_EQ((*before)->HtmlSub, "USERS\\");
  auto sub = Read(Crlf({"[USERS_PATH]", "C:\\FBB\\USERS\\", "[HTML_FILES]", "C:\\FBB\\USERS\\HTML\\"}));
  EXPECT_EQ((*sub)->HtmlSub, "HTML\\");
  auto twice = Read(Crlf({"[HTML_FILES]", "C:\\A\\HTML\\", "[HTML_FILES]", "C:\\B\\WWW\\"}));
  EXPECT_EQ((*twice)->HtmlSub, "HTML\\WWW\\");
  auto reset = Read(Crlf({"[HTML_FILES]", "C:\\A\\HTML\\", "[HTML_FILES]", ""}));
  EXPECT_EQ((*reset)->HtmlSub, "");  // empty equals the empty USERS_PATH
}

TEST(ConfigTest, Failures) {
  struct Case {
    std::string cfg;
    int error;
  } cases[] = {
      {Crlf({"["}), kIllegalArgument},
      {Crlf({"[YAPP_PATH]", ""}), kIllegalArgument},
      {Crlf({"[USERS_PATH]", "C:\\U\\", "[HTML_FILES]", ""}), kIllegalArgument},
      {Crlf({"[BBS]"}), kEndOfFile},
      {Crlf({"[PAGE_COLOURS]", "a", "b", "c", "d"}), kEndOfFile},
      {Crlf({"[SYSOP]", "ik0abc", "[TABLE1_COLOURS]", "x"}), kEndOfFile},
  };
  for (const Case& c : cases) {
    int error = 0;
    auto s = Read(c.cfg, &error);
    EXPECT_EQ(error, c.error) << c.cfg;
  }
  // What was read before the failure stays.
  int error = 0;
  auto s = Read(Crlf({"[SYSOP]", "ik0abc", "[BBS]"}), &error);
  EXPECT_EQ((*s)->SiteConfig.SYSOP, "IK0ABC");
  // The colours of an incomplete key are not stored.
  s = Read(Crlf({"[PAGE_COLOURS]", "BGCOLOR=#123456"}), &error);
  EXPECT_EQ((*s)->PageColours.BodyBgColour, "#EEEEEE");
}

TEST(KeyTableTest, EveryFlagOfTheTableIsReadByTheOneRule) {
  // "Y" turns a flag on and any other value leaves it off; OK_REPORT the
  // other way round: only "N" turns it off. Value lines are upper-cased and
  // lose trailing blanks first.
  int flags = 0;
  for (const KeyRow& k : Keys()) {
    if (k.flag == KeyRow::Flag::None) continue;
    ++flags;
    ASSERT_NE(k.setting, nullptr) << k.name;
    struct Case {
      const char* value;
      bool on_by_y, off_by_n;  // the flag read from it
    } cases[] = {{"Y", true, true},   {"y", true, true},    {"Y  ", true, true}, {"N", false, false},
                 {"n", false, false}, {"NO", false, true},  {"YES", false, true}, {"", false, true},
                 {" Y", false, true}};
    for (const Case& c : cases) {
      auto r = Read(Crlf({std::string("[") + k.name + "]", c.value}));
      EXPECT_EQ((*r)->SiteConfig.*k.setting, k.flag == KeyRow::Flag::OnByY ? c.on_by_y : c.off_by_n)
          << k.name << " \"" << c.value << "\"";
    }
    // Without the key, the flag keeps the default its rule gives.
    auto none = Read(Crlf({"[BBS]", "x"}));
    EXPECT_EQ((*none)->SiteConfig.*k.setting, k.flag == KeyRow::Flag::OffByN) << k.name;
  }
  EXPECT_EQ(flags, 7);  // R_U_BETATESTER?, FULL_REPORT, ORPHANS, MAKE_LIST, OK_REPORT, WEB_LINKS, WEB_READ
}

// The README's key table and the manual page name every key of the table,
// each key once in the README's table.
TEST(KeyTableTest, TheReadmeAndTheManualNameEveryKey) {
  auto read = [](const std::string& rel) {
    std::ifstream in(std::string(DIRWEAVE_SOURCE_DIR) + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string readme = read("README.md"), manual = read("doc/dirweave.1.in");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  for (const KeyRow& k : Keys()) {
    std::string row = std::string("| `") + k.name + "` | " + std::to_string(k.values) + " |";
    std::size_t at = readme.find(row);
    EXPECT_NE(at, std::string::npos) << k.name << ": no row \"" << row << "\" in the README's key table";
    EXPECT_EQ(readme.find(row, at + 1), std::string::npos) << k.name;
    EXPECT_NE(manual.find(k.name), std::string::npos) << k.name << " is not in the manual page";
    EXPECT_EQ(FindKey(k.name), &k);
  }
}

TEST(ConfigTest, AMissingFileIsFileNotFound) {
  TempDir dir;
  dir.MakeDir("FBB");
  TestHost th(dir.path());
  auto s = th.NewRun();
  s->settings.FbbDir = "C:\\FBB";
  s->settings.PathSep = "\\";
  s->settings.ConfigPath = Derived{"C:\\FBB\\dirweave.cfg", 0};
  EXPECT_EQ(ErrorOf([&] { ReadConfig(s->services, s->settings); }), kFileNotFound);
}

}  // namespace
}  // namespace dirweave
