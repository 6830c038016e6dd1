#include "platform/dos_writer.h"

#include <windows.h>

#include <cerrno>

#include "platform/system_file.h"
#include "platform/win32_support.h"

namespace {

constexpr int kOpenAttempts = 8;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Reading sees the last byte; DELETE lets a file this opening made be taken back.
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// The whole file, however long it grows, in one byte range.
bool lock(HANDLE file) {
  OVERLAPPED from_start{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start)) return true;
  set_errno_from(::GetLastError());
  return false;
}

// What the writer needs to know of a file it holds locked.
struct Held {
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool read_only = false;
  bool going = false;  // deleted by a run that took it back while we waited for the lock
};

bool look_at(HANDLE file, Held& held) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    set_errno_from(::GetLastError());
    return false;
  }
  held.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  held.device = info.dwVolumeSerialNumber;
  held.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  held.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  FILE_STANDARD_INFO standard{};
  held.going =
      info.nNumberOfLinks == 0 ||
      (::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
       standard.DeletePending);
  return true;
}

bool seek_to(HANDLE file, std::int64_t offset, DWORD from) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return ::SetFilePointerEx(file, to, nullptr, from) != 0;
}

// Whether the last byte of a non-empty file is something else than a line feed. A file that
// cannot be read back is taken to end its line.
bool ends_open_line(HANDLE file, std::int64_t size) {
  if (size <= 0) return false;
  char last = '\n';
  DWORD got = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(size - 1);
  at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
  return ::ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n';
}

// The file as the writer keeps it, its position at its end for appending.
bool start(DosWriter& w, HANDLE file, const char* dos_path, bool created, const Held& held) {
  if (!seek_to(file, 0, FILE_END)) {
    set_errno_from(::GetLastError());
    return false;
  }
  w = DosWriter{};
  w.fd = file_handle_of(file);
  w.host = dos_path;
  w.created = created;
  w.size_before = created ? 0 : held.size;
  w.device = held.device;
  w.inode = held.inode;
  if (!created) {
    const KnownEnd& known = known_end(w.device, w.inode);
    if (known.device == w.device && known.inode == w.inode && known.size == held.size) {
      w.ends_open_line = known.open_line;
    } else {
      w.ends_open_line = ends_open_line(file, held.size);
    }
  }
  return true;
}

OpenResult give_up(HANDLE file, OpenResult result) {
  const int why = errno;
  ::CloseHandle(file);
  errno = why;
  return result;
}

// Why an existing file could not be opened: its read-only attribute, or another failure.
OpenResult refused(const std::wstring& path, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return OpenResult::absent;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return OpenResult::read_only;
  }
  set_errno_from(error);
  return OpenResult::failed;
}

// Open, lock, then look: the size to roll back to and the read-only attribute are read under
// the lock, and a file that a run took back (deleted) while we waited is passed over.
OpenResult append_to(DosWriter& w, const char* dos_path) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return OpenResult::failed;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const HANDLE file = ::CreateFileW(path.c_str(), kAccess, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return refused(path, ::GetLastError());
    Held held;
    if (!lock(file) || !look_at(file, held)) return give_up(file, OpenResult::failed);
    if (held.read_only) return give_up(file, OpenResult::read_only);
    if (!held.going) {
      return start(w, file, dos_path, false, held) ? OpenResult::opened
                                                   : give_up(file, OpenResult::failed);
    }
    ::CloseHandle(file);
  }
  return OpenResult::absent;
}

// CREATE_NEW fails when the name exists. Another run may open the new file before our lock
// and append its mail first; then the file is no longer ours to take back, and is appended to.
OpenResult create(DosWriter& w, const char* dos_path) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return OpenResult::failed;
  const HANDLE file = ::CreateFileW(path.c_str(), kAccess, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    set_errno_from(error);
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? OpenResult::exists
                                                                       : OpenResult::failed;
  }
  Held held;
  if (!lock(file) || !look_at(file, held)) {
    // Not ours to keep: an empty file that nobody wrote yet.
    FILE_DISPOSITION_INFO remove{TRUE};
    (void)::SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    return give_up(file, OpenResult::failed);
  }
  const bool ours = held.size == 0 && !held.going;
  return start(w, file, dos_path, ours, held) ? OpenResult::opened
                                              : give_up(file, OpenResult::failed);
}

// Takes our bytes back from a file whose lock we gave up with its closing: only when it is still
// the same file and nothing stands behind them.
void take_back_closed(const DosWriter& w) {
  std::wstring path;
  if (!wide_path(w.host, path)) return;
  const HANDLE file = ::CreateFileW(path.c_str(), kAccess, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  Held held;
  if (lock(file) && look_at(file, held) && !held.going && held.device == w.device &&
      held.inode == w.inode && held.size == w.size_before + w.written) {
    if (w.created) {
      FILE_DISPOSITION_INFO remove{TRUE};
      (void)::SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    } else if (seek_to(file, w.size_before, FILE_BEGIN)) {
      (void)::SetEndOfFile(file);
    }
  }
  ::CloseHandle(file);
}

}  // namespace

long long file_write(FileHandle file, const char* from, std::size_t size) {
  DWORD done = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (::WriteFile(win32_handle(file), from, wanted, &done, nullptr)) return done;
  set_errno_from(::GetLastError());
  return -1;
}

OpenResult dos_open_append(DosWriter& w, const char* dos_path) { return append_to(w, dos_path); }

OpenResult dos_create_new(DosWriter& w, const char* dos_path) { return create(w, dos_path); }

// The file system ignores case: the name as written finds the destination in any case.
OpenResult dos_open_destination(DosWriter& w, const char* dos_path) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    OpenResult result = append_to(w, dos_path);
    if (result != OpenResult::absent) return result;
    result = create(w, dos_path);
    if (result != OpenResult::exists) return result;  // else another run made it: append to it
  }
  return OpenResult::failed;
}

bool dos_set_file_time(DosWriter& w, std::uint16_t date, std::uint16_t time) {
  FILETIME local{};
  FILETIME written{};
  return ::DosDateTimeToFileTime(date, time, &local) &&
         ::LocalFileTimeToFileTime(&local, &written) &&
         ::SetFileTime(win32_handle(w.fd), nullptr, nullptr, &written);
}

bool dos_close_writer(DosWriter& w) {
  const bool flushed = dos_flush(w);
  if (flushed && w.written > 0) {
    // Recorded while the lock is held: nobody has written behind us.
    known_end(w.device, w.inode) = {w.device, w.inode, w.size_before + w.written,
                                    w.last_byte != '\n'};
  }
  const bool closed = ::CloseHandle(win32_handle(w.fd)) != 0;
  if (flushed && !closed) {
    set_errno_from(::GetLastError());
    w.error = errno;
    known_end(w.device, w.inode) = KnownEnd{};
  }
  w.fd = kNoFile;
  return flushed && closed;
}

void dos_discard(DosWriter& w) {
  w.used = 0;
  if (w.fd == kNoFile) {
    take_back_closed(w);
    return;
  }
  // Still under our lock: nobody has written behind us.
  const HANDLE file = win32_handle(w.fd);
  if (w.created) {
    FILE_DISPOSITION_INFO remove{TRUE};
    (void)::SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
  } else if (seek_to(file, w.size_before, FILE_BEGIN)) {
    (void)::SetEndOfFile(file);
  }
  ::CloseHandle(file);
  w.fd = kNoFile;
}
