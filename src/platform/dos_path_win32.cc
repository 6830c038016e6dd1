#include "platform/dos_path.h"

#include <cerrno>

#include "platform/win32_support.h"
#include "text/sjis.h"

bool wide_path(std::string_view dos_path, std::wstring& wide) {
  if (dos_path.empty() || !wide_of_cp932(dos_path, wide)) {
    errno = dos_path.empty() ? ENOENT : EINVAL;
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

// The file system ignores case, and the directory entry keeps the case it was made with.
std::string dos_path_as_found(std::string_view dos_path) {
  const std::string path(dos_path);
  std::wstring wide;
  if (!wide_path(path, wide) || wide.find_first_of(L"*?") != std::wstring::npos) return path;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(wide.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return path;
  ::FindClose(search);
  std::string found;
  if (!cp932_of_wide(entry.cFileName, found) || found.empty()) return path;
  const std::ptrdiff_t separator = sjis_last_separator(path.c_str());
  const std::size_t name = separator == kNoPosition ? 0 : static_cast<std::size_t>(separator) + 1;
  // "D:A.TXT": the drive stays in front of the name.
  const std::size_t kept = name == 0 && path.size() >= 2 && path[1] == ':' ? 2 : name;
  return path.substr(0, kept) + found;
}
