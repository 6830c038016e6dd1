// What the Windows files of the platform share: the CP932 and UTF-16 conversions of names and
// text, the wide form of a DOS path, and errno for a Win32 error.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

// The UTF-16 form of CP932 text; false when any byte of it is not CP932 (no guessing, so the
// result does not depend on the machine's ANSI code page).
[[nodiscard]] bool wide_of_cp932(std::string_view cp932, std::wstring& wide);

// The CP932 form of UTF-16 text, without best-fit mapping; false when a character has no CP932
// form (it is '?' in the result then, which no file name may hold).
[[nodiscard]] bool cp932_of_wide(std::wstring_view wide, std::string& cp932);

// The path the wide file API takes for a DOS path: the same path, in UTF-16. Drive letters are
// real here and both separators work, so nothing else changes, but for a path longer than the
// plain limit (MAX_PATH characters, counted as Windows counts them), which is given in its long
// form ("\\?\C:\...", "\\?\UNC\server\share\..."). False with errno EINVAL when the path is no
// CP932 text, ENAMETOOLONG when it is longer than even the long form takes.
[[nodiscard]] bool wide_path(std::string_view dos_path, std::wstring& wide);

// Makes wide_path give this wide folder for the DOS text of it (the executable's folder, when
// CP932 cannot carry its name and its DOS text holds '?' where a character was).
void note_executable_folder(std::string_view dos, std::wstring_view wide);

// Makes wide_path give back the characters that CP932 lacks in a text Windows gave in UTF-16 (an
// argument of the command line, a name a wildcard matched): its DOS text holds '?' for each, and
// a DOS path with a name where those '?' stand as they stood in the text ("C:\Users\Jos?\A.TXT",
// "caf?.000" beside "caf?.TXT") is given the characters again, so that such a name reaches the
// file system as Windows gave it. No file name holds '?', so no other name is taken for it.
void note_wide_text(std::wstring_view wide);

// Sets errno for the Win32 error code, as the rest of the system reads it.
void set_errno_from(DWORD error);

// The Win32 error that errno was last set from, while errno still has the value set from it;
// 0 otherwise.
[[nodiscard]] DWORD win32_error_behind(int errno_value);

// Opens an existing file to be read from front to back, as the readers of mailboxes do: every
// other program may still read, write, rename or delete it. INVALID_HANDLE_VALUE on failure,
// with the reason in GetLastError().
[[nodiscard]] HANDLE open_for_reading(const std::wstring& path);

// Whether Windows takes the path for a device (CON, NUL, AUX, COM1, also "X\aux.txt"): its full
// path is then the device's "\\.\NAME", whether the device opens or not (CON without a console).
[[nodiscard]] bool names_a_device(const std::wstring& path);

// Locks the whole of a file, however long it grows: shared (for reading) or exclusive. A wait
// polls the lock, so that a request to stop (Ctrl-C) ends it: `stopped` then. The lock reaches
// to 2^62, far beyond any file's end: the byte there is the mark of an input (below).
enum class WholeLock { taken, busy, failed, stopped };
[[nodiscard]] WholeLock lock_whole_file(HANDLE file, bool exclusive, bool wait);
void unlock_whole_file(HANDLE file);

// Windows locks have one kind. What tells a run that waits for a busy destination whether the
// destination's holder is a run that reads it as its input (whose lock it must not wait for
// while it keeps its own input's, lest two runs wait for each other's input) is a second lock,
// shared, on the byte at 2^62 that no whole-file lock takes: every reader of a mailbox holds
// it beside its lock of the whole file. The mark is taken waiting (it is held exclusively only
// for a moment, by a run that looks for it), and given up with the whole-file lock.
[[nodiscard]] WholeLock mark_input(HANDLE file);
void unmark_input(HANDLE file);

// Whether some process marks the file as its input (or locks that byte in any way, as a
// program that locks a file to its utmost end does); true also when that cannot be told.
[[nodiscard]] bool marked_as_input(HANDLE file);

// The identity of an open file: its volume and its index there.
[[nodiscard]] bool file_identity(HANDLE file, std::uint64_t& device, std::uint64_t& inode);

// A portable file handle as the system's HANDLE, and back.
inline HANDLE win32_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
inline FileHandle file_handle_of(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// What decides whether the console window is this process's alone: the processes attached to
// the console (this one included), whether it has a window, whether the three standard handles
// are the console, and whether the Windows shell (explorer.exe) started the process. The last
// tells a window that closes with the process from a terminal that outlives it but holds no
// other Windows process: Wine's console on a Unix terminal, ssh.
struct ConsoleFacts {
  DWORD processes = 0;
  bool has_window = false;
  bool streams_are_console = false;
  bool started_by_explorer = false;
};

// The console was made for this process alone and its window closes when the process ends.
[[nodiscard]] bool console_is_ours_alone(const ConsoleFacts& facts);
