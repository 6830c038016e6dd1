// The time of a mail from its "Date:" line (RFC 5322, and the looser forms mail programs wrote),
// and the forms an export writes it in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MailTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int zone_minutes = 0;  // east of UTC, as the line says (none: UTC)
};

// Reads a Date: value: an optional weekday and ",", the day, the English month (any case), the
// year (two digits: 00-49 are 20xx, 50-99 19xx), hh:mm with optional :ss, and a zone (+hhmm,
// -hhmm, UT, GMT, Z, the American zones, JST); nothing when a part before the zone is missing
// or out of range.
[[nodiscard]] std::optional<MailTime> read_mail_time(std::string_view value);

// Seconds since 1970-01-01 00:00:00 UTC.
[[nodiscard]] std::int64_t utc_seconds(const MailTime& time);

// The UTC time of seconds since 1970 (zone 0).
[[nodiscard]] MailTime utc_time(std::int64_t seconds);

// "Thu Dec 20 19:57:34 2026": the C library's asctime form, in UTC, that an mbox envelope
// line carries.
[[nodiscard]] std::string envelope_date(std::int64_t seconds);
