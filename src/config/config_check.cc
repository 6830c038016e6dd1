#include "config/config_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_reader.h"
#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/failure_reason.h"
#include "platform/host_text.h"
#include "text/charsets.h"
#include "text/destination_names.h"
#include "text/header_decode.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

struct CheckedPattern {
  int line = 0;
  std::string header;
  std::string search;
  std::string destination;
};

struct Check {
  const char* path = nullptr;
  int errors = 0;  // besides the one a run stops on
  int warnings = 0;
  int first_exclusion_line = 0;  // of the first "CUTHEADER=!..."
  bool copies_some_header = false;  // a CUTHEADER entry without "!"
  bool drops_received = false;      // "CUTHEADER=!Received..."
  int cut_headers = 0;
  std::vector<CheckedPattern> patterns;
  int end_line = 1;  // the line where the text a run reads ends
};

template <typename... Args>
void warn(Check& check, int line, Msg id, Args... args) {
  print_error(Msg::check_warning_at, check.path, line);
  print_error(id, args...);
  ++check.warnings;
}

// What a run fails on, found where the reader goes on.
template <typename... Args>
void fail(Check& check, int line, Msg id, Args... args) {
  print_error(Msg::check_error_at, check.path, line);
  print_error(id, args...);
  ++check.errors;
}

// What the user should know of the line, though it is the normal use: it changes no status.
template <typename... Args>
void note(Check& check, int line, Msg id, Args... args) {
  print_error(Msg::check_note_at, check.path, line);
  print_error(id, args...);
}

// The keys in the order of IniLineKind.
constexpr std::array<std::string_view, 6> kKeys = {"DLMT",   "OUTDIR",         "TIMESTAMP_COPY",
                                                   "RENAME", "DECODE_HEADERS", "CUTHEADER"};

bool is_key_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
  return out;
}

// Edits (a byte put in, taken out or changed) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The key that an ignored line seems meant to set: the key behind a UTF-8 byte order mark or
// blanks, in another case, or with one letter wrong, missing or too many; empty when none.
std::string_view meant_key(std::string_view line) {
  bool moved = false;
  if (line.starts_with("\xEF\xBB\xBF")) {
    line.remove_prefix(3);
    moved = true;
  }
  while (!line.empty() && ini_is_blank(line.front())) {
    line.remove_prefix(1);
    moved = true;
  }
  std::size_t length = 0;
  while (length < line.size() && is_key_letter(line[length])) ++length;
  const std::string word = upper(line.substr(0, length));
  for (std::string_view key : kKeys) {
    if (moved && begins_with_nocase(line, key)) return key;
    if (word == key || (word.size() >= 4 && edit_distance(word, key) <= 1)) return key;
  }
  return {};
}

void check_other_line(Check& check, int number, const char* line) {
  const std::string_view key = meant_key(line);
  if (!key.empty()) {
    warn(check, number, Msg::check_not_a_setting, std::string(key).c_str(), line);
  } else if (sjis_strchr(line, ',') != kNoPosition) {
    warn(check, number, Msg::check_one_comma, line);
  }
}

void check_key_line(Check& check, int number, const char* line, IniLineKind kind) {
  const std::size_t key_length = kKeys.at(static_cast<std::size_t>(kind)).size();
  const std::string_view rest = std::string_view(line).substr(key_length);
  const std::string key(line, key_length);
  const std::string_view value = ini_value_behind(line + key_length);
  if (kind == IniLineKind::cut_header && ++check.cut_headers > static_cast<int>(kCutHeaderMax) &&
      !value.empty()) {
    warn(check, number, Msg::check_cut_header_ignored, line);
    return;
  }
  if (kind == IniLineKind::cut_header && !value.empty()) {
    if (value.front() != '!') {
      check.copies_some_header = true;
    } else {
      if (check.first_exclusion_line == 0) check.first_exclusion_line = number;
      if (begins_with_nocase(value.substr(1), "Received")) check.drops_received = true;
    }
  }
  // DLMTX=; sets the letter X, OUTDIRECTORY=D:\ the directory "ECTORY=D:\".
  const bool runs_on = !rest.empty() && (is_key_letter(rest.front()) ||
                                         (rest.front() >= '0' && rest.front() <= '9'));
  if ((kind == IniLineKind::delimiter || kind == IniLineKind::output_dir) && runs_on) {
    warn(check, number, Msg::check_key_runs_on, key.c_str(), line);
  } else if (kind != IniLineKind::delimiter && value.empty()) {
    warn(check, number, Msg::check_empty_value, line);
  }
}

