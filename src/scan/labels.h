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

/// The labels, found by path without rescanning the file.
struct Labels {
  std::unordered_map<std::string, Label> by_path;  // the first record of a path wins
  std::vector<std::string> order;                  // paths in record order
  std::size_t torn_bytes = 0;                      // a last record cut short
};

/// Decodes one record: false for a free one (first byte NUL).
bool DecodeLabel(const char* record, Label* label);

/// Reads a label file from an open descriptor to its last whole record.
/// Minus errno when it cannot be read.
int ReadLabels(Disk& disk, int fd, Labels* labels);

}  // namespace dirweave
