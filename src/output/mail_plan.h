// What a run does with one mail, decided in one place: the file it goes to (the output directory
// in front, the macros filled), what must be made for it (the file, the directories in front of
// it), whether it is refused and why, and the bytes that go out: the separator in front of a mail
// appended to an existing file, then the mail's own bytes (the header lines that the cut-header
// list keeps, the empty line, the body).
//
// The rules here only decide: they open nothing, read no process-wide state (the settings, the
// mail's date and the memo of paths are handed to them) and say nothing; a refusal is a value,
// its message said by whoever acts on the plan (output/plan_refusal.h). What the destination is,
// they learn from a read-only view of the destination tree (output/destination_view.h): the disk
// as it is, the dry run's overlay of what it made so far on it, or what --verify asks of it. The
// run learns it from the opening itself (output/mail_writer.h), under the destination's lock, and
// the same rules decide from what the opening answers (plan_found) as from what a view foresees
// it would answer (plan_from_view), so what the dry run shows is what the run does. The one
// reading they do is of the mail's own bytes, from the input they lie in (plan_mail_bytes).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/destination_view.h"
#include "output/header_filter.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "text/mail_lines.h"
#include "text/report.h"
#include "text/sjis.h"

// What of the run's settings a plan reads.
struct PlanSettings {
  const char* output_dir = "";               // empty, or ending in a separator
  int delimiter = 0;                         // byte code of the delimiter line
  const char* const* cut_headers = nullptr;  // the cut-header list, as header_filter_keeps takes it
};
[[nodiscard]] inline PlanSettings plan_settings(const RunSettings& settings) {
  return {settings.output_dir.data(), settings.delimiter, settings.cut_headers.data()};
}

// The lines of a mail's header that the cut-header list keeps, as the one reading of the header
// found them: runs of stored bytes of the input (offsets), each a stretch of kept lines stored
// just as text mode writes them (CR LF line ends, no other CR). When `complete`, the runs are
// all the mail's bytes up to `end`: behind the empty line, where the body follows, or behind
// the delimiter line when the mail has no empty line (`mail_ends`).
// A header that is stored otherwise, holds a line longer than a line is read whole, or breaks
// into more runs than there is room for is left to the copy line by line.
inline constexpr std::size_t kKeptRunsMax = 32;
struct KeptHeader {
  std::int64_t start = -1;  // the mail it speaks of
  std::array<std::int64_t, 2 * kKeptRunsMax> runs{};  // from, to, from, to, ...
  std::size_t run_count = 0;
  std::int64_t end = -1;
  bool complete = false;
  bool mail_ends = false;
  bool open = false;        // lines are still being taken in
  HeaderFilter filter;      // the header filter's state at the last line taken in
  int delimiter = 0;        // the settings it is kept under
  const char* const* cut_headers = nullptr;
};

// Begins the kept header of the mail that begins at `start`, under the settings.
void kept_header_begin(KeptHeader& kept, std::int64_t start, const PlanSettings& settings);

// Takes the next line (or piece) of the mail, which lies at [at, behind) in the input; false
// once the header is complete or cannot be kept in runs (then nothing more is taken).
bool kept_header_line(KeptHeader& kept, std::int64_t at, const TextLine& line,
                      std::int64_t behind);

// Takes the stored bytes [at, behind) of kept lines, that follow the last ones taken or not;
// false when the header breaks into more runs than there is room for. Asked of every kept
// header line, so it is inline.
[[nodiscard]] inline bool kept_header_take(KeptHeader& kept, std::int64_t at, std::int64_t behind) {
  if (kept.run_count > 0 && kept.runs[2 * kept.run_count - 1] == at) {
    kept.runs[2 * kept.run_count - 1] = behind;
    return true;
  }
  if (kept.run_count == kKeptRunsMax) return false;
  kept.runs[2 * kept.run_count] = at;
  kept.runs[2 * kept.run_count + 1] = behind;
  ++kept.run_count;
  return true;
}

