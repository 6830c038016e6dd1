// Small files that a run keeps for itself beside its outputs (the ledger of sorted inputs): read
// whole with a bound and replaced whole, never through a link planted at their name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class OwnRead {
  read,        // the bytes are in `bytes`
  absent,      // no entry of that name
  not_a_file,  // a link, a directory or anything else than a regular file: not read
  too_large,   // more bytes than the bound: not read
  failed,      // errno tells why
};

// Reads the regular file of that name whole, when it holds at most `limit` bytes. A link at the
// name is not followed.
[[nodiscard]] OwnRead own_file_read(const char* dos_path, std::size_t limit, std::string& bytes);

// Gives the file of that name these bytes at once: they are written to a new file beside it
// (made so that no planted link is followed), put on disk and renamed over the name, so that a
// stop or a power cut leaves either the old bytes or the new ones. False (errno set) when it
// could not be done; the name is left as it was then and the new file is gone.
[[nodiscard]] bool own_file_replace(const char* dos_path, std::string_view bytes);

// Renames the entry of that name (a link itself, not what it points to) to `aside`, replacing
// an entry of that name that is no directory; false (errno set) when it could not be done.
[[nodiscard]] bool own_file_set_aside(const char* dos_path, const char* aside);
