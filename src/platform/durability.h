// What keeping a run's progress needs of the file system beyond appending: bytes of a file put
// back on disk before a name changes, a file cut back to a length, a file removed by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DosReader;
struct DosWriter;

// Puts what was written to these files (and the directory entries that name them) on disk:
// on Linux one syncfs() for each file system they lie on, on Windows FlushFileBuffers() of each
// file. A name that is no longer there is passed over. False when a file system or file
// refused it.
[[nodiscard]] bool dos_sync_to_disk(const std::vector<std::string>& dos_paths);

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
