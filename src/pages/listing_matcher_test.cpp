// How a DIR line's name field reads as a name.
#include "pages/listing_matcher.h"

#include <gtest/gtest.h>

namespace dirweave {
namespace {

TEST(FoldNameFieldTest, FirstBlankBecomesADot) {
  struct Case {
    const char* field;
    const char* name;
  } cases[] = {{"README   TXT", "README.TXT"}, {"A        B", "A.B"}, {"MAKEFILE", "MAKEFILE"},
               {"A B C", "A.BC"},             {"Volume in d", "Volume.ind"}, {".", "."}};
  for (const Case& c : cases) EXPECT_EQ(FoldNameField(c.field), c.name) << c.field;
}

}  // namespace
}  // namespace dirweave