// The text ended at `at` while lines were taken in: the header is left to the copy line by
// line, which reads what the file holds by then.
void kept_header_text_ended(KeptHeader& kept, std::int64_t at);

struct MailPlan {
  std::int64_t start = 0;               // the mail's first byte in the input
  // The destination as resolved, as "-> " shows it: a string, ended by its first zero byte. Its
  // room is never cleared (a path's room is 64 KiB on Windows, more than most mails).
  std::array<char, kPathRoom> path;
  bool has_path = false;                // the path could be built and filled
  bool refused = false;                 // the run stops at this mail, after `refusal`
  Msg refusal = Msg::destination_open_failed;
  int refusal_error = 0;                // for destination_open_failed: the errno met
  bool refusal_read_only = false;       // for permission_denied: the file is read-only
  bool creates = false;                 // the mail makes its file
  bool makes_directories = false;       // ... and directories in front of it
  // The directories the plan makes in front of the file, also when it is refused behind them
  // (they stay made, as a run leaves them): the leading parts of `path` of a length from
  // `directories_from` to `directories_to` that end at a separator or at `directories_to`.
  // Both 0 when none is made.
  std::size_t directories_from = 0;
  std::size_t directories_to = 0;
  // Appended to a file that holds mails: the separator goes in front of the mail's bytes.
  bool appended = false;
  bool ends_open_line = false;          // the file's last line lacks its end: ended first
  // The destination is a device that keeps nothing (/dev/null, NUL), as the opening found it:
  // the mail is dropped on purpose.
  bool drops = false;
  // The header as its one reading kept it, when the scanner had it: its runs go out as they
  // lie in the reader's buffer, without reading the header's lines again.
  const KeptHeader* header = nullptr;
  // The settings its bytes are made under: the delimiter line, the cut-header list.
  int delimiter = 0;
  const char* const* cut_headers = nullptr;
};

// The mail a plan is made for: where it begins in its input, the destination the patterns
// chose for it (a name from the pattern table), its date (for the macros), and its header as
// the scanner kept it (nullptr: none).
struct MailToPlan {
  std::int64_t start = 0;
  const char* destination = nullptr;
  const MailDate* date = nullptr;
  const KeptHeader* header = nullptr;
};

// The paths filled lately, by output directory, destination and date: mails of one month to
// one destination follow each other, and the path is the same for all of them. Each consumer
// of plans keeps its own.
struct FilledPath {
  std::string output_dir;
  std::string destination;
  std::array<char, 5> year{};
  const char* month = nullptr;
  std::string path;
};
// Room for a few dozen destinations at once without pushing each other out (a month of thirty
// lists): with 256 slots the fifty paths of a month of the benchmark's `worst` met often enough
// to fill 20,619 paths for 10,692 files; with 1024 (about 200 KiB) nearly each path is filled
// once.
struct FilledPaths {
  std::array<FilledPath, 1024> slots;
};

// What the opening of a destination found (or foresaw): whether it makes the file, whether the
// file's last line lacks its end, whether it is a device that keeps nothing, whether the
// directories in front of it had to be made; for a failure, its errno.
struct DestinationFound {
  bool created = false;
  bool ends_open_line = false;
  bool is_device = false;
  bool directories_made = false;
  int error = 0;
};
// The path of a destination: the output directory in front of it, its macros filled from the
// date. False with the message of why not in `fault`: a name that Windows takes for something
// else, a path too long, a macro without its value.
[[nodiscard]] bool destination_path(std::span<char> path, const char* destination,
                                    const PlanSettings& settings, const MailDate& date, Msg& fault);

// Begins the plan of the mail: its path (remembered in `filled`), and the refusals that the path
// alone decides (it cannot be built; it names a run record or the ledger of sorted inputs).
// Every fact of an earlier plan is set again.
void plan_begin(MailPlan& plan, const MailToPlan& mail, const PlanSettings& settings,
                FilledPaths& filled);

