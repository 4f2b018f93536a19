// What a run taking over a dead run's lock makes of the bytes at the dead
// run's mark: the judgement alone, on every kind of finding.
#include "report/mail_file.h"

#include <gtest/gtest.h>

namespace dirweave {
namespace {

TEST(JudgeAtMarkTest, EachFindingGivesItsOneJudgement) {
  struct Case {
    const char* what;
    FoundAtMark found;
    Given given;
  } cases[] = {
      // read_all, same, length, after, only_old_mark, send_line_there
      {"a read failed", {false, 40, 100, 100, false, true}, Given::Nothing},
      {"nothing of ours at the mark", {true, 0, 100, 100, true, true}, Given::Nothing},
      {"the whole message, more after it", {true, 100, 100, 150, false, true}, Given::Whole},
      {"the whole message and nothing else", {true, 100, 100, 100, false, true}, Given::Whole},
      {"a part, the file ending with it", {true, 40, 100, 40, false, false}, Given::Cut},
      {"a part, then only the old end mark", {true, 40, 100, 45, true, false}, Given::Cut},
      {"a part with its send line, others' bytes after", {true, 40, 100, 80, false, true}, Given::Torn},
      {"a few bytes, then someone's message", {true, 3, 100, 80, false, true}, Given::Torn},
      {"a few bytes, then other bytes: not ours", {true, 3, 100, 80, false, false}, Given::Nothing},
  };
  for (const Case& k : cases) EXPECT_EQ(JudgeAtMark(k.found), k.given) << k.what;
}

}  // namespace
}  // namespace dirweave
