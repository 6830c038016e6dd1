#include "platform/dos_listing.h"

#include <algorithm>
#include <cerrno>

#include "platform/win32_support.h"

bool dos_list_directory(const char* dos_path, std::vector<DosListingEntry>& entries) {
  entries.clear();
  std::wstring wide;
  if (!wide_path(dos_path, wide)) return false;
  // "NEWS" becomes "NEWS\*", and a path that already ends in a separator gets only the "*".
  // Without the wildcard the search would find the folder itself, not its entries.
  if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/') wide.push_back(L'\\');
  wide.push_back(L'*');
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return false;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::string cp932;
    // A name that CP932 cannot spell could not be opened by its CP932 path: left out.
    if (!cp932_of_wide(name, cp932)) continue;
    const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool device = (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
    entries.push_back({cp932, directory, !directory && !device});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(entries.begin(), entries.end(),
            [](const DosListingEntry& a, const DosListingEntry& b) { return a.name < b.name; });
  return true;
}

char maildir_info_separator() { return ';'; }

bool host_names_are_utf8() { return false; }
