/*
 * Turns the text of a Date: value into calendar fields with a zone, those fields into seconds
 * since 1970, and seconds back into UTC fields or an envelope line. read_mail_time walks the text
 * once with a Cursor, and utc_seconds takes the zone out of its result. envelope_date gets its
 * fields through utc_time, so its output is in UTC. Both directions count days in eras of 400
 * years that begin on 1 March, which puts the leap day at the end of a year. Nothing is shared
 * between calls.
 */
#include "export/mail_time.h"

#include <cstdio>

#include "text/sjis.h"

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts with Thursday because day 0, 1970-01-01, was one; envelope_date indexes it with the day
// number modulo 7.
constexpr const char* kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

// Minutes are east of UTC, so zones west of it are negative: EST, five hours behind, is -300.
struct Zone {
  const char* name;
  int minutes;
};
constexpr Zone kZones[] = {{"UT", 0},       {"UTC", 0},      {"GMT", 0},      {"Z", 0},
                           {"EST", -300},   {"EDT", -240},   {"CST", -360},   {"CDT", -300},
                           {"MST", -420},   {"MDT", -360},   {"PST", -480},   {"PDT", -420},
                           {"JST", 540}};

// A read position in the text. Each reader moves `at` past what it accepts and leaves it in place
// when nothing fits, so the caller can test the result and try something else.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;
  // A comma counts as a blank, so "Tue, 1" and "Tue 1" read alike.
  void skip_blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',')) ++at;
  }
  bool eat(char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // A run of up to max digits; -1 when there is none. `count` says how many.
  int number(int max, int& count) {
    int value = 0;
    count = 0;
    // Digits beyond max stay for the next read: with max 4, "19995" gives 1999 and leaves the "5".
    while (at < text.size() && count < max && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at++] - '0');
      ++count;
    }
    return count == 0 ? -1 : value;
  }
  std::string_view word() {
    const std::size_t start = at;
    while (at < text.size() && ((text[at] >= 'A' && text[at] <= 'Z') ||
                                (text[at] >= 'a' && text[at] <= 'z'))) {
      ++at;
    }
    return text.substr(start, at - start);
  }
};

bool same_word(std::string_view a, std::string_view b) {
  // The sizes must agree, so "June" does not pass for "Jun".
  return a.size() == b.size() && begins_with_nocase(a, b);
}

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year by the 400 rule; 1900 is
// not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
  // January and February belong to the year that began the March before.
  const int y = year - (month <= 2 ? 1 : 0);
  // Division truncates towards zero, so negative years are shifted first to round down: -1 gives
  // era -1, not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  // Counts months from March as 0; the fraction yields the days before each month: 0 for March, 31
  // for April, 61 for May.
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 moves day 0 to 1970-01-01. That date has era 4, year 369
  // and day 306, so 584388 + 135080 - 719468 = 0.
  return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<MailTime> read_mail_time(std::string_view value) {
  Cursor c{value};
  MailTime t;
  int digits = 0;
  c.skip_blanks();
  const std::size_t before_weekday = c.at;
  // The weekday is read past but not compared with the date.
  const std::string_view weekday = c.word();
  if (weekday.empty()) c.at = before_weekday;
  c.skip_blanks();
  t.day = c.number(2, digits);
  c.skip_blanks();
  const std::string_view month = c.word();
  t.month = 0;
  for (int m = 0; m < 12; ++m) {
    if (same_word(month, kMonths[m])) t.month = m + 1;
  }
  c.skip_blanks();
  t.year = c.number(4, digits);
  // `digits` still holds the count from the year here. The month must be known before
  // days_in_month uses it.
  if (t.day < 1 || t.month == 0 || t.year < 0 || (digits != 2 && digits != 4)) return std::nullopt;
  if (digits == 2) t.year += t.year < 50 ? 2000 : 1900;
  if (t.day > days_in_month(t.year, t.month)) return std::nullopt;
  c.skip_blanks();
  t.hour = c.number(2, digits);
  if (t.hour < 0 || !c.eat(':')) return std::nullopt;
  t.minute = c.number(2, digits);
  if (t.minute < 0) return std::nullopt;
  // A second ":" without digits gives -1 and is refused below; 60 is let through for a leap
  // second.
  t.second = c.eat(':') ? c.number(2, digits) : 0;
  if (t.hour > 23 || t.minute > 59 || t.second < 0 || t.second > 60) return std::nullopt;
  c.skip_blanks();
  if (c.at < value.size() && (value[c.at] == '+' || value[c.at] == '-')) {
    const int sign = value[c.at++] == '-' ? -1 : 1;
    const int hhmm = c.number(4, digits);
    // "-0830" gives 830, then 8 * 60 + 30, so -510. A malformed offset leaves the zone at 0 and
    // the mail keeps its time.
    if (digits == 4 && hhmm % 100 < 60) t.zone_minutes = sign * (hhmm / 100 * 60 + hhmm % 100);
  } else {
    const std::string_view zone = c.word();
    // An unlisted name, or none, leaves UTC.
    for (const Zone& known : kZones) {
      if (same_word(zone, known.name)) t.zone_minutes = known.minutes;
    }
  }
  return t;
}

std::int64_t utc_seconds(const MailTime& t) {
  // The zone is subtracted: 10:00 at +0900 is 01:00 UTC.
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
         t.second - static_cast<std::int64_t>(t.zone_minutes) * 60;
}

MailTime utc_time(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Keeps the rest within 0 to 86399 for times before 1970: -1 becomes day -1 and 86399, which is
  // 23:59:59 on 1969-12-31.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The inverse of days_from_civil.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  // Takes the leap days out before dividing by 365. The era's last day, 146096, gives (146096 -
  // 100 + 4 - 1) / 365 = 399; without the corrections it would land in year 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  MailTime t;
  t.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(year_of_era + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

std::string envelope_date(std::int64_t seconds) {
  const MailTime t = utc_time(seconds);
  std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  // The remainder of a negative day number is negative, so 7 is added: day -1 gives 6, a
  // Wednesday.
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kWeekdays[weekday],
                kMonths[t.month - 1], t.day, t.hour, t.minute, t.second, t.year);
  return text;
}
