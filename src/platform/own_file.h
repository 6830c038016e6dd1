// A file that the run keeps for itself under a fixed name in a directory that others may write
// too (its record in the current directory). Whatever is planted at that name is never followed
// nor written through: a symbolic link (on Windows any reparse point), a file with other names
// (a hard link to someone's mailbox), a device, a FIFO or another user's file is refused as it
// is, its target untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DosWriter;

enum class OwnFile {
  opened,       // open and locked: a plain file of this user with this one name
  link,         // the name is a symbolic link or another reparse point
  other_names,  // the file has other names too (hard links)
  not_a_file,   // a directory, a device, a FIFO or a socket
  not_owned,    // the file belongs to another user
  too_large,    // own_file_read: larger than the bound
  busy,         // another run holds it, and the open was not to wait
  absent,       // there is no such file, and the open was not to make one
  stopped,      // a signal asked the run to stop while it waited for the lock
  failed,       // errno tells why
};

// How own_file_open goes about it.
struct OwnOpen {
  bool make = true;  // make the file (readable by this user alone) when it is not there
  bool wait = true;  // wait while another run holds its lock (else: busy)
};

// Opens the file for reading and appending and locks it. A file that a run removed while this
// one waited is opened anew; one made here that cannot be locked goes again. `created` tells a
// file that is empty.
[[nodiscard]] OwnFile own_file_open(DosWriter& writer, const char* dos_path, OwnOpen how = {});

// Reads the whole file without waiting for its lock, when it is at most `bound` bytes (`size`
// tells how many it holds); the same refusals as own_file_open, and `failed` (errno) when it is
// not there or cannot be read.
[[nodiscard]] OwnFile own_file_read(const char* dos_path, std::size_t bound, std::string& text,
                                    std::int64_t& size);
