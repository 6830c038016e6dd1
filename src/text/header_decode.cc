#include "text/header_decode.h"

#include <optional>
#include <span>

#include "text/charsets.h"
#include "text/sjis.h"

namespace {

CharsetConverters g_converters;

// Text in a charset that takes a table, in CP932; nothing without the host's converter.
std::optional<std::string> convert_to_cp932(HostCharset charset, std::string_view bytes) {
  if (g_converters.to_cp932 == nullptr) return std::nullopt;
  return g_converters.to_cp932(charset, bytes);
}

constexpr std::string_view kGeta("\x81\xAC", 2);

unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Joins the bytes a decoder held back with the next bytes, when there are any held.
std::string_view joined(std::string_view held, std::string_view in, std::string& store) {
  if (held.empty()) return in;
  store.assign(held);
  store.append(in);
  return store;
}

}  // namespace

// --- JIS X 0208 to CP932 (which cells CP932 holds: text/sjis.h) ------------------------------

namespace {

// CP932 holds some characters twice: NEC's row 13 repeats signs of row 2, and the IBM
// characters stand both in rows 89-92 (NEC's selection) and at 0xFA40-0xFC4B. A character is
// written with the code that CP932's encoder gives it, as in an INI file typed on Windows or
// converted from UTF-8, and as the other charsets of the view come out.
std::string encoder_code(const std::string& code) {
  if (g_converters.cp932_to_utf8 == nullptr) return code;
  const std::optional<std::string> utf8 = g_converters.cp932_to_utf8(code);
  std::optional<std::string> again;
  if (utf8) again = convert_to_cp932(HostCharset::utf8, *utf8);
  return again ? *again : code;
}

// The lead bytes of the codes that CP932 holds twice: NEC's row 13, NEC's selection of the IBM
// characters and the IBM characters themselves (some of which repeat signs of row 2).
bool leads_a_twice_held_code(unsigned char lead) {
  return lead == 0x87 || lead == 0xED || lead == 0xEE || (lead >= 0xFA && lead <= 0xFC);
}

// Shift-JIS text with each character that CP932 holds twice written as its encoder writes it.
std::string with_encoder_codes(std::string_view cp932) {
  std::string out;
  for (std::size_t i = 0; i < cp932.size(); ++i) {
    const unsigned char c = byte_at(cp932, i);
    if (!sjis_is_lead(c) || i + 1 == cp932.size() || !sjis_is_trail(byte_at(cp932, i + 1))) {
      out.push_back(cp932[i]);
      continue;
    }
    const std::string pair(cp932.substr(i++, 2));
    out.append(leads_a_twice_held_code(c) ? encoder_code(pair) : pair);
  }
  return out;
}

// j1 and j2 are 0x21-0x7E.
void append_jis_pair(unsigned j1, unsigned j2, std::string& out) {
  const int row = static_cast<int>(j1) - 0x20;
  if (!cp932_has_cell(row, static_cast<int>(j2) - 0x20)) {
    out.append(kGeta);
    return;
  }
  const unsigned lead = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  const unsigned trail = j2 + ((j1 & 1) != 0 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
  const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
  out.append(row == 13 || row >= 89 ? encoder_code(code) : code);
}

// --- ISO-2022-JP -----------------------------------------------------------------------------

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;

bool is_jis_byte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

struct Escape {
  int length = -1;  // 0: the text ends inside the sequence; -1: no sequence known here
  JisMode mode = JisMode::ascii;
};

// The escape sequence at the start of `rest` (which begins with ESC), and the mode it sets.
Escape read_escape(std::string_view rest, JisMode current) {
  if (rest.size() < 2) return {0};
  const char kind = rest[1];
  if (kind != '(' && kind != '$' && kind != '&') return {};
  if (rest.size() < 3) return {0};
  const char final = rest[2];
  if (kind == '(') {
    if (final == 'B' || final == 'J' || final == 'H') return {3, JisMode::ascii};
    if (final == 'I') return {3, JisMode::kana};
    return {};
  }
  if (kind == '&') {
    // The announcement of the 1990 edition of JIS X 0208, ahead of its ESC $ B.
    return final == '@' ? Escape{3, current} : Escape{};
  }
  if (final == '@' || final == 'B') return {3, JisMode::kanji};
  if (final == 'A') return {3, JisMode::other_double};
  if (final != '(') return {};
  if (rest.size() < 4) return {0};
  // JIS X 0213 plane 1 is JIS X 0208 where the two share cells; any other set of 94 x 94
  // characters is one that CP932 lacks.
  const char set = rest[3];
  if (set == 'B' || set == '@' || set == 'Q' || set == 'O') return {4, JisMode::kanji};
  return is_jis_byte(static_cast<unsigned char>(set)) ? Escape{4, JisMode::other_double} : Escape{};
}

template <std::size_t N>
void hold(std::array<char, N>& store, std::size_t& size, std::string_view bytes) {
  size = bytes.size() < N ? bytes.size() : N;
  bytes.copy(store.data(), size);
}

// The character of the mode at `i` into out; the bytes it took, 0 when the text ends inside it
// and more is to come.
std::size_t take_jis_character(JisMode mode, std::string_view text, std::size_t i, bool last,
                               std::string& out) {
  const unsigned char c = byte_at(text, i);
  if (mode == JisMode::ascii || !is_jis_byte(c)) {
    out.push_back(text[i]);
    return 1;
  }
  if (mode == JisMode::kana) {
    if (c <= 0x5F) {
      out.push_back(static_cast<char>(c + 0x80));
    } else {
      out.append(kGeta);
    }
    return 1;
  }
  if (i + 1 == text.size() && !last) return 0;
  if (i + 1 == text.size() || !is_jis_byte(byte_at(text, i + 1))) {
    out.push_back(text[i]);  // half a pair stays as it is
    return 1;
  }
  if (mode == JisMode::kanji) {
    append_jis_pair(c, byte_at(text, i + 1), out);
  } else {
    out.append(kGeta);
  }
  return 2;
}

// ISO-2022-JP to CP932; bytes outside its escapes pass as they are.
void jis_feed(JisState& s, std::string_view in, bool last, std::string& out) {
  std::string store;
  const std::string_view text = joined({s.held.data(), s.held_size}, in, store);
  s.held_size = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = byte_at(text, i);
    std::size_t taken = 1;
    if (c == kEsc) {
      const Escape escape = read_escape(text.substr(i), s.mode);
      if (escape.length > 0) {
        s.mode = escape.mode;
        taken = static_cast<std::size_t>(escape.length);
      } else if (escape.length == 0 && !last) {
        taken = 0;
      } else {
        out.push_back(text[i]);  // no sequence of ours: the ESC stays
      }
    } else if (c == kShiftOut || c == kShiftIn) {
      s.shifted = c == kShiftOut;
    } else {
      taken = take_jis_character(s.shifted ? JisMode::kana : s.mode, text, i, last, out);
    }
    if (taken == 0) return hold(s.held, s.held_size, text.substr(i));
    i += taken;
  }
}

bool may_hold_jis(const JisState& s, std::string_view in) {
  if (s.mode != JisMode::ascii || s.shifted || s.held_size != 0) return true;
  for (const char c : in) {
    const auto u = static_cast<unsigned char>(c);
    if (u == kEsc || u == kShiftOut || u == kShiftIn) return true;
  }
  return false;
}

// --- raw UTF-8 -------------------------------------------------------------------------------

// Bytes at the end of the text that begin a UTF-8 sequence the text does not finish.
std::size_t unfinished_utf8(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const unsigned char c = byte_at(text, text.size() - back);
    if (c < 0x80) return 0;
    if (c >= 0xC0) {
      const std::size_t length = c >= 0xF0 ? 4 : (c >= 0xE0 ? 3 : 2);
      return length > back ? back : 0;
    }
  }
  return 0;
}

