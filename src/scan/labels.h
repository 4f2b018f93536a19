// FBB's label file (YAPPLBL.DAT): the descriptions uploaders typed, one
// 160-byte record per file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/disk.h"

namespace dirweave {

inline constexpr std::size_t kLabelRecord = 160;

/// One label: the file's path from the YAPP root on as FBB stored it, upper
/// case ("YAPP\HAM\QSLPRN12.ZIP"), its label (bytes below 32 made blanks) and
/// its creation time.
struct Label {
  std::string path;
  std::string text;
  std::int64_t created = 0;
};

/// A label as it is kept: its text and creation time.
struct LabelText {
  std::string text;
  std::int64_t created = 0;
};

/// The labels of one directory by name; the first record of a path wins.
using DirLabels = std::unordered_map<std::string, LabelText>;

/// The label file indexed by directory ("YAPP", "YAPP\HAM"): which records
/// hold each directory's labels. Only the index stays in memory; a
/// directory's labels are read when its block is made, so that memory does
/// not grow with the labels' texts, and the file is read once more at most.
struct Labels {
  Labels() = default;
  Labels(const Labels&) = delete;
  Labels& operator=(const Labels&) = delete;
  /// The label file is closed with its index.
  ~Labels() {
    if (fd >= 0) disk->Close(fd);
  }

  Disk* disk = nullptr;
  int fd = -1;       // the open label file; -1 without one
  std::string name;  // its full DOS name, for a failure's "File:"
  std::unordered_map<std::string, std::vector<std::uint32_t>> records;  // in file order
  std::size_t torn_bytes = 0;  // a last record cut short
};

/// Decodes one record: false for a free one (first byte NUL).
bool DecodeLabel(const char* record, Label* label);

/// Indexes a label file from an open descriptor (kept in *labels) to its last
/// whole record. Minus errno when it cannot be read.
int IndexLabels(Disk& disk, int fd, Labels* labels);

/// The labels of one directory, neighbouring records read in one go. Minus
/// errno when the file cannot be read.
int LabelsOf(const Labels& labels, const std::string& dir, DirLabels* out);

}  // namespace dirweave
