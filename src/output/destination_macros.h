// Destination names may carry the date of the mail: "%yy" its four-digit year, "%y" the last two
// digits, "%m" the two-digit month, from the mail's Date: line.
#pragma once

#include <cstddef>

#include "text/report.h"

struct MailDate;


// Fills the macros that the destination holds, everywhere in the path (the output directory in
// front of the destination included), "%yy" before "%y" before "%m", from the mail's date. The
// path has room for `limit` bytes, terminator included. 0; -1 after one message when a macro
// has no value or the result would not fit.
[[nodiscard]] int expand_destination_macros(char* path, std::size_t limit, const char* destination,
                                            const MailDate& date);

// The same, saying nothing: -1 with the message of the macro that has no value or does not fit
// in `failure`.
[[nodiscard]] int fill_destination_macros(char* path, std::size_t limit, const char* destination,
                                          const MailDate& date, Msg& failure);

// The message of a macro that fill_destination_macros could not fill, and where the file stopped.
void report_macro_failed(Msg failure);

// Replaces every occurrence of `from` in the text by `to`; replaced text is never searched again.
// The text (room for `limit` bytes) changes only when at least one replacement was made and all
// of them fit. The number of replacements, or -1 when the result would not fit or memory ran out.
[[nodiscard]] int replace_all(char* text, std::size_t limit, const char* from, const char* to);