// In well-formed UTF-8, a byte from 0xE0 up leads a sequence of three or more bytes.
bool holds_long_sequence(std::string_view utf8) {
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0xE0) return true;
  }
  return false;
}

bool holds_eight_bit(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The piece converted when it is UTF-8 of the kind only UTF-8 text holds; else as it is. The
// result lies in `in` or in `store`.
std::string_view utf8_feed(HeaderDecoder& d, std::string_view in, bool last, std::string& store) {
  std::string joined_store;
  const std::string_view text = joined({d.utf8_held.data(), d.utf8_held_size}, in, joined_store);
  d.utf8_held_size = 0;
  // Only ever a prefix of text.
  const auto keep = [&](std::string_view part) {
    if (joined_store.empty()) return part;
    store = std::move(joined_store);
    return std::string_view(store).substr(0, part.size());
  };
  if (!holds_eight_bit(text)) return keep(text);
  const std::size_t cut = last ? 0 : unfinished_utf8(text);
  const std::string_view whole = text.substr(0, text.size() - cut);
  if (!is_utf8(whole)) return keep(text);
  hold(d.utf8_held, d.utf8_held_size, text.substr(whole.size()));
  if (holds_long_sequence(whole)) {
    if (std::optional<std::string> converted = convert_to_cp932(HostCharset::utf8, whole)) {
      store = std::move(*converted);
      return store;
    }
  }
  return keep(whole);
}

// --- encoded-words ---------------------------------------------------------------------------

struct CharsetLabel {
  std::string_view label;
  WordCharset charset;
};

constexpr CharsetLabel kCharsetLabels[] = {
    {"ISO-2022-JP", WordCharset::iso2022jp},   {"csISO2022JP", WordCharset::iso2022jp},
    {"ISO-2022-JP-1", WordCharset::iso2022jp}, {"ISO-2022-JP-2", WordCharset::iso2022jp},
    {"ISO-2022-JP-3", WordCharset::iso2022jp}, {"ISO-2022-JP-2004", WordCharset::iso2022jp},
    {"ISO-2022-JP-MS", WordCharset::iso2022jp}, {"Shift_JIS", WordCharset::shift_jis},
    {"Shift-JIS", WordCharset::shift_jis},     {"SJIS", WordCharset::shift_jis},
    {"x-sjis", WordCharset::shift_jis},        {"MS_Kanji", WordCharset::shift_jis},
    {"csShiftJIS", WordCharset::shift_jis},    {"CP932", WordCharset::shift_jis},
    {"MS932", WordCharset::shift_jis},         {"Windows-31J", WordCharset::shift_jis},
    {"csWindows31J", WordCharset::shift_jis},  {"x-ms-cp932", WordCharset::shift_jis},
    {"UTF-8", WordCharset::utf8},              {"UTF8", WordCharset::utf8},
    {"EUC-JP", WordCharset::euc_jp},           {"EUC_JP", WordCharset::euc_jp},
    {"EUCJP", WordCharset::euc_jp},            {"x-euc-jp", WordCharset::euc_jp},
    {"eucJP-ms", WordCharset::euc_jp},         {"EUC-JP-MS", WordCharset::euc_jp},
    {"csEUCPkdFmtJapanese", WordCharset::euc_jp}, {"US-ASCII", WordCharset::ascii},
    {"ASCII", WordCharset::ascii},             {"ANSI_X3.4-1968", WordCharset::ascii},
    {"csASCII", WordCharset::ascii},           {"ISO-8859-1", WordCharset::latin1},
    {"ISO_8859-1", WordCharset::latin1},       {"ISO8859-1", WordCharset::latin1},
    {"Latin1", WordCharset::latin1},           {"L1", WordCharset::latin1},
    {"csISOLatin1", WordCharset::latin1},      {"ISO-IR-100", WordCharset::latin1},
    {"CP819", WordCharset::latin1},            {"IBM819", WordCharset::latin1},
};

WordCharset charset_of(std::string_view label) {
  for (const CharsetLabel& known : kCharsetLabels) {
    if (label.size() == known.label.size() && begins_with_nocase(label, known.label)) {
      return known.charset;
    }
  }
  return WordCharset::unknown;
}

struct EncodedWord {
  std::string_view charset;
  char encoding = 0;  // 'B' or 'Q'
  std::string_view text;
  std::size_t length = 0;  // from "=?" to "?=" inclusive
};

enum class WordScan { word, unfinished, none };

// A charset ends at "?" or at the "*" of a language. RFC 2047 forbids "." too, but labels such
// as ANSI_X3.4-1968 are written with it.
bool is_token_byte(unsigned char c) {
  constexpr std::string_view kSpecials("()<>@,;:\"/[]?=*");
  return c > 0x20 && c < 0x7F && kSpecials.find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_language_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_encoded_byte(unsigned char c) { return c > 0x20 && c < 0x7F && c != '?'; }

// The encoded-word that may begin at `at` (a "="). `unfinished` when the text ends before the
// word could end within kEncodedWordMax bytes.
WordScan scan_word(std::string_view text, std::size_t at, EncodedWord& word) {
  const std::size_t limit = text.size() - at > kEncodedWordMax ? at + kEncodedWordMax : text.size();
  const WordScan cut = limit == text.size() ? WordScan::unfinished : WordScan::none;
  std::size_t i = at + 1;
  const auto skip = [&](bool (*fits)(unsigned char)) {
    while (i < limit && fits(byte_at(text, i))) ++i;
  };
  if (i >= limit) return cut;
  if (text[i++] != '?') return WordScan::none;
  const std::size_t charset = i;
  skip(is_token_byte);
  if (i >= limit) return cut;
  word.charset = text.substr(charset, i - charset);
  if (word.charset.empty()) return WordScan::none;
  if (text[i] == '*') {
    ++i;
    skip(is_language_byte);
    if (i >= limit) return cut;
  }
  if (text[i++] != '?') return WordScan::none;
  if (i >= limit) return cut;
  word.encoding = static_cast<char>(ascii_upper(byte_at(text, i++)));
  if (word.encoding != 'B' && word.encoding != 'Q') return WordScan::none;
  if (i >= limit) return cut;
  if (text[i++] != '?') return WordScan::none;
  const std::size_t encoded = i;
  skip(is_encoded_byte);
  if (i + 1 >= limit) return cut;
  if (text[i] != '?' || text[i + 1] != '=') return WordScan::none;
  word.text = text.substr(encoded, i - encoded);
  word.length = i + 2 - at;
  return WordScan::word;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with its padding, or without it as some mail programs write it.
std::optional<std::string> decode_b(std::string_view text) {
  for (int pad = 0; pad < 2 && !text.empty() && text.back() == '='; ++pad) text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    bits = ((bits << 6) | static_cast<unsigned>(value)) & 0xFFFFu;  // no more than 14 bits wait
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const unsigned char upper = ascii_upper(static_cast<unsigned char>(c));
  return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

std::optional<std::string> decode_q(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out.push_back(' ');
    } else if (text[i] != '=') {
      out.push_back(text[i]);
    } else if (i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> to_cp932(WordCharset charset, std::string_view bytes) {
  switch (charset) {
    case WordCharset::shift_jis:
      return with_encoder_codes(bytes);
    case WordCharset::ascii: {
      std::string out;
      for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
          out.push_back(c);
        } else {
          out.append(kGeta);
        }
      }
      return out;
    }
    case WordCharset::iso2022jp: {
      JisState fresh;
      std::string out;
      jis_feed(fresh, bytes, true, out);
      return out;
    }
    case WordCharset::utf8:
      return convert_to_cp932(HostCharset::utf8, bytes);
    case WordCharset::euc_jp:
      return convert_to_cp932(HostCharset::euc_jp, bytes);
    case WordCharset::latin1:
      return convert_to_cp932(HostCharset::latin1, bytes);
    case WordCharset::unknown:
      break;
  }
  return std::nullopt;
}

// The UTF-8 form of a decoded word's bytes: UTF-8 and ASCII as they are, ISO-8859-1 by its
// code points, the Japanese charsets through their CP932 form.
std::optional<std::string> to_utf8(WordCharset charset, std::string_view bytes) {
  if (charset == WordCharset::utf8 && is_utf8(bytes)) return std::string(bytes);
  if (charset == WordCharset::latin1) {
    std::string out;
    for (const char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x80) {
        out.push_back(c);
      } else {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
      }
    }
    return out;
  }
  const std::optional<std::string> cp932 = to_cp932(charset, bytes);
  if (!cp932 || g_converters.cp932_to_utf8 == nullptr) return std::nullopt;
  return g_converters.cp932_to_utf8(*cp932);
}

// A decoded word's bytes in the form the view is made in.
std::optional<std::string> to_view(const HeaderDecoder& d, WordCharset charset,
                                   std::string_view bytes) {
  return d.utf8_out ? to_utf8(charset, bytes) : to_cp932(charset, bytes);
}

// --- runs of words of one charset ------------------------------------------------------------

// The bytes that a character beginning with this byte takes.
std::size_t sjis_length(unsigned char lead) { return sjis_is_lead(lead) ? 2 : 1; }

std::size_t euc_length(unsigned char lead) {
  if (lead == 0x8F) return 3;  // JIS X 0212
  return lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE) ? 2 : 1;
}

// Bytes at the end of the text, which begins at a character, that begin a character the text
// does not finish.
std::size_t unfinished_character(std::string_view text, std::size_t (*length_of)(unsigned char)) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = length_of(byte_at(text, i));
    if (length > text.size() - i) return text.size() - i;
    i += length;
  }
  return 0;
}

