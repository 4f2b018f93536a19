// The texts of a page: values escaped, high bytes as references, host
// names and labels in their own characters.
#include "pages/html.h"

#include <gtest/gtest.h>

namespace dirweave {
namespace {

TEST(PageTextTest, ListValuesAreEscapedAndEveryHighByteIsAReference) {
  EXPECT_EQ(PageValue("Rig control <TS-440> & CAT \"new\""),
            "Rig control &lt;TS-440&gt; &amp; CAT &quot;new&quot;");
  EXPECT_EQ(PageValue("<script>"), "&lt;script&gt;");
  EXPECT_EQ(PageValue("citt\x85 perch\x8a \xc4"), "citt&#224; perch&#232; &#9472;");
  EXPECT_EQ(PageMarkup("<B>\"#FF0000\" & \x81"), "<B>\"#FF0000\" & &#252;");
  std::string all;
  for (int b = 128; b < 256; ++b) all += static_cast<char>(b);
  for (unsigned char c : PageValue(all)) EXPECT_LT(c, 128);
  EXPECT_EQ(PageValue("\xff\xfe\xdb"), "&#160;&#9632;&#9608;");
}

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

TEST(PageTextTest, OnAListOfItsOwnALabelShowsItsCharactersAndNoControlTakesEffect) {
  // A run on a list it made (MAKE_LIST): labels typed on a Linux terminal are
  // UTF-8; a name must not read as another one. A DOS list: CP437, as ever.
  struct Case {
    const char* what;
    std::string text;
    std::string own, own_link;
  } cases[] = {
      {"a label in UTF-8", "5 \xe2\x82\xac & <b>", "5 &#8364; &amp; &lt;b&gt;", "5 &#8364; &amp; &lt;b&gt;"},
      {"UTF-8 beside other high bytes: CP437 as a whole", "\xe2\x82\xac \x85", "&#915;&#233;&#188; &#224;",
       "&#915;&#233;&#188; &#224;"},
      {"a right-to-left override", "evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe", "evil%E2%80%AEtxt.exe"},
      {"a zero-width space and a byte-order mark", "a\xe2\x80\x8b" "b\xef\xbb\xbf", "a\\u200bb\\ufeff",
       "a%E2%80%8Bb%EF%BB%BF"},
      {"byte 127", "A\x7f.TXT", "A\\x7f.TXT", "A%7F.TXT"},
      {"isolates and marks", "\xe2\x81\xa6x\xe2\x80\x8f", "\\u2066x\\u200f", "%E2%81%A6x%E2%80%8F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageValue(c.text, ValueForm(c.text, true)), c.own) << c.what;
    EXPECT_EQ(PageValue(c.text, ValueForm(c.text, true, true)), c.own_link) << c.what;
    EXPECT_EQ(PageValue(c.text, ValueForm(c.text, false)), PageValue(c.text)) << c.what;  // a DOS list's as before
  }
  EXPECT_EQ(PageValue("5 \xe2\x82\xac", ValueForm("5 \xe2\x82\xac", false)), "5 &#915;&#233;&#188;");
  EXPECT_EQ(PageValue("A\x7f.TXT", ValueForm("A\x7f.TXT", false)), "A\x7f.TXT");
}

}  // namespace
}  // namespace dirweave
