#include "platform/dos_path.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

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

// A name (the text between two separators) of a noted wide text that holds characters CP932
// lacks: its DOS text in front of the first of them, its DOS and wide text from the first of them
// through the last (the DOS text with '?' for each), and its DOS text behind them.
struct LostCharacters {
  std::string front;
  std::string dos;
  std::wstring wide;
  std::string back;
};
std::vector<LostCharacters> g_lost;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

void note_lost_in_name(std::wstring_view name) {
  std::string dos;
  std::size_t dos_first = std::string::npos;
  std::size_t dos_end = 0;
  std::size_t wide_first = 0;
  std::size_t wide_end = 0;
  for (std::size_t i = 0; i < name.size();) {
    const bool pair = name[i] >= 0xD800 && name[i] <= 0xDBFF && i + 1 < name.size();
    const std::size_t units = pair ? 2 : 1;
    std::string character;  // '?' where CP932 lacks it, as the conversion of the whole text gives
    if (!cp932_of_wide(name.substr(i, units), character)) {
      if (dos_first == std::string::npos) {
        dos_first = dos.size();
        wide_first = i;
      }
      dos_end = dos.size() + character.size();
      wide_end = i + units;
    }
    dos += character;
    i += units;
  }
  if (dos_first == std::string::npos) return;
  g_lost.push_back({dos.substr(0, dos_first), dos.substr(dos_first, dos_end - dos_first),
                    std::wstring(name.substr(wide_first, wide_end - wide_first)), dos.substr(dos_end)});
}

std::size_t common_front(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The wide form of one DOS name that holds '?': the noted characters where a noted name's '?'
// stand behind the same text: the whole text in front of them, or its end (an option such as
// "/o" or "--config=" stood in front of the name in the argument). Of several such names the
// one that the DOS name is most like: its whole front, the most of it, the most of its back
// ("caf?.000" is "caf?.TXT" renamed).
bool wide_of_lost_name(std::string_view name, std::wstring& wide) {
  const LostCharacters* best = nullptr;
  std::size_t best_front = 0;
  std::array<std::size_t, 3> best_score{};
  for (const LostCharacters& lost : g_lost) {
    for (std::size_t k = std::min(lost.front.size(), name.size()) + 1; k-- > 0;) {
      if (!lost.front.ends_with(name.substr(0, k)) || !name.substr(k).starts_with(lost.dos)) continue;
      const std::array<std::size_t, 3> score = {
          k == lost.front.size() ? 1u : 0u, k,
          common_front(name.substr(k + lost.dos.size()), lost.back)};
      if (best == nullptr || score > best_score) {
        best = &lost;
        best_front = k;
        best_score = score;
      }
      break;  // the longest front of this name
    }
  }
  if (best == nullptr) return wide_of_cp932(name, wide);
  std::wstring front;
  std::wstring back;
  if (!wide_of_cp932(name.substr(0, best_front), front) ||
      !wide_of_cp932(name.substr(best_front + best->dos.size()), back)) {
    return false;
  }
  wide = front + best->wide + back;
  return true;
}

// wide_of_cp932, with the characters of the noted texts given back where their '?' stand.
bool wide_of_dos_text(std::string_view dos, std::wstring& wide) {
  // The '?' of a long path's "\\?\" is no character.
  const std::size_t from = dos.starts_with("\\\\?\\") ? 4 : 0;
  if (g_lost.empty() || dos.find('?', from) == std::string_view::npos) return wide_of_cp932(dos, wide);
  if (!wide_of_cp932(dos.substr(0, from), wide)) return false;
  std::size_t start = from;
  for (std::size_t i = from; i <= dos.size(); ++i) {
    const bool end = i == dos.size();
    const auto byte = end ? 0 : static_cast<unsigned char>(dos[i]);
    if (!end && sjis_is_lead(byte) && i + 1 < dos.size() &&
        sjis_is_trail(static_cast<unsigned char>(dos[i + 1]))) {
      ++i;  // a trail byte 0x5C is no separator
      continue;
    }
    if (!end && byte != '\\' && byte != '/') continue;
    const std::string_view name = dos.substr(start, i - start);
    std::wstring part;
    if (!(name.find('?') == std::string_view::npos ? wide_of_cp932(name, part)
                                                    : wide_of_lost_name(name, part))) {
      return false;
    }
    wide += part;
    if (!end) wide += static_cast<wchar_t>(byte);
    start = i + 1;
  }
  return true;
}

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

void note_wide_text(std::wstring_view wide) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    if (i < wide.size() && !is_separator(wide[i])) continue;
    note_lost_in_name(wide.substr(start, i - start));
    start = i + 1;
  }
}

bool wide_path(std::string_view dos_path, std::wstring& wide) {
  const WideFolder& folder = g_executable_folder;
  const bool in_folder = !folder.dos.empty() && dos_path.starts_with(folder.dos);
  const std::string_view rest = in_folder ? dos_path.substr(folder.dos.size()) : dos_path;
  if (dos_path.empty() || !wide_of_dos_text(rest, wide)) {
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
