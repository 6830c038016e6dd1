#include "platform/dos_files.h"

#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_reader.h"
#include "platform/system_file.h"
#include "platform/host_entry.h"
#include "platform/win32_support.h"

namespace {

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// The Win32 error behind the errno set last, for the reason a message gives.
struct LastError {
  DWORD win32 = 0;
  int errno_value = 0;
};
LastError g_last_error;

}  // namespace

// Still the error behind errno only while errno and the thread's last error both say so: a
// later call that failed otherwise has changed one of them.
DWORD win32_error_behind(int errno_value) {
  const bool current = errno_value == g_last_error.errno_value && ::GetLastError() == g_last_error.win32;
  return current ? g_last_error.win32 : 0;
}

void set_errno_from(DWORD error) {
  errno = errno_of(error);
  g_last_error = {error, errno};
  ::SetLastError(error);  // what a call in between may have cleared
}

namespace {

constexpr DWORD kLockPollMilliseconds = 20;

// The whole-file lock covers [0, kInputMarkAt); the input's mark is the byte at kInputMarkAt.
constexpr std::uint64_t kInputMarkAt = std::uint64_t{1} << 62;

struct LockRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

constexpr LockRange kWholeFile = {0, kInputMarkAt};
constexpr LockRange kInputMark = {kInputMarkAt, 1};

OVERLAPPED at_offset(const LockRange& range) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(range.offset);
  at.OffsetHigh = static_cast<DWORD>(range.offset >> 32);
  return at;
}

bool try_lock(HANDLE file, const LockRange& range, bool exclusive) {
  OVERLAPPED at = at_offset(range);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(file, flags, 0, static_cast<DWORD>(range.length),
                      static_cast<DWORD>(range.length >> 32), &at) != 0;
}

void unlock(HANDLE file, const LockRange& range) {
  OVERLAPPED at = at_offset(range);
  ::UnlockFileEx(file, 0, static_cast<DWORD>(range.length), static_cast<DWORD>(range.length >> 32),
                 &at);
}

bool is_busy(DWORD error) { return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING; }

WholeLock lock_range(HANDLE file, const LockRange& range, bool exclusive, bool wait) {
  for (;;) {
    if (try_lock(file, range, exclusive)) return WholeLock::taken;
    const DWORD error = ::GetLastError();
    if (!is_busy(error)) {
      set_errno_from(error);
      return WholeLock::failed;
    }
    if (!wait) return WholeLock::busy;
    if (stop_signal() != 0) return WholeLock::stopped;
    ::Sleep(kLockPollMilliseconds);
  }
}

}  // namespace

HANDLE open_for_reading(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool names_a_device(const std::wstring& path) {
  std::array<wchar_t, 16> full{};  // "\\.\CONOUT$" and the like; a longer full path is no device
  const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  return n > 0 && n < full.size() && std::wstring_view(full.data(), n).starts_with(L"\\\\.\\");
}

WholeLock lock_whole_file(HANDLE file, bool exclusive, bool wait) {
  return lock_range(file, kWholeFile, exclusive, wait);
}

void unlock_whole_file(HANDLE file) { unlock(file, kWholeFile); }

WholeLock mark_input(HANDLE file) { return lock_range(file, kInputMark, false, true); }

void unmark_input(HANDLE file) { unlock(file, kInputMark); }

bool marked_as_input(HANDLE file) {
  if (!try_lock(file, kInputMark, true)) return true;
  unlock(file, kInputMark);
  return false;
}

bool file_identity(HANDLE file, std::uint64_t& device, std::uint64_t& inode) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  device = info.dwVolumeSerialNumber;
  inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

namespace {

DWORD attributes_of(const char* dos_path) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return INVALID_FILE_ATTRIBUTES;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) set_errno_from(::GetLastError());
  return attributes;
}

// The earliest and latest times that DOS words hold.
constexpr std::uint16_t kFirstDate = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t kLastDate = (127 << 9) | (12 << 5) | 31;
constexpr std::uint16_t kLastTime = (23 << 11) | (59 << 5) | 29;

}  // namespace

bool dos_exists(const char* dos_path) { return attributes_of(dos_path) != INVALID_FILE_ATTRIBUTES; }

bool dos_get_attributes(const char* dos_path, std::uint16_t& attributes) {
  const DWORD found = attributes_of(dos_path);
  if (found == INVALID_FILE_ATTRIBUTES) return false;
  attributes = 0;
  if (found & FILE_ATTRIBUTE_DIRECTORY) attributes |= kAttrDirectory;
  if (found & FILE_ATTRIBUTE_READONLY) attributes |= kAttrReadOnly;
  return true;
}

bool dos_make_directory(const char* dos_path) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return false;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  set_errno_from(::GetLastError());
  return false;
}

