/*
 * Pins the name folding and the page encoders to fixed pairs of input and output. These functions
 * work on text alone, so no channel or disk is set up.
 */
#include <gtest/gtest.h>

#include "pages/html.h"
#include "pages/listing_matcher.h"

namespace dirweave {
namespace {

// In "A B C" the first blank becomes the dot and the second is dropped, giving A.BC; a run of
// blanks likewise yields one dot.
TEST(FoldNameFieldTest, FirstBlankBecomesADot) {
  struct Case {
    const char* field;
    const char* name;
  } cases[] = {{"README   TXT", "README.TXT"}, {"A        B", "A.B"}, {"MAKEFILE", "MAKEFILE"},
               {"A B C", "A.BC"},             {"Volume in d", "Volume.ind"}, {".", "."}};
  for (const Case& c : cases) EXPECT_EQ(FoldNameField(c.field), c.name) << c.field;
}

TEST(PageTextTest, ListValuesAreEscapedAndEveryHighByteIsAReference) {
  EXPECT_EQ(PageValue("Rig control <TS-440> & CAT \"new\""),
            "Rig control &lt;TS-440&gt; &amp; CAT &quot;new&quot;");
  EXPECT_EQ(PageValue("<script>"), "&lt;script&gt;");
  EXPECT_EQ(PageValue("citt\x85 perch\x8a \xc4"), "citt&#224; perch&#232; &#9472;");
  EXPECT_EQ(PageMarkup("<B>\"#FF0000\" & \x81"), "<B>\"#FF0000\" & &#252;");
  std::string all;
  for (int b = 128; b < 256; ++b) all += static_cast<char>(b);
  // Read as unsigned char, since a signed char above 127 would be negative and pass the check.
  for (unsigned char c : PageValue(all)) EXPECT_LT(c, 128);
  EXPECT_EQ(PageValue("\xff\xfe\xdb"), "&#160;&#9632;&#9608;");
}

// One bad sequence turns the whole name to CP437: in a\xc3.txt the byte \xc3 needs a continuation
// byte, but a dot follows.
TEST(PageTextTest, AHostNameShowsItsUtf8CharactersAndEscapesMarkup) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"citt\xc3\xa0.txt", "citt&#224;.txt"},
      {"R&D <notes> \"\xe2\x82\xac\".txt", "R&amp;D &lt;notes&gt; &quot;&#8364;&quot;.txt"},
      {"\xf0\x9f\x93\xa1 log", "&#128225; log"},
      {"CITT\x85.TXT", "CITT&#224;.TXT"},       // no UTF-8: CP437 as every other value
      {"a\xc3.txt", "a&#9500;.txt"},            // cut short: CP437
      {"Logbook 2026.pdf", "Logbook 2026.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(PageHostName(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace dirweave
