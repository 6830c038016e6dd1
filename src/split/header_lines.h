// The tests on one header line that every walk over a mail's header shares: the scanner's one
// reading of the header and the pattern-by-pattern passes that the tests hold it against.
#pragma once

#include <string>
#include <string_view>

#include "text/mail_lines.h"

struct DosReader;
struct ShownLine;

// Reads the next line or piece of a mailbox; false at the end of the text.
[[nodiscard]] bool read_mail_line(DosReader& in, TextLine& line);

// A line that begins with "Date:" (ASCII letters in any case); never a later piece.
[[nodiscard]] bool is_date_line(const TextLine& line);

// Whether the search text occurs in the line that begins with `line` ("*" matches any line);
// its later pieces are read too, so the input stands behind the whole line.
[[nodiscard]] bool line_matches(DosReader& in, TextLine& line, const char* search);

// Whether the search text occurs in a line read whole (a Date: line read for its date).
[[nodiscard]] bool whole_line_matches(std::string_view text, const char* search);

// Hands a Date: line to the date reader, read whole: when it has later pieces they are read too,
// `whole` holds the line and `text` views it; otherwise `text` is left as it is, the line's only
// piece. 0, or -1 after the message.
[[nodiscard]] int read_date_line(DosReader& in, TextLine& line, std::string& whole,
                                 std::string_view& text);

// The line that a pattern was tried on, as the explanation of -v shows it: decoded when the
// patterns are tested on decoded lines too, else as the mail holds it.
void show_header_line(ShownLine& shown, std::string_view text);

// Reads on to the mail's delimiter line, from where the input stands; false at the end of the
// text.
[[nodiscard]] bool skip_mail(DosReader& in);