// Splits a pattern line as the reader does; the fields behind the third are counted, not kept.
CheckedPattern split_pattern(int number, const char* line, bool& extra) {
  CheckedPattern pattern;
  pattern.line = number;
  std::array<std::string*, 3> fields = {&pattern.header, &pattern.search, &pattern.destination};
  std::size_t field = 0;
  extra = false;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == ',') {
      if (++field == fields.size()) {
        extra = true;
        break;
      }
      continue;
    }
    fields[field]->push_back(*p);
  }
  return pattern;
}

// Whether the fallback lookup ("**") takes this entry: the mails no pattern matched go to it.
bool is_fallback(const CheckedPattern& p) { return pattern_takes_key(p.header, p.search, "**"); }

bool has_outer_blank(std::string_view field, bool front, bool back) {
  return !field.empty() &&
         ((front && ini_is_blank(field.front())) || (back && ini_is_blank(field.back())));
}

// A header that begins no header line: anything but field name bytes in front of its ':'. A
// '*' is one of them, but a name with one is a wildcard tried where the header is matched as
// written: that is said too.
bool header_can_match(std::string_view header) {
  const std::string_view name = header.substr(0, header.find(':'));
  if (name.empty()) return header.empty();
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return is_field_name_byte(c) && c != '*'; });
}

void check_fields(Check& check, const CheckedPattern& p, const char* line, bool extra) {
  const bool fallback = is_fallback(p);
  const std::array<std::pair<const std::string*, Msg>, 3> fields = {
      {{&p.header, Msg::check_field_header},
       {&p.search, Msg::check_field_search},
       {&p.destination, Msg::check_field_destination}}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& text = *fields[i].first;
    const char* name = message_format(fields[i].second);
    // A mail that reaches an empty destination stops the run: the directory cannot be opened.
    if (text.empty() && i == 2) {
      fail(check, p.line, Msg::check_empty_field, name, line);
    } else if (text.empty() && !fallback) {
      warn(check, p.line, Msg::check_empty_field, name, line);
    }
    // The header may begin with a blank (a folded line), the destination end with nothing else.
    if (has_outer_blank(text, i > 0, true)) warn(check, p.line, Msg::check_blank_field, name, line);
  }
  if (extra) warn(check, p.line, Msg::check_extra_fields, line);
  // A run refuses every mail for such a destination, so it is an error here.
  const NameProblem name = destination_name_problem(p.destination);
  if (name.fault != NameFault::none) {
    print_error(Msg::check_error_at, check.path, p.line);
    print_error(Msg::destination_name_refused, p.destination.c_str(),
                destination_name_reason(name).c_str());
    ++check.errors;
  }
  if (fallback) return;
  if (!header_can_match(p.header)) warn(check, p.line, Msg::check_header_never_matches, line);
  if (p.search != "*" && p.search.find('*') != std::string::npos) {
    warn(check, p.line, Msg::check_star_is_literal, line);
  }
}

bool takes_every_mail(const CheckedPattern& p) {
  return p.header.empty() && (p.search.empty() || p.search == "*");
}

// Whether every mail that `later` matches is taken by `earlier` first.
bool shadows(const CheckedPattern& earlier, const CheckedPattern& later) {
  // The first fallback entry takes what no pattern matched.
  if (takes_every_mail(earlier) || (is_fallback(earlier) && is_fallback(later))) return true;
  if (earlier.header.size() != later.header.size() ||
      !begins_with_nocase(later.header, earlier.header)) {
    return false;
  }
  if (earlier.search == "*" || earlier.search.empty()) return true;
  return later.search != "*" && later.search.find(earlier.search) != std::string::npos;
}

bool differs_in_case_only(const std::string& a, const std::string& b) {
  return a != b && a.size() == b.size() && begins_with_nocase(a, b);
}

