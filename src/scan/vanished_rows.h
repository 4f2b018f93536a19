// The rows of the labels whose file is gone, for the all-files list a run
// makes: in DIR /ON order, the first record of a name winning, held as
// little as their places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/block_out.h"
#include "scan/labels.h"
#include "scan/list_dates.h"

namespace dirweave {

/// A label whose file is gone: where it sorts (its DIR /ON key as two
/// numbers: the base's eight bytes, then the extension's three above the
/// record's number), and which record holds it.
struct Vanished {
  std::uint64_t base;
  std::uint64_t ext_number;
  std::uint64_t Ext() const { return ext_number >> 32; }
  std::uint32_t Number() const { return static_cast<std::uint32_t>(ext_number); }
};

/// The rows of the labels whose file is gone (FBB keeps them until it
/// restarts), in DIR /ON order; the first record of a name wins. Only their
/// places are held, and of many only their record numbers: a run of places
/// is sorted at a time and kept as its numbers, and the runs (most often
/// one) are merged by the names their records give when they are read again
/// for the rows.
class VanishedRows {
 public:
  explicit VanishedRows(std::size_t run) : run_(run ? run : 1) {}

  /// The labels of a directory will come: room for their numbers at once.
  void Expect(std::size_t labels) {
    if (labels > run_) numbers_.reserve(labels);
  }

  /// A vanished label, in file order.
  void Add(std::string_view name, std::uint32_t number);

  /// Their rows, to out (the labels read again for them).
  void Write(const Labels& labels, DateCache& dates, BlockOut& out);

 private:
  struct Cursor;
  void Seal();
  bool Refill(const Labels& labels, Cursor& c);
  void Merge(const Labels& labels, DateCache& dates, BlockOut& out);

  std::size_t run_;
  std::vector<Vanished> gone_;          // the run being gathered
  std::vector<std::uint32_t> numbers_;  // the sealed runs' numbers, each run sorted
  std::vector<std::size_t> starts_;     // where each sealed run begins in numbers_
};

}  // namespace dirweave
