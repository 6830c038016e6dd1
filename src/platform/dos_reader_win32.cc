#include "platform/dos_reader.h"

#include <windows.h>

#include <cerrno>

#include "platform/kept_files.h"
#include "platform/system_file.h"
#include "platform/win32_support.h"
#include "text/stored_text.h"

// A request is cut to 1 GiB because ReadFile takes a 32-bit count: a size of 4 GiB would otherwise
// become 0 and look like the end of the file. A pipe whose writer has gone counts as ended.
long long file_read(FileHandle file, char* into, std::size_t size) {
  DWORD got = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (::ReadFile(win32_handle(file), into, wanted, &got, nullptr)) return got;
  const DWORD error = ::GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
  set_errno_from(error);
  return -1;
}

long long file_read_at(FileHandle file, char* into, std::size_t size, std::int64_t offset) {
  // A synchronous handle moves its position with such a read: it is put back behind it.
  LARGE_INTEGER position{};
  LARGE_INTEGER here{};
  if (!::SetFilePointerEx(win32_handle(file), here, &position, FILE_CURRENT)) return -1;
  OVERLAPPED at{};
  // The offset travels in two halves: 0x100000002 becomes 2 here and 1 in OffsetHigh.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  const bool read = ::ReadFile(win32_handle(file), into, wanted, &got, &at) != 0;
  // Fetched before the position is put back, since that call can replace the error.
  const DWORD error = ::GetLastError();
  (void)::SetFilePointerEx(win32_handle(file), position, nullptr, FILE_BEGIN);
  if (read) return got;
  if (error == ERROR_HANDLE_EOF) return 0;
  set_errno_from(error);
  return -1;
}

bool file_seek(FileHandle file, std::int64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return ::SetFilePointerEx(win32_handle(file), to, nullptr, FILE_BEGIN) != 0;
}

const char* first_ctrl_z_read(const char* bytes, std::size_t size) {
  return first_ctrl_z(bytes, size);
}

namespace {

// The input's mark, beside the lock of the whole file just taken: a file system that cannot give
// it leaves the file unmarked, and a run that waits for it as a destination then lets its own
// input go, as for any holder it cannot tell from a run.
InputLock take_mark(DosReader& r) {
  if (!r.marks_input) return InputLock::held;
  const WholeLock got = mark_input(win32_handle(r.fd));
  if (got == WholeLock::stopped) {
    unlock_whole_file(win32_handle(r.fd));
    r.locked = false;
    return InputLock::stopped;
  }
  r.marks_input = got == WholeLock::taken;
  return InputLock::held;
}

}  // namespace

InputLock dos_lock_input(DosReader& r) {
  // Waited for only with no destination kept open (see kept_files.h).
  WholeLock got = lock_whole_file(win32_handle(r.fd), r.claim, false);
  if (got == WholeLock::busy) {
    close_kept_files();  // a failed closing is reported by the keeper
    got = lock_whole_file(win32_handle(r.fd), r.claim, true);
  }
  if (got == WholeLock::stopped) return InputLock::stopped;
  // A file that cannot be locked at all (a device) is read as it is.
  r.shares_record = got == WholeLock::taken;
  r.locked = r.shares_record;
  r.marks_input = r.locked;
  return r.locked ? take_mark(r) : InputLock::held;
}

bool dos_unlock_input(DosReader& r) {
  if (!r.locked) return false;
  if (r.marks_input) unmark_input(win32_handle(r.fd));
  unlock_whole_file(win32_handle(r.fd));
  r.locked = false;
  return true;
}

namespace {

InputLock take_input_lock(DosReader& r, bool wait) {
  if (!r.shares_record) return InputLock::held;
  switch (lock_whole_file(win32_handle(r.fd), r.claim, wait)) {
    case WholeLock::busy:
      return InputLock::busy;
    case WholeLock::stopped:
      return InputLock::stopped;
    case WholeLock::taken:
      r.locked = true;
      return take_mark(r);
    case WholeLock::failed:
      break;
  }
  return InputLock::held;
}

}  // namespace

InputLock dos_relock_input(DosReader& r, bool wait) {
  const InputLock got = take_input_lock(r, wait);
  // While the lock was given up, a program may have appended mails behind the end found before.
  if (got == InputLock::held && !r.read_failed) r.at_end_of_file = false;
  return got;
}

bool dos_open_read(DosReader& reader, const char* dos_path) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return false;
  const HANDLE file = open_for_reading(path);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = EISDIR;
    } else if (names_a_device(path)) {
      errno = ENODEV;
    } else {
      set_errno_from(::GetLastError());
    }
    return false;
  }
  // A device (CON, CONIN$, NUL, AUX) opens, but holds no file to read.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    errno = ENODEV;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(file);
    errno = EISDIR;
    return false;
  }
  if (!dos_reader_start(reader, file_handle_of(file), dos_path)) {
    ::CloseHandle(file);
    errno = ENOMEM;
    return false;
  }
  reader.device = info.dwVolumeSerialNumber;
  reader.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Clearing the handle makes a second call do nothing.
void dos_close(DosReader& reader) {
  if (reader.fd != kNoFile) ::CloseHandle(win32_handle(reader.fd));
  reader.fd = kNoFile;
}

std::int64_t dos_file_size(const DosReader& reader) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(win32_handle(reader.fd), &size)) return -1;
  return size.QuadPart;
}
