// Shift-JIS text seen as the charsets that mail standards name: what kinds of characters it
// holds, and its ISO-2022-JP form. Table code only: the UTF-8 form is the host's converter's
// (platform/host_text.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a Shift-JIS text is made of.
struct SjisMakeup {
  bool eight_bit = false;    // a byte from 0x80 up
  bool well_formed = true;   // every such byte is a half-width katakana or a lead byte with a trail
  bool kana = false;         // a half-width katakana (JIS X 0201), which ISO-2022-JP lacks
  // A double-byte character outside JIS X 0208 (NEC's row 13, the IBM characters, the
  // user-defined area), which a Shift_JIS or ISO-2022-JP label does not carry.
  bool beyond_jis = false;
  // One of the few characters of JIS X 0208 (～ ‖ － ¢ £ ¬ ＼) that CP932 reads as other
  // characters than the decoders of those labels: what it means depends on the label the text
  // came under (text/charsets.h, JisMeaning).
  bool disputed = false;
  bool escape = false;       // an ESC byte: ISO-2022-JP text, when there is no 8-bit byte
};

// What the text is made of.
[[nodiscard]] SjisMakeup sjis_makeup(std::string_view text);

// The length of the character at i: 2 for a lead byte followed by a trail byte, else 1.
[[nodiscard]] std::size_t sjis_char_length(std::string_view text, std::size_t i);

// Writes Shift-JIS characters as ISO-2022-JP (RFC 1468): double-byte characters behind
// ESC $ B, single-byte ones behind ESC ( B. The text must hold JIS X 0208 and ASCII only
// (sjis_makeup: well formed, no kana, nothing beyond JIS X 0208; a disputed character
// stands for what the labels' standard says).
struct JisEncoder {
  bool kanji = false;  // the last escape written switched to JIS X 0208
};

// Appends the ISO-2022-JP form of one character (one byte, or a lead and trail byte).
void jis_put_char(JisEncoder& encoder, std::string_view character, std::string& out);

// The UTF-8 of a disputed character as the standard of ISO-2022-JP, Shift_JIS and EUC-JP
// means it (WAVE DASH for 0x8160, where CP932 reads FULLWIDTH TILDE); empty for any other code.
[[nodiscard]] std::string_view standard_meaning(unsigned char lead, unsigned char trail);

// Appends what returns the text to ASCII, as every ISO-2022-JP text and encoded-word must end.
void jis_finish(JisEncoder& encoder, std::string& out);
