// A header field with raw 8-bit text made standard: the text as RFC 2047 encoded-words, the
// field folded within 78 bytes. Only the runs of text that hold 8-bit bytes are encoded; the
// rest of the field (addresses, encoded-words already there, ASCII words) stays as it is.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kFoldWidth = 78;  // longest header line written, line end aside

enum class FieldResult {
  kept,      // no 8-bit byte: the lines stay as they are
  encoded,   // the field is written anew, in `out`
  not_text,  // 8-bit bytes that are neither Shift-JIS nor UTF-8: the lines stay as they are
};

// The standard form of one header field, given as its lines (the first, then the lines that
// continue it, without line ends). In address fields (From:, To:, Cc: ...) a display name or
// comment is encoded and a quoted name loses its quotes, so that an address is never inside an
// encoded-word; elsewhere whole words are. A run is written in ISO-2022-JP when every character
// is ASCII or JIS X 0208 as every decoder reads it, else in UTF-8; raw UTF-8 stays UTF-8. A
// field of raw ISO-2022-JP (escape sequences outside encoded-words) is read as its characters
// are (text/header_decode.h) and written so too.
// `out` is appended to only when the result is `encoded`.
[[nodiscard]] FieldResult encode_header_field(std::span<const std::string> lines,
                                              std::vector<std::string>& out);

// The name of a header field line ("Subject" of "Subject: ..."): printable ASCII up to ":";
// empty when the line is no field line.
[[nodiscard]] std::string_view field_name(std::string_view line);

// Whether a line continues the header field above it (it begins with a blank or a tab).
[[nodiscard]] inline bool continues_field(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The base64 of RFC 4648 ("=" padded), as an encoded-word carries text.
[[nodiscard]] std::string base64_of(std::string_view bytes);
