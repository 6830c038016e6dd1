#include "text/charsets.h"

#include <cstring>
#include <string>

#include "text/jis_encode.h"
#include "text/sjis.h"

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      // A run of ASCII is passed over a word at a time.
      const std::size_t ascii = first_high_byte(bytes.substr(i));
      if (ascii == std::string_view::npos) return true;
      i += ascii;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

namespace {

unsigned char byte_of(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool nocase_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = byte_of(a, i);
    unsigned char y = byte_of(b, i);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A byte beside a run of high bytes: an ASCII byte, or -1 at an end of the line.
constexpr int kEdge = -1;

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alnum(int c) { return is_letter(c) || is_digit(c); }
bool is_blank_or_edge(int c) { return c == kEdge || c == ' ' || c == '\t'; }
// What follows a word: a blank, the end, or a sign of punctuation (none of the ASCII bytes that
// may trail a Shift-JIS lead byte beside the letters: @ [ \ ] ^ _ ` { | } ~).
bool ends_word(int c) {
  return is_blank_or_edge(c) || (c > 0 && std::string_view(".,;:!?)\"'-/").find(static_cast<char>(c)) != std::string_view::npos);
}

// The letters of Latin-1 that English, German, French, Spanish, Italian, Portuguese and the
// Nordic languages write; the rarer ones (Ð Þ ý, and Windows-1252's Š Œ Ž ƒ) are not among them,
// as Japanese Shift-JIS puts its lead bytes there.
bool is_small_latin(unsigned char c) {
  return c == 0xDF || (c >= 0xE0 && c <= 0xEF) || (c >= 0xF1 && c <= 0xF6) ||
         (c >= 0xF8 && c <= 0xFC) || c == 0xFF;
}
bool is_capital_latin(unsigned char c) {
  return (c >= 0xC0 && c <= 0xCF) || (c >= 0xD1 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDC);
}

// Whether the letters behind `at` are a short ending (’s, ’t, ’ll, ’re) that ends a word.
bool short_ending_at(std::string_view line, std::size_t at) {
  std::size_t end = at;
  while (end < line.size() && is_letter(byte_of(line, end))) ++end;
  return end - at <= 2 && ends_word(end == line.size() ? kEdge : byte_of(line, end));
}

// Whether a word of two ASCII letters or figures or more begins at `at`: the word behind an
// opening quote. Behind a lead byte of Shift-JIS stands one ASCII trail byte, then the next
// character.
bool ascii_word_at(std::string_view line, std::size_t at) {
  std::size_t end = at;
  while (end < line.size() && is_alnum(byte_of(line, end))) ++end;
  return end - at >= 2;
}

// Whether Shift-JIS reads the bytes line[begin, end) (the last character may take the ASCII
// trail byte behind them) as characters that CP932 holds: half-width katakana, and double-byte
// characters of cells CP932 assigns, its user-defined area too. Where it does not, the bytes can
// be no Japanese text.
bool reads_as_sjis(std::string_view line, std::size_t begin, std::size_t end) {
  std::size_t i = begin;
  while (i < end) {
    const unsigned char lead = byte_of(line, i);
    if (lead >= 0xA1 && lead <= 0xDF) {
      ++i;
      continue;
    }
    if (!sjis_is_lead(lead) || i + 1 >= line.size()) return false;
    const unsigned char trail = byte_of(line, i + 1);
    if (!sjis_is_trail(trail)) return false;
    bool held = false;
    if (lead >= 0xF0 && lead <= 0xF9) {
      held = true;  // the user-defined area
    } else if (lead >= 0xFA) {
      held = lead < 0xFC || trail <= 0x4B;  // the IBM characters
    } else {
      const int row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + (trail >= 0x9F ? 2 : 1);
      const int cell = trail >= 0x9F ? trail - 0x9E : trail - (trail >= 0x80 ? 0x40 : 0x3F);
      held = cp932_has_cell(row, cell);
    }
    if (!held) return false;
    i += 2;
  }
  return true;
}

// The letters of a word in front of `at` and from it: ASCII and Latin ones (brûlée).
bool is_word_letter(unsigned char c) {
  return is_letter(c) || is_small_latin(c) || is_capital_latin(c);
}

std::size_t letters_before(std::string_view line, std::size_t at) {
  std::size_t begin = at;
  while (begin > 0 && is_word_letter(byte_of(line, begin - 1))) --begin;
  return at - begin;
}

std::size_t letters_from(std::string_view line, std::size_t at) {
  std::size_t end = at;
  while (end < line.size() && is_word_letter(byte_of(line, end))) ++end;
  return end - at;
}

// Whether a run of Latin letters that Shift-JIS reads as characters too sits as only Western
// text has them: inside a word of four letters or more (Käse, résumé, Größe); a capital opening
// a word of three small letters or more behind it (Ärger: half-width katakana are seldom
// followed by small ASCII letters); ß behind a small letter (groß: ﾟ follows katakana alone).
bool letters_only_western(std::string_view line, std::size_t begin, std::size_t end) {
  const int prev = begin == 0 ? kEdge : byte_of(line, begin - 1);
  const int next = end == line.size() ? kEdge : byte_of(line, end);
  const unsigned char first = byte_of(line, begin);
  if (end - begin == 1 && first == 0xDF) return prev >= 'a' && prev <= 'z';
  if (end - begin == 1 && is_capital_latin(first) && !is_letter(prev)) {
    std::size_t small = end;
    while (small < line.size() && byte_of(line, small) >= 'a' && byte_of(line, small) <= 'z') {
      ++small;
    }
    return small - end >= 3;
  }
  return is_letter(prev) && is_letter(next) &&
         letters_before(line, begin) + (end - begin) + letters_from(line, end) >= 4;
}

// Whether a figure follows at `at`, or behind one blank.
bool figure_behind(std::string_view line, std::size_t at) {
  if (at < line.size() && line[at] == ' ') ++at;
  return at < line.size() && is_digit(byte_of(line, at));
}

// Whether the quotation mark that closes one opened in front of `at` follows.
bool closed_behind(std::string_view line, std::size_t at, char close) {
  return line.find(close, at) != std::string_view::npos;
}

// Whether the run of high bytes line[begin, end) sits as Windows-1252 text has its letters and
// signs. Japanese Shift-JIS text puts runs of double-byte characters together; a lone one, whose
// trail byte is ASCII, or a lone half-width katakana, is taken for Western only in a place that
// Japanese text does not give it (a kanji inside an English word before ’s, ｣ before a figure
// with no ｢ in front): where Shift-JIS reads no character there, looser places do.
bool sits_as_western(std::string_view line, std::size_t begin, std::size_t end) {
  const int prev = begin == 0 ? kEdge : byte_of(line, begin - 1);
  const int next = end == line.size() ? kEdge : byte_of(line, end);
  const bool by_letter = is_letter(prev) || is_letter(next);
  if (end - begin > 1) {
    // Two or three small letters together (ö ß in Größe, é é in créée) inside a word.
    if (end - begin > 3 || !by_letter) return false;
    for (std::size_t i = begin; i < end; ++i) {
      if (!is_small_latin(byte_of(line, i))) return false;
    }
    return !reads_as_sjis(line, begin, end) || letters_only_western(line, begin, end);
  }
  const unsigned char c = byte_of(line, begin);
  if (is_small_latin(c) || is_capital_latin(c)) {  // ü in Müller, Ä in Ärger, à as a word
    if (!reads_as_sjis(line, begin, end)) {
      return by_letter || ((is_blank_or_edge(prev) || ends_word(prev)) && ends_word(next));
    }
    return by_letter && letters_only_western(line, begin, end);
  }
  switch (c) {
    case 0x91: case 0x92: case 0xB4:  // ‘ ’ ´: world’s, don’t, the dogs’ bones, ‘quoted’
      if (is_letter(prev) && is_letter(next)) {
        // A kanji whose trail byte is a letter: only behind a word, before the endings of
        // English (痴 is ’s).
        if (!reads_as_sjis(line, begin, end)) return short_ending_at(line, end);
        const bool i_alone = prev == 'I' && letters_before(line, begin) == 1;  // I’m, I’d
        if ((letters_before(line, begin) < 2 && !i_alone) || !short_ending_at(line, end)) {
          return false;
        }
        const std::string_view ending = line.substr(end, letters_from(line, end));
        return ending == "s" || ending == "t" || ending == "d" || ending == "m" ||
               ending == "re" || ending == "ve" || ending == "ll";
      }
      if (is_alnum(prev)) {
        return ends_word(next) &&
               (!reads_as_sjis(line, begin, end) || letters_before(line, begin) >= 2);
      }
      return c == 0x91 && ascii_word_at(line, end) && closed_behind(line, end, '\x92');
    case 0x93: case 0xAB:  // “ «: opening a word, closed behind it
      return !is_alnum(prev) && ascii_word_at(line, end) &&
             closed_behind(line, end, c == 0x93 ? '\x94' : '\xBB');
    case 0x94:  // ”: closing one
      return !is_blank_or_edge(prev) && ends_word(next);
    case 0xBB:  // »: closing one opened in front of it
      return !is_blank_or_edge(prev) && ends_word(next) &&
             line.substr(0, begin).find('\xAB') != std::string_view::npos;
    case 0x96: case 0x97:  // – —: before a blank, or – between figures
      return is_blank_or_edge(next) || (c == 0x96 && is_digit(prev) && is_digit(next));
    case 0x85:  // …
      return ends_word(next);
    case 0x95:  // •
      return is_blank_or_edge(next);
    case 0x80:  // €, which is no Shift-JIS byte at all
      return true;
    case 0xA3: case 0xA5:  // £ ¥ before a figure (not ｣ closing a ｢ in front of it)
      return is_digit(next) && line.substr(0, begin).find('\xA2') == std::string_view::npos;
    case 0xB0: case 0xBC: case 0xBD: case 0xBE:  // ° ¼ ½ ¾ behind a figure
      return is_digit(prev);
    case 0xA0:  // no-break space: no Shift-JIS byte at all
      return true;
    case 0xA9: case 0xAE:  // Windows® and Acme©, or © 2005
      return (letters_before(line, begin) >= 2 && ends_word(next)) ||
             (c == 0xA9 && figure_behind(line, end));
    case 0xA7:  // § 5
      return figure_behind(line, end);
    default:
      return false;
  }
}

// Counts the runs of high bytes of a line of single-byte text into western and other.
void weigh_runs(std::string_view line, int& western, int& other) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (byte_of(line, i) < 0x80) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && byte_of(line, end) >= 0x80) ++end;
    ++(sits_as_western(line, i, end) ? western : other);
    i = end;
  }
}