std::size_t unfinished_in(WordCharset charset, std::string_view text) {
  switch (charset) {
    case WordCharset::utf8: return unfinished_utf8(text);
    case WordCharset::shift_jis: return unfinished_character(text, sjis_length);
    case WordCharset::euc_jp: return unfinished_character(text, euc_length);
    default: return 0;
  }
}

// Ends the run of words: a character its last word left unfinished goes out as the charset's
// decoder gives a cut character.
void end_run(HeaderDecoder& d, std::string& out) {
  if (d.run_charset == WordCharset::iso2022jp) {
    std::string cut;
    jis_feed(d.run_jis, {}, true, cut);
    if (!d.utf8_out) {
      out.append(cut);
    } else if (const std::optional<std::string> utf8 = to_utf8(WordCharset::shift_jis, cut)) {
      out.append(*utf8);
    }
  } else if (d.run_held_size > 0) {
    const std::string_view cut(d.run_held.data(), d.run_held_size);
    if (const std::optional<std::string> rest = to_view(d, d.run_charset, cut)) out.append(*rest);
  }
  d.run_charset = WordCharset::unknown;
  d.run_jis = JisState{};
  d.run_held_size = 0;
}

// A decoded word's bytes, read on from the bytes of the run in front of it when it is of the
// run's charset: the characters they finish go out, an unfinished one waits for the next word.
void add_to_run(HeaderDecoder& d, WordCharset charset, std::string_view bytes, std::string& out) {
  if (charset != d.run_charset) end_run(d, out);
  d.run_charset = charset;
  if (charset == WordCharset::iso2022jp) {
    if (!d.utf8_out) return jis_feed(d.run_jis, bytes, false, out);
    std::string cp932;
    jis_feed(d.run_jis, bytes, false, cp932);
    if (const std::optional<std::string> utf8 = to_utf8(WordCharset::shift_jis, cp932)) {
      out.append(*utf8);
    }
    return;
  }
  std::string store;
  const std::string_view text = joined({d.run_held.data(), d.run_held_size}, bytes, store);
  const std::string_view whole = text.substr(0, text.size() - unfinished_in(charset, text));
  const std::optional<std::string> converted = to_view(d, charset, whole);
  if (converted) out.append(*converted);
  hold(d.run_held, d.run_held_size, text.substr(whole.size()));
}