// The plan's facts from what the opening of its path answered and found (or foresaw): made,
// appended, the open line, a device, the directories made; or the refusal of that answer. Every
// fact an earlier answer gave is set again.
inline void plan_found(MailPlan& plan, OpenResult answer, const DestinationFound& found) {
  plan.refused = true;
  plan.refusal = Msg::destination_open_failed;
  plan.refusal_error = found.error;
  plan.refusal_read_only = false;
  plan.creates = plan.appended = plan.ends_open_line = plan.drops = false;
  plan.makes_directories = false;
  switch (answer) {
    case OpenResult::opened:
      plan.refused = false;
      plan.refusal_error = 0;
      plan.creates = found.created;
      plan.appended = !found.created;
      plan.ends_open_line = plan.appended && found.ends_open_line;
      plan.drops = found.is_device;
      plan.makes_directories = found.directories_made && plan.creates;
      return;
    case OpenResult::read_only:
      plan.refusal = Msg::permission_denied;
      plan.refusal_read_only = true;
      return;
    case OpenResult::write_only:  // appended blind, a torn last line would swallow the mail
      plan.refusal = Msg::permission_denied;
      return;
    case OpenResult::is_input:
      plan.refusal = Msg::destination_is_input;
      return;
    case OpenResult::in_use:
      plan.refusal = Msg::destination_in_use;
      return;
    case OpenResult::lock_failed:
      plan.refusal = Msg::destination_write_failed;
      return;
    case OpenResult::stopped:
      plan.refusal = Msg::run_stopped;
      return;
    default:
      return;
  }
}

// What the opening of the plan's path would answer, foreseen from the view alone, in the order
// in which the opening finds it out (a directory cannot be opened at all; a file that may not be
// both read and written is refused, as read-only or because a torn last line could not be seen;
// then what the file is decides; a name that is not there is made where its directory allows),
// with the directories in front of the file made when it cannot be made where they are missing.
// The plan's facts as plan_found gives them from that answer. Asked of a plan that plan_begin did
// not refuse; `input` is the identity of the input being read.
void plan_from_view(MailPlan& plan, const DestinationView& view, const DosFileId& input);

// The whole plan of the mail: plan_begin, then plan_from_view.
void plan_mail(MailPlan& plan, const MailToPlan& mail, const PlanSettings& settings,
               FilledPaths& filled, const DestinationView& view, const DosFileId& input);

// What making the directories of a path (make_directory_path, output/directory_maker.h) would
// come to, foreseen from the view: whether all of them would be directories then, the leading
// parts of the path it would make (lengths as MailPlan's directories_from and directories_to;
// they stay made when a later one fails), and the errno of a failure (0: the walk found nothing
// to make under the path's root or met an empty component, and says no reason of its own).
struct DirectoriesForeseen {
  bool made_all = false;
  std::size_t from = 0;
  std::size_t to = 0;
  int error = 0;
};
[[nodiscard]] DirectoriesForeseen foresee_directories(const DestinationView& view,
                                                      const char* path, const DosFileId& input);

// The bytes written in front of an appended mail: CR LF when the file's last line lacks its end,
// then the delimiter line. Empty for a mail that makes its file. Valid while the plan is.
[[nodiscard]] std::string_view plan_separator(const MailPlan& plan,
                                              std::array<char, 5>& room);

// Hands the mail's own bytes, exactly as a run writes them (separator apart), to the sink:
// header lines that the cut-header list keeps, the empty line and the body, every line end as
// CR LF, many lines at a time where the input stores them so. Reads from the plan's start to
// behind the mail's delimiter line (or the end of the text); the reader's buffer bounds what is
// held. True when the input could be read; a sink that refuses stops the copy early (true too).
[[nodiscard]] bool plan_mail_bytes(DosReader& input, const MailPlan& plan, const StoredSink& sink);