bool cp1252_assigned(unsigned char c) {
  return c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D;
}

}  // namespace

JisMeaning jis_meaning_of_label(std::string_view label) {
  static constexpr std::string_view kStandard[] = {
      "iso-2022-jp", "csiso2022jp", "iso-2022-jp-1", "iso-2022-jp-2", "iso-2022-jp-3",
      "iso-2022-jp-2004", "shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji",
      "csshiftjis", "euc-jp", "euc_jp", "eucjp", "x-euc-jp", "cseucpkdfmtjapanese"};
  for (const std::string_view known : kStandard) {
    if (nocase_equal(label, known)) return JisMeaning::standard;
  }
  return JisMeaning::windows;
}

void add_reading_evidence(std::string_view line, ReadingEvidence& e) {
  // Settled: no UTF-8 and no Western text any more, whatever follows (every mark below only
  // ever goes one way), so the text reads as Shift-JIS and the line needs no look.
  if (reading_settled(e)) return;
  if (is_ascii(line)) return;
  e.eight_bit = true;
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 && !cp1252_assigned(u)) e.cp1252 = false;
  }
  weigh_runs(line, e.western_runs, e.other_runs);
  if (!e.utf8) return;
  if (!is_utf8(line)) {
    e.utf8 = false;
    return;
  }
  // The line's characters of Latin-1, one byte each, weighed as Western text is.
  std::string latin;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = byte_of(line, i);
    if (c < 0x80) {
      latin.push_back(line[i]);
    } else if (c >= 0xE0) {
      e.utf8_long = true;
      return;
    } else if (c == 0xC2 || c == 0xC3) {
      latin.push_back(static_cast<char>(((c & 0x03) << 6) | (byte_of(line, ++i) & 0x3F)));
    } else {
      ++e.utf8_other_runs;  // Greek, Cyrillic...: no Western letter
      ++i;
    }
  }
  weigh_runs(latin, e.utf8_western_runs, e.utf8_other_runs);
}

