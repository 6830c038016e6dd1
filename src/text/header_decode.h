// The decoded view of a header line: the line as a reader sees it, in CP932, so that a search
// text written in the INI's Shift-JIS finds a Subject: that the mail carries as MIME
// encoded-words, as raw ISO-2022-JP or as raw UTF-8. The view is for matching (and showing)
// only; the mail itself is always copied as it is.
//
// What the view holds, from the line's bytes:
// - raw UTF-8 is converted when the line (a long line: each piece of it) is well-formed UTF-8
//   holding a character of three or more bytes; a raw Shift-JIS line stays as it is;
// - raw ISO-2022-JP is converted at its escape sequences (ESC $ B, ESC $ @ double-byte,
//   ESC ( B and ESC ( J single-byte, ESC ( I and SO/SI half-width katakana);
// - encoded-words =?charset?B?...?= and =?charset?Q?...?= (charset labels in any case, an RFC
//   2231 language behind "*" passed over) in ISO-2022-JP, UTF-8, Shift_JIS (CP932,
//   Windows-31J), EUC-JP, US-ASCII and ISO-8859-1 are decoded, and the white space between two
//   decoded words is dropped. The bytes of adjacent words of one charset are read as one text,
//   as mail programs that cut a character between two words mean them (ISO-2022-JP's shift
//   state goes on from word to word too). A word that cannot be decoded (unknown charset, bad
//   base64 or Q escape, no closing "?=", longer than kEncodedWordMax) stays as it is.
// A character that CP932 lacks becomes the geta mark 〓 (0x81 0xAC); one that CP932 holds twice
// (NEC's row 13, the IBM characters) gets the code that CP932's encoder gives it, whatever
// charset it came in. The view is never longer than twice the bytes it was made from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/charsets.h"
#include "text/sjis.h"

// An encoded-word longer than this is no word (RFC 2047 allows 75); white space of more than
// this between two words is kept.
inline constexpr std::size_t kEncodedWordMax = 4096;

// The charset that ISO-2022-JP text is in at a point of the line.
enum class JisMode : std::uint8_t { ascii, kanji, kana, other_double };

// Where the reading of ISO-2022-JP text stands: its charset, and the bytes of an escape
// sequence or a double-byte pair that the end of the text so far cut.
struct JisState {
  JisMode mode = JisMode::ascii;
  bool shifted = false;  // SO: half-width katakana until SI
  std::array<char, 4> held{};
  std::size_t held_size = 0;
};

// The charsets of encoded-words; unknown for a label the view does not know.
enum class WordCharset : std::uint8_t {
  unknown, iso2022jp, shift_jis, utf8, euc_jp, ascii, latin1
};

// Where the decoding of one line stands between its pieces. Bytes that the end of a piece cut
// (an escape sequence, a double-byte pair, a UTF-8 sequence, a possible encoded-word or the
// white space behind one) wait here for the next piece; each store is bounded.
struct HeaderDecoder {
  JisState raw_jis;  // raw ISO-2022-JP text of the line
  std::array<char, 4> utf8_held{};
  std::size_t utf8_held_size = 0;
  std::string words_held;    // at most twice kEncodedWordMax bytes
  bool behind_word = false;  // the last text out was a decoded word
  // The run of adjacent decoded words of one charset (unknown: none), open while behind_word:
  // an ISO-2022-JP run's state, any other run's bytes of a character its last word cut.
  WordCharset run_charset = WordCharset::unknown;
  JisState run_jis;
  std::array<char, 4> run_held{};
  std::size_t run_held_size = 0;
  bool utf8_out = false;  // decoded words come out in UTF-8 (decoded_header_line_utf8)
};

// The host's converters for the charsets that take a table (UTF-8, EUC-JP, ISO-8859-1), and
// for writing a character that CP932 holds twice as its encoder does; in force for every view
// made from now on. Until they are given, text in those charsets stays as it is in the view,
// as when the host cannot convert it, and such a character keeps the code it came with.
void header_decode_convert_with(const CharsetConverters& converters);

// Appends the view of the next piece of a line to `view`; `last` when the piece ends the line
// (then nothing is held back). A line in one piece: a fresh decoder and last.
void decode_header_piece(HeaderDecoder& decoder, std::string_view piece, bool last,
                         std::string& view);

// The decoded view of a whole line.
[[nodiscard]] std::string decoded_header_line(std::string_view line);

// The same view of a whole line in UTF-8, where every character is kept, those that CP932
// lacks too (for a file name on a host whose names are UTF-8): the line read as the view reads
// it, its raw text and each decoded word converted to UTF-8. Nothing when its raw text is
// neither UTF-8 nor CP932, or the host cannot convert.
[[nodiscard]] std::optional<std::string> decoded_header_line_utf8(std::string_view line);

// A search text sought in the decoded view of a line that arrives in pieces; a search text that
// the end of one piece's view cuts is still found.
struct HeaderSearch {
  std::string_view search;
  HeaderDecoder decoder;
  std::string view;  // the tail of the view so far, then the next piece's view
  bool found = false;
};

// Starts a search for `search` (which must outlive it) in a new line.
void begin_header_search(HeaderSearch& state, std::string_view search);

// Feeds the next piece of the line; true once the search text was found in the view.
[[nodiscard]] bool header_search_piece(HeaderSearch& state, std::string_view piece, bool last);

// The bytes of an encoded-word, undone of its base64 or Q encoding.
struct EncodedWordBytes {
  std::string_view label;  // the charset as written
  WordCharset charset = WordCharset::unknown;
  std::string bytes;
  std::size_t length = 0;  // of the word, from "=?" to "?=" inclusive
};

// The encoded-word that begins at `at` of the text, when one does and its encoding can be
// undone (any charset); nothing else.
[[nodiscard]] std::optional<EncodedWordBytes> encoded_word_at(std::string_view text,
                                                              std::size_t at);

// ISO-2022-JP text in CP932, as the view reads it; bytes outside its escapes pass as they are.
[[nodiscard]] std::string jis_to_cp932(std::string_view jis);

// Whether a search text can match a mail's header only in its decoded view: it holds a
// character beyond ASCII (double-byte or half-width katakana), which a header carries only as
// encoded-words or raw ISO-2022-JP or UTF-8, unless the mail program stored it as Shift-JIS.
[[nodiscard]] bool search_needs_decoded_view(std::string_view search);
