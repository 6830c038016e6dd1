#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/host_text.h"
#include "text/sjis.h"

namespace {

// Host directory of each drive letter A-Z; empty: the drive is the host root.
std::array<std::string, 26> g_drives;

// What one reading of a directory tells: for each name folded to lower case, the entry that
// case-insensitive lookups take.
struct Listing {
  std::unordered_map<std::string, std::string> by_folded_name;
  struct timespec changed {};  // the directory's modification time when it was read
};

// Listings remembered for the run, by host directory. A listing is a hint that is checked
// against the file system before it is believed (see case_variant).
struct LookupMemory {
  std::unordered_map<std::string, Listing> listings;
  long scans = 0;
};
LookupMemory g_lookup;

// A run touches a few directories; the bound only keeps a strange one from growing without end.
constexpr std::size_t kListingsKept = 64;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int drive_index(char letter) { return (letter | 0x20) - 'a'; }

std::string fold_case(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// One name of a path, as the system spells it and as the host spells it.
struct PathName {
  std::string dos;
  std::string host;
};

// The names between the separators ('/' or a single-byte backslash) of a DOS path, empty ones
// included: "\A\\B" gives "", "A", "", "B".
std::vector<PathName> split_names(std::string_view dos_path) {
  std::vector<PathName> names(1);
  bool after_lead = false;
  for (char c : dos_path) {
    const auto byte = static_cast<unsigned char>(c);
    if (after_lead && sjis_is_trail(byte)) {
      after_lead = false;
      names.back().dos.push_back(c);
      continue;
    }
    after_lead = sjis_is_lead(byte);
    if (!after_lead && (c == '\\' || c == '/')) {
      names.emplace_back();
    } else {
      names.back().dos.push_back(c);
    }
  }
  for (PathName& name : names) name.host = host_name(name.dos);
  return names;
}

// The part of the host path that the drive table gives, and the DOS path behind it.
std::string drive_root(std::string_view& dos_path) {
  std::string root;
  if (dos_path.size() >= 2 && is_ascii_letter(dos_path[0]) && dos_path[1] == ':') {
    root = g_drives[drive_index(dos_path[0])];
    dos_path.remove_prefix(2);
    if (!root.empty()) {
      while (!dos_path.empty() && (dos_path.front() == '\\' || dos_path.front() == '/')) {
        dos_path.remove_prefix(1);
      }
      if (!dos_path.empty() && root.back() != '/') root.push_back('/');
    }
  }
  return root;
}

std::string directory_key(const std::string& directory) {
  if (directory.empty()) return ".";
  std::string key = directory;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool directory_changed_at(const std::string& key, struct timespec& changed) {
  struct stat st {};
  if (::stat(key.c_str(), &st) != 0) return false;
  changed = st.st_mtim;
  return true;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the directory's entries; null when it cannot be read.
const Listing* read_listing(const std::string& key) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(key.c_str()), ::closedir);
  if (!dir) {
    g_lookup.listings.erase(key);
    return nullptr;
  }
  ++g_lookup.scans;
  Listing listing;
  (void)directory_changed_at(key, listing.changed);
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    auto [slot, added] = listing.by_folded_name.try_emplace(fold_case(name), name);
    if (!added && name < slot->second) slot->second = name;
  }
  if (g_lookup.listings.size() >= kListingsKept) g_lookup.listings.clear();
  return &(g_lookup.listings[key] = std::move(listing));
}

// The entry of the directory that matches the name without regard to ASCII case: its host
// spelling first, then its raw bytes. A remembered listing answers only when its answer still
// holds: the entry it names must still be there, and "none" is believed only while the
// directory has not changed since it was read (another process may have just made one);
// otherwise the directory is read anew.
// While the entry found stays, a run keeps to it, so one destination does not move between two
// case variants in the middle of a run.
std::optional<std::string> case_variant(const std::string& directory, const PathName& name) {
  const std::string key = directory_key(directory);
  const std::string folded_host = fold_case(name.host);
  const std::string folded_dos = fold_case(name.dos);
  const auto known = g_lookup.listings.find(key);
  const Listing* listing = known != g_lookup.listings.end() ? &known->second : read_listing(key);
  bool fresh = known == g_lookup.listings.end();
  while (listing != nullptr) {
    for (const std::string* folded : {&folded_host, &folded_dos}) {
      const auto match = listing->by_folded_name.find(*folded);
      if (match != listing->by_folded_name.end() && entry_exists(directory + match->second)) {
        return match->second;
      }
    }
    if (fresh) return std::nullopt;
    struct timespec changed {};
    if (directory_changed_at(key, changed) && same_time(changed, listing->changed)) {
      return std::nullopt;
    }
    listing = read_listing(key);
    fresh = true;
  }
  return std::nullopt;
}

// Follows the names from the root one by one, each as spelled if it exists so, else as the
// host spells it raw, else as a case variant; behind the first name that matches nothing the
// rest is new and stays as spelled.
std::string look_up_names(std::string path, const std::vector<PathName>& names) {
  bool all_found = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) path.push_back('/');
    const PathName& name = names[i];
    if (!all_found || name.host.empty() || name.host == "." || name.host == "..") {
      path += name.host;
      continue;
    }
    if (entry_exists(path + name.host)) {
      path += name.host;
    } else if (name.dos != name.host && entry_exists(path + name.dos)) {
      path += name.dos;
    } else if (const auto variant = case_variant(path, name)) {
      path += *variant;
    } else {
      path += name.host;
      all_found = false;
    }
  }
  return path;
}

}  // namespace

