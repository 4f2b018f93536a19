/*
 * Reads the host's clock and local calendar through the C library, works out which zone file a TZ
 * setting names, and formats date and time texts. DateText and TimeText each call the clock they
 * are given once, so a date and a time come from two separate readings.
 */
#include "platform/clock.h"

#include <time.h>

#include <cstdio>

namespace dirweave {

ClockReading SystemClock() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  ClockReading r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  // Whole hundredths, cut and not rounded: 999999999 nanoseconds give 99.
  r.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  r.epoch_seconds = static_cast<std::int64_t>(ts.tv_sec);
  return r;
}

std::string TimeZoneFile(const std::string& tz, bool tz_set, const std::string& tzdir) {
  if (!tz_set) return {};
  // One leading colon is dropped, so ":Europe/Paris" and "Europe/Paris" lead to the same path
  // below the zone directory.
  std::string name = !tz.empty() && tz[0] == ':' ? tz.substr(1) : tz;
  if (name.empty()) return {};
  if (name[0] == '/') return name;
  return (tzdir.empty() ? std::string("/usr/share/zoneinfo") : tzdir) + "/" + name;
}

Calendar LocalCalendar(std::int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm = {};
  // A time no calendar holds (a label's eight bytes can be anything) reads
  // as the epoch, never as whatever the struct held.
  if (!localtime_r(&t, &tm)) return Calendar{};
  return Calendar{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

Text DateText(const Clock& clock) {
  ClockReading r = clock();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", r.month, r.day, r.year);
  return buf;
}

Text TimeText(const Clock& clock) {
  ClockReading r = clock();
  int h = r.hour, m = r.minute, s = r.second;
  if (r.hundredths >= 50) ++s;
  // Seconds carry before minutes, as they can fill the hour too: 10:59:59 with 99 hundredths
  // becomes 11:00:00.
  if (s >= 60) {
    s -= 60;
    ++m;
  }
  if (m >= 60) {
    m -= 60;
    ++h;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  return buf;
}

}  // namespace dirweave
