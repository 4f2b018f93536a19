// A block of the all-files list written a piece at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scan/list_grammar.h"

namespace dirweave {

/// The rows of a block go out a piece at a time (write is called with each
/// piece of about 64 KiB): a directory with two million labels is never one
/// text.
class BlockOut {
 public:
  explicit BlockOut(const std::function<void(const std::string&)>& write) : write_(write) {}
  void Add(const std::string& row) {
    text_ += row;
    if (text_.size() >= kPiece) Flush();
  }
  void AddFileRow(std::string_view name, std::uint64_t size, std::string_view date, std::string_view label) {
    AppendFileRow(&text_, name, size, date, label);
    if (text_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (!text_.empty()) write_(text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  const std::function<void(const std::string&)>& write_;
  std::string text_;
};

}  // namespace dirweave
