// The console: standard output, 80 columns, CR LF line ends. On a terminal it
// is cleared at start and CP437 is shown as UTF-8; redirected, raw bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dirweave {

inline constexpr int kConsoleWidth = 80;

class Console {
 public:
  using Sink = std::function<void(std::string_view bytes)>;
  /// terminal: the output is a terminal (clearing and UTF-8 on).
  Console(Sink sink, bool terminal) : sink_(std::move(sink)), terminal_(terminal) {}
  /// An empty piece tells the sink that nothing more follows.
  ~Console() { sink_({}); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Clears a terminal and puts the cursor in column 1; nothing when redirected.
  void Clear();
  /// The piece at the cursor. A piece that does not fit in what is left of the
  /// line (or is over 255 characters) starts a new line first, unless the
  /// cursor is in column 1.
  void Write(std::string_view piece);
  /// The piece, then a line end.
  void WriteLine(std::string_view piece);
  /// NumberText(n), then a line end.
  void WriteNumberLine(long n);
  int column() const { return column_; }

 private:
  void Put(std::string_view bytes);
  void LineEnd();

  Sink sink_;
  bool terminal_;
  int column_ = 1;
};

/// A sink writing to a file descriptor (standard output for the real console),
/// a line at a time: the pieces of a line go out with its line end in one
/// write, and what is left goes out at the empty piece that ends the output.
Console::Sink FdSink(int fd);

}  // namespace dirweave