// How many directories the macros of the destination's directory part can make: at every
// level behind the first macro, one for each value its macros can take so far.
long macro_directories(const std::string& destination) {
  const std::ptrdiff_t last = sjis_last_separator(destination.c_str());
  if (last == kNoPosition) return 0;
  long total = 0;
  bool four = false, two = false, month = false;
  std::ptrdiff_t start = 0;
  while (start <= last) {
    std::ptrdiff_t end = sjis_next_separator(destination.c_str(), start);
    std::string part =
        destination.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    for (std::size_t at; (at = part.find("%yy")) != std::string::npos;) {
      four = true;
      part.erase(at, 3);
    }
    two = two || part.find("%y") != std::string::npos;
    month = month || part.find("%m") != std::string::npos;
    const long years = four ? 10000 : (two ? 100 : 1);
    const long values = years * (month ? 12 : 1);
    if (values > 1) total += values;
    start = end + 1;
  }
  return total;
}

// Whether this pattern alone lacks the ':' that every other named pattern's header has.
bool lacks_colon(const Check& check, const CheckedPattern& pattern) {
  if (is_fallback(pattern) || pattern.header.empty() ||
      pattern.header.find(':') != std::string::npos) {
    return false;
  }
  int others = 0;
  for (const CheckedPattern& p : check.patterns) {
    if (&p == &pattern || is_fallback(p) || p.header.empty()) continue;
    if (p.header.find(':') == std::string::npos) return false;
    ++others;
  }
  return others > 0;
}

// What the pattern at index j means beside the patterns in front of it.
void check_pattern_order(Check& check, std::size_t j) {
  const CheckedPattern& later = check.patterns[j];
  if (lacks_colon(check, later))
    warn(check, later.line, Msg::check_header_without_colon, later.header.c_str());
  for (std::size_t i = 0; i < j; ++i) {
    const CheckedPattern& earlier = check.patterns[i];
    if (!shadows(earlier, later)) continue;
    warn(check, later.line, Msg::check_shadowed, static_cast<int>(j + 1), static_cast<int>(i + 1),
         earlier.line, earlier.header.c_str(), earlier.search.c_str());
    break;
  }
  for (std::size_t i = 0; i < j; ++i) {
    const CheckedPattern& earlier = check.patterns[i];
    if (!differs_in_case_only(earlier.destination, later.destination)) continue;
    warn(check, later.line, Msg::check_destination_case, later.destination.c_str(), earlier.line,
         earlier.destination.c_str());
    break;
  }
  if (run_settings.decode_headers == 0 && !is_fallback(later) &&
      search_needs_decoded_view(later.search)) {
    warn(check, later.line, Msg::check_search_needs_decoding, later.search.c_str());
  }
  // Text in UTF-8 where the file is read as Shift-JIS (a pattern pasted into it, or a file whose
  // letters all take two bytes): it matches what a mailbox converted to UTF-8 holds, no mail of
  // Shift-JIS, encoded or not. Quoted by its line alone: its bytes are no CP932 text to show.
  if (!is_fallback(later) && lines_read_as_utf8(later.search)) {
    warn(check, later.line, Msg::check_search_in_utf8);
  }
  const long directories = macro_directories(later.destination);
  // Year and month folders are the normal layout: said, as a note of what may be made.
  if (directories > 0) {
    note(check, later.line, Msg::check_macro_directories, later.destination.c_str(), directories);
  }
}

struct CheckedLine {
  int number = 0;
  std::string text;
  IniLineKind kind = IniLineKind::other;
  bool extra = false;  // a pattern line with fields behind the third
};

// The lines that are neither comments nor too long, in file order, as the reader takes them (a
// UTF-8 file's in CP932, its byte order mark dropped; a line CP932 cannot hold is the reader's
// error); the patterns among them.
std::vector<CheckedLine> read_lines(Check& check, DosReader& file) {
  const bool utf8 = ini_is_utf8(file);
  std::vector<CheckedLine> lines;
  TextLine line;
  int number = 0;
  while (dos_read_line(file, kConfigLineMax, line)) {
    if (!line.continued) ++number;
    check.end_line = line.has_line_end ? number + 1 : number;
    if (line.continued) continue;
    if (utf8 && number == 1 && line.text.starts_with("\xEF\xBB\xBF")) line.text.remove_prefix(3);
    if (ini_is_comment(line) || line.more) continue;
    const std::optional<std::string> cp932 =
        utf8 ? utf8_to_cp932(line.text) : std::optional<std::string>(line.text);
    if (!cp932) continue;
    CheckedLine& kept = lines.emplace_back();
    kept.number = number;
    kept.text = *cp932;
    kept.kind = ini_line_kind(kept.text.c_str());
    if (kept.kind == IniLineKind::pattern) {
      check.patterns.push_back(split_pattern(number, kept.text.c_str(), kept.extra));
    }
  }
  return lines;
}

