#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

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
  column_ = static_cast<int>((column_ - 1 + len) % kConsoleWidth) + 1;
}

void Console::WriteLine(std::string_view piece) {
  Write(piece);
  LineEnd();
}

void Console::WriteNumberLine(long n) { WriteLine(NumberText(n)); }

Console::Sink FdSink(int fd) {
  return [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;  // a console that takes nothing more is not the run's failure
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  };
}

}  // namespace dirweave
