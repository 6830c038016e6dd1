// Writes one mail as its plan says (output/mail_plan.h): appended behind a delimiter line when
// the file exists, in a new file otherwise, with the header filtered by the cut-header list
// field by field (without one, "Received: " fields are dropped; output/header_filter.h), and the
// input's time stamp when asked for.
#pragma once

#include <cstdint>
#include <optional>

#include "output/mail_store.h"

struct DosReader;

// The store of the local files (output/mail_store.h): each mail appended to its destination,
// or a new file made for it, under the destination's lock; destinations kept open from mail to
// mail; a mail that cannot be written whole taken back. With a listener (the run's record), a
// rerun's mails are first looked for where the stopped run put them, and each mail's place is
// noted before it is written.
[[nodiscard]] MailStore local_files_store(const StoreListener* listener);

// Writes the mail that begins at `start` in the input to the destination (a name from the
// pattern table, placed under the output directory). On 0 the input stands right behind the
// mail's delimiter line or at its end. -1 after one message when the path cannot be built or
// filled, the file cannot be opened or is the input itself, or the mail cannot be written whole:
// then the destination is as it was before.
// `header`, when given, is the mail's header as the scanner's one reading of it kept it. The
// local files' store without a listener.
[[nodiscard]] int write_mail(DosReader& input, std::int64_t start, const char* destination,
                             const KeptHeader* header = nullptr);

// The destinations stay open, under their locks, from one mail to the next (see
// output/kept_destinations.h) until these close them: all of them (at the end of a run, and
// before an input is renamed), or the one that is this input (before it is read). 0, or -1
// after a message for each destination whose closing failed.
[[nodiscard]] int close_destinations();
[[nodiscard]] int close_destination_of(const DosReader& input);

// When the run cannot go on (memory ran out): the mail being written is taken back from its
// destination like any failed mail (with the message of what stays of it, when something does),
// and every other destination is closed.
void take_back_mails_in_flight();

// Reports the kept destinations whose closing failed on the way (to make room, or before a wait
// for a lock): a message for each; -1 when there was one.
[[nodiscard]] int report_failed_closings();
