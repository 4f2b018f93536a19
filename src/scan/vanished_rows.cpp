#include "scan/vanished_rows.h"

#include <algorithm>
#include <string>

#include "text/errors.h"

namespace dirweave {
namespace {

// Records of vanished labels read back at once, per sorted run.
constexpr std::size_t kReadBack = 1024;

Vanished VanishedOf(std::string_view name, std::uint32_t number) {
  DirOrderKey key = DirKeyOf(name);
  std::uint64_t base = 0, ext = 0;
  for (std::size_t k = 0; k < 8; ++k) base = (base << 8) | key[k];
  for (std::size_t k = 8; k < 11; ++k) ext = (ext << 8) | key[k];
  return Vanished{base, (ext << 32) | number};
}

// The name of a label's file.
std::string_view FileNameOf(const Label& l) { return std::string_view(l.path).substr(l.path.rfind('\\') + 1); }

// The row of a vanished label: size 0, dated by its label.
void AddVanishedRow(const Label& l, DateCache& dates, BlockOut& out) {
  out.AddFileRow(FileNameOf(l), 0, dates.Date(l.created), l.text);
}

// Sorted in DIR /ON order, the first record of a name (the lowest number) alone.
void SortUnique(std::vector<Vanished>& gone) {
  std::sort(gone.begin(), gone.end(), [](const Vanished& a, const Vanished& b) {
    return a.base != b.base ? a.base < b.base : a.ext_number < b.ext_number;
  });
  gone.erase(std::unique(gone.begin(), gone.end(),
                         [](const Vanished& a, const Vanished& b) { return a.base == b.base && a.Ext() == b.Ext(); }),
             gone.end());
}

// Records read again, each found by its number: a window of rows.
class ReadBack {
 public:
  /// Reads the records of numbers (in any order).
  void Read(const Labels& labels, std::vector<std::uint32_t> numbers) {
    size_ = labels.record;
    std::sort(numbers.begin(), numbers.end());
    found_.clear();
    bytes_.clear();
    int read = ReadRecords(labels, numbers, [&](std::uint32_t n, const char* record) {
      found_.push_back(n);
      bytes_.append(record, size_);
    });
    if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  }
  /// The record of a number read, or nullptr (the file shrank meanwhile).
  const char* Find(std::uint32_t n) const {
    auto at = std::lower_bound(found_.begin(), found_.end(), n);
    if (at == found_.end() || *at != n) return nullptr;
    return bytes_.data() + static_cast<std::size_t>(at - found_.begin()) * size_;
  }

 private:
  std::size_t size_ = 0;
  std::vector<std::uint32_t> found_;  // ascending
  std::string bytes_;                 // their records, in that order
};

}  // namespace

// A run being merged: the records of its next numbers, read in one go.
struct VanishedRows::Cursor {
  std::size_t next = 0, end = 0;  // its numbers not yet read, in numbers_
  ReadBack records;
  std::vector<const char*> due;   // the records read, in the run's order
  std::size_t at = 0;             // the one due next
  Label head;                     // that one, decoded
};


void VanishedRows::Add(std::string_view name, std::uint32_t number) {
  if (gone_.empty()) gone_.reserve(std::min(run_, std::size_t{1024}));
  gone_.push_back(VanishedOf(name, number));
  if (gone_.size() >= run_) Seal();
}

void VanishedRows::Write(const Labels& labels, DateCache& dates, BlockOut& out) {
  Seal();
  Merge(labels, dates, out);
}

// The run held is sorted, and its numbers kept.
void VanishedRows::Seal() {
  if (gone_.empty()) return;
  SortUnique(gone_);
  starts_.push_back(numbers_.size());
  for (const Vanished& v : gone_) numbers_.push_back(v.Number());
  gone_.clear();
}

// Reads the next records of a run; false once it has none left.
bool VanishedRows::Refill(const Labels& labels, Cursor& c) {
  c.due.clear();
  c.at = 0;
  while (c.due.empty() && c.next < c.end) {
    std::size_t to = std::min(c.end, c.next + kReadBack);
    std::vector<std::uint32_t> numbers(numbers_.begin() + static_cast<long>(c.next),
                                       numbers_.begin() + static_cast<long>(to));
    c.records.Read(labels, numbers);
    for (std::uint32_t n : numbers)
      if (const char* record = c.records.Find(n)) c.due.push_back(record);
    c.next = to;
  }
  return !c.due.empty();
}

void VanishedRows::Merge(const Labels& labels, DateCache& dates, BlockOut& out) {
  std::vector<Cursor> runs(starts_.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    runs[r].next = starts_[r];
    runs[r].end = r + 1 < starts_.size() ? starts_[r + 1] : numbers_.size();
  }
  // The head of each run by its name; of equal names the lower record
  // first (the runs lie in file order), and only that one makes a row.
  struct Head {
    Vanished key;  // its number the run's
    std::size_t run;
  };
  auto later = [](const Head& a, const Head& b) {
    if (a.key.base != b.key.base) return a.key.base > b.key.base;
    if (a.key.Ext() != b.key.Ext()) return a.key.Ext() > b.key.Ext();
    return a.run > b.run;
  };
  std::vector<Head> heads;
  auto push = [&](std::size_t r) {
    Cursor& c = runs[r];
    if (c.at == c.due.size() && !Refill(labels, c)) return;
    DecodeLabel(c.due[c.at], labels.record, &c.head);
    heads.push_back(Head{VanishedOf(FileNameOf(c.head), 0), r});
    std::push_heap(heads.begin(), heads.end(), later);
  };
  for (std::size_t r = 0; r < runs.size(); ++r) push(r);
  bool any = false;
  Vanished last{};
  while (!heads.empty()) {
    std::pop_heap(heads.begin(), heads.end(), later);
    Head h = heads.back();
    heads.pop_back();
    Cursor& c = runs[h.run];
    if (!any || h.key.base != last.base || h.key.Ext() != last.Ext()) AddVanishedRow(c.head, dates, out);
    any = true;
    last = h.key;
    ++c.at;
    push(h.run);
  }
}

}  // namespace dirweave
