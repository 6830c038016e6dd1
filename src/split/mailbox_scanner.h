// Walks one mailbox file mail by mail. For each mail the patterns are tried in table order, each
// on the first line from the mail's start that begins with its header name, unless the empty
// line that ends the header comes first. The first pattern that matches, else the fallback
// entry, names the destination; with neither the mail is skipped up to its delimiter line. The
// mail's first "Date:" line gives its year and month, read when a pattern's turn reaches it.
// The header is read once for all patterns (split/header_index.h); the outcome is that of a pass
// over the header for each pattern in turn, which the tests hold it against.
#pragma once

#include <cstdint>

#include "platform/dos_reader.h"

// What takes the mails instead of the writer, when set: a reading that checks what a run would
// have written (--verify) and changes nothing. `take` gets each mail whose destination the
// patterns chose, with the input at the mail's start, and leaves the input behind the mail's
// delimiter line or at its end: 0, or -1 after a message to end the file as failed. `skipped`
// gets each mail that nothing took. The progress line of the file is left out then.
struct MailTaker {
  int (*take)(DosReader& in, std::int64_t start, const char* destination) = nullptr;
  void (*skipped)(std::int64_t start) = nullptr;
};
extern const MailTaker* mail_taker;

// What is told of each input as the walk goes, when set (the record by which a rerun resumes):
// `opened` once the input is open, claimed and about to be walked, `walked` once it was walked
// to its end.
struct InputWatch {
  void (*opened)(const DosReader& in) = nullptr;
  void (*walked)(const DosReader& in) = nullptr;
};
extern const InputWatch* input_watch;

// Says, behind an input walked (and in the summary), how many of its mails have header text in
// UTF-8 and not in Shift-JIS (split/header_lines.h, header_in_utf8); nothing when none has.
void report_mails_in_utf8(const char* path, int mails);

// Splits the mailbox file, opened into `in` and held under its shared lock. 0 when it was walked
// to its end; -1 after a message when it cannot be opened or read, a "Date:" line cannot be
// read, or a mail cannot be written. Mails written before a failure stay written. The file stays
// open and locked for the caller, who renames it before closing it: a program that appends
// under its lock cannot slip a mail in between the end of the reading and the rename.
[[nodiscard]] int process_mailbox(DosReader& in, const char* path);