TextReading reading_of(const ReadingEvidence& e, bool sjis) {
  if (!e.eight_bit) return TextReading::shift_jis;
  if (e.utf8 && (e.utf8_long || !sjis || (e.utf8_western_runs > 0 && e.utf8_other_runs == 0))) {
    return TextReading::utf8;
  }
  if (e.cp1252 && e.western_runs > 0 && e.other_runs == 0) return TextReading::western;
  return TextReading::shift_jis;
}

TextReading reading_of_text(std::string_view text, bool sjis) {
  ReadingEvidence e;
  add_reading_evidence(text, e);
  return reading_of(e, sjis);
}

std::size_t first_high_byte(std::string_view bytes) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  constexpr std::size_t kBlock = 16 * kWord;
  const char* const data = bytes.data();
  const auto word = [data](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, data + at, kWord);
    return w;
  };
  std::size_t i = 0;
  // Sixteen words at a time, the bytes in front of the first high one being ASCII.
  for (; i + kBlock <= bytes.size(); i += kBlock) {
    const auto eight = [&word](std::size_t at) {
      return word(at) | word(at + kWord) | word(at + 2 * kWord) | word(at + 3 * kWord) |
             word(at + 4 * kWord) | word(at + 5 * kWord) | word(at + 6 * kWord) |
             word(at + 7 * kWord);
    };
    if (((eight(i) | eight(i + 8 * kWord)) & kHigh) != 0) break;
  }
  for (; i + kWord <= bytes.size(); i += kWord) {
    if ((word(i) & kHigh) != 0) break;
  }
  for (; i < bytes.size(); ++i) {
    if (byte_of(bytes, i) >= 0x80) return i;
  }
  return std::string_view::npos;
}

