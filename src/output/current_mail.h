// What the writer knows of the mail it writes besides its bytes: the mail's year and month, for
// the %yy, %y and %m macros of its destination, and the date and time of the mailbox file it
// comes from. The scanner fills both as it walks a mailbox; the writer only reads them.
#pragma once

#include <array>
#include <cstdint>

struct MailDate {
  std::array<char, 5> year{};   // four digits, empty until read
  const char* month = nullptr;  // "01" to "12", absent until read
};

extern MailDate mail_date;

// The date and time of the mailbox file being processed, stamped on the destinations it feeds
// when TIMESTAMP_COPY is 1.
struct InputTimestamp {
  std::uint16_t file_date = 0;
  std::uint16_t file_time = 0;
};

extern InputTimestamp input_timestamp;
