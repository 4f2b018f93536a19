#include "scan/list_dates.h"

#include <cstdio>
#include <limits>

namespace dirweave {

const std::string& DateCache::Date(std::int64_t when) {
  Day& day = days_[static_cast<std::size_t>(FloorDiv(when, 86400)) % kDays];
  if (when >= day.from && when <= day.to) return day.text;
  Calendar t = fs_.LocalTimeOf(when);
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%02d-%02d", t.day % 100, t.month % 100, t.year % 100);
  day.text = out;
  day.from = day.to = when;
  // Within its minute, when lies 0 to 59 seconds in: the day holds at
  // least [when - into, when + (86400 - into - 60)] for into = its
  // minutes' seconds.
  const std::int64_t into = t.hour * 3600 + t.minute * 60;
  // (A label's time is any eight bytes: none near the ends of the range.)
  constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() - 2 * 86400;
  if (into < 0 || into > 86400 - 60 || when > kFar || when < -kFar) return day.text;
  const std::int64_t first = when - into, last = when + (86400 - into - 60);
  auto same_day = [&](const Calendar& c) { return c.year == t.year && c.month == t.month && c.day == t.day; };
  Calendar a = fs_.LocalTimeOf(first), b = fs_.LocalTimeOf(last);
  if (same_day(a) && a.hour == 0 && a.minute == 0 && same_day(b) && b.hour == 23 && b.minute == 59) {
    day.from = first;
    day.to = last;
  }
  return day.text;
}

}  // namespace dirweave
