// A table of names by their bytes, over views of names held elsewhere.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace dirweave {

/// The distinct names of a listing, each found again by its bytes without
/// a string made for every label that looks one up: open addressing over
/// views of the listing's own names.
class NameSlots {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  explicit NameSlots(std::size_t names) {
    std::size_t room = 16;
    while (room < 2 * names) room *= 2;
    slots_.assign(room, kNone);
  }
  /// The number of name (0, 1, ... in the order first met), made when new;
  /// the name's bytes must outlive the table.
  std::size_t Insert(std::string_view name) {
    std::size_t at = Slot(name);
    if (slots_[at] == kNone) {
      slots_[at] = names_.size();
      names_.push_back(name);
    }
    return slots_[at];
  }
  std::size_t Find(std::string_view name) const { return slots_[Slot(name)]; }

 private:
  std::size_t Slot(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>()(name) & mask;
    while (slots_[at] != kNone && names_[slots_[at]] != name) at = (at + 1) & mask;
    return at;
  }
  std::vector<std::size_t> slots_;
  std::vector<std::string_view> names_;
};

}  // namespace dirweave
