// Reading a directory's entries, and what the host's file names may hold: what an export that
// walks a tree of mailbox files and names files of its own needs.
#pragma once

#include <string>
#include <vector>

struct DosListingEntry {
  std::string name;        // in CP932 where it converts, else the host's bytes
  bool directory = false;  // a directory (a link to one too)
  bool file = false;       // a regular file (a link to one too)
};

// The entries of the directory that the DOS path names, "." and ".." left out, sorted by name
// byte for byte. False (errno set) when it cannot be read.
[[nodiscard]] bool dos_list_directory(const char* dos_path, std::vector<DosListingEntry>& entries);

// The character that parts a Maildir file's unique name from its flags: ":" as Maildir names
// it, where the host's names may hold it; on Windows, which forbids ":" in names, ";" as the
// Maildir tools written for Windows (mbsync, for one) write it.
[[nodiscard]] char maildir_info_separator();

// Whether the host's file names are UTF-8 text, which holds every letter (Linux); otherwise
// (Windows) the system's names are CP932, and a letter that CP932 lacks has no place in one.
[[nodiscard]] bool host_names_are_utf8();
