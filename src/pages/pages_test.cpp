#include <gtest/gtest.h>

#include "pages/html.h"
#include "pages/listing_matcher.h"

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

}  // namespace
}  // namespace dirweave
