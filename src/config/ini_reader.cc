#include "config/ini_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "platform/dos_reader.h"
#include "platform/host_text.h"
#include "platform/work_memory.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

// The configuration line buffer: a line of up to kConfigLineMax bytes and its terminator.
std::array<char, kConfigLineMax + 1> g_line;

// Bytes of a message that quotes an over-long line.
constexpr std::size_t kQuotedLineMax = 255;

struct Reading {
  int line = 0;  // number of the line being read, from 1
  int patterns = 0;
  std::size_t cut_headers = 0;
  bool exclusion_seen = false;
};

// For --check, every message of the reading stands behind the file's path and the line's number.
const char* g_places_path = nullptr;
int g_place_line = 0;

template <typename... Args>
void ini_error(Msg id, Args... args) {
  if (g_places_path != nullptr) print_error(Msg::check_error_at, g_places_path, g_place_line);
  print_error(id, args...);
  const std::string_view format = message_format(id);
  if (g_places_path != nullptr && !format.ends_with('\n')) print_error(Msg::line_end);
}

// A value or a line longer than its room: the message, and the limits behind it.
void refuse_too_long(const char* quoted) {
  ini_error(Msg::setting_too_long, quoted);
  print_error(Msg::setting_limits, static_cast<int>(kFieldMax), static_cast<int>(kConfigLineMax));
}


bool key_is(const char* line, std::string_view key) {
  return std::strncmp(line, key.data(), key.size()) == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int read_delimiter(const char* line) {
  parse_delimiter_value(line + 4);
  if (run_settings.delimiter < 1 || run_settings.delimiter > 255) {
    ini_error(Msg::delimiter_invalid, line);
    // The message has no line end of its own (a check's places end it): the forms go below it.
    if (g_places_path == nullptr) print_error(Msg::line_end);
    print_error(Msg::delimiter_forms);
    return -1;
  }
  return 0;
}

int read_output_dir(const char* line) {
  const char* value = ini_value_behind(line + 6);
  if (*value == '\0') return 0;
  if (!set_output_dir(value)) {
    refuse_too_long(line);
    return -1;
  }
  return 0;
}

int read_flag(const char* line, std::size_t key_length, int& field, Msg invalid) {
  const char* value = ini_value_behind(line + key_length);
  if (*value == '\0') return 0;
  int number = 2;  // not a flag until digits say otherwise
  if (*value >= '0' && *value <= '9') {
    number = 0;
    for (const char* p = value; *p >= '0' && *p <= '9'; ++p) {
      number = number * 10 + (*p - '0');
      if (number > 1) break;  // no longer 0 or 1, however many digits follow
    }
  }
  if (number > 1) {
    ini_error(invalid, line);
    return -1;
  }
  field = number;
  return 0;
}

int read_cut_header(const char* line, Reading& reading) {
  if (reading.cut_headers == kCutHeaderMax) return 0;
  const char* value = ini_value_behind(line + 9);
  if (*value == '\0') return 0;
  if (*value == '!') {
    reading.exclusion_seen = true;
  } else if (reading.exclusion_seen) {
    ini_error(Msg::cut_header_order, value);
    return -1;
  }
  const std::size_t size = std::strlen(value) + 1;
  if (size > kFieldMax + 1) {
    refuse_too_long(line);
    return -1;
  }
  auto* copy = static_cast<char*>(work_alloc(size));
  if (copy == nullptr) {
    ini_error(Msg::cut_header_memory);
    return -1;
  }
  std::memcpy(copy, value, size);
  run_settings.cut_headers[reading.cut_headers++] = copy;
  return 0;
}

int read_pattern(const char* line, Reading& reading) {
  const std::ptrdiff_t first = sjis_strchr(line, ',');
  if (first == kNoPosition || sjis_strrchr(line, ',') == first) return 0;
  std::array<std::array<char, kFieldMax + 1>, 3> fields{};
  std::size_t field = 0;
  std::size_t length = 0;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == ',') {
      if (++field == fields.size()) break;
      length = 0;
      continue;
    }
    if (length == kFieldMax) {
      refuse_too_long(line);
      return -1;
    }
    fields[field][length++] = *p;
  }
  const int stored =
      pattern_table_add(fields[0].data(), fields[1].data(), fields[2].data(), reading.line);
  if (stored == -2) {
    ini_error(Msg::too_many_patterns);
    print_error(Msg::pattern_limit, kPatternSlots);
    return -1;
  }
  if (stored != 0) {
    ini_error(Msg::pattern_memory);
    return -1;
  }
  ++reading.patterns;
  return 0;
}

