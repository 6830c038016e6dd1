// Copies one mail from a mailbox file to its destination file: appended behind a delimiter line
// when the file exists, in a new file otherwise, with the header filtered by the cut-header list
// (without one, "Received: " lines are dropped), and the input's time stamp when asked for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct DosReader;

// Writes the mail that begins at `start` in the input to the destination (a name from the
// pattern table, placed under the output directory). On 0 the input stands right behind the
// mail's delimiter line or at its end. -1 after one message when the path cannot be built or
// filled, the file cannot be opened or is the input itself, or the mail cannot be written whole:
// then the destination is as it was before.
// The path of a destination: the output directory in front of it, its macros filled. 0, or -1
// after one message (too long, or a macro without its value).
[[nodiscard]] int destination_path(std::span<char> path, const char* destination);

// The destination that the last mail went to, as the "-> " line shows it, and whether that mail
// made the file (with any directories for it); for the explanation of -v.
struct WrittenTo {
  std::string path;
  bool made = false;
};
extern WrittenTo written_to;
void note_written_to(const char* path, bool made);

[[nodiscard]] int write_mail(DosReader& input, std::int64_t start, const char* destination);

// The destinations stay open, under their locks, from one mail to the next (see
// platform/open_destinations.h) until these close them: all of them (at the end of a run, and
// before an input is renamed), or the one that is this input (before it is read). 0, or -1
// after a message for each destination whose closing failed.
[[nodiscard]] int close_destinations();
[[nodiscard]] int close_destination_of(const DosReader& input);

// Reports the kept destinations whose closing failed on the way (to make room, or before a wait
// for a lock): a message for each; -1 when there was one.
[[nodiscard]] int report_failed_closings();

// Whether a header line (without its line end) is copied under the cut-header list.
[[nodiscard]] bool header_line_kept(const char* const* cut_headers, const char* line,
                                    std::size_t length);
