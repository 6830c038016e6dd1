// A mail's plan resolved by the consumer's way of reaching its destination: the real run opens
// it (kept open from mail to mail), the dry run foresees the opening from what is on the disk
// and what it has made so far, --verify looks at what is there. The plan's rules
// (output/mail_plan.h) decide from what the opening answered; the messages of a refusal are said
// here, once, in the same words for each consumer.
#pragma once

#include "output/mail_plan.h"

// How a destination is reached. `open` answers as dos_open_destination does and fills the
// writer's `created`, `ends_open_line` and `is_device`; `make_directories` as make_directory_path
// does (0 when all exist now). `writer` is left pointing at the writer that holds the
// destination (kept open by the run, or the consumer's stand-in).
struct DestinationOpening {
  OpenResult (*open)(DosWriter*& writer, const char* path, DosReader& input);
  int (*make_directories)(const char* path);
};

// Resolves where the mail goes: its plan begun, then the opening through `how`, making the
// directories in front of the file when they are missing. On 0 the writer stands opened (or
// foreseen) and the plan says what it found. -1 after the refusal's message (report_refusal)
// when the path cannot be built, or the file cannot be opened (a directory, a FIFO, read-only,
// the input itself, a name the file system refuses).
[[nodiscard]] int plan_destination(MailPlan& plan, DosReader& input, const MailToPlan& mail,
                                   const PlanSettings& settings, FilledPaths& filled,
                                   const DestinationOpening& how, DosWriter*& writer);

// The plan's facts taken from the writer that holds its destination: made, appended, the open
// line, a device.
void plan_from_writer(MailPlan& plan, const DosWriter& writer);

// The message of the plan's refusal, with the line of its reason where there is one.
void report_refusal(const MailPlan& plan, const DosReader& input, const MailToPlan& mail,
                    const PlanSettings& settings);
