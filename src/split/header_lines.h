// The tests on one header line that every walk over a mail's header shares: the scanner's one
// reading of the header and the pattern-by-pattern passes that the tests hold it against.
#pragma once

#include "text/mail_lines.h"

struct DosReader;

// Reads the next line or piece of a mailbox; false at the end of the text.
[[nodiscard]] bool read_mail_line(DosReader& in, TextLine& line);

// A line that begins with "Date:" (ASCII letters in any case); never a later piece.
[[nodiscard]] bool is_date_line(const TextLine& line);

// Whether the search text occurs in the line that begins with `line` ("*" matches any line);
// its later pieces are read too, so the input stands behind the whole line.
[[nodiscard]] bool line_matches(DosReader& in, TextLine& line, const char* search);

// Reads the mail's year and month from the Date: line that begins with `line`: 0, or -1 after
// the message. The input may stand behind the line afterwards.
[[nodiscard]] int read_date_line(DosReader& in, TextLine& line);

// Reads on to the mail's delimiter line, from where the input stands; false at the end of the
// text.
[[nodiscard]] bool skip_mail(DosReader& in);
