// Shift-JIS aware text helpers. In Shift-JIS the second byte of a double-byte character may have
// the value of an ASCII character ('\\' 0x5C, ',', '.', '%'...), so every search for an ASCII
// character in a text goes through these, which match single-byte characters only.
//
// A text is a byte string ended by a zero byte. The class of a byte depends on every byte before
// it, so it is always worked out from the start of the text.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

inline constexpr std::ptrdiff_t kNoPosition = -1;

enum SjisClass : int { kSingleByte = 0, kLeadByte = 1, kTrailByte = 2 };

// Whether the byte begins a double-byte character (when a trail byte follows it).
[[nodiscard]] constexpr bool sjis_is_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
[[nodiscard]] constexpr bool sjis_is_trail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Class of the byte at index (0 single-byte character, 1 lead byte, 2 trail byte); -1 when the
// index is negative or not below the text's length.
[[nodiscard]] int sjis_byte_class(const char* text, std::ptrdiff_t index);

// Position of the first / last byte equal to c that is a single-byte character; kNoPosition when
// there is none. The terminating zero is never found.
[[nodiscard]] std::ptrdiff_t sjis_strchr(const char* text, char c);
[[nodiscard]] std::ptrdiff_t sjis_strrchr(const char* text, char c);

// Position of the last path separator, a single-byte '\\' or '/'; kNoPosition when none.
[[nodiscard]] std::ptrdiff_t sjis_last_separator(const char* text);
// Position of the first path separator at or behind `from`; kNoPosition when none.
[[nodiscard]] std::ptrdiff_t sjis_next_separator(const char* text, std::ptrdiff_t from);
// Whether the text's last byte is a single-byte separator.
[[nodiscard]] bool sjis_ends_in_separator(const char* text);

// The length of the longest start of the text of at most max bytes that ends on a character
// boundary (a double-byte character is never split).
[[nodiscard]] std::size_t sjis_cut_length(std::string_view text, std::size_t max);

// Folds the single-byte letters a-z to A-Z in place, leaving double-byte characters whole.
char* sjis_upper(char* text);

// Removes one final line feed.
void strip_newline(char* text);

// Bounded copies: each fails (returns false, destination unchanged) when the result and its
// terminator would not fit into the destination. Source and destination may overlap.
[[nodiscard]] bool copy_string(std::span<char> dest, const char* source);
[[nodiscard]] bool copy_prefix(std::span<char> dest, const char* source, std::size_t count);
[[nodiscard]] bool append_string(std::span<char> dest, const char* source);
// Appends the first count bytes of source, or all of it when it is shorter.
[[nodiscard]] bool append_prefix(std::span<char> dest, const char* source, std::size_t count);

// The byte with a-z folded to A-Z, any other byte as it is.
[[nodiscard]] constexpr unsigned char ascii_upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
}

// The first 8 bytes of a text, ASCII letters in upper case, the first byte lowest; zero bytes
// behind a shorter text. Compared as one word, most header names are told apart at once.
[[nodiscard]] inline std::uint64_t ascii_upper_word(std::string_view text) {
  std::uint64_t word = 0;
  if (text.size() < 8) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      word |= std::uint64_t{ascii_upper(static_cast<unsigned char>(text[i]))} << (8 * i);
    }
    return word;
  }
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, text.data(), 8);
  } else {
    for (std::size_t i = 0; i < 8; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
  }
  // All eight at once: a byte of a-z (high bit clear, at least 'a', at most 'z') loses 0x20.
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t low7 = word & (0x7f * ones);
  const std::uint64_t from_a = low7 + (0x80 - 'a') * ones;      // high bit: at least 'a'
  const std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;  // high bit: past 'z'
  const std::uint64_t lower = from_a & ~past_z & ~word & (0x80 * ones);
  return word ^ (lower >> 2);
}

// Whether text begins with name, ASCII letters compared without regard to case and every other
// byte exactly, each byte on its own. An empty name begins every text; a text shorter than name
// does not begin with it. (Inline: the scanner asks it for every header line of every pass.)
[[nodiscard]] inline bool begins_with_nocase(std::string_view text, std::string_view name) {
  if (text.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (ascii_upper(static_cast<unsigned char>(text[i])) !=
        ascii_upper(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

// Whether CP932 holds the character at this row and cell (1-94) of JIS X 0208, where the
// arithmetic of Shift-JIS places it: the standard rows, NEC's row 13 and NEC's selection of the
// IBM characters in rows 89 to 92.
[[nodiscard]] bool cp932_has_cell(int row, int cell);

// Whether the cell is a character of JIS X 0208 itself: what every ISO-2022-JP and Shift_JIS
// decoder knows (CP932's additions in row 13 and rows 89 to 92 are not).
[[nodiscard]] bool jis_x0208_has_cell(int row, int cell);
