/*
 * Sends CP437 text to a sink while keeping track of the cursor column, so that a piece too long
 * for the rest of the line can be moved to a new one. FdSink supplies a sink that holds text back
 * until a line is complete.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "text/cp437.h"
#include "text/text.h"

namespace dirweave {

void Console::Put(std::string_view bytes) {
  if (terminal_) {
    sink_(Cp437ToUtf8(bytes));
  } else {
    sink_(bytes);
  }
}

void Console::LineEnd() {
  sink_("\r\n");
  column_ = 1;
}

void Console::Clear() {
  if (terminal_) sink_("\x1b[H\x1b[2J");
  column_ = 1;
}

void Console::Write(std::string_view piece) {
  long len = static_cast<long>(piece.size());  // one CP437 byte is one character
  long left = kConsoleWidth - column_ + 1;
  if (column_ != 1 && (len > left || len > 255)) LineEnd();
  Put(piece);
  // Counts on from the cursor and wraps at 80: 100 characters from column 1 leave it in column 21,
  // and 80 leave it in column 1.
  column_ = static_cast<int>((column_ - 1 + len) % kConsoleWidth) + 1;
}

void Console::WriteLine(std::string_view piece) {
  Write(piece);
  LineEnd();
}

void Console::WriteNumberLine(long n) { WriteLine(NumberText(n)); }

Console::Sink FdSink(int fd) {
  auto pending = std::make_shared<std::string>();
  return [fd, pending](std::string_view bytes) {
    pending->append(bytes);
    // An empty piece passes this test, so an unfinished line is still written at the end.
    if (!bytes.empty() && bytes.back() != '\n') return;
    std::string_view out = *pending;
    while (!out.empty()) {
      ssize_t put = ::write(fd, out.data(), out.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;  // a console that takes nothing more is not the run's failure
      out.remove_prefix(static_cast<std::size_t>(put));
    }
    pending->clear();
  };
}

}  // namespace dirweave
