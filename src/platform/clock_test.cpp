/*
 * Checks the date and time texts against readings handed in as lambdas, so the host's clock and
 * time zone play no part.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace dirweave {
namespace {

TEST(ClockTest, TimeTextRoundsHundredthsAndNeverWrapsTheHour) {
  struct Case {
    int h, m, s, hundredths;
    const char* text;
  } cases[] = {
      {23, 59, 59, 60, "24:00:00"}, {23, 59, 59, 49, "23:59:59"}, {9, 5, 3, 50, "09:05:04"},
      {10, 59, 59, 99, "11:00:00"}, {0, 0, 0, 0, "00:00:00"},     {12, 30, 59, 50, "12:31:00"},
  };
  for (const Case& c : cases) {
    // A fresh reading for each case; its date keeps the defaults, which TimeText does not use.
    ClockReading r;
    r.hour = c.h;
    r.minute = c.m;
    r.second = c.s;
    r.hundredths = c.hundredths;
    EXPECT_EQ(TimeText([&] { return r; }), c.text);
  }
}

TEST(ClockTest, DateTextIsMonthDayYear) {
  ClockReading r;
  r.year = 1997;
  r.month = 3;
  r.day = 5;
  EXPECT_EQ(DateText([&] { return r; }), "03-05-1997");
}

TEST(ClockTest, DateAndTimeAreReadSeparately) {
  int reads = 0;
  Clock clock = [&] {
    ++reads;
    return ClockReading{};
  };
  // The texts are dropped here: what counts is that each call reads the clock once.
  DateText(clock);
  TimeText(clock);
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace dirweave