DosMadeName dos_made_name(const char* dos_path, bool directory) {
  DosMadeName name;
  name.directory = directory;
  std::wstring path;
  if (!wide_path(dos_path, path)) return name;
  name.host.assign(reinterpret_cast<const char*>(path.c_str()), (path.size() + 1) * sizeof(wchar_t));
  return name;
}

bool dos_remove_made(const DosMadeName& name) {
  // The units were stored by a wide string and are read back as one: the string's bytes come
  // from the allocator, aligned for any type.
  if (name.host.size() < sizeof(wchar_t)) return false;
  const auto* path = reinterpret_cast<const wchar_t*>(name.host.data());
  return name.directory ? ::RemoveDirectoryW(path) != 0 : ::DeleteFileW(path) != 0;
}

bool dos_names_file(const char* dos_path, const DosFileId& id) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return false;
  // No access to the data is asked: only its identity is read.
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return known && info.dwVolumeSerialNumber == id.device && index == id.inode;
}

namespace {

// The name's full path in upper case, in UTF-8: one spelling for every way of writing it
// ("a.txt", ".\A.TXT", "D:A.TXT" from drive D:'s folder), as the file system ignores case.
std::string one_spelling(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size > 0 ? size : 1, L'\0');
  const DWORD n = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(n > 0 && n < size ? n : 0);
  if (full.empty()) full = path;
  ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string spelled(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), spelled.data(),
                        length, nullptr, nullptr);
  return spelled;
}

}  // namespace

// Write access is the read-only attribute here, as the writer knows it; a folder takes new
// entries whatever its attributes.
DosEntry dos_probe(const char* dos_path) {
  DosEntry entry;
  std::wstring path;
  if (!wide_path(dos_path, path)) return entry;
  entry.host = one_spelling(path);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = ::GetLastError();
    entry.missing = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
    if (entry.missing) return entry;
    // A device has no attributes to give, and still opens as the writer opens it.
    const HANDLE device = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return entry;
    ::CloseHandle(device);
    entry.exists = entry.takes_mail = entry.may_write = entry.may_read_write = true;
    entry.char_device = true;
    return entry;
  }
  entry.exists = true;
  entry.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  entry.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.takes_mail = !entry.directory;
  entry.read_only = !entry.directory && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  entry.may_write = !entry.read_only;
  entry.may_read_write = entry.may_write;
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    (void)file_identity(file, entry.device, entry.inode);
    ::CloseHandle(file);
  }
  return entry;
}

bool dos_ends_open_line(const char* dos_path) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return false;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  TextEnd end;
  const bool open_line = ::GetFileSizeEx(file, &size) &&
                         file_text_end(file_handle_of(file), size.QuadPart, end) && end.open_line;
  ::CloseHandle(file);
  return open_line;
}

bool dos_rename(const char* from_dos_path, const char* to_dos_path) {
  std::wstring from;
  std::wstring to;
  if (!wide_path(from_dos_path, from) || !wide_path(to_dos_path, to)) return false;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
  set_errno_from(::GetLastError());
  return false;
}

std::int64_t dos_file_written_at(const DosReader& file) {
  FILETIME written{};
  if (!::GetFileTime(win32_handle(file.fd), nullptr, nullptr, &written)) return 0;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                                   written.dwLowDateTime);
}

bool dos_get_file_time(const DosReader& file, std::uint16_t& date, std::uint16_t& time) {
  FILETIME written{};
  FILETIME local{};
  if (!::GetFileTime(win32_handle(file.fd), nullptr, nullptr, &written) ||
      !::FileTimeToLocalFileTime(&written, &local)) {
    return false;
  }
  // Outside 1980 to 2107 the nearest time that the words hold (Wine's FileTimeToDosDateTime
  // wraps a later year around instead of failing).
  SYSTEMTIME when{};
  if (!::FileTimeToSystemTime(&local, &when)) return false;
  WORD dos_date = kFirstDate;
  WORD dos_time = 0;
  if (when.wYear > 2107) {
    dos_date = kLastDate;
    dos_time = kLastTime;
  } else if (when.wYear >= 1980 && !::FileTimeToDosDateTime(&local, &dos_date, &dos_time)) {
    return false;
  }
  date = dos_date;
  time = dos_time;
  return true;
}

// A drive that is not ready (an empty floppy or card reader) fails the call instead of asking
// the user to insert a disk.
CriticalErrorGuard::CriticalErrorGuard() : previous_mode(::SetErrorMode(SEM_FAILCRITICALERRORS)) {
  ::SetErrorMode(previous_mode | SEM_FAILCRITICALERRORS);
}

CriticalErrorGuard::~CriticalErrorGuard() { ::SetErrorMode(previous_mode); }
