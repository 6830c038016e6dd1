// What an export reads, and an upload sends: the mailbox files below a directory argument,
// and the mails of one mailbox file in turn, the faults of each one's standard form said.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_plan.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"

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

// The mails of one mailbox file in turn, as the run's scanner takes them (text/mail_lines.h,
// is_delimiter_line): each read through the run's reader, as many times as its plan needs.
struct MailboxMails {
  DosReader* in = nullptr;
  int delimiter = 0;
  bool ended = false;     // the mail's last line was read
  std::int64_t end = 0;   // then: the place of its delimiter line, or of the end of the text
};

// What a mailbox's mails are read from, which can be read again from any mail's start: the
// file itself, or, when it is no regular file (a pipe cannot go back), a scratch file that its
// bytes are copied into first.
struct ReadAgain {
  DosReader* reader = nullptr;
  DosWriter scratch{};
  DosReader copy{};
};

// Makes `again.reader` the input (just opened and locked) or its copy; false when the input
// could not be read or no scratch file be had.
[[nodiscard]] bool read_again_from(DosReader& in, ReadAgain& again);

// Lets go of the copy, if any.
void close_read_again(ReadAgain& again);

// Goes to the next mail, which begins where the reader stands: false when the text holds none.
[[nodiscard]] bool next_mailbox_mail(MailboxMails& mails);

// The lines of the current mail (export/export_plan.h), its delimiter line not among them.
[[nodiscard]] MailLineSource mail_lines_of(MailboxMails& mails);

// Reads on to behind the current mail's delimiter line (or the end of the text).
void pass_mail_end(MailboxMails& mails);

// Says on standard error what of mail `number` of `input` could not be made standard; true
// when anything could not.
bool report_not_standard(const char* input, int number, const ExportPlan& plan);
