// Walks one mailbox file mail by mail. For each mail the patterns are tried in table order, each
// on the first line from the mail's start that begins with its header name, unless the empty
// line that ends the header comes first. The first pattern that matches, else the fallback
// entry, names the destination; with neither the mail is skipped up to its delimiter line. The
// mail's first "Date:" line gives its year and month, read when a pattern's turn reaches it.
// The header is read once for all patterns (split/header_index.h); the outcome is that of a pass
// over the header for each pattern in turn, which the tests hold it against.
#pragma once

#include <cstdint>

#include "output/mail_store.h"
#include "platform/dos_reader.h"

// Says, behind an input walked (and in the summary), how many of its mails have header text in
// UTF-8 and not in Shift-JIS (split/header_lines.h, header_in_utf8); nothing when none has.
void report_mails_in_utf8(const char* path, int mails);

// Splits the mailbox file, opened into `in` and held under its shared lock, each mail whose
// destination the patterns chose through the store (output/mail_store.h: the local files, the
// dry run, --verify), whose listener hears of the input opened and walked. A store that only
// checks gets the mails that nothing took too, and no progress line is shown. 0 when it was walked
// to its end; -1 after a message when it cannot be opened or read, a "Date:" line cannot be
// read, or a mail cannot be written. Mails written before a failure stay written. The file stays
// open and locked for the caller, who renames it before closing it: a program that appends
// under its lock cannot slip a mail in between the end of the reading and the rename.
[[nodiscard]] int process_mailbox(DosReader& in, const char* path, const MailStore& store);

// Whether the file, which holds no delimiter line, shows by lines of one other character in
// front of headers (two or more) that it holds many mails under another delimiter: then said
// (naming the delimiter it seems to use) and true, and the file is not to be sorted. Asked of
// an open input before its walk, which it leaves at the input's start.
[[nodiscard]] bool refuse_wrong_delimiter(DosReader& in);

// The same through the store of the run as the settings ask for it (the local files, or the dry
// run), without a listener.
[[nodiscard]] int process_mailbox(DosReader& in, const char* path);
