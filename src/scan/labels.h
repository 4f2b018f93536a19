// FBB's label file (YAPPLBL.DAT): the descriptions uploaders typed, one
// fixed-size record per file or directory. DOS FBB and 32-bit builds write
// 160-byte records, a 64-bit LinFBB 168-byte ones (its two numbers are longs).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/disk.h"

namespace dirweave {

/// The two record sizes FBB writes.
inline constexpr std::size_t kLabelRecord32 = 160;
inline constexpr std::size_t kLabelRecord64 = 168;

/// One label: the path of the file or directory it names, as the label file
/// names it after its drive, upper-cased, every run of backslashes one, no
/// backslash at either end ("YAPP\HAM\BANDPLAN.TXT"); its label (bytes below
/// 32 made blanks, so that no label can break a line); its creation time.
struct Label {
  std::string path;
  std::string text;
  std::int64_t created = 0;
};

/// A label file's name as FBB stored it, in the form of Label::path.
std::string LabelPath(std::string_view stored);

/// Decodes one record of the given size: false for a free one (first byte NUL).
bool DecodeLabel(const char* record, std::size_t size, Label* label);

/// The record size of a label file, found from its bytes: the size under
/// which more records name a file as FBB does (a letter, ":" and "\"); where
/// both read equally well, the size that alone divides the length; then 160.
/// Fed the file's bytes in order.
class RecordSizeFinder {
 public:
  void Feed(const char* bytes, std::size_t n);
  std::size_t Size() const;

 private:
  std::uint64_t length_ = 0;
  std::size_t good_[2] = {0, 0};  // 160, 168
  char head_[2][3] = {};          // the first bytes of the record being fed, per size
};

/// The numbers of a directory's records, ascending, kept as runs: a label
/// file written directory by directory costs a few bytes a directory, one in
/// upload order four bytes a label.
class RecordList {
 public:
  /// A record after every one added before.
  void Add(std::uint32_t number);
  std::size_t size() const { return count_; }
  /// The numbers in order, handed to each up to chunk at a time (never all
  /// of two million at once); the first nonzero result of each ends the
  /// walk and is returned.
  int ForEachChunk(std::size_t chunk, const std::function<int(const std::vector<std::uint32_t>&)>& each) const;

 private:
  // A number, or (the top bit set) how many numbers follow the one before
  // it without a gap.
  static constexpr std::uint32_t kRun = 0x80000000u;
  std::vector<std::uint32_t> items_;
  std::size_t count_ = 0;
  std::uint32_t last_ = 0;
};

/// The label file indexed by directory ("YAPP", "YAPP\HAM"): which records
/// hold each directory's labels. Only the index stays in memory (four bytes
/// a label); a directory's labels are read when its block is made, one run
/// of neighbouring records at a time, so that memory does not grow with the
/// labels' texts.
struct Labels {
  Labels() = default;
  Labels(const Labels&) = delete;
  Labels& operator=(const Labels&) = delete;
  /// The label file is closed with its index.
  ~Labels() {
    if (fd >= 0) disk->Close(fd);
  }

  Disk* disk = nullptr;
  int fd = -1;                 // the open label file; -1 without one
  std::string name;            // its full DOS name, for a failure's "File:"
  std::size_t record = kLabelRecord32;  // its record size
  std::unordered_map<std::string, RecordList> records;
  std::size_t torn_bytes = 0;  // a last record cut short
};

/// Indexes a label file from an open descriptor (kept in *labels): its record
/// size and its records to the last whole one (record numbers below 2^31:
/// 343 GB of labels), in one pass unless its first records mislead about
/// the size. Minus errno when it cannot be read.
int IndexLabels(Disk& disk, int fd, Labels* labels);

/// Calls each with every used record of one directory, in file order. Minus
/// errno when the file cannot be read.
int ForEachLabel(const Labels& labels, const std::string& dir,
                 const std::function<void(std::uint32_t number, Label& label)>& each);

/// Reads the records of the given numbers (in any order; neighbours in
/// ascending order are read in one window), calling each with the bytes of
/// every used one (labels.record of them, valid for the call). Minus errno
/// when the file cannot be read.
int ReadRecords(const Labels& labels, const std::vector<std::uint32_t>& numbers,
                const std::function<void(std::uint32_t number, const char* record)>& each);

/// The same, each record decoded.
int ReadLabels(const Labels& labels, const std::vector<std::uint32_t>& numbers,
               const std::function<void(std::uint32_t number, Label& label)>& each);

}  // namespace dirweave
