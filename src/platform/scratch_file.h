// Files of the run's own, without a name anyone else can open, gone when the last handle on them
// is closed: room on the disk, not in memory, for bytes that must later be read as a file.
#pragma once

struct DosReader;
struct DosWriter;

// Makes an empty scratch file in the system's temporary directory and opens it for appending:
// every write goes to its end, wherever a reading of it stands. False (errno) when none can be
// made.
[[nodiscard]] bool scratch_create(DosWriter& writer);

// Opens a reading of the scratch file from its start, as a mailbox that messages name by
// `dos_path`; its identity is left unknown (0). False (errno) on failure.
[[nodiscard]] bool scratch_open_read(DosReader& reader, const DosWriter& scratch,
                                     const char* dos_path);

// Appends the file's bytes as stored; false when it cannot be read or the scratch written.
[[nodiscard]] bool scratch_copy_file(DosWriter& scratch, const char* dos_path);
