// Files that an export makes in folders of its own, one a mail: each written whole under a name
// of its own and then moved to the name it is read by, so that a stop at any moment leaves every
// file that readers see whole. The folder's host path is found once; a file then costs its own
// system calls and no lookup of its name, so a folder of any number of mails is made in time in
// proportion to them, with nothing remembered from one file to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

struct OwnFolder {
  std::string host;  // the folder's host path, ending in its separator
};

// The folder that the DOS path names (found without regard to case, as every path is); false
// (errno set) when it is missing or no directory. A link is no folder of our own (ELOOP).
[[nodiscard]] bool own_folder(const char* dos_path, OwnFolder& folder);

enum class OwnResult {
  done,     // made, moved, removed; or the same bytes
  exists,   // an entry of that name is in the way (a link too, which is never followed)
  absent,   // no entry of that name
  differs,  // the file holds other bytes
  failed,   // errno tells why
};

// A file of a folder being written, from its making to its close; a file open for reading.
struct OwnWriting {
  FileHandle file = kNoFile;
  std::string host{};  // its host path
};
struct OwnReading {
  FileHandle file = kNoFile;
};

// Makes the file of that DOS name (no separator in it) in the folder for writing, never opening
// an entry that is there.
[[nodiscard]] OwnResult own_create(const OwnFolder& folder, std::string_view name,
                                   OwnWriting& writing);

// Writes the bytes at the end of the file being written; false (errno set) when they could not
// all be written.
[[nodiscard]] bool own_append(OwnWriting& writing, std::string_view bytes);

// Gives the file written the modification time `seconds` (since 1970, UTC, to the second) and
// closes it; a file that could not be finished is removed (`failed`, errno kept).
[[nodiscard]] OwnResult own_finish(OwnWriting& writing, std::int64_t seconds);

// Closes and removes the file being written.
void own_abandon(OwnWriting& writing);

// Renames the file `name` of `from` to `to_name` in `to`, never replacing an entry there.
[[nodiscard]] OwnResult own_move(const OwnFolder& from, std::string_view name,
                                 const OwnFolder& to, std::string_view to_name);

// Opens the file of that name for reading, without following a link: `done`, `absent`, or
// `differs` when the entry is no regular file.
[[nodiscard]] OwnResult own_open_existing(const OwnFolder& folder, std::string_view name,
                                          OwnReading& reading);

// Reads the next bytes of the file: the count, 0 at its end, -1 on an error.
[[nodiscard]] long long own_read(OwnReading& reading, char* into, std::size_t size);

// Closes the file read, if open.
void own_close(OwnReading& reading);

// Removes the entry of that name (a link itself, never what it points to).
[[nodiscard]] OwnResult own_remove(const OwnFolder& folder, std::string_view name);

// Removes the folder with the files in it and in its folders (one level deep: a Maildir's cur,
// new and tmp); false (errno set) when anything stays.
[[nodiscard]] bool own_remove_folder(const OwnFolder& folder);
