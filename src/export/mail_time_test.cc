/*
 * Checks reading a Date: value and the conversions to and from seconds. The first test sends each
 * value through read_mail_time, utc_seconds and envelope_date, so one expected string covers
 * fields, zone and weekday. The second checks that utc_time and utc_seconds undo each other.
 */
#include "export/mail_time.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadMailTime, TheFormsMailProgramsWrote) {
  struct Case {
    const char* value;
    const char* envelope;  // nullptr: no time
    const char* why;
  };
  const Case cases[] = {
      {" Tue, 1 Jun 1999 10:00:00 +0900", "Tue Jun  1 01:00:00 1999", "RFC 5322, zone east"},
      {" 1 Jun 1999 10:00:00 +0900", "Tue Jun  1 01:00:00 1999", "no weekday"},
      {" Mon, 31 Dec 2001 23:30 -0800", "Tue Jan  1 07:30:00 2002", "no seconds, zone west, new year"},
      {" Sat, 29 Feb 2020 12:00:00 GMT", "Sat Feb 29 12:00:00 2020", "a leap day, zone by name"},
      {" Thu, 3 Jun 99 18:00:00 JST", "Thu Jun  3 09:00:00 1999", "two-digit year, JST"},
      {" Fri, 4 Jun 04 08:00:00", "Fri Jun  4 08:00:00 2004", "no zone: UTC"},
      {" 4 jun 2004 08:00:00 +0000", "Fri Jun  4 08:00:00 2004", "a month in lower case"},
      {" 30 Feb 2001 10:00:00 +0900", nullptr, "no such day"},
      {" 1 Jun 1999", nullptr, "no time of day"},
      {" 1999/06/01 10:00", nullptr, "no month name"},
      {" 1 Jun 1999 25:00:00 +0900", nullptr, "no such hour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<MailTime> t = read_mail_time(c.value);
    if (c.envelope == nullptr) {
      EXPECT_FALSE(t.has_value());
      // Leaves before the optional is dereferenced below.
      continue;
    }
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(envelope_date(utc_seconds(*t)), c.envelope);
  }
}

TEST(UtcTime, RoundTripsAcrossEras) {
  // Reaches both sides of 1970: a midnight in 1940, the second before the epoch, the epoch, the
  // leap day 2000-02-29 and the last second of 2099.
  for (std::int64_t seconds : {-86400LL * 365 * 30, -1LL, 0LL, 951782400LL, 4102444799LL}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(utc_seconds(utc_time(seconds)), seconds);
  }
}

}  // namespace