struct DecodedWord {
  WordCharset charset = WordCharset::unknown;
  std::string bytes;
};

// The word's bytes in its charset; nothing when it cannot be decoded (the host may lack the
// charset: a conversion of nothing tells).
std::optional<DecodedWord> decode_word(const EncodedWord& word) {
  const WordCharset charset = charset_of(word.charset);
  if (charset == WordCharset::unknown || !to_cp932(charset, {})) return std::nullopt;
  std::optional<std::string> bytes =
      word.encoding == 'B' ? decode_b(word.text) : decode_q(word.text);
  if (!bytes) return std::nullopt;
  return DecodedWord{charset, std::move(*bytes)};
}

enum class WordStep { decoded, kept, unfinished };

// The word that may begin at `at`: decoded into the run of words (its text to out), or to be
// kept as it is (`length` then says how many bytes belong to it; 1 when there is no word), or
// unfinished.
WordStep take_word(HeaderDecoder& d, std::string_view text, std::size_t at, bool last,
                   std::string& out, std::size_t& length) {
  EncodedWord word;
  const WordScan scan = scan_word(text, at, word);
  if (scan == WordScan::unfinished && !last) return WordStep::unfinished;
  length = scan == WordScan::word ? word.length : 1;
  std::optional<DecodedWord> decoded;
  if (scan == WordScan::word) decoded = decode_word(word);
  if (!decoded) return WordStep::kept;
  add_to_run(d, decoded->charset, decoded->bytes, out);
  return WordStep::decoded;
}

