#include "platform/dos_path.h"

#include <cerrno>

#include "platform/win32_support.h"
#include "text/sjis.h"

namespace {

// The folder of the executable when CP932 cannot carry its name (C:\Users\José\tools): its DOS
// text, with '?' for what CP932 lacks, stands for this wide path.
struct WideFolder {
  std::string dos;
  std::wstring wide;
};
WideFolder g_executable_folder;

// CreateDirectoryW takes no longer path without the long form (room for an 8.3 name is kept).
constexpr std::size_t kPlainPathMax = MAX_PATH - 12;
constexpr std::size_t kLongPathMax = 32767;

// The long form of a path: "\\?\" in front of its full path, "\\?\UNC\" for a share. Such a
// path is taken as it is, so the full path is made first ('/' to '\', "." and ".." resolved).
bool long_form(std::wstring& wide) {
  if (wide.starts_with(L"\\\\?\\")) return true;
  std::wstring full(wide.size() + MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  wide = full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  return true;
}

}  // namespace

void note_executable_folder(std::string_view dos, std::wstring_view wide) {
  g_executable_folder = {std::string(dos), std::wstring(wide)};
}

bool wide_path(std::string_view dos_path, std::wstring& wide) {
  const WideFolder& folder = g_executable_folder;
  const bool in_folder = !folder.dos.empty() && dos_path.starts_with(folder.dos);
  const std::string_view rest = in_folder ? dos_path.substr(folder.dos.size()) : dos_path;
  if (dos_path.empty() || !wide_of_cp932(rest, wide)) {
    errno = dos_path.empty() ? ENOENT : EINVAL;
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (in_folder) wide.insert(0, folder.wide);
  // Windows counts a path's length in characters; past the plain limit the long form is used.
  if (wide.size() > kPlainPathMax && (!long_form(wide) || wide.size() >= kLongPathMax)) {
    errno = ENAMETOOLONG;
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// The file system ignores case, and the directory entry keeps the case it was made with.
std::string dos_path_as_found(std::string_view dos_path) {
  const std::string path(dos_path);
  std::wstring wide;
  if (!wide_path(path, wide)) return path;
  const std::size_t prefix = wide.starts_with(L"\\\\?\\") ? 4 : 0;  // a long path's "\\?\"
  if (wide.find_first_of(L"*?", prefix) != std::wstring::npos) return path;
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

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The end of the name that begins at `at` and the separator behind it (or the path's end).
std::size_t behind_name(std::string_view path, std::size_t at) {
  while (at < path.size() && !is_separator(path[at])) ++at;
  return at < path.size() ? at + 1 : at;
}

std::size_t drive_root_length(std::string_view path, std::size_t at) {
  if (path.size() < at + 2 || path[at + 1] != ':') return at;
  return path.size() > at + 2 && is_separator(path[at + 2]) ? at + 3 : at + 2;
}

}  // namespace

// Server and share of a UNC name exist when the name does: no walk can make them.
std::size_t dos_root_length(std::string_view path) {
  const bool doubled = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
  if (doubled && path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
    if (path.size() >= 8 && begins_with_nocase(path.substr(4), "UNC") && is_separator(path[7])) {
      return behind_name(path, behind_name(path, 8));
    }
    return drive_root_length(path, 4);
  }
  if (doubled) return behind_name(path, behind_name(path, 2));
  if (path.size() >= 2 && path[1] == ':') return drive_root_length(path, 0);
  return !path.empty() && is_separator(path[0]) ? 1 : 0;
}
