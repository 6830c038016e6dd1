// The charsets beside CP932 that the text helpers read, and the converters that the host lends
// them for those that take a table (the platform layer's host_text gives them at its start).
#pragma once

#include <cstddef>
#include <cstdint>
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

// What the few characters of JIS X 0208 that CP932 reads otherwise (WAVE DASH, which CP932
// reads as FULLWIDTH TILDE, and the like) mean in a text: what Windows reads, or what the
// standard of the text's label says.
enum class JisMeaning : std::uint8_t { windows, standard };

// The meaning a charset label (any case, quotes taken off) gives them: the standard's under the
// labels of ISO-2022-JP, Shift_JIS and EUC-JP, which their decoders read by the standard;
// Windows' under CP932 and Windows-31J, their Microsoft variants, and where a text has no label.
[[nodiscard]] JisMeaning jis_meaning_of_label(std::string_view label);

// What a text of 8-bit bytes is, where its label does not say it: Japanese Shift-JIS (the
// mailboxes' own text), Western 8-bit text (Windows-1252, which readers take Latin-1 to be), or
// UTF-8 (a mailbox converted by mistake).
enum class TextReading : std::uint8_t { shift_jis, western, utf8 };

// What the lines of a text show, gathered line by line (a high byte is one from 0x80 up; a run
// of them stands between ASCII bytes or the ends of a line).
struct ReadingEvidence {
  bool eight_bit = false;
  // Runs of high bytes that sit as Western letters and signs do: an accented letter inside a
  // word, ’ between letters, £ before a figure... and runs that do not. Japanese text holds
  // runs of double-byte characters, or lone ones in places and of values where Western text
  // has no sign.
  int western_runs = 0;
  int other_runs = 0;
  bool cp1252 = true;     // every byte is a character of Windows-1252
  bool utf8 = true;       // every line is well-formed UTF-8
  bool utf8_long = false;  // and holds a character of three or more bytes, as Japanese UTF-8
  // UTF-8 of two-byte characters alone (which Shift-JIS half-width katakana may spell), its
  // characters of Latin-1 seen as the Western runs above.
  int utf8_western_runs = 0;
  int utf8_other_runs = 0;
};

// Whether the evidence reads Shift-JIS whatever may follow (neither UTF-8 nor Western text).
[[nodiscard]] constexpr bool reading_settled(const ReadingEvidence& e) {
  return e.eight_bit && !e.utf8 && (!e.cp1252 || e.other_runs > 0);
}

// Adds what the line shows; once the reading is settled, a line adds nothing more and is not
// looked at.
void add_reading_evidence(std::string_view line, ReadingEvidence& evidence);

// What a text with this evidence is; `sjis` says whether its bytes are well-formed Shift-JIS
// of characters CP932 holds. UTF-8 when the text is UTF-8 and it is no Shift-JIS, or holds
// characters of three bytes, or reads as Western text in UTF-8; Western when it is Windows-1252
// and its every run of high bytes sits as Western text has them; else Shift-JIS. Half-width
// katakana whose bytes spell two-byte UTF-8 too (ﾃｽ, 0xC3 0xBD) stay Shift-JIS.
[[nodiscard]] TextReading reading_of(const ReadingEvidence& evidence, bool sjis);

// The reading of one text on its own.
[[nodiscard]] TextReading reading_of_text(std::string_view text, bool sjis);

// Where the first byte from 0x80 up lies in the bytes; npos when they are ASCII alone. Quick,
// a word of bytes at a time: the run asks it of every mail's header.
[[nodiscard]] std::size_t first_high_byte(std::string_view bytes);

// Whether a text given line by line reads as UTF-8 and not as Shift-JIS: what reading_of says
// of the evidence of its lines, its `sjis` being whether every line is well-formed Shift-JIS.
// A line that is no UTF-8 settles it (it is not), and so do the lines that follow one with a
// character of three bytes or more, as long as they are UTF-8 (it is): nearly every line of a
// Shift-JIS mailbox is settled by its first high byte.
struct Utf8Judgement {
  ReadingEvidence evidence;
  bool sjis = true;
};
void judge_line(Utf8Judgement& judgement, std::string_view line);
[[nodiscard]] bool judged_utf8(const Utf8Judgement& judgement);

// The same of a text of lines, each ended by LF or CR LF (the last one perhaps not); quick where
// the text is ASCII or no UTF-8.
[[nodiscard]] bool lines_read_as_utf8(std::string_view lines);

// The UTF-8 form of Windows-1252 text; a byte that Windows-1252 leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) becomes U+FFFD.
[[nodiscard]] std::string cp1252_to_utf8(std::string_view text);
