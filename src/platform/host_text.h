// The system's text is CP932 (Shift-JIS); the host speaks UTF-8 in file names, arguments and,
// in a UTF-8 locale, on the terminal. These are the conversions between the two, done by the C
// library's CP932 converter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/charsets.h"

// The UTF-8 form of CP932 text; nothing when any byte of it is not CP932.
[[nodiscard]] std::optional<std::string> cp932_to_utf8(std::string_view cp932);

// The CP932 form of UTF-8 text; nothing when it is not UTF-8 or holds a character that CP932
// lacks.
[[nodiscard]] std::optional<std::string> utf8_to_cp932(std::string_view utf8);

// The UTF-8 form of CP932 text for the eye: bytes that do not convert stay as they are.
[[nodiscard]] std::string cp932_to_utf8_for_display(std::string_view cp932);

// The CP932 form of text in a charset that takes a table, which the host has: for matching,
// never for storing: a byte that is no character of the charset, and a character that CP932
// lacks, each become the geta mark (0x81 0xAC). EUC-JP takes in the NEC and IBM characters as
// CP932 has them. Nothing when the host cannot convert the charset at all.
[[nodiscard]] std::optional<std::string> convert_to_cp932(HostCharset charset,
                                                          std::string_view bytes);
