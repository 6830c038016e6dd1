// The progress of a long run: one line on standard error, rewritten in place, that names the
// input file, the bytes read of its size, the mails so far, the rate and the time left. It is
// shown only where standard error is a terminal and either standard output is not (redirected to
// a file or NUL, so that the "-> " lines do not flood the screen) or the run is quiet (-q, which
// leaves those lines out); never where standard error is a file or a pipe, so that logs and
// scripts see exactly the messages. It is erased when a file is done, and before any other line
// goes to the terminal.
#pragma once

#include <cstdint>
#include <string>

// Decides once, before the first input, whether the line is shown.
void progress_start(bool quiet);

// Whether the line is shown in this run.
[[nodiscard]] bool progress_shown();

// An input file of `size` bytes (-1 when unknown) is being read from its start.
void progress_file(const char* path, std::int64_t size);

// One more mail of the file is done, and the file is read up to `done` bytes; the line is drawn
// again when a quarter of a second has passed since it was last.
void progress_mail(std::int64_t done);

// The file is done: the line is erased.
void progress_file_done();

// The time left as the line shows it: "0:42", "59:59", and from an hour on "1:05:09" (minutes
// and seconds below 60); "--:--" for a negative time, before there is a rate to go by.
[[nodiscard]] std::string progress_time_left(double seconds);
