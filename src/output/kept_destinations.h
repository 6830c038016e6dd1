// Destinations kept open across mails and input files, each under its exclusive lock, so that a
// mail to a destination written a moment ago costs its write alone. The set is small and the
// least recently used one is closed when room is needed. Closing one flushes it, stamps its time
// when asked for, and gives up its lock.
//
// No run waits for a lock while it holds one: before a wait for a destination's lock (another
// process holds it), every destination kept open here is closed. So runs that write the same
// destinations in any order never wait for each other in a circle. The file services ask for
// those closings themselves (platform/kept_files.h): the set is their keeper from its first
// destination on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_writer.h"

// How many destinations are kept open at most: the benchmark's working sets of destinations fit,
// and a quarter of the descriptors that the process may open beyond a few for everything else
// stays the bound.
[[nodiscard]] std::size_t kept_destination_room();

// A destination kept open: its DOS path, its writer, what a run shows for each mail written to
// it (its "-> " line, as the console writes it, made when the first one is; empty before), and
// what the run's record noted of it.
struct KeptDestination {
  std::string dos_path;
  std::uint64_t last_use = 0;  // 0: the slot is free
  DosWriter writer;
  std::string shown_line;
  // The input (counted from 1) for which the run's record noted this file's end, 0 for none.
  std::size_t noted_for_input = 0;
};

// The open destination of that DOS path, marked as just used; nullptr when it is not open.
[[nodiscard]] KeptDestination* find_kept_destination(std::string_view dos_path);

// The writer that a destination is being opened into, from before its file may be made until it
// is kept (nullptr: none): should memory run out meanwhile, the file made for it is taken back
// with the kept ones.
void watch_destination_opening(DosWriter* writer);

// Keeps an opened and locked destination open under its DOS path, closing the least recently
// used one when the set is full; the kept destination.
[[nodiscard]] KeptDestination& keep_destination_open(std::string_view dos_path, DosWriter&& opened);

// Closes one kept destination (flush, stamp, close) and drops it from the set; false when what
// was written did not all reach the file (its path is then among the failed closings).
[[nodiscard]] bool close_kept_destination(DosWriter& writer);

// Takes a kept destination out of the set, still open: a mail that failed is taken back from it.
[[nodiscard]] DosWriter take_kept_destination(DosWriter& writer);

// Closes the kept destination that is this file, if any: before the file is read as an input.
[[nodiscard]] bool close_kept_destination_of(std::uint64_t device, std::uint64_t inode);

// Closes the least recently used kept destination, to free its descriptor for another file;
// false when none is kept. A failed closing goes among the failed closings.
bool close_least_used_kept_destination();

// Closes every kept destination; false when any of them failed.
[[nodiscard]] bool close_kept_destinations();

// When the run cannot go on (memory ran out): takes back from every kept destination the mail
// being written to it, as from any failed mail (a file made for it goes again), and closes the
// others; `left` is told of each whose mail could not all be taken back, with its DOS path and
// the size in front of what stays of it.
void take_back_kept_destinations(void (*left)(const std::string& dos_path, std::int64_t at));

// The DOS path of a kept destination whose closing failed, oldest first, each once (closings
// happen where nobody can be told: to make room, or before a wait); false when there is none.
[[nodiscard]] bool take_failed_closing(std::string& dos_path);
