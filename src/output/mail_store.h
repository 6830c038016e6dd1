// What is done with a mail once its plan is made (output/mail_plan.h), behind one small
// interface: a store lends the view of the destination tree that its plans are made over, or
// reaches the destination for real (which has the last word on what it is), begins the mail (says
// whether it is to be written), takes its pieces of bytes (the separator, then the mail's own
// bytes, through its sink), and commits it, or takes it back when its bytes could not all be
// had. The stores act on the plan alone; the writer a store holds is its own. The stores:
// the local files (output/mail_writer.h: locks, destinations kept open, take-back), the dry run
// (output/mail_preview.h: what the run would do, shown), --verify (verify/verification.cc: what
// a destination must hold).
//
// What a store does is told to a listener, when it has one: the run's record, by which a rerun
// resumes (resume/run_record.h), hears of each input opened and walked, and the local files ask
// it, mail by mail, whether the mail is there already and tell it where each goes.
#pragma once

#include <cstdint>
#include <optional>

#include "output/mail_plan.h"

struct DosReader;
struct DosWriter;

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

// What the listener hears and answers. Of inputs (every store with a listener):
//   input_opened  the input is open, claimed and about to be walked
//   input_walked  the input was walked to its end
// Of mails (the local files):
//   checking      whether the mails of the current input are checked against their destinations
//   expected      where the mail at `mail_start` must stand in `path`; nothing: the stopped run
//                 never got to it
//   found         the mail at `mail_start` was found whole in `path` (open as `destination`),
//                 from `begin` to `end`
//   reached       the rerun resumes at this mail, after cutting `cut_path` (when not null) at
//                 `cut_at`
//   changed       `path` holds other bytes than the record says
//   before_write  the mail is about to be written to `path`, open as `destination` (`opened`:
//                 for this mail, its end at its size_before); `noted_for_input` is the input
//                 (counted from 1) for which the listener noted this destination's end while it
//                 is kept open, 0 for none, the listener's to set; -1 after a message when the
//                 record could not note it: the mail is not written then
struct StoreListener {
  void (*input_opened)(const DosReader& input);
  void (*input_walked)(const DosReader& input);
  bool (*checking)();
  std::optional<ExpectedAt> (*expected)(const char* path, std::int64_t mail_start);
  void (*found)(const char* path, std::int64_t mail_start, std::int64_t begin, std::int64_t end,
                const DosWriter& destination);
  void (*reached)(const DosReader& input, std::int64_t mail_start, const char* cut_path,
                  std::int64_t cut_at);
  void (*changed)(const char* path);
  int (*before_write)(const char* path, std::int64_t mail_start, bool opened, DosWriter& destination,
                      std::size_t& noted_for_input);
};

// What beginning a mail came to.
enum class MailBegun {
  write,   // the pieces go to the sink now
  there,   // the mail is in its destination already (a rerun found it): nothing more is done
  failed,  // the input stops at this mail (the message is said)
};

struct MailStore {
  // The view of the destination tree that plans are made over (nothing: the store reaches each
  // destination instead), and the store's memo of paths.
  DestinationView view{};
  FilledPaths* filled = nullptr;
  // Reaches the destination of a plan that its path does not refuse, for real (the run opens
  // and locks it), after the view's plan if there is one: the plan is made from what was found
  // there (plan_found), which is what a view of the disk foresees unless the tree changed
  // meanwhile. nullptr: the view's plan stands.
  void (*reach)(const MailStore& store, MailPlan& plan, DosReader& input) = nullptr;
  // Opens an input the store's way (the dry run reads what the run would find under the name);
  // false (errno) when it cannot be opened.
  bool (*open_input)(DosReader& input, const char* path) = nullptr;
  // Begins the mail whose plan was just made (`planned`: 0, or -1 after the refusal's
  // message); sets the sink for its pieces.
  MailBegun (*begin)(const MailStore& store, MailPlan& plan, int planned, DosReader& input,
                     StoredSink& sink) = nullptr;
  // The mail's pieces are all in the sink: true, or false after a message (the mail is taken
  // back then, as a store takes back a failed mail).
  bool (*commit)(const MailStore& store, const MailPlan& plan, DosReader& input) = nullptr;
  // The mail's bytes could not be read from the input: what was begun goes, after the message.
  void (*take_back)(const MailStore& store, const MailPlan& plan, DosReader& input) = nullptr;
  // Whether the sink takes the separator in front of an appended mail too (--verify takes a
  // mail's own bytes: a destination's mails are split at their separators).
  bool takes_separator = true;
  // A mail that no pattern and no fallback entry took (nullptr: nothing is done with it).
  void (*skipped)(const MailStore& store, std::int64_t start) = nullptr;
  // The store reads and changes nothing (--verify): inputs are not claimed, nothing is shown
  // for them.
  bool checks_only = false;
  // Told of what the store does; nullptr: nobody.
  const StoreListener* listener = nullptr;
};

// The mail through the store: its plan made from the mail, the settings and the store's view
// (or its destination reached), its refusal said, then begun, its pieces written, committed (or
// taken back). 0 when it is in its destination (or foreseen, or checked), with the input right
// behind the mail's delimiter line or at its end; -1 after one message.
[[nodiscard]] int store_mail(const MailStore& store, DosReader& input, const MailToPlan& mail,
                             const PlanSettings& settings);
