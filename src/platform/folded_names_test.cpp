/*
 * Checks FoldedNames through Find alone: an upper-case DOS name must give the first host name in
 * byte order, tell of twins, and give null where nothing matches. Names enter by Assign or by Add,
 * and the answers must not depend on which way they came.
 */
#include "platform/folded_names.h"

#include <gtest/gtest.h>

namespace dirweave {
namespace {

TEST(FoldedNamesTest, EachDosNameFindsItsFirstHostNameAndKnowsOfTwins) {
  FoldedNames names;
  names.Assign({"readme.txt", "Ham", "HAM", "ham", "a long name.txt", "x.y.z", "qsl.zip"});
  struct Case {
    const char* upper;
    const char* found;  // null: none
    bool several;
  } cases[] = {
      {"README.TXT", "readme.txt", false}, {"HAM", "HAM", true},  // byte order: "HAM" < "Ham" < "ham"
      {"QSL.ZIP", "qsl.zip", false},       {"A LONG NAME.TXT", nullptr, false},  // no DOS name
      {"X.Y.Z", nullptr, false},           {"NOTHERE", nullptr, false},
  };
  for (const Case& k : cases) {
    FoldedNames::Found f = names.Find(k.upper);
    if (!k.found) {
      EXPECT_EQ(f.name, nullptr) << k.upper;
      continue;
    }
    // Ends the test on null, since the next line dereferences the pointer.
    ASSERT_NE(f.name, nullptr) << k.upper;
    EXPECT_EQ(*f.name, k.found) << k.upper;
    EXPECT_EQ(f.several, k.several) << k.upper;
  }
}

TEST(FoldedNamesTest, NamesAddedAreFoundBeforeAndAfterTheyAreMergedIn) {
  FoldedNames names;
  names.Assign({"ham.htm"});
  // Upper case sorts before lower case in byte order, so this later name must win over the
  // assigned ham.htm.
  names.Add("HAM.HTM");
  FoldedNames::Found f = names.Find("HAM.HTM");
  ASSERT_NE(f.name, nullptr);
  EXPECT_EQ(*f.name, "HAM.HTM");
  EXPECT_TRUE(f.several);
  for (int k = 0; k < 1000; ++k) names.Add("D" + std::to_string(k) + ".HTM");
  for (int k = 0; k < 1000; k += 37) {
    f = names.Find("D" + std::to_string(k) + ".HTM");
    ASSERT_NE(f.name, nullptr) << k;
    EXPECT_FALSE(f.several) << k;
  }
  f = names.Find("HAM.HTM");
  ASSERT_NE(f.name, nullptr);
  EXPECT_TRUE(f.several);
  names.Add("D5.HTM");  // made again: still one name
  // More names follow the repeat, so D5.HTM is looked up after further growth.
  for (int k = 0; k < 600; ++k) names.Add("E" + std::to_string(k) + ".HTM");
  EXPECT_FALSE(names.Find("D5.HTM").several);
}

}  // namespace
}  // namespace dirweave
