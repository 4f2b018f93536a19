#include "text/text.h"

#include <gtest/gtest.h>


#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

using testkit::ErrorOf;

struct CutCase {
  const char* text;
  long n;
  const char* left;
  const char* right;
};

TEST(TextTest, LeftAndRightAtTheirEdges) {
  const CutCase cases[] = {
      {"ABC", 5, "ABC", "ABC"}, {"ABC", 3, "ABC", "ABC"}, {"ABC", 2, "AB", "BC"},
      {"ABC", 0, "", ""},       {"", 0, "", ""},          {"", 4, "", ""},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(Left(c.text, c.n), c.left) << c.text << " " << c.n;
    EXPECT_EQ(Right(c.text, c.n), c.right) << c.text << " " << c.n;
  }
  EXPECT_EQ(ErrorOf([] { Left("", -1); }), kIllegalArgument);
  EXPECT_EQ(ErrorOf([] { Right("ABC", -1); }), kIllegalArgument);
}

TEST(TextTest, MidFromAPosition) {
  EXPECT_EQ(Mid("ABC", 1), "ABC");
  EXPECT_EQ(Mid("ABC", 3), "C");
  EXPECT_EQ(Mid("ABC", 4), "");
  EXPECT_EQ(Mid("ABC", 30), "");
  EXPECT_EQ(ErrorOf([] { Mid("ABC", 0); }), kIllegalArgument);
}

TEST(TextTest, UpperTouchesOnlyAsciiLetters) {
  EXPECT_EQ(Upper("yapp"), "YAPP");
  EXPECT_EQ(Upper("citt\x85 \xc4\xdb z"), "CITT\x85 \xc4\xdb Z");
}

TEST(TextTest, TrimRemovesBlanksOnly) {
  EXPECT_EQ(TrimRight("AB\t"), "AB\t");
  EXPECT_EQ(TrimRight("AB  "), "AB");
  EXPECT_EQ(TrimView("   "), "");
  EXPECT_EQ(TrimView("\t A"), "\t A");
  EXPECT_EQ(TrimView("  A B  "), "A B");
}

TEST(TextTest, TailAfterLast) {
  EXPECT_EQ(TailAfterLast("C:\\FBB\\YAPP", '\\'), "YAPP");
  EXPECT_EQ(TailAfterLast("YAPP", '\\'), "YAPP");
  EXPECT_EQ(TailAfterLast("C:\\FBB\\", '\\'), "");
  EXPECT_EQ(TailAfterLast("", '\\'), "");
}

TEST(TextTest, NumbersHaveASignPlaceAndATrailingBlank) {
  EXPECT_EQ(NumberText(53), " 53 ");
  EXPECT_EQ(NumberText(0), " 0 ");
  EXPECT_EQ(NumberText(-5), "-5 ");
}

TEST(TextTest, ComparisonIsExact) {
  EXPECT_NE(Text("abc"), Text("ABC"));
  EXPECT_NE(Text("ABC"), Text("ABC "));
}

TEST(TextTest, JoinRefusesATextOverTheMaximum) {
  std::string half(kMaxText / 2, 'x');
  EXPECT_EQ(Join({half, half, "x"}).size(), kMaxText);
  EXPECT_EQ(ErrorOf([&] { Join({half, half, "xy"}); }), kIllegalArgument);
}

TEST(ErrorTableTest, MessagesAreCp437) {
  EXPECT_EQ(ErrorMessage(54), "Errata modalit\x85 di accesso al file");
  EXPECT_EQ(ErrorMessage(55), "File gi\x85 aperto");
  EXPECT_EQ(ErrorMessage(76), "Percorso di ricerca non trovato");
  EXPECT_EQ(ErrorMessage(72), "Errore di supporto del disco");
  EXPECT_EQ(ErrorMessage(99), "Errore non visualizzabile");
}

}  // namespace
}  // namespace dirweave
