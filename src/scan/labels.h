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

/// The labels by directory ("YAPP", "YAPP\HAM") and name in it, found without
/// rescanning the file; each path is kept once. The first record of a path wins.
struct Labels {
  std::unordered_map<std::string, std::unordered_map<std::string, LabelText>> by_dir;
  std::size_t torn_bytes = 0;  // a last record cut short

  /// The label of a path, or null.
  const LabelText* Find(const std::string& dir, const std::string& name) const;
};

/// Decodes one record: false for a free one (first byte NUL).
bool DecodeLabel(const char* record, Label* label);

/// Reads a label file from an open descriptor to its last whole record.
/// Minus errno when it cannot be read.
int ReadLabels(Disk& disk, int fd, Labels* labels);

}  // namespace dirweave
