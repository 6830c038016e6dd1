// The journal of an upload under %LOCALAPPDATA%\mailsift, which is the user's own (its ACL
// inherited from the profile lets no other user in); a reparse point at a name is never opened
// through.
#include "platform/private_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win32_support.h"

struct PrivateFileState {
  HANDLE file = INVALID_HANDLE_VALUE;
};

namespace {

std::string reason_of(DWORD error) {
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) --length;
  return length > 0 ? std::string(text, length) : "error " + std::to_string(error);
}

}  // namespace

std::optional<std::string> private_state_directory() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || local[0] == L'\0') return std::nullopt;
  const std::wstring wide = std::wstring(local) + L"\\mailsift";
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  std::string dos;
  if (!cp932_of_wide(wide, dos)) return std::nullopt;
  return dos;
}

bool private_open(PrivateFile& file, std::string_view dos_path, std::string& before, std::string& reason) {
  std::wstring wide;
  if (!wide_path(dos_path, wide)) {
    reason = "no file name";
    return false;
  }
  // The reparse point itself is opened, not what it points at, and then refused.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = reason_of(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    reason = reason_of(GetLastError());
    CloseHandle(handle);
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    reason = "a link stands at its name";
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    reason = "it is no regular file of this user";
    return false;
  }
  before.clear();
  char buffer[8192];
  DWORD got = 0;
  for (;;) {
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      reason = reason_of(GetLastError());
      CloseHandle(handle);
      return false;
    }
    if (got == 0) break;
    before.append(buffer, got);
  }
  file.state = new PrivateFileState{.file = handle};
  return true;
}

bool private_append(PrivateFile& file, std::string_view bytes, bool to_disk) {
  const HANDLE handle = file.state->file;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(handle, bytes.data(), part, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return !to_disk || FlushFileBuffers(handle) != FALSE;
}

void private_close(PrivateFile& file) {
  if (file.state == nullptr) return;
  CloseHandle(file.state->file);
  delete file.state;
  file.state = nullptr;
}
