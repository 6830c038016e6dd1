// One mail made into a message that a standards-following mail client reads as its sender
// meant: raw 8-bit header text as encoded-words (export/header_words.h), and text parts whose
// bytes do not fit their declared charset labelled with what the bytes are. Everything else
// stays byte for byte: base64 and quoted-printable parts, the multipart structure, the other
// header lines in their order, bodies in charsets that fit their bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest header line a standard mail may hold, its line end aside.
inline constexpr std::size_t kHeaderLineMax = 998;

// What making a mail standard did, and what it could not do.
struct StandardMail {
  std::vector<std::string> lines;         // the mail to write, without line ends
  int header_lines_encoded = 0;           // header fields written as encoded-words
  int parts_relabelled = 0;               // text parts (or bodies) given the charset of their bytes
  bool no_header = false;                 // the mail begins with no header field: kept as it was
  std::vector<std::string> bad_header_lines;  // fields with 8-bit bytes that are not text: kept
  std::vector<std::string> long_header_lines;  // header lines over kHeaderLineMax bytes: kept
  int parts_not_text = 0;                 // text whose 8-bit bytes fit no charset we know: kept
  int parts_in_utf8 = 0;  // of parts_relabelled: UTF-8 under a label of Japanese or none
};

// The standard form of a mail given as its lines (without line ends). A text part (or a body
// without MIME header fields) whose 8-bit bytes do not fit its label (none, US-ASCII,
// ISO-2022-JP, UTF-8 on bytes that are not UTF-8, Shift_JIS on CP932's own characters, a
// Japanese label on UTF-8) is labelled with what its bytes are (text/charsets.h, TextReading),
// with "Content-Transfer-Encoding: 8bit": UTF-8 and Western text (windows-1252) keep their
// bytes; Shift-JIS text keeps them as "charset=Shift_JIS" when every character means under that
// label what its own label meant (WAVE DASH under ISO-2022-JP, FULLWIDTH TILDE under none:
// text/charsets.h, JisMeaning), and is converted to UTF-8 so otherwise. A mail without
// MIME-Version or Content-Type gets them.
// The mail's lines are taken over (moved into the result where they stay as they are).
[[nodiscard]] StandardMail make_standard(std::vector<std::string> mail);

// The value (behind the ":", continuation lines joined) of the first field of that name (any
// case) in the mail's header; nothing when the header has none.
[[nodiscard]] std::optional<std::string> header_value(const std::vector<std::string>& mail,
                                                      std::string_view name);
