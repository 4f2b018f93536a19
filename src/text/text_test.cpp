/*
 * Pins the edge behaviour of the text helpers, the UTF-8 reader and the error messages with
 * literal inputs and results. Calls that must fail run inside a lambda handed to ErrorOf, whose
 * result is compared with the expected error number. High bytes are written as hex escapes, so the
 * expectations do not depend on the encoding of the source.
 */
#include "text/text.h"

#include <gtest/gtest.h>


#include "testkit.h"
#include "text/errors.h"
#include "text/utf8.h"

namespace dirweave {
namespace {

using testkit::ErrorOf;

// One count serves both cuts, so each row shows Left and Right agreeing on when the whole text or
// nothing comes back.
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
  // The count is refused even for an empty text, where no cut could go wrong.
  EXPECT_EQ(ErrorOf([] { Left("", -1); }), kIllegalArgument);
  EXPECT_EQ(ErrorOf([] { Right("ABC", -1); }), kIllegalArgument);
}

TEST(TextTest, MidFromAPosition) {
  EXPECT_EQ(Mid("ABC", 1), "ABC");
  EXPECT_EQ(Mid("ABC", 3), "C");
  EXPECT_EQ(Mid("ABC", 4), "");
  // A start far past the end behaves like one just past it: empty, no error.
  EXPECT_EQ(Mid("ABC", 30), "");
  EXPECT_EQ(ErrorOf([] { Mid("ABC", 0); }), kIllegalArgument);
}

TEST(TextTest, UpperTouchesOnlyAsciiLetters) {
  EXPECT_EQ(Upper("yapp"), "YAPP");
  // The bytes 85, C4 and DB stand between the letters to show that nothing above 127 is changed,
  // whatever letter it may be in a code page.
  EXPECT_EQ(Upper("citt\x85 \xc4\xdb z"), "CITT\x85 \xc4\xdb Z");
}

TEST(TextTest, TrimRemovesBlanksOnly) {
  // The tab is no blank here, and it also shields whatever stands before it from trimming.
  EXPECT_EQ(TrimRight("AB\t"), "AB\t");
  EXPECT_EQ(TrimRight("AB  "), "AB");
  EXPECT_EQ(TrimView("   "), "");
  EXPECT_EQ(TrimView("\t A"), "\t A");
  EXPECT_EQ(TrimView("  A B  "), "A B");
}

TEST(TextTest, TailAfterLast) {
  EXPECT_EQ(TailAfterLast("C:\\FBB\\YAPP", '\\'), "YAPP");
  EXPECT_EQ(TailAfterLast("YAPP", '\\'), "YAPP");
  // With the separator as last byte the cut starts exactly at the end, which substr allows, and
  // gives the empty text.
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
  // kMaxText is odd, so a half is 16383 bytes: two halves and one byte make exactly 32767, and one
  // byte more is refused.
  std::string half(kMaxText / 2, 'x');
  EXPECT_EQ(Join({half, half, "x"}).size(), kMaxText);
  EXPECT_EQ(ErrorOf([&] { Join({half, half, "xy"}); }), kIllegalArgument);
}

TEST(Utf8Test, ALinuxNameIsWellFormedUtf8WithAHighByte) {
  struct Case {
    const char* text;
    bool utf8;
  } cases[] = {
      {"citt\xc3\xa0.txt", true},        // U+00E0
      {"\xe2\x82\xac.txt", true},        // U+20AC, three bytes
      {"\xf0\x9f\x93\xa1 log", true},    // U+1F4E1, four bytes
      {"README.TXT", false},              // no high byte: an ASCII name, no Linux one
      {"CITT\x85.TXT", false},            // CP437 à: a lone continuation byte
      {"\xc3", false},                    // cut short
      {"\xc0\xa0", false},                // overlong
      {"\xe0\x80\xa0", false},            // overlong in three
      {"\xed\xa0\x80", false},            // a surrogate
      {"\xf4\x90\x80\x80", false},        // above U+10FFFF
      {"\xc4\xc4\xc4", false},            // a CP437 rule, not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(IsUtf8Text(c.text), c.utf8) << c.text;
  // Characters of one, two, three and four bytes in a row, so a wrong step after one of them would
  // spoil the next.
  std::string text = "a\xc3\xa0\xe2\x82\xac\xf0\x9f\x93\xa1";
  std::u32string read;
  for (std::size_t at = 0; at < text.size();) read += NextUtf8(text, &at);
  EXPECT_EQ(read, U"a\u00e0\u20ac\U0001F4E1");
}

TEST(TextTest, PrintableShowsEveryControlAsEscapes) {
  // Only the control byte is replaced: the "[2J" after 1B stays as plain text, harmless without
  // its lead.
  EXPECT_EQ(Printable("a\x1b[2Jb\r\n\x7f"), "a\\x1b[2Jb\\x0d\\x0a\\x7f");
  // C1 controls in UTF-8: U+009B is a terminal's escape sequence too.
  EXPECT_EQ(Printable("x\xc2\x9b" "31m\xc2\x80\xc2\x9f"), "x\\u009b31m\\u0080\\u009f");
  // Other characters stay as they are, UTF-8 or CP437.
  EXPECT_EQ(Printable("citt\xc3\xa0 \xc2\xa0 \x85 \xc2"), "citt\xc3\xa0 \xc2\xa0 \x85 \xc2");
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
