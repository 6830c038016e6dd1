/*
 * Turns DOS paths into host paths, swapping a drive prefix for its mapped directory and
 * backslashes for '/'. host_path reads the table that drive_table_load fills. Each load replaces
 * the whole table, so the same path can come out differently afterwards.
 */
#include "platform/dos_path.h"

#include <array>

#include "text/sjis.h"

namespace {

// Host directory of each drive letter A-Z; empty: the drive is the host root.
std::array<std::string, 26> g_drives;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Setting bit 0x20 folds case, so 'D' and 'd' both give 3; only letters stay within 0 to 25.
int drive_index(char letter) { return (letter | 0x20) - 'a'; }

// Appends the path with its single-byte backslashes turned into '/'.
void append_with_slashes(std::string& out, std::string_view path) {
  bool after_lead = false;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // A 0x5C trail byte belongs to its character: 95 5C passes through whole.
    if (after_lead && sjis_is_trail(byte)) {
      after_lead = false;
      out.push_back(c);
      continue;
    }
    after_lead = sjis_is_lead(byte);
    out.push_back(!after_lead && c == '\\' ? '/' : c);
  }
}

}  // namespace

void drive_table_load(const char* spec) {
  for (auto& dir : g_drives) dir.clear();
  if (spec == nullptr) return;
  std::string_view rest(spec);
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.size() < 3 || !is_ascii_letter(entry[0]) || entry[1] != '=') continue;
    std::string dir(entry.substr(2));
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // A letter given twice keeps its last directory.
    g_drives[drive_index(entry[0])] = dir;
  }
}

std::string host_path(std::string_view dos_path) {
  std::string out;
  if (dos_path.size() >= 2 && is_ascii_letter(dos_path[0]) && dos_path[1] == ':') {
    const std::string& root = g_drives[drive_index(dos_path[0])];
    dos_path.remove_prefix(2);
    if (!root.empty()) {
      out = root;
      while (!dos_path.empty() && (dos_path.front() == '\\' || dos_path.front() == '/')) {
        dos_path.remove_prefix(1);
      }
      // With D=/srv, "D:\A" and "D:A" both give "/srv/A", while "D:\" gives "/srv"; a root of "/"
      // gets no second slash.
      if (!dos_path.empty() && out.back() != '/') out.push_back('/');
    }
  }
  append_with_slashes(out, dos_path);
  return out;
}
