#include "platform/own_file.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32_support.h"

namespace {

// Whether the open file is a plain file: no directory, no reparse point (a link or a junction,
// opened as itself, not followed).
bool plain_file(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD part = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(file, bytes.data(), part, &wrote, nullptr) || wrote == 0) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

}  // namespace

OwnRead own_file_read(const char* dos_path, std::size_t limit, std::string& bytes) {
  bytes.clear();
  std::wstring path;
  if (!wide_path(dos_path, path)) return OwnRead::failed;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    set_errno_from(error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OwnRead::absent
                                                                          : OwnRead::failed;
  }
  OwnRead result = OwnRead::read;
  LARGE_INTEGER size{};
  if (!plain_file(file)) {
    result = OwnRead::not_a_file;
  } else if (!::GetFileSizeEx(file, &size)) {
    set_errno_from(::GetLastError());
    result = OwnRead::failed;
  } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    result = OwnRead::too_large;
  } else {
    bytes.resize(limit + 1);
    std::size_t have = 0;
    while (have < bytes.size()) {
      const std::size_t want = bytes.size() - have;
      DWORD got = 0;
      if (!::ReadFile(file, bytes.data() + have, want > 0x10000000 ? 0x10000000 : static_cast<DWORD>(want),
                      &got, nullptr)) {
        set_errno_from(::GetLastError());
        result = OwnRead::failed;
        break;
      }
      if (got == 0) break;
      have += got;
    }
    bytes.resize(have);
    if (result == OwnRead::read && have > limit) result = OwnRead::too_large;
  }
  ::CloseHandle(file);
  if (result != OwnRead::read) bytes.clear();
  return result;
}

bool own_file_replace(const char* dos_path, std::string_view bytes) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return false;
  const std::wstring fresh = path + L".new";
  // CREATE_NEW never opens an existing entry, a link among them; one that a stopped run left is
  // taken away first (DeleteFileW removes a link, not its target).
  HANDLE file = ::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS && ::DeleteFileW(fresh.c_str())) {
    file = ::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    set_errno_from(::GetLastError());
    return false;
  }
  bool written = write_all(file, bytes) && ::FlushFileBuffers(file);
  DWORD error = written ? 0 : ::GetLastError();
  ::CloseHandle(file);
  if (written && !::MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = false;
    error = ::GetLastError();
  }
  if (!written) {
    ::DeleteFileW(fresh.c_str());
    set_errno_from(error);
  }
  return written;
}

bool own_file_set_aside(const char* dos_path, const char* aside) {
  std::wstring from;
  std::wstring to;
  if (!wide_path(dos_path, from) || !wide_path(aside, to)) return false;
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  set_errno_from(::GetLastError());
  return false;
}
