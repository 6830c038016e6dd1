// A header field with raw 8-bit text made standard: the text as RFC 2047 encoded-words, the
// field folded within 78 bytes. Only the runs of text that hold 8-bit bytes are encoded; the
// rest of the field (addresses, encoded-words already there, ASCII words) stays as it is.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/mail_lines.h"

inline constexpr std::size_t kFoldWidth = 78;  // longest header line written, line end aside

enum class FieldResult {
  kept,      // no 8-bit byte: the lines stay as they are
  encoded,   // the field is written anew, in `out`
  not_text,  // 8-bit bytes that are no text of a charset we know: the lines stay as they are
};

// The standard form of one header field, given as its lines (the first, then the lines that
// continue it, without line ends). In address fields (From:, To:, Cc: ...) a display name or
// comment is encoded and a quoted name loses its quotes, so that an address is never inside an
// encoded-word; elsewhere whole words are. A run is written in ISO-2022-JP when every character
// is ASCII or JIS X 0208 as decoders of that label read it, else in UTF-8. Raw 8-bit text is
// read as what it is (text/charsets.h, TextReading): raw UTF-8 stays UTF-8, Western text is
// written in UTF-8, Shift-JIS has no label and means what Windows reads. A field of raw
// ISO-2022-JP (escape sequences outside encoded-words) is read as its characters are
// (text/header_decode.h) and written so too, with the standard's meaning. Encoded-words whose
// bytes do not fit their charset (Shift-JIS inside ISO-2022-JP, UTF-8 or US-ASCII words, CP932's
// own characters in ISO-2022-JP or Shift_JIS ones) are read as the Shift-JIS they are, with the
// meaning of their label, and written anew with the words beside them; other words stay.
// `out` is appended to only when the result is `encoded`.
[[nodiscard]] FieldResult encode_header_field(std::span<const std::string> lines,
                                              std::vector<std::string>& out);

// The base64 of RFC 4648 ("=" padded), as an encoded-word carries text.
[[nodiscard]] std::string base64_of(std::string_view bytes);
