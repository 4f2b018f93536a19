#include "scan/list_dates.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace dirweave {
namespace {

// A zone of its own: its offset from UTC at each time.
struct Zone {
  const char* what;
  std::function<std::int64_t(std::int64_t)> offset;
};

Calendar InZone(const Zone& z, std::int64_t t) {
  const time_t local = static_cast<time_t>(t + z.offset(t));
  struct tm tm;
  gmtime_r(&local, &tm);
  return Calendar{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::string DateText(const Calendar& c) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%02d-%02d", c.day % 100, c.month % 100, c.year % 100);
  return out;
}

// The date the cache gives is the zone's for every time, whatever was asked
// before: across a change to summer time and back (a day of 23 hours, one of
// 25), a day a zone skips whole, an offset of minutes, and times before
// 1970, asked in order and at random.
TEST(DateCacheTest, EveryTimeHasItsZonesDateWhateverWasAskedBefore) {
  constexpr std::int64_t kSpring = 1774746000;  // 2026-03-29 01:00 UTC: 02:00 becomes 03:00
  constexpr std::int64_t kAutumn = 1792890000;  // 2026-10-25 01:00 UTC: 03:00 becomes 02:00
  constexpr std::int64_t kSkip = 1325239200;    // 2011-12-30 10:00 UTC: the zone leaps a day
  const Zone zones[] = {
      {"summer time", [](std::int64_t t) { return t >= kSpring && t < kAutumn ? 7200 : 3600; }},
      {"a skipped day", [](std::int64_t t) { return t < kSkip ? -36000 : 50400; }},
      {"an offset of minutes", [](std::int64_t) { return 5 * 3600 + 45 * 60; }},
      {"UTC", [](std::int64_t) { return 0; }},
  };
  std::vector<std::int64_t> times;
  for (std::int64_t around : {kSpring, kAutumn, kSkip, std::int64_t{-86400 * 400}})
    for (std::int64_t d = -3 * 86400; d <= 3 * 86400; d += 37 * 60 + 11) times.push_back(around + d);
  std::mt19937 random(20270102);
  std::vector<std::int64_t> shuffled = times;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  PosixDisk disk;
  for (const Zone& z : zones) {
    for (const auto& [order, asked] : {std::pair{"in order", &times}, std::pair{"at random", &shuffled}}) {
      DosFs fs(disk, {Drive{'C', "/"}}, "/", [&z](std::int64_t t) { return InZone(z, t); });
      DateCache dates(fs);
      int wrong = 0;
      for (std::int64_t t : *asked)
        if (dates.Date(t) != DateText(InZone(z, t)) && ++wrong <= 3)
          ADD_FAILURE() << z.what << ", " << order << ": " << t << " gives " << dates.Date(t) << ", not "
                        << DateText(InZone(z, t));
    }
  }
}

}  // namespace
}  // namespace dirweave
