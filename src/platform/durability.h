// What keeping a run's progress needs of the file system beyond appending: bytes of a file put
// back on disk before a name changes, a file cut back to a length, a file removed by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DosReader;
struct DosWriter;

// The files written for an input, to be put on disk (with the directory entries that name them)
// before the input is renamed. What is kept of them is what the system must be told: on Linux
// one file of each file system they lie on (one syncfs() writes all of it out), on Windows each
// file (FlushFileBuffers() flushes one file), so that a run of any length holds, on Linux, a
// few names however many files it makes.
void dos_sync_note(const char* dos_path, const DosWriter& writer);

// Puts the files noted since the last call on disk, and forgets them. A name that is no longer
// there is passed over (on Linux its file system is then written out by sync()). False when a
// file system or file refused it.
[[nodiscard]] bool dos_sync_noted();

// Forgets the files noted, unsynced.
void dos_sync_forget();

// Cuts an open file (held under its lock) to `size` bytes; false when the system refused.
[[nodiscard]] bool dos_cut_to(DosWriter& writer, std::int64_t size);

// The size of an open file now; -1 when it cannot be told.
[[nodiscard]] std::int64_t dos_file_size(const DosWriter& writer);

// The size of an open input now; -1 when it cannot be told.
[[nodiscard]] std::int64_t dos_input_size(const DosReader& reader);

// Removes a file by its name; false (errno set) when it could not be removed.
[[nodiscard]] bool dos_remove(const char* dos_path);

// How many files the process may hold open at once; 0 when the system sets no such bound.
[[nodiscard]] std::size_t dos_files_allowed();
