// The charsets beside CP932 that the text helpers read, and the converters that the host lends
// them for those that take a table (the platform layer's host_text gives them at its start).
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class HostCharset { utf8, euc_jp, latin1 };

struct CharsetConverters {
  // The CP932 form of text in a charset, for matching, never for storing: a byte that is no
  // character of the charset, and a character that CP932 lacks, each become the geta mark
  // (0x81 0xAC). Nothing when the charset cannot be converted at all.
  std::optional<std::string> (*to_cp932)(HostCharset charset, std::string_view bytes) = nullptr;
  // The UTF-8 form of CP932 text; nothing when any byte of it is not CP932.
  std::optional<std::string> (*cp932_to_utf8)(std::string_view cp932) = nullptr;
};

// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool is_utf8(std::string_view bytes);

// Whether the bytes are ASCII alone, which CP932 and UTF-8 spell alike.
[[nodiscard]] constexpr bool is_ascii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}
