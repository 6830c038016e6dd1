// Writes one mail as its plan says (output/mail_plan.h): appended behind a delimiter line when
// the file exists, in a new file otherwise, with the header filtered by the cut-header list
// field by field (without one, "Received: " fields are dropped; output/header_filter.h), and the
// input's time stamp when asked for.
#pragma once

#include <cstdint>
#include <optional>

#include "output/mail_plan.h"

struct DosReader;

// Where a stopped run put a mail, as its record says: the destination's offset of the mail, and
// whether the stopped run made the file for it.
struct ExpectedAt {
  std::int64_t offset = 0;
  bool made = false;
  bool changed = false;  // the destination was found changed: its mails are written again
  // Only a torn line of the record told of the mail here, without where it would begin: if the
  // stopped run wrote it, it is the destination's last (offset and made tell nothing).
  bool at_end = false;
};

// The record of the run, when set (resume/run_record.h fills it): what the writer asks of it and
// tells it for each mail. Without it every mail is written, and nothing is noted.
//   checking      whether the mails of the current input are checked against their destinations
//   expected      where the mail at `mail_start` must stand in `path`; nothing: the stopped run
//                 never got to it
//   found         the mail at `mail_start` was found whole in `path` (open as `destination`),
//                 from `begin` to `end`
//   reached       the rerun resumes at this mail, after cutting `cut_path` (when not null) at
//                 `cut_at`
//   changed       `path` holds other bytes than the record says
//   before_write  the mail is about to be written to `path`, open as `destination` (`opened`:
//                 for this mail, its end at its size_before); -1 after a message when the record
//                 could not note it: the mail is not written then
struct WriteRecord {
  bool (*checking)();
  std::optional<ExpectedAt> (*expected)(const char* path, std::int64_t mail_start);
  void (*found)(const char* path, std::int64_t mail_start, std::int64_t begin, std::int64_t end,
                const DosWriter& destination);
  void (*reached)(const DosReader& input, std::int64_t mail_start, const char* cut_path,
                  std::int64_t cut_at);
  void (*changed)(const char* path);
  int (*before_write)(const char* path, std::int64_t mail_start, bool opened, DosWriter& destination);
};
extern const WriteRecord* write_record;

// Writes the mail that begins at `start` in the input to the destination (a name from the
// pattern table, placed under the output directory). On 0 the input stands right behind the
// mail's delimiter line or at its end. -1 after one message when the path cannot be built or
// filled, the file cannot be opened or is the input itself, or the mail cannot be written whole:
// then the destination is as it was before.
// `header`, when given, is the mail's header as the scanner's one reading of it kept it.
[[nodiscard]] int write_mail(DosReader& input, std::int64_t start, const char* destination,
                             const KeptHeader* header = nullptr);

// The opening of the real run: the destination kept open under its path, else opened (or
// created) and kept; the input itself is refused.
extern const DestinationOpening kRunOpening;

// The destinations stay open, under their locks, from one mail to the next (see
// platform/open_destinations.h) until these close them: all of them (at the end of a run, and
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
