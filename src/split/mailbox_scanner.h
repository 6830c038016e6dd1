// Walks one mailbox file mail by mail. For each mail the patterns are tried in table order: a
// pass over the header for each, from the mail's first line to the empty line that ends the
// header, testing the first line that begins with the pattern's header name. The first pattern
// that matches, else the fallback entry, names the destination; with neither the mail is skipped
// up to its delimiter line. The mail's first "Date:" line gives its year and month on the way.
#pragma once

#include "platform/dos_reader.h"

// Splits the mailbox file, opened into `in` and held under its shared lock. 0 when it was walked
// to its end; -1 after a message when it cannot be opened or read, a "Date:" line cannot be
// read, or a mail cannot be written. Mails written before a failure stay written. The file stays
// open and locked for the caller, who renames it before closing it: a program that appends
// under its lock cannot slip a mail in between the end of the reading and the rename.
[[nodiscard]] int process_mailbox(DosReader& in, const char* path);
