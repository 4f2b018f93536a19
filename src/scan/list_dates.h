// The dates of the all-files list's rows, DD-MM-YY in local time, for rows
// by the million without asking the time zone for each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosfs.h"

namespace dirweave {

/// The local date of a time, DD-MM-YY. Rows often share their day: the
/// stretch of a local day around a time asked (one whose offset from UTC
/// does not change in it: its first minute reads 00:00 and its last 23:59)
/// gives its date without asking the time zone again. The stretches are
/// kept by UTC day, a few hundred of them, for the whole list.
class DateCache {
 public:
  explicit DateCache(const DosFs& fs) : fs_(fs), days_(kDays) {}

  /// The date text of a time (seconds since the epoch).
  const std::string& Date(std::int64_t when);

 private:
  static constexpr std::size_t kDays = 256;
  static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0); }
  struct Day {
    std::int64_t from = 0, to = -1;  // the times known to have the date text: [from, to]
    std::string text;
  };
  const DosFs& fs_;
  std::vector<Day> days_;
};

}  // namespace dirweave
