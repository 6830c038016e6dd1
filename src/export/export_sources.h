// What an export reads, and an upload sends: the mailbox files below a directory argument,
// and the mails of one mailbox file in turn, each made standard with its faults said.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/mail_standard.h"

struct DosReader;

// The end of the name an export's output has until it is whole (a stop leaves it so, and the
// same export run again takes it up or makes it anew): such a file or folder is no mailbox.
inline constexpr std::string_view kPartialOutput = ".mailsift-part";

// Calls `visit` for each mailbox file below `dir` (ending in a separator), in the order of the
// listing, with the names of the directories between `dir` and the file. A file is a mailbox
// when it begins with a header field line or one of its first lines is the delimiter line;
// .mbox and .eml files, Maildirs and the partial outputs of a stopped export are passed over. False when a directory could not be read
// (after its message), `visit` returned false for any file (the others are still visited), or
// a signal asked the run to stop.
[[nodiscard]] bool each_mailbox_below(
    const std::string& dir, int delimiter,
    const std::function<bool(const std::string& path, const std::vector<std::string>& folders)>& visit);

// A line's string longer than this, or beyond this many, is not kept for the next mail's
// lines: a mail of long lines, or of very many, leaves no room held behind it.
inline constexpr std::size_t kKeptLineRoom = 4096;
inline constexpr std::size_t kKeptLines = 8192;

// The next mail of the mailbox into `mail`: its lines up to the delimiter line or the end of
// the text, a line that came in pieces whole again. False at the end of the text. The strings of
// the mail before (and those in `spare`) hold the new lines, so that a mail's lines cost no
// allocation once the room is there.
[[nodiscard]] bool read_next_mail(DosReader& in, int delimiter, std::vector<std::string>& mail,
                                  std::vector<std::string>& spare);

// Whether the mail holds anything but empty lines (nothing between two delimiter lines is no
// mail).
[[nodiscard]] bool holds_text(const std::vector<std::string>& mail);

// Says on standard error what of mail `number` of `input` could not be made standard; true
// when anything could not.
bool report_not_standard(const char* input, int number, const StandardMail& standard);