bool is_white(char c) { return c == ' ' || c == '\t'; }

void hold_words(HeaderDecoder& d, std::string_view rest) { d.words_held.assign(rest); }

// White space behind a decoded word, at `i`: dropped when a decoded word follows it, else the
// run of words ends in front of it. The index behind what was taken; npos when the text ran
// out and the rest is held.
std::size_t take_white_behind_word(HeaderDecoder& d, std::string_view text, std::size_t i,
                                   bool last, std::string& out) {
  std::size_t end = i;
  while (end < text.size() && is_white(text[end])) ++end;
  if (end - i <= kEncodedWordMax) {
    if (end == text.size() && !last) {
      hold_words(d, text.substr(i));
      return std::string_view::npos;
    }
    if (end < text.size() && text[end] == '=') {
      std::size_t length = 0;
      const WordStep step = take_word(d, text, end, last, out, length);
      if (step == WordStep::unfinished) {
        hold_words(d, text.substr(i));
        return std::string_view::npos;
      }
      if (step == WordStep::decoded) return end + length;
    }
  }
  end_run(d, out);
  d.behind_word = false;
  out.append(text.substr(i, end - i));
  return end;
}

void words_feed(HeaderDecoder& d, std::string_view in, bool last, std::string& out) {
  std::string store;
  const std::string_view whole = joined(d.words_held, in, store);
  d.words_held.clear();  // whole lies in `in` or in `store`, never in the held bytes
  std::size_t i = 0;
  while (i < whole.size()) {
    if (d.behind_word) {
      i = take_white_behind_word(d, whole, i, last, out);
      if (i == std::string_view::npos) return;
      continue;
    }
    const std::size_t at = whole.find("=?", i);
    if (at == std::string_view::npos) {
      const bool cut_start = !last && whole.back() == '=';
      out.append(whole.substr(i, whole.size() - i - (cut_start ? 1 : 0)));
      if (cut_start) hold_words(d, "=");
      return;
    }
    out.append(whole.substr(i, at - i));
    std::size_t length = 0;
    const WordStep step = take_word(d, whole, at, last, out, length);
    if (step == WordStep::unfinished) return hold_words(d, whole.substr(at));
    if (step == WordStep::kept) out.append(whole.substr(at, length));
    d.behind_word = step == WordStep::decoded;
    i = at + length;
  }
  if (last) end_run(d, out);
}

}  // namespace

