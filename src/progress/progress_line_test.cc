#include "progress/progress_line.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressTimeLeft, MinutesAndSecondsStayBelowSixty) {
  struct Case {
    double seconds;
    const char* shown;
    const char* why;
  };
  const Case cases[] = {
      {0, "0:00", "nothing left"},
      {42.4, "0:42", "seconds, rounded"},
      {59.5, "1:00", "rounded up into the next minute"},
      {3599, "59:59", "the last time without hours"},
      {3599.6, "1:00:00", "rounded up into the first hour"},
      {3600, "1:00:00", "an hour"},
      {3909, "1:05:09", "an hour and a few minutes"},
      {7260, "2:01:00", "minutes of the second hour, not counted from the start"},
      {86399, "23:59:59", "a day less a second"},
      {360000, "100:00:00", "hours are not cut"},
      {-1, "--:--", "no rate yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(progress_time_left(c.seconds), c.shown);
  }
}

}  // namespace
