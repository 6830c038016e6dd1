// What a run does with one mail, decided in one place: the file it goes to (the output directory
// in front, the macros filled, the name as the lookup in any case finds it), what must be made
// for it (the file, the directories in front of it), whether it is refused and why, and the
// bytes that go out: the separator in front of a mail appended to an existing file, then the
// mail's own bytes (the header lines that the cut-header list keeps, the empty line, the body).
//
// The real run resolves the plan by opening the destination and writes it (mail_writer.h); the
// dry run resolves it by looking, with what the dry run has made so far (mail_preview.h), and
// shows it. Both go through the same rules below, so what the dry run shows is what the run does.
// The rules read no process-wide state: the settings, the mail's date and the memo of paths are
// handed to them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/run_settings.h"
#include "output/current_mail.h"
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
[[nodiscard]] PlanSettings plan_settings(const RunSettings& settings);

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
  bool creates = false;                 // the mail makes its file
  bool makes_directories = false;       // ... and directories in front of it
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

// How a destination is reached: by opening it (the run) or by foreseeing the opening (the dry
// run). `open` answers as dos_open_destination does and fills the writer's `created` and
// `ends_open_line`; `make_directories` as make_directory_path does (0 when all exist now).
// `writer` is left pointing at the writer that holds the destination (kept open by the run, or
// the dry run's stand-in).
struct DestinationOpening {
  OpenResult (*open)(DosWriter*& writer, const char* path, DosReader& input);
  int (*make_directories)(const char* path);
};

// The path of a destination: the output directory in front of it, its macros filled from the
// date. 0, or -1 after one message (too long, or a macro without its value).
[[nodiscard]] int destination_path(std::span<char> path, const char* destination,
                                   const PlanSettings& settings, const MailDate& date);

// Resolves where the mail goes: the path (remembered in `filled`), then the opening through `how`,
// making the directories in front of the file when they are missing. On 0 the writer stands
// opened (or foreseen) and the plan says what it found. -1 after one message when the path
// cannot be built, or the file cannot be opened (a directory, a FIFO, read-only, the input
// itself, a name the file system refuses); the plan's `refusal` is that message.
[[nodiscard]] int plan_destination(MailPlan& plan, DosReader& input, const MailToPlan& mail,
                                   const PlanSettings& settings, FilledPaths& filled,
                                   const DestinationOpening& how, DosWriter*& writer);

// The plan's facts taken from the writer the opening left: made, appended, the open line.
void plan_from_writer(MailPlan& plan, const DosWriter& writer);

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
