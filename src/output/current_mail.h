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

// Where the mail stands: its mailbox file, its number there (from 1) and the byte offset of its
// first line, for the messages of what stops the file at this mail.
struct MailPlace {
  const char* input = "";
  int number = 0;
  std::int64_t offset = 0;
};

extern MailPlace mail_place;

// The line behind a message that stops the file at the current mail: the file, the mail and
// that the rest of the file was not processed.
void report_where_the_file_stopped();
