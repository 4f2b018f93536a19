#include "platform/console.h"

#include <gtest/gtest.h>

namespace dirweave {
namespace {

struct Screen {
  std::string out;
  Console console{[this](std::string_view b) { out.append(b); }, false};
};

TEST(ConsoleTest, APieceThatDoesNotFitStartsANewLine) {
  struct Case {
    std::string first, second, shown;
  } cases[] = {
      // "Subdir:" leaves the cursor in column 8: 73 columns are left.
      {"Subdir:", std::string(73, 'N'), "Subdir:" + std::string(73, 'N')},
      {"Subdir:", std::string(74, 'N'), "Subdir:\r\n" + std::string(74, 'N')},
      // In column 1 nothing is ever inserted, however long the piece.
      {"", std::string(100, 'L'), std::string(100, 'L')},
      {"", std::string(300, 'L'), std::string(300, 'L')},
      // Over 255 characters never fits, even where the line has room.
      {"x", std::string(256, 'L'), "x\r\n" + std::string(256, 'L')},
  };
  for (const Case& c : cases) {
    Screen s;
    s.console.Write(c.first);
    s.console.Write(c.second);
    EXPECT_EQ(s.out, c.shown) << c.first.size() << "+" << c.second.size();
  }
}

TEST(ConsoleTest, TheColumnWrapsAsAScreenDoes) {
  Screen s;
  s.console.Write(std::string(80, 'a'));  // ends exactly at column 80
  EXPECT_EQ(s.console.column(), 1);
  s.console.Write(std::string(100, 'b'));
  EXPECT_EQ(s.console.column(), 21);
  s.console.Write(std::string(60, 'c'));  // exactly the 60 columns left
  EXPECT_EQ(s.console.column(), 1);
  EXPECT_EQ(s.out, std::string(80, 'a') + std::string(100, 'b') + std::string(60, 'c'));
}

TEST(ConsoleTest, LinesEndInCrLfAndNumbersHaveTheirForm) {
  Screen s;
  s.console.Clear();  // redirected: nothing to clear
  s.console.Write("*** ERRORE:");
  s.console.WriteNumberLine(53);
  s.console.WriteLine("");
  s.console.WriteLine("Errata modalit\x85");
  EXPECT_EQ(s.out, "*** ERRORE: 53 \r\n\r\nErrata modalit\x85\r\n");  // raw CP437
}

TEST(ConsoleTest, ATerminalIsClearedAndShowsCp437AsUtf8) {
  std::string out;
  Console c([&](std::string_view b) { out.append(b); }, true);
  c.Clear();
  c.Write(std::string(78, '-'));
  c.Write("\x85\xc4");  // two characters: they fit in the two columns left
  c.WriteLine("");
  EXPECT_EQ(out, "\x1b[H\x1b[2J" + std::string(78, '-') + "\xc3\xa0\xe2\x94\x80\r\n");
}

}  // namespace
}  // namespace dirweave
