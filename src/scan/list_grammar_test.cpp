#include "scan/list_grammar.h"

#include <gtest/gtest.h>

#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

using testkit::ErrorOf;

TEST(ParseHeaderTest, TheHeaderTable) {
  struct Case {
    const char* yapp_name;
    const char* header;
    const char* dir;  // the block's directory, or none
  } cases[] = {
      {"YAPP", "C:\\YAPP\\", "YAPP"},
      {"YAPP", "C:\\YAPP\\HAM\\", "HAM"},
      {"YAPP", "C:\\YAPP\\HAM\\TOOLS\\", "TOOLS"},
      {"YAPP", "\\YAPP\\HAM\\", "HAM"},
      {"YAPP", "c:\\yapp\\ham\\", "ham"},
      {"YAPP", "C:\\YAPPOLD\\X\\", "X"},
      {"YAPP", "C:\\FBB\\YAPP\\HAM\\", ""},
      {"YAPP", "C:\\YAPP\\HAM\\\\", ""},  // the last component is empty
      {"YAPP", "C:\\YAP\\", ""},           // shorter than YappName: compared whole
      {"YAPP", "YAPP\\", ""},              // no drive: its first character is dropped
      {"USERS", "C:\\USERS\\HAM\\", "HAM"},
      {"", "C:\\ANY\\WHERE\\", "WHERE"},   // an empty YappName matches every header
      // Nothing after the drive: the root of the users' area, never a block.
      {"YAPP", "C:\\", ""},
      {"YAPP", "\\", ""},
      {"", "C:\\", ""},
      // The name is one path component: it cannot reach another directory.
      {"YAPP", "C:\\YAPP\\..\\", ""},
      {"YAPP", "C:\\YAPP\\.\\", ""},
      {"YAPP", "C:\\YAPP\\A/B\\", ""},
      {"YAPP", "C:\\YAPP\\..\\..\\X\\", "X"},
      {"YAPP", "X:\\Y:\\YAPP\\Z\\", "Z"},  // what follows the last ":" counts
  };
  for (const Case& c : cases) {
    Settings s;
    s.YappName = c.yapp_name;
    Text dir;
    EXPECT_EQ(ErrorOf([&] { dir = ListedDirectory(s, c.header); }), 0) << c.header;
    EXPECT_EQ(dir, c.dir) << c.header;
  }
}

TEST(SizeFieldTest, NeverMoreThanSevenColumns) {
  struct Case {
    std::uint64_t size;
    const char* shown;
  } cases[] = {
      {0, "0"},
      {9999999, "9999999"},
      {10000000, "9766K"},
      {12345678, "12057K"},
      {999999ULL * 1024, "999999K"},
      {999999ULL * 1024 + 1, "977M"},
      {1ULL << 30, "1024M"},                  // 1 GiB
      {10ULL << 30, "10240M"},                // 10 GiB
      {999999ULL << 20, "999999M"},
      {(999999ULL << 20) + 1, "977G"},
      {2ULL << 40, "2048G"},                  // 2 TiB
      {999999ULL << 30, "999999G"},
      {(999999ULL << 30) + 1, "977T"},
      {999999ULL << 40, "999999T"},
      {(999999ULL << 40) + 1, "977P"},
      {~0ULL, "16384P"},                      // the largest size there is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeField(c.size), c.shown) << c.size;
    EXPECT_LE(SizeField(c.size).size(), 7u) << c.size;
  }
}

}  // namespace
}  // namespace dirweave
