// The local clock, and the date and time texts of the mail report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "text/text.h"

namespace dirweave {

/// One reading of the local clock.
struct ClockReading {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  std::int64_t epoch_seconds = 0;
};

/// Reads the clock; tests put a fixed or stepping one in its place.
using Clock = std::function<ClockReading()>;

/// The host's local clock (localtime).
ClockReading SystemClock();

/// A moment as the local calendar and clock show it.
struct Calendar {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
};

/// How a time in seconds since the epoch reads in local time; tests put one
/// of a fixed zone in its place.
using LocalTime = std::function<Calendar(std::int64_t seconds)>;

/// The host's local time (localtime): the one place the tool asks for it.
Calendar LocalCalendar(std::int64_t seconds);

/// The file the C library would read the time zone from for TZ and TZDIR
/// (TZ "/path" or ":/path" itself, a name below TZDIR or the system's zone
/// directory), or empty when TZ names none (unset: the system's own; a
/// POSIX rule such as "CET-1CEST").
std::string TimeZoneFile(const std::string& tz, bool tz_set, const std::string& tzdir);

/// "MM-DD-YYYY" of one reading of the clock.
Text DateText(const Clock& clock);
/// "HH:MM:SS" of one reading; 50 hundredths or more add a second, carried into
/// minutes and hours, the hour never wrapped (24:00:00 is possible).
Text TimeText(const Clock& clock);

}  // namespace dirweave