// A file of more Ctrl-Z bytes than this, each with text behind it, was written by no editor;
// the count stops there.
constexpr int kCtrlZMarksFollowed = 64;

// The lines holding text behind the Ctrl-Z at `offset` (the rest of its own line one of them),
// which a run never reads. Every Ctrl-Z ends a reading, so each stretch up to the next one is
// read on its own; a line that one cuts is counted once.
int lines_behind_ctrl_z(const char* path, std::int64_t offset) {
  int lines = 0;
  bool line_open = false;  // the last stretch ended inside a line
  for (int marks = 0; marks < kCtrlZMarksFollowed; ++marks) {
    DosReader rest;
    if (!dos_open_read(rest, path) || !dos_seek(rest, offset + 1)) break;
    TextLine line;
    while (dos_read_line(rest, kConfigLineMax, line)) {
      if (!line.continued && !line.text.empty() && !line_open) ++lines;
      line_open = !line.has_line_end && (line_open || !line.text.empty());
    }
    const bool more = dos_text_cut_short(rest, offset);
    dos_close(rest);
    if (!more) break;
  }
  return lines;
}

// A Ctrl-Z that ends the text with more than line ends and further Ctrl-Z bytes behind it: a
// run takes the INI file to end there and never reads the settings and patterns behind it.
void check_ctrl_z(Check& check, const DosReader& file) {
  std::int64_t offset = 0;
  if (!dos_text_cut_short(file, offset)) return;
  const int lines = lines_behind_ctrl_z(file.path.c_str(), offset);
  if (lines > 0) warn(check, check.end_line, Msg::check_ctrl_z_ends_the_file, lines);
}

// Every line that a run accepts without a word, looked at once more, in file order.
void check_lines(Check& check, DosReader& file) {
  const std::vector<CheckedLine> lines = read_lines(check, file);
  std::size_t pattern = 0;
  for (const CheckedLine& line : lines) {
    const char* text = line.text.c_str();
    if (line.kind == IniLineKind::other) {
      check_other_line(check, line.number, text);
    } else if (line.kind == IniLineKind::pattern) {
      check_fields(check, check.patterns[pattern], text, line.extra);
      check_pattern_order(check, pattern++);
    } else {
      check_key_line(check, line.number, text, line.kind);
    }
  }
  // The Received: lines that a run drops without any CUTHEADER are kept once one is given.
  if (check.first_exclusion_line != 0 && !check.copies_some_header && !check.drops_received) {
    note(check, check.first_exclusion_line, Msg::check_exclusions_keep_received);
  }
  check_ctrl_z(check, file);
}

}  // namespace

CheckResult check_ini_file(const char* path) {
  DosReader file;
  if (!dos_open_read(file, path)) {
    const int reason = errno;
    print_error(Msg::ini_open_failed);
    print_failure_reason(path, reason);
    return CheckResult::errors;
  }
  // The name as the directory spells it: the one a user opens in an editor, where a file of the
  // name as looked up would be a new, empty one on a host whose names keep their case.
  const std::string found = dos_path_as_found(path);
  Check check;
  check.path = found.c_str();
  ini_report_places(check.path);
  const int stopped = parse_ini(file) == 0 ? 0 : 1;
  ini_report_places(nullptr);
  if (dos_seek(file, 0)) check_lines(check, file);
  const int errors = stopped + check.errors;
  dos_close(file);
  if (errors == 0 && check.warnings == 0) {
    print_output(Msg::check_clean, check.path);
    return CheckResult::clean;
  }
  print_output(Msg::check_tally, check.path, errors, check.warnings);
  return errors != 0 ? CheckResult::errors : CheckResult::warnings;
}