void judge_line(Utf8Judgement& j, std::string_view line) {
  if (!j.evidence.utf8) return;
  const std::size_t first = first_high_byte(line);
  if (first == std::string_view::npos) return;
  if (!is_utf8(line.substr(first))) {
    j.evidence.eight_bit = true;
    j.evidence.utf8 = false;
    return;
  }
  if (j.evidence.utf8_long) return;
  add_reading_evidence(line, j.evidence);
  j.sjis = j.sjis && sjis_makeup(line).well_formed;
}

bool judged_utf8(const Utf8Judgement& j) {
  return reading_of(j.evidence, j.sjis) == TextReading::utf8;
}

bool lines_read_as_utf8(std::string_view lines) {
  const std::size_t first = first_high_byte(lines);
  if (first == std::string_view::npos) return false;
  // Line ends are ASCII: the text is UTF-8 from its first high byte on when every line is.
  const std::string_view from_first = lines.substr(first);
  if (!is_utf8(from_first)) return false;
  for (const char c : from_first) {
    if (static_cast<unsigned char>(c) >= 0xE0) return true;
  }
  Utf8Judgement judgement;
  while (!lines.empty()) {
    const std::size_t lf = lines.find('\n');
    std::string_view line = lines.substr(0, lf);
    lines.remove_prefix(lf == std::string_view::npos ? lines.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    judge_line(judgement, line);
  }
  return judged_utf8(judgement);
}

std::string cp1252_to_utf8(std::string_view text) {
  // 0x80-0x9F; 0 where Windows-1252 assigns nothing.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    unsigned code = u;
    if (u >= 0x80 && u < 0xA0) code = kHigh[u - 0x80] != 0 ? kHigh[u - 0x80] : 0xFFFD;
    if (code < 0x80) {
      out.push_back(c);
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}