// One line without its line end; 0 to go on, -1 after its message.
int read_setting(const char* line, Reading& reading) {
  switch (ini_line_kind(line)) {
    case IniLineKind::delimiter:
      return read_delimiter(line);
    case IniLineKind::output_dir:
      return read_output_dir(line);
    case IniLineKind::timestamp_copy:
      return read_flag(line, 14, run_settings.timestamp_copy, Msg::timestamp_copy_invalid);
    case IniLineKind::rename:
      return read_flag(line, 6, run_settings.rename_inputs, Msg::rename_invalid);
    case IniLineKind::decode_headers:
      return read_flag(line, 14, run_settings.decode_headers, Msg::decode_headers_invalid);
    case IniLineKind::cut_header:
      return read_cut_header(line, reading);
    case IniLineKind::pattern:
    case IniLineKind::other:
      break;
  }
  return read_pattern(line, reading);
}


constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The whole text of the file, line ends as LF.
std::string whole_text(DosReader& file) {
  std::string text;
  TextLine line;
  while (dos_read_line(file, kConfigLineMax, line)) {
    text += line.text;
    if (line.has_line_end) text.push_back('\n');
  }
  return text;
}

}  // namespace

// A file of ASCII and two-byte sequences alone reads as Shift-JIS, as before: pairs of
// half-width katakana are valid UTF-8 too.
bool ini_is_utf8(DosReader& file) {
  const std::string text = whole_text(file);
  const bool utf8 = text.starts_with(kByteOrderMark) ||
                    (is_utf8(text) && std::any_of(text.begin(), text.end(), [](char c) {
                      return static_cast<unsigned char>(c) >= 0xE0;
                    }));
  return dos_seek(file, 0) && utf8;
}

bool ini_is_utf16(DosReader& file) {
  TextLine line;
  const bool read = dos_read_line(file, kConfigLineMax, line);
  const bool utf16 = read && (line.text.starts_with("\xFF\xFE") || line.text.starts_with("\xFE\xFF"));
  return dos_seek(file, 0) && utf16;
}

namespace {

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The first character of a UTF-8 line that has no CP932 form (or the first byte that is no
// UTF-8), for the message.
std::string first_character_without_cp932(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view character =
        text.substr(i, utf8_sequence_length(static_cast<unsigned char>(text[i])));
    if (!utf8_to_cp932(character)) return std::string(character);
    i += character.size();
  }
  return std::string(text);
}

// The CP932 form of the longest start of a UTF-8 text that converts, for a quote.
std::string cp932_prefix_of_utf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() <= kQuotedLineMax;) {
    const std::string_view character =
        text.substr(i, utf8_sequence_length(static_cast<unsigned char>(text[i])));
    const std::optional<std::string> converted = utf8_to_cp932(character);
    if (!converted) break;
    out += *converted;
    i += character.size();
  }
  return out;
}

// How many bytes of CP932 text up to `room` hold whole characters.
std::size_t whole_characters(std::string_view text, std::size_t room) {
  std::size_t n = 0;
  while (n < text.size()) {
    const bool pair = sjis_is_lead(static_cast<unsigned char>(text[n])) && n + 1 < text.size();
    if (n + (pair ? 2 : 1) > room) break;
    n += pair ? 2 : 1;
  }
  return n;
}

// Quotes the start of an over-long line, in CP932 as every message is: a line of a UTF-8 file
// is converted first, as far as it converts.
void refuse_long_line(const TextLine& line, bool utf8) {
  std::string text(line.text);
  if (utf8) text = cp932_prefix_of_utf8(line.text);
  text.resize(whole_characters(text, kQuotedLineMax));
  refuse_too_long(text.c_str());
}