std::optional<std::string> drive_table_load(const char* mapping) {
  for (auto& dir : g_drives) dir.clear();
  if (mapping == nullptr) return std::nullopt;
  std::string_view rest(mapping);
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty()) continue;
    if (entry.size() < 3 || !is_ascii_letter(entry[0]) || entry[1] != '=' || entry[2] != '/') {
      for (auto& dir : g_drives) dir.clear();
      return std::string(entry);
    }
    std::string dir(entry.substr(2));
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    g_drives[drive_index(entry[0])] = dir;
  }
  return std::nullopt;
}

std::string host_name(std::string_view dos_name) {
  if (is_ascii(dos_name)) return std::string(dos_name);
  if (is_utf8(dos_name)) {
    // UTF-8 that does not come back from CP932 unchanged was never CP932 text.
    const auto as_cp932 = utf8_to_cp932(dos_name);
    if (!as_cp932 || cp932_to_utf8(*as_cp932) != dos_name) return std::string(dos_name);
  }
  auto converted = cp932_to_utf8(dos_name);
  return converted ? std::move(*converted) : std::string(dos_name);
}

std::string dos_text_of_host(std::string_view host_text) {
  std::string text;
  while (true) {
    const std::size_t slash = host_text.find('/');
    const std::string_view name = host_text.substr(0, slash);
    const auto as_cp932 = is_ascii(name) ? std::nullopt : utf8_to_cp932(name);
    if (as_cp932 && host_name(*as_cp932) == name) {
      text += *as_cp932;
    } else {
      text += name;
    }
    if (slash == std::string_view::npos) return text;
    text.push_back('/');
    host_text.remove_prefix(slash + 1);
  }
}

namespace {

std::string spelled_path(const std::string& root, const std::vector<PathName>& names) {
  std::string spelled = root;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) spelled.push_back('/');
    spelled += names[i].host;
  }
  return spelled;
}

// The same for a path of ASCII names, the usual one, without taking it apart: its separators
// become '/'.
std::string ascii_spelled_path(std::string root, std::string_view dos_path) {
  root.reserve(root.size() + dos_path.size());
  for (const char c : dos_path) root.push_back(c == '\\' ? '/' : c);
  return root;
}

}  // namespace

std::string host_path_as_spelled(std::string_view dos_path) {
  std::string root = drive_root(dos_path);
  if (is_ascii(dos_path)) return ascii_spelled_path(std::move(root), dos_path);
  return spelled_path(root, split_names(dos_path));
}

