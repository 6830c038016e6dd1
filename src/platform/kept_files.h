// Files that a layer above keeps open on its own account (the destinations kept from mail to
// mail), which the file services let go of when they must: all of them before they wait for a
// lock, so that no run waits while it holds one and runs that lock the same files in any order
// never wait for each other in a circle; the least used one when the process has no file
// descriptor left, so that a run that can hold one file at a time still gets on.
#pragma once

// What the keeper does when asked. `close_all` closes every kept file (a failed closing is the
// keeper's to report); `close_least_used` closes one, false when none is kept.
struct FileKeeper {
  void (*close_all)() = nullptr;
  bool (*close_least_used)() = nullptr;
};

// The keeper from now on; set by it before it keeps its first file.
void set_file_keeper(const FileKeeper* keeper);

// Asked of the keeper, when there is one.
void close_kept_files();
[[nodiscard]] bool close_least_used_kept_file();
