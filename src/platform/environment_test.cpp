/*
 * Checks the lookup, the file parser, the line writer and the merge on literal strings, without
 * touching the real environment. The parser cases are a table in which a refused line has empty
 * name and value fields, as those are not compared.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

TEST(EnvValueTest, ExactNameOnly) {
  // Each entry before the fifth differs from FBB in one way: case, a longer name, a shorter name,
  // another name.
  std::vector<std::string> env = {"fbb=lower", "FBBX=longer", "FB=shorter", "PATH=/bin",
                                  "FBB=C:\\FBB", "FBB=second"};
  EXPECT_EQ(EnvValue(env, "FBB"), "C:\\FBB");  // the first exact entry
  EXPECT_EQ(EnvValue({"fbb=lower", "FBBX=x"}, "FBB"), "");
  EXPECT_EQ(EnvValue({"FBB="}, "FBB"), "");
  // Only the first "=" separates, so the value keeps the second.
  EXPECT_EQ(EnvValue({"FBB=a=b"}, "FBB"), "a=b");
}

TEST(EnvValueTest, UnusableNamesAreIllegalArguments) {
  for (const char* name : {"", "F B", "A=B", " FBB"})
    EXPECT_EQ(testkit::ErrorOf([&] { EnvValue({"FBB=x"}, name); }), kIllegalArgument) << name;
}

}  // namespace
}  // namespace dirweave

namespace dirweave {
namespace {

TEST(EnvFileTest, TheLinesSystemdAndShBothRead) {
  struct Case {
    std::string line;
    bool ok;
    std::string name, value;
  } cases[] = {
      {"FBB='D:\\'", true, "FBB", "D:\\"},                      // a backslash in single quotes is itself
      {"A=\"x \\\"y\\\" \\\\ \\$z\"", true, "A", "x \"y\" \\ $z"},  // double quotes: \" \\ \$ escaped
      {"A=  bare value  ", true, "A", "bare value"},
      {"A=", true, "A", ""},
      {"  A='v'   ", true, "A", "v"},
      {"A='v' extra", false, "", ""},
      {"A='never closed", false, "", ""},
      {"A=it's", false, "", ""},
      {"=x", false, "", ""},
      {"1A=x", false, "", ""},
      {"A B=x", false, "", ""},
  };
  for (const Case& k : cases) {
    std::vector<EnvSetting> settings;
    long bad = 0;
    // Each case is a file of one line, hence the bad line number 1 below.
    bool ok = ParseEnvFile(k.line + "\n", &settings, &bad);
    EXPECT_EQ(ok, k.ok) << k.line;
    if (!ok) {
      EXPECT_EQ(bad, 1) << k.line;
      continue;
    }
    // Stops the test before settings[0] is read from an empty list.
    ASSERT_EQ(settings.size(), 1u) << k.line;
    EXPECT_EQ(settings[0].name, k.name);
    EXPECT_EQ(settings[0].value, k.value) << k.line;
  }
  // What the tool writes reads back as it was; what cannot be quoted is refused.
  std::vector<EnvSetting> back;
  long bad = 0;
  // The added comment line must be skipped, leaving one setting whose blank, semicolon and
  // backslash are intact.
  ASSERT_TRUE(ParseEnvFile(EnvFileLine("DIRWEAVE_DRIVES", "C=/a b;D=/x\\y") + "# c\n", &back, &bad));
  EXPECT_EQ(back.at(0).value, "C=/a b;D=/x\\y");
  EXPECT_EQ(EnvFileLine("X", "it's"), "");
  // The replaced variable moves to the end, so B comes first.
  EXPECT_EQ(WithSettings({"A=1", "B=2"}, {{"A", "3"}}), (std::vector<std::string>{"B=2", "A=3"}));
}

}  // namespace
}  // namespace dirweave