// A line of a UTF-8 file into the line buffer, in CP932; false after a message naming the line
// when it holds a character that CP932 lacks.
bool take_utf8_line(std::string_view text, int line_number) {
  const std::optional<std::string> cp932 = utf8_to_cp932(text);
  if (!cp932 || cp932->size() > kConfigLineMax) {
    ini_error(Msg::ini_char_not_in_cp932, line_number,
                first_character_without_cp932(text).c_str());
    return false;
  }
  std::memcpy(g_line.data(), cp932->data(), cp932->size());
  g_line[cp932->size()] = '\0';
  return true;
}

}  // namespace

IniLineKind ini_line_kind(const char* line) {
  if (key_is(line, "DLMT")) return IniLineKind::delimiter;
  if (key_is(line, "OUTDIR")) return IniLineKind::output_dir;
  if (key_is(line, "TIMESTAMP_COPY")) return IniLineKind::timestamp_copy;
  if (key_is(line, "RENAME")) return IniLineKind::rename;
  if (key_is(line, "DECODE_HEADERS")) return IniLineKind::decode_headers;
  if (begins_with_nocase(line, "CUTHEADER")) return IniLineKind::cut_header;
  const std::ptrdiff_t first = sjis_strchr(line, ',');
  if (first == kNoPosition || sjis_strrchr(line, ',') == first) return IniLineKind::other;
  return IniLineKind::pattern;
}

void ini_report_places(const char* path) { g_places_path = path; }

void parse_delimiter_value(const char* value) {
  const std::ptrdiff_t dollar = sjis_strchr(value, '$');
  if (dollar != kNoPosition && value[dollar + 1] != '\0') {
    int number = 0;
    for (const char* p = value + dollar + 1; p < value + dollar + 3 && hex_digit(*p) >= 0; ++p) {
      number = number * 16 + hex_digit(*p);
    }
    run_settings.delimiter = number;
    return;
  }
  const char* literal = ini_value_behind(value);
  if (*literal != '\0') run_settings.delimiter = static_cast<unsigned char>(*literal);
}

int parse_ini(DosReader& file) {
  if (ini_is_utf16(file)) {
    // Its every other byte is NUL: read as Shift-JIS it would end in "DLMT missing".
    g_place_line = 1;
    ini_error(Msg::ini_is_utf16);
    return -1;
  }
  const bool utf8 = ini_is_utf8(file);
  Reading reading;
  TextLine line;
  bool skipping = false;  // the rest of a long comment line
  g_place_line = 0;
  while (dos_read_line(file, kConfigLineMax, line)) {
    if (!line.continued) reading.line = g_place_line = g_place_line + 1;
    if (utf8 && reading.line == 1 && !line.continued && line.text.starts_with(kByteOrderMark)) {
      line.text.remove_prefix(kByteOrderMark.size());
    }
    if (line.continued && skipping) continue;
    skipping = false;
    if (ini_is_comment(line)) {
      skipping = line.more;
      continue;
    }
    if (line.more) {
      refuse_long_line(line, utf8);
      return -1;
    }
    if (utf8) {
      if (!take_utf8_line(line.text, reading.line)) return -1;
    } else {
      std::memcpy(g_line.data(), line.text.data(), line.text.size());
      g_line[line.text.size()] = '\0';
    }
    if (read_setting(g_line.data(), reading) != 0) return -1;
  }
  if (run_settings.delimiter == 0) {
    ini_error(Msg::delimiter_missing);
    return -1;
  }
  if (reading.patterns == 0) {
    ini_error(Msg::no_patterns);
    return -1;
  }
  return 0;
}

void free_cut_headers() {
  for (char*& entry : run_settings.cut_headers) {
    work_free(entry);
    entry = nullptr;
  }
}

bool ini_is_comment(const TextLine& line) {
  if (line.text.empty()) return line.has_line_end;
  return line.text.front() == ';' || line.text.front() == '#';
}

bool ini_is_blank(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

const char* ini_value_behind(const char* text) {
  while (*text != '\0' && (ini_is_blank(*text) || *text == '=')) ++text;
  return text;
}
