/*
 * Holds the visible names of a directory so that a DOS name finds the host names that fold to it.
 * Most lie in a list sorted by folded bytes and searched by halving; later additions wait in a
 * short unsorted tail that is scanned in full. Find returns a pointer into these lists, so it must
 * not be used after a later Assign or Add.
 */
#include "platform/folded_names.h"

#include <algorithm>

#include "platform/dosfs.h"
#include "text/text.h"

namespace dirweave {
namespace {

// Upper-case ASCII letters, as DOS folds a name; every other byte as it is.
unsigned char Fold(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
}

// The folded names compared byte by byte, without building them.
int CompareFolded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    unsigned char x = Fold(a[k]), y = Fold(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Names that fold alike are ordered by their raw bytes, which puts identical ones side by side, as
// std::unique in Add needs.
bool Before(const std::string& a, const std::string& b) {
  int c = CompareFolded(a, b);
  return c != 0 ? c < 0 : a < b;
}

constexpr std::size_t kAddedAtMost = 256;

}  // namespace

void FoldedNames::Assign(std::vector<std::string> names) {
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !IsVisibleName(Upper(n)); }),
              names.end());
  std::sort(names.begin(), names.end(), Before);
  sorted_ = std::move(names);
  added_.clear();
}

void FoldedNames::Add(const std::string& name) {
  if (!IsVisibleName(Upper(name))) return;
  added_.push_back(name);
  // The 256th addition triggers the merge, so the tail Find scans stays below 256 names.
  if (added_.size() < kAddedAtMost) return;
  std::sort(added_.begin(), added_.end(), Before);
  std::vector<std::string> merged;
  merged.reserve(sorted_.size() + added_.size());
  std::merge(std::make_move_iterator(sorted_.begin()), std::make_move_iterator(sorted_.end()),
             std::make_move_iterator(added_.begin()), std::make_move_iterator(added_.end()), std::back_inserter(merged),
             Before);
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  sorted_ = std::move(merged);
  added_.clear();
}

FoldedNames::Found FoldedNames::Find(std::string_view upper) const {
  Found f;
  auto consider = [&](const std::string& n) {
    if (CompareFolded(n, upper) != 0) return;
    if (!f.name) {
      f.name = &n;
    } else if (n != *f.name) {
      // The same name may stand in both lists; only a different spelling counts as several.
      f.several = true;
      if (n < *f.name) f.name = &n;
    }
  };
  auto at = std::lower_bound(sorted_.begin(), sorted_.end(), upper,
                             [](const std::string& n, std::string_view u) { return CompareFolded(n, u) < 0; });
  for (; at != sorted_.end() && CompareFolded(*at, upper) == 0; ++at) consider(*at);
  for (const std::string& n : added_) consider(n);
  return f;
}

}  // namespace dirweave
