#include "text/sjis.h"

#include <cstring>

namespace {

// Walks the text once, calling visit(position) for every single-byte character equal to c.
template <typename Visit>
void for_each_single_byte(const char* text, char c, Visit visit) {
  bool after_lead = false;
  for (std::ptrdiff_t i = 0; text[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (after_lead && sjis_is_trail(byte)) {
      after_lead = false;
      continue;
    }
    // Also reached by a byte that follows a lead but cannot be its trail: it is judged afresh and
    // may match `c`. `visit` returns false to end the walk.
    after_lead = sjis_is_lead(byte);
    if (!after_lead && text[i] == c) {
      if (!visit(i)) return;
    }
  }
}

}  // namespace

// Gives -1 for an index outside the text. Each call walks from the first byte up to `index`, so
// calling it for every position costs quadratic time.
int sjis_byte_class(const char* text, std::ptrdiff_t index) {
  if (index < 0) return -1;
  const auto length = static_cast<std::ptrdiff_t>(std::strlen(text));
  if (index >= length) return -1;
  int previous = kSingleByte;
  for (std::ptrdiff_t i = 0; i <= index; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (previous == kLeadByte) {
      previous = sjis_is_trail(byte) ? kTrailByte : kSingleByte;
    } else {
      previous = sjis_is_lead(byte) ? kLeadByte : kSingleByte;
    }
  }
  return previous;
}

std::ptrdiff_t sjis_strchr(const char* text, char c) {
  std::ptrdiff_t found = kNoPosition;
  if (c == '\0') return found;
  for_each_single_byte(text, c, [&](std::ptrdiff_t i) {
    found = i;
    return false;
  });
  return found;
}

std::ptrdiff_t sjis_strrchr(const char* text, char c) {
  std::ptrdiff_t found = kNoPosition;
  if (c == '\0') return found;
  for_each_single_byte(text, c, [&](std::ptrdiff_t i) {
    found = i;
    // Going on after each match leaves the last one in `found`.
    return true;
  });
  return found;
}

std::ptrdiff_t sjis_last_separator(const char* text) {
  const std::ptrdiff_t backslash = sjis_strrchr(text, '\\');
  const std::ptrdiff_t slash = sjis_strrchr(text, '/');
  return backslash > slash ? backslash : slash;
}

std::ptrdiff_t sjis_next_separator(const char* text, std::ptrdiff_t from) {
  std::ptrdiff_t found = kNoPosition;
  bool after_lead = false;
  // Starts at 0 and not at `from`, since `from` may point at the second byte of a pair.
  for (std::ptrdiff_t i = 0; text[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (after_lead && sjis_is_trail(byte)) {
      after_lead = false;
      continue;
    }
    after_lead = sjis_is_lead(byte);
    if (!after_lead && i >= from && (byte == '\\' || byte == '/')) {
      found = i;
      break;
    }
  }
  return found;
}

bool sjis_ends_in_separator(const char* text) {
  const auto length = static_cast<std::ptrdiff_t>(std::strlen(text));
  if (length == 0) return false;
  const char last = text[length - 1];
  // The cheap look at the last byte spares most texts the walk, which then tells a real separator
  // from a trail byte of the same value.
  return (last == '\\' || last == '/') && sjis_byte_class(text, length - 1) == kSingleByte;
}

char* sjis_upper(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (sjis_is_lead(byte)) {
      // A lead byte at the very end has no partner; stepping over it would carry the loop past the
      // terminator.
      if (p[1] == '\0') break;
      ++p;  // the second byte stays whatever it is
    } else {
      *p = static_cast<char>(ascii_upper(byte));
    }
  }
  return text;
}

void strip_newline(char* text) {
  const std::size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
}

bool copy_prefix(std::span<char> dest, const char* source, std::size_t count) {
  if (count + 1 > dest.size()) return false;
  // memmove, so `source` may overlap `dest`.
  std::memmove(dest.data(), source, count);
  dest[count] = '\0';
  return true;
}

bool copy_string(std::span<char> dest, const char* source) {
  return copy_prefix(dest, source, std::strlen(source));
}

bool append_prefix(std::span<char> dest, const char* source, std::size_t count) {
  const std::size_t used = strnlen(dest.data(), dest.size());
  if (used == dest.size()) return false;  // not terminated: nothing to append to
  const std::size_t take = strnlen(source, count);
  // The copy begins on the old terminator. With 5 of 8 bytes used, 3 remain, so 2 characters fit;
  // a longer text returns false and leaves `dest` as it was.
  return copy_prefix(dest.subspan(used), source, take);
}

bool append_string(std::span<char> dest, const char* source) {
  return append_prefix(dest, source, std::strlen(source));
}

std::size_t sjis_cut_length(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t at = 0;
  while (at < max) {
    const bool pair = sjis_is_lead(static_cast<unsigned char>(text[at])) && at + 1 < text.size();
    const std::size_t step = pair ? 2 : 1;
    // A pair that would straddle the limit is left out whole: two pairs cut to 3 bytes give 2.
    if (at + step > max) break;
    at += step;
  }
  return at;
}

// --- the cells of JIS X 0208 that CP932 holds ------------------------------------------------

namespace {

struct CellRun {
  int first;
  int last;
};

bool in_runs(int cell, std::span<const CellRun> runs) {
  for (const CellRun& run : runs) {
    if (cell >= run.first && cell <= run.last) return true;
  }
  return false;
}

}  // namespace

bool cp932_has_cell(int row, int cell) {
  static constexpr CellRun kRow2[] = {{1, 14}, {26, 33}, {42, 48}, {60, 74}, {82, 89}, {94, 94}};
  static constexpr CellRun kRow3[] = {{16, 25}, {33, 58}, {65, 90}};
  static constexpr CellRun kRow6[] = {{1, 24}, {33, 56}};
  static constexpr CellRun kRow7[] = {{1, 33}, {49, 81}};
  static constexpr CellRun kRow13[] = {{1, 30}, {32, 54}, {63, 92}};
  static constexpr CellRun kRow92[] = {{1, 78}, {81, 94}};
  switch (row) {
    case 1: return true;
    case 2: return in_runs(cell, kRow2);
    case 3: return in_runs(cell, kRow3);
    case 4: return cell <= 83;
    case 5: return cell <= 86;
    case 6: return in_runs(cell, kRow6);
    case 7: return in_runs(cell, kRow7);
    case 8: return cell <= 32;
    case 13: return in_runs(cell, kRow13);
    case 47: return cell <= 51;
    case 84: return cell <= 6;
    case 92: return in_runs(cell, kRow92);
    default: return (row >= 16 && row <= 83) || (row >= 89 && row <= 91);
  }
}

bool jis_x0208_has_cell(int row, int cell) {
  return row != 13 && row < 89 && cp932_has_cell(row, cell);
}
