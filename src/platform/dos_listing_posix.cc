#include "platform/dos_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/dos_path.h"

bool dos_list_directory(const char* dos_path, std::vector<DosListingEntry>& entries) {
  entries.clear();
  const std::string host = host_path(dos_path);
  // Closes the directory on every way out, an exception included. When opendir fails there is
  // nothing to close, and its errno is left for the caller.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host.c_str()), ::closedir);
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // What a link names is what counts; a link to nothing is neither.
    const bool known = ::stat((host + "/" + name).c_str(), &st) == 0;
    entries.push_back({dos_text_of_host(name), known && S_ISDIR(st.st_mode),
                       known && S_ISREG(st.st_mode)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DosListingEntry& a, const DosListingEntry& b) { return a.name < b.name; });
  return true;
}

char maildir_info_separator() { return ':'; }

bool host_names_are_utf8() { return true; }
