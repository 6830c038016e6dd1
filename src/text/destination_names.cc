#include "text/destination_names.h"

#include <array>
#include <cstdio>

#include "text/report.h"
#include "text/sjis.h"

namespace {

bool same_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && begins_with_nocase(a, b);
}

// The names that Windows keeps for devices in every folder: the stem of a name, the text in
// front of its first dot with the blanks behind it dropped, is one of them. CONIN$ and CONOUT$
// are the console's input and screen buffer.
constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};

bool is_device_stem(std::string_view stem) {
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const std::string_view device : kDevices) {
    if (same_nocase(stem, device)) return true;
  }
  // Exactly one digit may follow: COM1 has four bytes and goes on, COM10 has five and COM0 ends
  // below '1', so both are ordinary names.
  if (stem.size() != 4 || stem[3] < '1' || stem[3] > '9') return false;
  for (const std::string_view device : kNumberedDevices) {
    if (begins_with_nocase(stem, device)) return true;
  }
  return false;
}

constexpr std::string_view kForbidden = "|*?\"<>";

// The rules for one name between separators; `stem_end` is the position of its first
// single-byte dot (or its length). The current and the parent folder lead the way in front of
// every named folder, where both systems take them alike; behind a named folder Windows
// folds them away before the folders are made ("X\..\Y.TXT" makes no X there, "X\." is the
// file X), and as the last name they name no file at all.
NameProblem part_problem(std::string_view name, std::size_t stem_end, char last_single,
                         bool named_before, bool last) {
  if (name == "." || name == "..") {
    if (named_before || last) return {NameFault::dot_folder, std::string(name)};
    return {};
  }
  if (is_device_stem(name.substr(0, stem_end))) return {NameFault::device, std::string(name)};
  if (last_single == '.' || last_single == ' ') {
    return {NameFault::trailing_dot_or_blank, std::string(name)};
  }
  return {};
}

}  // namespace

NameProblem destination_name_problem(std::string_view destination) {
  if (same_nocase(destination, "NUL")) return {};
  std::size_t at = 0;
  // A drive letter in front, also behind the "\\?\" of a long path.
  if (destination.starts_with("\\\\?\\") || destination.starts_with("\\\\.\\")) at = 4;
  if (destination.size() >= at + 2 && destination[at + 1] == ':' &&
      ascii_upper(static_cast<unsigned char>(destination[at])) >= 'A' &&
      ascii_upper(static_cast<unsigned char>(destination[at])) <= 'Z') {
    at += 2;
  }
  std::size_t part_start = at;
  std::size_t stem_end = std::string_view::npos;
  char last_single = '\0';
  bool named_before = false;
  for (std::size_t i = at; i <= destination.size(); ++i) {
    const bool end = i == destination.size();
    const char c = end ? '\\' : destination[i];
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!end && sjis_is_lead(byte) && i + 1 < destination.size() &&
        sjis_is_trail(static_cast<unsigned char>(destination[i + 1]))) {
      ++i;  // a double-byte character: its trail byte is no separator, dot or mark
      last_single = '\0';
      continue;
    }
    if (c == '\\' || c == '/') {
      const std::string_view name = destination.substr(part_start, i - part_start);
      const NameProblem problem =
          part_problem(name, stem_end == std::string_view::npos ? name.size() : stem_end - part_start,
                       last_single, named_before, end);
      if (problem.fault != NameFault::none) return problem;
      if (!name.empty() && name != "." && name != "..") named_before = true;
      part_start = i + 1;
      stem_end = std::string_view::npos;
      last_single = '\0';
      continue;
    }
    if (c == ':') return {NameFault::colon, std::string(destination.substr(part_start))};
    if (kForbidden.find(c) != std::string_view::npos) return {NameFault::character, std::string(1, c)};
    if (c == '.' && stem_end == std::string_view::npos) stem_end = i;
    last_single = c;
  }
  return {};
}

std::string destination_name_reason(const NameProblem& problem) {
  std::array<char, 512> text{};
  switch (problem.fault) {
    case NameFault::none:
      return {};
    case NameFault::device:
      std::snprintf(text.data(), text.size(), message_format(Msg::name_is_a_device), problem.part.c_str());
      break;
    case NameFault::colon:
      std::snprintf(text.data(), text.size(), message_format(Msg::name_with_a_colon), problem.part.c_str());
      break;
    case NameFault::trailing_dot_or_blank: {
      std::string kept = problem.part;
      while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.pop_back();
      std::snprintf(text.data(), text.size(), message_format(Msg::name_with_a_trailing_dot),
                    problem.part.c_str(), kept.c_str());
      break;
    }
    case NameFault::dot_folder:
      std::snprintf(text.data(), text.size(), message_format(Msg::name_with_a_dot_folder),
                    problem.part.c_str());
      break;
    case NameFault::character:
      std::snprintf(text.data(), text.size(), message_format(Msg::name_with_a_character),
                    problem.part.c_str());
      break;
  }
  return text.data();
}