namespace {

// The directories of note_found_directory: each its DOS spelling up to the separator in front
// of the file name (separator included), and its host path with its '/'. Some hundreds of them,
// by the hash of the DOS spelling: the mails of a run go to the files of a few dozen directories
// in turn (a month of thirty lists), and with fewer slots they would push each other out.
struct FoundDirectory {
  std::string dos;
  std::string host;
};
std::array<FoundDirectory, 256> g_found;

// Where the file name of a DOS path begins: behind its last separator ('/' or a single-byte
// backslash); 0 when there is none.
std::size_t file_name_at(std::string_view dos_path) {
  std::size_t name = 0;
  for (std::size_t i = 0; i < dos_path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(dos_path[i]);
    if (sjis_is_lead(byte) && i + 1 < dos_path.size() &&
        sjis_is_trail(static_cast<unsigned char>(dos_path[i + 1]))) {
      ++i;
    } else if (byte == '\\' || byte == '/') {
      name = i + 1;
    }
  }
  return name;
}

// The slot of the directory of a DOS path, and the length of that directory's spelling (0: the
// path has no directory).
FoundDirectory& found_slot(std::string_view dos_path, std::size_t& directory) {
  directory = file_name_at(dos_path);
  const std::size_t hash = std::hash<std::string_view>{}(dos_path.substr(0, directory));
  return g_found[hash % g_found.size()];
}

}  // namespace

void note_found_directory(std::string_view dos_path, const std::string& host,
                          const std::string& spelled) {
  std::size_t directory = 0;
  FoundDirectory& slot = found_slot(dos_path, directory);
  const std::size_t slash = host.rfind('/');
  if (directory == 0 || slash == std::string::npos || spelled.size() <= slash ||
      spelled.compare(0, slash + 1, host, 0, slash + 1) != 0) {
    return;
  }
  slot.dos.assign(dos_path.substr(0, directory));
  slot.host.assign(host, 0, slash + 1);
}

bool forget_found_directory(std::string_view dos_path) {
  if (dos_path.empty()) {
    for (FoundDirectory& slot : g_found) slot = FoundDirectory{};
    return false;
  }
  std::size_t directory = 0;
  FoundDirectory& slot = found_slot(dos_path, directory);
  const bool held = directory > 0 && slot.dos == dos_path.substr(0, directory);
  if (held) slot = FoundDirectory{};
  return held;
}

namespace {

// The last name of a DOS path, where the host path as spelled has it behind a directory of its
// own (`slash` is the separator in front of it): no "." or "..", no path without a directory.
struct LastName {
  PathName name;
  std::size_t slash = 0;
};
std::optional<LastName> last_name(const std::string& spelled, std::string_view dos_path) {
  const std::size_t name_at = file_name_at(dos_path);
  const std::string_view file = dos_path.substr(name_at);
  const std::size_t slash = spelled.rfind('/');
  if (name_at == 0 || file.empty() || slash == std::string::npos || slash == 0) return std::nullopt;
  LastName last{{std::string(file), host_name(file)}, slash};
  if (last.name.host == "." || last.name.host == ".." ||
      spelled.compare(slash + 1, std::string::npos, last.name.host) != 0) {
    return std::nullopt;
  }
  return last;
}

// The host path of a DOS path that is missing as spelled (`spelled`), when the directory in front
// of its last name exists as spelled, as it does for nearly every new file and directory: that
// name alone is looked up, as the walk from the root would look it up behind names that all
// exist as spelled. Nothing when that directory is missing too, or the last name is none.
std::optional<std::string> looked_up_behind(const std::string& spelled, std::string_view dos_path) {
  const std::optional<LastName> last = last_name(spelled, dos_path);
  if (!last || !entry_exists(spelled.substr(0, last->slash))) return std::nullopt;
  const PathName& name = last->name;
  const std::string directory = spelled.substr(0, last->slash + 1);
  if (name.dos != name.host && entry_exists(directory + name.dos)) return directory + name.dos;
  const std::optional<std::string> variant = case_variant(directory, name);
  return directory + (variant ? *variant : name.host);
}

}  // namespace

