// A file that the run keeps for itself under a fixed name in a directory that others may write
// too (its record in the current directory). Whatever is planted at that name is never followed
// nor written through: a symbolic link (on Windows any reparse point), a file with other names
// (a hard link to someone's mailbox), a device, a FIFO or another user's file is refused as it
// is, its target untouched.
//
// Beside them, small files that a run keeps for itself beside its outputs (the ledger of sorted
// inputs): read whole with a bound and replaced whole, never through a link planted at their
// name. Those may be shared by the users who sort into one folder, so their owner is not asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

enum class OwnRead {
  read,        // the bytes are in `bytes`
  absent,      // no entry of that name
  not_a_file,  // a link, a directory or anything else than a regular file: not read
  too_large,   // more bytes than the bound: not read
  failed,      // errno tells why
};

// Reads the regular file of that name whole, when it holds at most `limit` bytes. A link at the
// name is not followed.
[[nodiscard]] OwnRead own_file_load(const char* dos_path, std::size_t limit, std::string& bytes);

// Gives the file of that name new bytes, made from what it holds: a new file beside it (its name
// with ".new" behind it, made so that no planted link is followed) is held by this run from its
// opening to its rename, the file is read in that hold as own_file_load reads it (at most
// `limit` bytes), `make` gives the new bytes from what was read, and they are written, put on
// disk and renamed over the name. Runs that update the file at once take turns, each making its
// bytes from those of the run before it, so that none is lost; a stop or a power cut leaves the
// old bytes or the new ones. False (errno set) when it could not be done; the name is left as
// it was then and the new file is gone.
using OwnUpdate = std::function<std::string(OwnRead read, std::string_view bytes)>;
[[nodiscard]] bool own_file_update(const char* dos_path, std::size_t limit, const OwnUpdate& make);

// The process ends for lack of memory, perhaps inside an update (its `make` allocates): the new
// file that it holds is removed, allocating nothing, so that nothing of the run is left beside
// the file. Nothing when no update is under way.
void own_file_abandon_update();

// Renames the entry of that name (a link itself, not what it points to) to `aside`, replacing
// an entry of that name that is no directory; false (errno set) when it could not be done.
[[nodiscard]] bool own_file_set_aside(const char* dos_path, const char* aside);
