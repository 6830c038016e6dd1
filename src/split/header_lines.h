// The tests on one header line that every walk over a mail's header shares: the scanner's one
// reading of the header and the pattern-by-pattern passes that the tests hold it against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/mail_lines.h"

struct DosReader;
struct ShownLine;

// Reads the next line or piece of a mailbox; false at the end of the text.
[[nodiscard]] bool read_mail_line(DosReader& in, TextLine& line);

// A line that begins with "Date:" (ASCII letters in any case); never a later piece.
[[nodiscard]] bool is_date_line(const TextLine& line);

// Keeps in `tail` the last `room` bytes of the pieces of a line so far, `piece` being the latest:
// a search text may begin in them and end in the next piece.
void keep_tail(std::string& tail, std::string_view piece, std::size_t room);

// Whether the search text occurs in the line that begins with `line` ("*" matches any line);
// its later pieces are read too, so the input stands behind the whole line.
[[nodiscard]] bool line_matches(DosReader& in, TextLine& line, const char* search);

// Reads the Date: line that begins at `at` with `line` for the mail's date, its pieces one by
// one in bounded memory, and comes back to the line's start: the input and `line` are as they
// were, for the patterns to try the line. 0, or -1 after the message, which quotes the whole
// line (read again piece by piece).
[[nodiscard]] int read_date_line(DosReader& in, TextLine& line, std::int64_t at);

// The line that a pattern was tried on, as the explanation of -v shows it: decoded when the
// patterns are tested on decoded lines too, else as the mail holds it.
void show_header_line(ShownLine& shown, std::string_view text);

// Whether the text of the mail's header, its lines from `mail_start` to its empty line, its
// delimiter line or the end of the text (the pieces of a long line each as a line), reads as
// UTF-8 and not as Shift-JIS (text/charsets.h, Utf8Judgement): a mailbox converted to UTF-8,
// whose Japanese text no pattern (matched as Shift-JIS) can match. The input is left behind
// the lines read.
[[nodiscard]] bool header_in_utf8(DosReader& in, std::int64_t mail_start);

// Reads on to the mail's delimiter line, from where the input stands; false at the end of the
// text.
[[nodiscard]] bool skip_mail(DosReader& in);
