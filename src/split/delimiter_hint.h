// A hint for a mailbox in which no delimiter line was found: the whole file is one mail then.
// When its text still holds lines of one other character each followed by a header field line
// (as a form-feed mailbox read with DLMT=~ does), the delimiter of the INI file is most likely
// not the mailbox's: said in a dry run and with -v, where a user looks at what a run does.
#pragma once

struct DosReader;

// The delimiter the mailbox seems to use, and how often a header begins behind it.
struct DelimiterHint {
  int candidate = 0;  // byte code 1 to 255; 0: no hint
  int headers = 0;    // header blocks behind a line of that character
};

// Reads the mailbox once more from its start. No hint when it holds a line of the configured
// delimiter, or when no line of one other character comes right before a header field line.
[[nodiscard]] DelimiterHint delimiter_hint(const char* path, int delimiter);

// The same of an open mailbox, read from its start up to its first delimiter line (or its end)
// and left at its start again.
[[nodiscard]] DelimiterHint delimiter_hint(DosReader& in, int delimiter);
