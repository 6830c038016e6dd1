// The year and month of the mail being processed, read from its first "Date:" header line, for
// the %yy, %y and %m macros of destination names.
#pragma once

#include <string_view>

#include "output/current_mail.h"

// Forgets the date (at the start of every mail).
void clear_mail_date();

// Reads a "Date:" line (given without its line end; has_line_end tells whether it had one): the
// first English month abbreviation of the table that occurs in the line, then the first run of
// digits behind it as the year (four digits, or two: 00-19 are 20xx, 20-99 are 19xx). 0 when
// both were found; -1 after the message, which quotes the line with its own line end.
[[nodiscard]] int read_mail_date(std::string_view line, bool has_line_end);
