// The DOS file services that are not reading or writing a file: existence and attributes,
// directories, renaming, and the packed DOS date and time words.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct DosReader;

inline constexpr std::uint16_t kAttrReadOnly = 0x01;
inline constexpr std::uint16_t kAttrDirectory = 0x10;

// Whether any directory entry has this name (a dangling link counts).
[[nodiscard]] bool dos_exists(const char* dos_path);

// The attribute word (directory and read-only bits); false when the path cannot be examined.
// Read-only is the owner's write bit clear, for every user, root included, as the DOS attribute
// would be (the destination writer tests a file it opens the same way).
[[nodiscard]] bool dos_get_attributes(const char* dos_path, std::uint16_t& attributes);

// Makes the one directory the path names (its parent must exist); false when it cannot be made.
[[nodiscard]] bool dos_make_directory(const char* dos_path);

// The name of an entry this process made, in the host's own spelling, worked out while memory
// is there: the entry can then be removed where nothing may be allocated any more.
struct DosMadeName {
  std::string host;  // the host path; on Windows its UTF-16 units, NUL included
  bool directory = false;
};
[[nodiscard]] DosMadeName dos_made_name(const char* dos_path, bool directory);

// Removes the file, or the directory when it is empty, of that name, allocating nothing; false
// when it is not there, holds entries, or cannot be removed.
bool dos_remove_made(const DosMadeName& name);

// The identity of a file: the same for every name of it, another for any other file.
struct DosFileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The identity of the open file.
[[nodiscard]] DosFileId dos_file_id(const DosReader& file);

// Whether the DOS path names the file of that identity now.
[[nodiscard]] bool dos_names_file(const char* dos_path, const DosFileId& id);

// What a dry run needs to know of a name without touching it: whether it is there, what it is,
// and whether this process could write it (for a directory: make entries in it).
struct DosEntry {
  std::string host;            // the host path the name stands for
  bool exists = false;         // any entry; a link to nothing too, which nothing may write
  // No such entry, and the directories in front of it are there or missing too: a file may be
  // made under the name. False for a name the system refuses (too long, a file in the way of a
  // directory, no permission to look).
  bool missing = false;
  bool directory = false;
  bool takes_mail = false;     // a regular file or a character device, not a FIFO or a socket
  bool char_device = false;    // a character device (/dev/null, NUL): what goes in is gone
  bool link = false;           // the name is a symbolic link (to what the rest describes)
  bool read_only = false;      // the owner's write bit is clear
  bool may_write = false;
  bool may_read_write = false;
  std::uint64_t device = 0;    // identity, when it exists
  std::uint64_t inode = 0;
};
[[nodiscard]] DosEntry dos_probe(const char* dos_path);

// Whether the last byte of the file's text (in front of Ctrl-Z end marks, which the writer takes
// off before it appends) is something else than a line feed (its last line lacks its end), read
// without changing anything; false for an empty file or one that cannot be read.
[[nodiscard]] bool dos_ends_open_line(const char* dos_path);

// Renames a file; never replaces an existing one (false then, and the file stays as it was).
[[nodiscard]] bool dos_rename(const char* from_dos_path, const char* to_dos_path);

// Date and time of an open file, in local time, as DOS packs them.
[[nodiscard]] bool dos_get_file_time(const DosReader& file, std::uint16_t& date,
                                     std::uint16_t& time);

// When the open file was last written, in the finest steps the system keeps (nanoseconds on
// Linux, 100 nanoseconds on Windows) from its epoch: a rewrite moves it, whatever its length.
// 0 when it cannot be told.
[[nodiscard]] std::int64_t dos_file_written_at(const DosReader& file);

// Packing and unpacking of DOS date and time words (local time, 2-second steps, 1980 to 2107;
// earlier times become 1980-01-01 00:00:00, later ones 2107-12-31 23:59:58).
void pack_dos_time(std::time_t when, std::uint16_t& date, std::uint16_t& time);
[[nodiscard]] std::time_t unpack_dos_time(std::uint16_t date, std::uint16_t time);

// DOS asks the user "abort, retry, fail" on a critical error unless a handler is installed
// around the call. The guard is that scope: inside it, a drive that is not ready fails the call
// instead of asking the user (on POSIX systems every error is a plain failure anyway).
struct CriticalErrorGuard {
  CriticalErrorGuard();
  ~CriticalErrorGuard();
  CriticalErrorGuard(const CriticalErrorGuard&) = delete;
  CriticalErrorGuard& operator=(const CriticalErrorGuard&) = delete;
  unsigned previous_mode = 0;  // what the scope restores, where the system keeps an error mode
};