std::optional<std::string> host_path_known_new(std::string_view dos_path, const std::string& spelled) {
  const std::optional<LastName> last = last_name(spelled, dos_path);
  if (!last) return std::nullopt;
  const auto known = g_lookup.listings.find(directory_key(spelled.substr(0, last->slash + 1)));
  if (known == g_lookup.listings.end()) return std::nullopt;
  const Listing& listing = known->second;
  for (const std::string& folded : {fold_case(last->name.host), fold_case(last->name.dos)}) {
    if (listing.by_folded_name.count(folded) != 0) return std::nullopt;
  }
  struct timespec changed {};
  if (!directory_changed_at(known->first, changed) || !same_time(changed, listing.changed)) {
    return std::nullopt;
  }
  return spelled;
}

std::string host_path(std::string_view dos_path, const std::string* missing) {
  const auto exists = [missing](const std::string& path) {
    return (missing == nullptr || path != *missing) && entry_exists(path);
  };
  std::size_t directory = 0;
  const FoundDirectory& found = found_slot(dos_path, directory);
  if (directory > 0 && directory < dos_path.size() && found.dos == dos_path.substr(0, directory)) {
    const std::string_view file = dos_path.substr(directory);
    const PathName name{std::string(file), host_name(file)};
    if (name.host != "." && name.host != "..") {
      if (exists(found.host + name.host)) return found.host + name.host;
      if (name.dos != name.host && entry_exists(found.host + name.dos)) {
        return found.host + name.dos;
      }
      const std::optional<std::string> variant = case_variant(found.host, name);
      return found.host + (variant ? *variant : name.host);
    }
  }
  const std::string root = drive_root(dos_path);
  if (is_ascii(dos_path)) {
    // The usual case, a path that exists as spelled, costs one lstat and reads no directory.
    std::string spelled = ascii_spelled_path(root, dos_path);
    if (spelled.empty() || exists(spelled)) return spelled;
    if (std::optional<std::string> behind = looked_up_behind(spelled, dos_path)) return *behind;
    return look_up_names(root, split_names(dos_path));
  }
  const std::vector<PathName> names = split_names(dos_path);
  std::string spelled = spelled_path(root, names);
  if (spelled.empty() || exists(spelled)) return spelled;
  if (std::optional<std::string> behind = looked_up_behind(spelled, dos_path)) return *behind;
  return look_up_names(root, names);
}

std::string dos_path_as_found(std::string_view dos_path) {
  const std::string host = host_path(dos_path);
  const std::size_t slash = host.rfind('/');
  const std::string found = dos_text_of_host(std::string_view(host).substr(slash + 1));
  const std::ptrdiff_t separator = sjis_last_separator(std::string(dos_path).c_str());
  const std::size_t name = separator == kNoPosition ? 0 : static_cast<std::size_t>(separator) + 1;
  // "D:A.TXT": the drive stays in front of the name.
  const std::size_t kept = name == 0 && dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : name;
  if (found.empty()) return std::string(dos_path);
  return std::string(dos_path.substr(0, kept)) + found;
}

void note_host_entry_made(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  const std::string key = directory_key(slash == std::string::npos ? "" : host.substr(0, slash + 1));
  const auto known = g_lookup.listings.find(key);
  if (known == g_lookup.listings.end()) return;
  Listing& listing = known->second;
  const std::string name = host.substr(slash == std::string::npos ? 0 : slash + 1);
  auto [slot, added] = listing.by_folded_name.try_emplace(fold_case(name), name);
  if (!added && name < slot->second) slot->second = name;
  // What we made changed the directory; its listing is still whole.
  (void)directory_changed_at(key, listing.changed);
}

long host_directory_scans() { return g_lookup.scans; }

void forget_host_directories() {
  g_lookup.listings.clear();
  (void)forget_found_directory();
}

// UNC names and long-path prefixes mean nothing here: "\\server" is a folder from the root.
std::size_t dos_root_length(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    return dos_path.size() >= 3 && (dos_path[2] == '\\' || dos_path[2] == '/') ? 3 : 2;
  }
  return !dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/') ? 1 : 0;
}