void decode_header_piece(HeaderDecoder& decoder, std::string_view piece, bool last,
                         std::string& view) {
  std::string raw_store;
  const std::string_view raw = utf8_feed(decoder, piece, last, raw_store);
  if (!may_hold_jis(decoder.raw_jis, raw)) return words_feed(decoder, raw, last, view);
  std::string jis;
  jis_feed(decoder.raw_jis, raw, last, jis);
  words_feed(decoder, jis, last, view);
}

void header_decode_convert_with(const CharsetConverters& converters) { g_converters = converters; }

std::string decoded_header_line(std::string_view line) {
  HeaderDecoder decoder;
  std::string view;
  decode_header_piece(decoder, line, true, view);
  return view;
}

std::optional<std::string> decoded_header_line_utf8(std::string_view line) {
  HeaderDecoder decoder;
  decoder.utf8_out = true;
  // The raw text as the view reads it: UTF-8 of the kind only UTF-8 text holds stays; any other
  // is CP932 (raw ISO-2022-JP read at its escapes), made UTF-8. Encoded-words are ASCII, which
  // both spell alike.
  std::string raw;
  if (is_utf8(line) && holds_long_sequence(line)) {
    raw.assign(line);
  } else {
    std::string cp932;
    jis_feed(decoder.raw_jis, line, true, cp932);
    if (g_converters.cp932_to_utf8 == nullptr) return std::nullopt;
    std::optional<std::string> utf8 = g_converters.cp932_to_utf8(cp932);
    if (!utf8) return std::nullopt;
    raw = std::move(*utf8);
  }
  std::string view;
  words_feed(decoder, raw, true, view);
  return view;
}

void begin_header_search(HeaderSearch& state, std::string_view search) {
  state = HeaderSearch{};
  state.search = search;
}

bool header_search_piece(HeaderSearch& state, std::string_view piece, bool last) {
  if (state.found) return true;
  decode_header_piece(state.decoder, piece, last, state.view);
  if (state.view.find(state.search) != std::string::npos) {
    state.found = true;
    return true;
  }
  // What could begin a match that the next piece's view ends.
  const std::size_t keep = state.search.empty() ? 0 : state.search.size() - 1;
  if (state.view.size() > keep) state.view.erase(0, state.view.size() - keep);
  return false;
}

bool search_needs_decoded_view(std::string_view search) { return holds_eight_bit(search); }

std::optional<EncodedWordBytes> encoded_word_at(std::string_view text, std::size_t at) {
  EncodedWord word;
  if (at >= text.size() || text[at] != '=' || scan_word(text, at, word) != WordScan::word) {
    return std::nullopt;
  }
  std::optional<std::string> bytes =
      word.encoding == 'B' ? decode_b(word.text) : decode_q(word.text);
  if (!bytes) return std::nullopt;
  return EncodedWordBytes{word.charset, charset_of(word.charset), std::move(*bytes), word.length};
}

std::string jis_to_cp932(std::string_view jis) {
  JisState fresh;
  std::string out;
  jis_feed(fresh, jis, true, out);
  return out;
}
