#include "platform/own_files.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/win32_support.h"

namespace {

// The wide path of a name in the folder; false (errno) when it is no CP932 text.
bool wide_of(const OwnFolder& folder, std::string_view name, std::wstring& wide) {
  return wide_path(folder.host + std::string(name), wide);
}

OwnResult failed_with(DWORD error) {
  set_errno_from(error);
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? OwnResult::exists
         : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OwnResult::absent
                                                                          : OwnResult::failed;
}

// FILETIME counts 100 ns steps since 1601-01-01.
FILETIME filetime_of(std::int64_t seconds) {
  const auto ticks = static_cast<std::uint64_t>((seconds + 11644473600LL) * 10000000LL);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool own_folder(const char* dos_path, OwnFolder& folder) {
  std::wstring wide;
  if (!wide_path(dos_path, wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    set_errno_from(::GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    errno = ELOOP;
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return false;
  }
  folder.host = dos_path;
  if (folder.host.empty() || (folder.host.back() != '\\' && folder.host.back() != '/')) {
    folder.host.push_back('\\');
  }
  return true;
}

OwnResult own_create(const OwnFolder& folder, std::string_view name, OwnWriting& writing) {
  std::wstring wide;
  if (!wide_of(folder, name, wide)) return OwnResult::failed;
  // CREATE_NEW fails on any entry of the name, a link too: nothing there is ever opened.
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed_with(::GetLastError());
  writing.file = reinterpret_cast<FileHandle>(file);
  writing.host = folder.host + std::string(name);
  return OwnResult::done;
}

bool own_append(OwnWriting& writing, std::string_view bytes) {
  if (write_all(reinterpret_cast<HANDLE>(writing.file), bytes)) return true;
  set_errno_from(::GetLastError());
  return false;
}

OwnResult own_finish(OwnWriting& writing, std::int64_t seconds) {
  const HANDLE file = reinterpret_cast<HANDLE>(writing.file);
  writing.file = kNoFile;
  const FILETIME written = filetime_of(seconds);
  bool whole = ::SetFileTime(file, nullptr, nullptr, &written) != 0;
  DWORD error = whole ? 0 : ::GetLastError();
  if (!::CloseHandle(file) && whole) {
    whole = false;
    error = ::GetLastError();
  }
  if (!whole) {
    std::wstring wide;
    if (wide_path(writing.host, wide)) (void)::DeleteFileW(wide.c_str());
    set_errno_from(error);
    return OwnResult::failed;
  }
  return OwnResult::done;
}

void own_abandon(OwnWriting& writing) {
  if (writing.file == kNoFile) return;
  const int why = errno;
  (void)::CloseHandle(reinterpret_cast<HANDLE>(writing.file));
  writing.file = kNoFile;
  std::wstring wide;
  if (wide_path(writing.host, wide)) (void)::DeleteFileW(wide.c_str());
  errno = why;
}

OwnResult own_move(const OwnFolder& from, std::string_view name, const OwnFolder& to,
                   std::string_view to_name) {
  std::wstring source;
  std::wstring target;
  if (!wide_of(from, name, source) || !wide_of(to, to_name, target)) return OwnResult::failed;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
  if (::MoveFileExW(source.c_str(), target.c_str(), 0)) return OwnResult::done;
  return failed_with(::GetLastError());
}

OwnResult own_open_existing(const OwnFolder& folder, std::string_view name, OwnReading& reading) {
  std::wstring wide;
  if (!wide_of(folder, name, wide)) return OwnResult::failed;
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed_with(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    const OwnResult failed = failed_with(::GetLastError());
    (void)::CloseHandle(file);
    return failed;
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    (void)::CloseHandle(file);
    return OwnResult::differs;
  }
  reading.file = reinterpret_cast<FileHandle>(file);
  return OwnResult::done;
}

long long own_read(OwnReading& reading, char* into, std::size_t size) {
  const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(reading.file), into, piece, &n, nullptr)) {
    set_errno_from(::GetLastError());
    return -1;
  }
  return n;
}

void own_close(OwnReading& reading) {
  if (reading.file == kNoFile) return;
  (void)::CloseHandle(reinterpret_cast<HANDLE>(reading.file));
  reading.file = kNoFile;
}

OwnResult own_remove(const OwnFolder& folder, std::string_view name) {
  std::wstring wide;
  if (!wide_of(folder, name, wide)) return OwnResult::failed;
  if (::DeleteFileW(wide.c_str())) return OwnResult::done;
  return failed_with(::GetLastError());
}

namespace {

bool remove_entries(const std::wstring& dir, int depth) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((dir + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool all = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = dir + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      all = depth > 0 && remove_entries(path + L"\\", depth - 1) &&
            ::RemoveDirectoryW(path.c_str()) && all;
    } else {
      all = ::DeleteFileW(path.c_str()) && all;
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return all;
}

}  // namespace

bool own_remove_folder(const OwnFolder& folder) {
  std::wstring wide;
  if (!wide_path(folder.host, wide)) return false;
  if (wide.empty() || wide.back() != L'\\') wide.push_back(L'\\');
  const bool emptied = remove_entries(wide, 1);
  wide.pop_back();
  if (emptied && ::RemoveDirectoryW(wide.c_str())) return true;
  set_errno_from(::GetLastError());
  return false;
}
