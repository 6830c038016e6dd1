// What a run did with its mails, told when it is asked for: with -v a line behind each mail's
// "-> " line that says why the mail went there (or a line of its own for a skipped mail), and at
// the end of a dry run or of a run with -v a summary: the mails read from each input file, the
// mails of each destination, the mails skipped, and the patterns that matched no mail.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The start of a header line as an explanation shows it: cut on a character boundary.
inline constexpr std::size_t kShownLineMax = 60;

struct ShownLine {
  std::array<char, kShownLineMax + 4> text{};  // room for "..." behind a cut line
};

// Keeps the start of a line for showing, "..." behind it when it was cut.
void show_line(ShownLine& shown, std::string_view line);

// How the scanner chose a mail's destination.
struct MailChoice {
  int pattern = -1;   // the pattern that matched; -1 when none did
  int fallback = -1;  // the fallback entry that took the mail; -1 when none did
  ShownLine line;     // the header line that matched the pattern
};

// The summary is kept (and explanations printed) only in a dry run or with -v.
void summary_input_opened(const char* path);
// After the "-> " line of a written (or previewed) mail: written_to says where it went.
void summary_mail_written(const MailChoice& choice);
// A mail whose destination was chosen and which could not be written (the run stops at it): it
// was read, and its pattern matched.
void summary_mail_failed(const MailChoice& choice);
// A mail that no pattern matched, with no fallback entry; its first line.
void summary_mail_skipped(const ShownLine& first_line);

// The input just read holds no delimiter line, and its text suggests this delimiter instead
// (delimiter_hint.h); said in the summary under the mails read.
void summary_delimiter_suggested(int candidate);

// Of the mails of the input just read, this many have header text in UTF-8 and not in Shift-JIS
// (a mailbox converted to UTF-8); said in the summary under the mails read.
void summary_input_in_utf8(int mails);

// Prints the summary of what was counted, on standard output.
void print_run_summary();

// Forgets what was counted (tests).
void summary_forget();
