/*
 * Checks RelativeLink against a table of directory pairs, each row giving the exact link expected
 * from one host directory to a file in another.
 */
#include "pages/web_links.h"

#include <gtest/gtest.h>

namespace dirweave {
namespace {

TEST(RelativeLinkTest, ClimbsToTheCommonDirectoryByWholeSegmentsAndEncodesEachSegment) {
  // Rows fill these members by position, and the last four are all strings, so a swapped from and
  // to would still compile. From "/srv/fbb/yapp/html" to "/srv/fbb" two components lie below the
  // common part, hence "../../A.ZIP".
  struct Case {
    const char* what;
    std::string from, to, name, link;
  } cases[] = {
      {"the same directory", "/srv/fbb/html", "/srv/fbb/html", "HAM.HTM", "HAM.HTM"},
      {"a sibling", "/srv/fbb/html", "/srv/fbb/yapp/HAM", "A.ZIP", "../yapp/HAM/A.ZIP"},
      {"below", "/srv/fbb", "/srv/fbb/yapp", "A.ZIP", "yapp/A.ZIP"},
      {"above", "/srv/fbb/yapp/html", "/srv/fbb", "A.ZIP", "../../A.ZIP"},
      {"from the root", "/", "/yapp", "A.ZIP", "yapp/A.ZIP"},
      {"to the root", "/html", "/", "A.ZIP", "../A.ZIP"},
      // A name that begins like another is no common directory.
      {"a prefix that is no segment", "/srv/ya", "/srv/yapp", "A.ZIP", "../yapp/A.ZIP"},
      {"doubled and trailing slashes", "/srv//html/", "/srv/yapp//", "A.ZIP", "../yapp/A.ZIP"},
      {"a blank, a percent, a hash, a question mark", "/h", "/y/Deep Logs", "50% off #1?.txt",
       "../y/Deep%20Logs/50%25%20off%20%231%3F.txt"},
      {"UTF-8 bytes", "/h", "/y/caf\xC3\xA9", "\xC3\xA9t\xC3\xA9.zip", "../y/caf%C3%A9/%C3%A9t%C3%A9.zip"},
      {"a slash-free name with the unreserved marks", "/h", "/h", "a-b_c.d~e", "a-b_c.d~e"},
  };
  // EXPECT_EQ lets the loop run on after a mismatch, so one run reports every failing row, told
  // apart by what.
  for (const Case& k : cases) EXPECT_EQ(RelativeLink(k.from, k.to, k.name), k.link) << k.what;
}

}  // namespace
}  // namespace dirweave
