#include "export/header_words.h"

#include <optional>

#include "export/meant_text.h"
#include "platform/host_text.h"
#include "text/charsets.h"
#include "text/header_decode.h"
#include "text/jis_encode.h"
#include "text/sjis.h"

namespace {

constexpr std::size_t kWordMax = 75;  // RFC 2047's bound of an encoded-word

bool has_eight_bit(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Fields whose value is addresses: their phrases and comments may be encoded-words, the
// addresses themselves never.
bool is_address_field(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "From", "To", "Cc", "Bcc", "Reply-To", "Sender", "Return-Path", "Resent-From",
      "Resent-To", "Resent-Cc", "Resent-Sender", "Disposition-Notification-To"};
  for (const std::string_view known : kNames) {
    if (name.size() == known.size() && begins_with_nocase(name, known)) return true;
  }
  return false;
}

// Fields of MIME parameters (name="...", filename="..."): a quoted value keeps its quotes
// around its encoded-words, as mail programs write a file name and read it back.
bool is_parameter_field(std::string_view name) {
  return (name.size() == 12 && begins_with_nocase(name, "Content-Type")) ||
         (name.size() == 19 && begins_with_nocase(name, "Content-Disposition"));
}

// How a field's value is cut into words.
enum class FieldKind { text, address, parameters };

// A piece of the field's value: text to copy, or text to encode.
struct Piece {
  std::string text;
  bool encode = false;
};

// Cuts the value into pieces. A word (between blanks) with an 8-bit byte is encoded; in an
// address field a word ends at the specials as well, and a quoted string with an 8-bit byte
// is encoded without its quotes; in a parameter field a word ends at ";" and "=", and a quoted
// value is encoded inside its quotes. Encoded words with only blanks between them become one
// piece.
std::vector<Piece> cut_value(std::string_view value, FieldKind kind) {
  const bool address = kind == FieldKind::address;
  const bool parameters = kind == FieldKind::parameters;
  std::vector<Piece> pieces;
  const auto add = [&](std::string_view text, bool encode) {
    if (text.empty()) return;
    const bool blanks_before = !pieces.empty() && !pieces.back().encode &&
                               pieces.back().text.find_first_not_of(" \t") == std::string::npos;
    if (!pieces.empty() && pieces.back().encode == encode && !blanks_before) {
      pieces.back().text.append(text);
    } else {
      pieces.push_back({std::string(text), encode});
    }
  };
  constexpr std::string_view kSpecials("<>()[],;:@\"");
  std::size_t i = 0;
  while (i < value.size()) {
    if (is_blank(value[i])) {
      std::size_t end = i;
      while (end < value.size() && is_blank(value[end])) ++end;
      // Kept apart from copied text: blanks between two encoded words join them below.
      pieces.push_back({std::string(value.substr(i, end - i)), false});
      i = end;
      continue;
    }
    if ((address || parameters) && value[i] == '"') {
      std::size_t end = i + 1;
      std::string inner;
      while (end < value.size() && value[end] != '"') {
        if (value[end] == '\\' && end + 1 < value.size()) ++end;
        const std::size_t length = sjis_char_length(value, end);
        inner.append(value.substr(end, length));
        end += length;
      }
      const std::size_t stop = end < value.size() ? end + 1 : end;
      if (has_eight_bit(inner) && parameters) {
        add("\"", false);
        pieces.push_back({inner, true});
        pieces.push_back({std::string(value.substr(end, stop - end)), false});
      } else if (has_eight_bit(inner)) {
        add(inner, true);
      } else {
        add(value.substr(i, stop - i), false);
      }
      i = stop;
      continue;
    }
    if (address && kSpecials.find(value[i]) != std::string_view::npos) {
      // An address in angle brackets is copied whole; 8-bit text in brackets is no address,
      // and its words are encoded as any others.
      std::size_t end = i + 1;
      if (value[i] == '<') {
        std::size_t close = end;
        while (close < value.size() && value[close - 1] != '>') ++close;
        if (!has_eight_bit(value.substr(i, close - i))) end = close;
      }
      add(value.substr(i, end - i), false);
      i = end;
      continue;
    }
    if (parameters && (value[i] == ';' || value[i] == '=')) {
      add(value.substr(i, 1), false);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && !is_blank(value[end]) &&
           !(address && kSpecials.find(value[end]) != std::string_view::npos) &&
           !(parameters && (value[end] == ';' || value[end] == '=' || value[end] == '"'))) {
      end += sjis_char_length(value, end);
    }
    if (end > value.size()) end = value.size();
    const std::string_view word = value.substr(i, end - i);
    if (parameters && has_eight_bit(word) && !pieces.empty() && pieces.back().text.ends_with("=")) {
      // A parameter value of 8-bit text is no token: quoted, as its encoded-words need.
      add("\"", false);
      pieces.push_back({std::string(word), true});
      pieces.push_back({"\"", false});
    } else {
      add(word, has_eight_bit(word));
    }
    i = end;
  }
  // Blanks alone between two encoded pieces are part of the encoded text. So are blanks
  // between an encoded piece and an encoded-word that was there: decoders drop blanks between
  // two encoded-words, and these blanks were text that a reader saw.
  const auto is_blanks = [](const Piece& p) {
    return !p.encode && p.text.find_first_not_of(" \t") == std::string::npos;
  };
  // Only text of the encoded-word form (=?charset?B|Q?text?=) is one: a decoder keeps the
  // blanks next to anything else, so they must not be encoded as well.
  const auto is_old_word = [](const Piece& p) {
    const std::string_view t = p.text;
    if (p.encode || t.size() < 8 || !t.starts_with("=?") || !t.ends_with("?=")) return false;
    const std::size_t q1 = t.find('?', 2);
    if (q1 == std::string_view::npos || q1 == 2 || q1 + 3 > t.size() - 2) return false;
    const char e = t[q1 + 1];
    return (e == 'B' || e == 'b' || e == 'Q' || e == 'q') && t[q1 + 2] == '?';
  };
  std::vector<Piece> joined;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const bool between = is_blanks(pieces[k]) && !joined.empty() && k + 1 < pieces.size();
    if (between && joined.back().encode && pieces[k + 1].encode) {
      joined.back().text.append(pieces[k].text).append(pieces[k + 1].text);
      ++k;
      continue;
    }
    if (between && is_old_word(joined.back()) && pieces[k + 1].encode) {
      joined.push_back({pieces[k].text + pieces[k + 1].text, true});
      ++k;
      continue;
    }
    if (between && joined.back().encode && is_old_word(pieces[k + 1])) {
      joined.back().text.append(pieces[k].text);
      continue;
    }
    joined.push_back(pieces[k]);
  }
  return joined;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kBase64[v >> 18], kBase64[(v >> 12) & 63], kBase64[(v >> 6) & 63], kBase64[v & 63]};
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kBase64[v >> 18], kBase64[(v >> 12) & 63],
            i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=', '='};
  }
  return out;
}

std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// The lines of the field as it is written: breaks only at blanks, a new line once the next
// word would pass the fold width.
struct Folder {
  std::vector<std::string>& out;
  std::string line;
  bool empty_line = true;  // nothing but the field name is on the first line yet

  std::size_t room(std::string_view space) const {
    const std::size_t used = line.size() + space.size();
    return used < kFoldWidth ? kFoldWidth - used : 0;
  }
  void put(std::string_view space, std::string_view word) {
    if (!space.empty() && !empty_line && line.size() + space.size() + word.size() > kFoldWidth) {
      out.push_back(std::move(line));
      line.assign(space);
    } else {
      line.append(space);
    }
    line.append(word);
    empty_line = false;
  }
  void finish() { out.push_back(std::move(line)); }
};

// Copied text goes out word by word; blanks at its end wait as the gap in front of what
// follows, where the line may be broken.
struct Writer {
  Folder folder;
  std::string pending;
};

// Copied text, broken at its blanks where the line needs it.
void put_text(Writer& w, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t word = i;
    while (word < text.size() && is_blank(text[word])) ++word;
    w.pending.append(text.substr(i, word - i));
    if (word == text.size()) return;
    std::size_t end = word;
    while (end < text.size() && !is_blank(text[end])) end += sjis_char_length(text, end);
    if (end > text.size()) end = text.size();
    w.folder.put(w.pending, text.substr(word, end - word));
    w.pending.clear();
    i = end;
  }
}

// The characters of one encoded-word's text, one by one: ISO-2022-JP from Shift-JIS, or UTF-8.
struct WordText {
  bool jis = false;
  std::string_view text;  // Shift-JIS for jis, else UTF-8
  std::size_t at = 0;

  bool done() const { return at >= text.size(); }
  std::size_t next_length() const {
    if (jis) return sjis_char_length(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return at + length > text.size() ? text.size() - at : length;
  }
};

// The bytes of the next word: as many characters as base64 of `capacity` characters holds
// (at least one).
std::string take_word_bytes(WordText& w, std::size_t capacity) {
  std::string bytes;
  JisEncoder encoder;
  for (bool first = true; !w.done(); first = false) {
    const std::string_view character = w.text.substr(w.at, w.next_length());
    std::string trial = bytes;
    JisEncoder trial_encoder = encoder;
    if (w.jis) {
      jis_put_char(trial_encoder, character, trial);
      std::string closed = trial;
      JisEncoder closing = trial_encoder;
      jis_finish(closing, closed);
      if (!first && base64_length(closed.size()) > capacity) break;
    } else {
      trial.append(character);
      if (!first && base64_length(trial.size()) > capacity) break;
    }
    bytes = std::move(trial);
    encoder = trial_encoder;
    w.at += character.size();
  }
  if (w.jis) jis_finish(encoder, bytes);
  return bytes;
}

// Writes text as encoded-words, the first sized to the room on the line where it fits a few
// characters, each further one behind a blank.
void put_encoded(Folder& f, std::string_view space, WordText text) {
  const std::string_view prefix = text.jis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?";
  const std::size_t overhead = prefix.size() + 2;
  constexpr std::size_t kFewCharacters = 12;  // base64 of at least a few characters
  std::string_view gap = space;
  while (!text.done()) {
    std::size_t width = f.room(gap);
    if (width < overhead + kFewCharacters && (!gap.empty() && !f.empty_line)) {
      width = kFoldWidth - (gap.empty() ? 1 : gap.size());
    }
    if (width > kWordMax) width = kWordMax;
    const std::size_t capacity = width > overhead ? (width - overhead) / 4 * 4 : 4;
    const std::string bytes = take_word_bytes(text, capacity);
    f.put(gap, std::string(prefix) + base64(bytes) + "?=");
    gap = " ";
  }
}

// Encoded-words whose bytes do not fit their charset, as mail programs of phones and of
// Windows wrote them: Shift-JIS bytes (a carrier's emoji, CP932's characters) inside an
// ISO-2022-JP, UTF-8 or US-ASCII word, CP932's characters in ISO-2022-JP's escapes or under a
// Shift_JIS label. Their text is read as the Shift-JIS it is, and written anew as the bodies of
// such mails are.
struct RepairedWords {
  std::string value;  // the field's value, each run of words holding a misfit as its CP932 text
  JisMeaning meaning = JisMeaning::windows;  // what the misfit's label meant
};

// The CP932 text of a word of Shift-JIS's family, and whether its bytes do not fit its label;
// nothing for a word of any other charset, or one whose bytes are no Shift-JIS.
struct WordReading {
  std::string cp932;
  bool misfit = false;
};

std::optional<WordReading> read_word(const EncodedWordBytes& word) {
  WordReading r;
  bool eight_bit = has_eight_bit(word.bytes);
  switch (word.charset) {
    case WordCharset::iso2022jp:
      r.cp932 = jis_to_cp932(word.bytes);
      break;
    case WordCharset::shift_jis:
    case WordCharset::ascii:
      r.cp932 = word.bytes;
      break;
    case WordCharset::utf8:
      if (!eight_bit || is_utf8(word.bytes)) return std::nullopt;
      r.cp932 = word.bytes;
      break;
    default:
      return std::nullopt;
  }
  const SjisMakeup m = sjis_makeup(r.cp932);
  if (!m.well_formed) return std::nullopt;
  switch (word.charset) {
    case WordCharset::iso2022jp:
      r.misfit = eight_bit || m.beyond_jis;
      break;
    case WordCharset::shift_jis:
      r.misfit = m.beyond_jis && jis_meaning_of_label(word.label) == JisMeaning::standard;
      break;
    default:
      r.misfit = eight_bit;
      break;
  }
  if (r.misfit && m.beyond_jis && !cp932_to_utf8(r.cp932)) return std::nullopt;
  return r;
}

// The value with each run of encoded-words (blanks alone between them, which readers drop)
// that holds a misfit replaced by the run's text; nothing when no word needs it.
std::optional<RepairedWords> repair_words(std::string_view value) {
  RepairedWords out;
  bool repaired = false;
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t at = value.find("=?", i);
    if (at == std::string_view::npos) break;
    out.value.append(value.substr(i, at - i));
    // The run of words from here.
    std::string text;
    bool misfit = false;
    bool readable = true;
    JisMeaning meaning = JisMeaning::windows;
    std::size_t end = at;
    std::size_t words = 0;
    for (std::size_t next = at;;) {
      const std::optional<EncodedWordBytes> word = encoded_word_at(value, next);
      if (!word) break;
      const std::optional<WordReading> reading = read_word(*word);
      if (!reading) readable = false;
      if (reading) {
        text.append(reading->cp932);
        if (reading->misfit && !misfit) meaning = jis_meaning_of_label(word->label);
        misfit = misfit || reading->misfit;
      }
      ++words;
      end = next + word->length;
      next = end;
      while (next < value.size() && is_blank(value[next])) ++next;
      if (next == value.size()) break;
    }
    if (words == 0) {
      out.value.append(value.substr(at, 2));
      i = at + 2;
      continue;
    }
    if (misfit && readable) {
      if (!repaired) out.meaning = meaning;
      repaired = true;
      out.value.append(text);
    } else {
      out.value.append(value.substr(at, end - at));
    }
    i = end;
  }
  if (!repaired) return std::nullopt;
  out.value.append(value.substr(i < value.size() ? i : value.size()));
  return out;
}

// Whether the bytes are Shift-JIS of characters CP932 holds.
bool is_cp932_text(std::string_view text) {
  const SjisMakeup m = sjis_makeup(text);
  return m.well_formed && (!m.beyond_jis || cp932_to_utf8(text).has_value());
}

}  // namespace

std::string base64_of(std::string_view bytes) { return base64(bytes); }

// Whether the field's lines, joined, hold no 8-bit byte, no ESC and no "=?": a field of plain
// ASCII, kept as it is (most fields of most mails), told without joining its lines.
bool plain_field(std::span<const std::string> lines) {
  char before = '\0';  // the last byte of the line before, for a "=?" across the join
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (first_high_byte(line) != std::string_view::npos ||
        line.find('\x1B') != std::string::npos || line.find("=?") != std::string::npos ||
        (before == '=' && line.front() == '?')) {
      return false;
    }
    before = line.back();
  }
  return true;
}

FieldResult encode_header_field(std::span<const std::string> lines, std::vector<std::string>& out) {
  if (plain_field(lines)) return FieldResult::kept;
  std::string field;
  for (const std::string& line : lines) field.append(line);
  // Raw ISO-2022-JP, as mail programs before MIME wrote it, is read as its characters are.
  const bool raw_jis = !has_eight_bit(field) && field.find('\x1B') != std::string::npos;
  const bool words = !has_eight_bit(field) && field.find("=?") != std::string::npos;
  if (!has_eight_bit(field) && !raw_jis && !words) return FieldResult::kept;
  const std::string_view name = field_name(field);
  if (name.empty()) return has_eight_bit(field) ? FieldResult::not_text : FieldResult::kept;
  std::string_view value = std::string_view(field).substr(name.size() + 1);
  // What the text's disputed characters mean: raw 8-bit text has no label.
  JisMeaning meaning = JisMeaning::windows;
  bool known_sjis = false;  // read as Shift-JIS from a label that says so
  std::string read;
  if (raw_jis) {
    read = decoded_header_line(value);
    meaning = JisMeaning::standard;
    known_sjis = true;
  } else if (words) {
    std::optional<RepairedWords> repaired = repair_words(value);
    if (!repaired) return FieldResult::kept;
    read = std::move(repaired->value);
    meaning = repaired->meaning;
    known_sjis = true;
  }
  if (known_sjis) {
    if (!has_eight_bit(read)) return FieldResult::kept;  // escapes of no known charset
    value = read;
  }
  // Raw 8-bit text is Shift-JIS, unless it reads as UTF-8 (which stays UTF-8) or as Western
  // text (Windows-1252, written as UTF-8).
  bool raw_utf8 = false;
  if (!known_sjis) {
    const TextReading reading = reading_of_text(value, is_cp932_text(value));
    raw_utf8 = reading != TextReading::shift_jis;
    if (reading == TextReading::western) {
      read = cp1252_to_utf8(value);
      value = read;
    }
  }
  const FieldKind kind = is_address_field(name)     ? FieldKind::address
                         : is_parameter_field(name) ? FieldKind::parameters
                                                    : FieldKind::text;
  std::vector<Piece> pieces = cut_value(value, kind);
  // Readers drop every blank between the colon and the first encoded-word, where the raw text
  // lost only the one that parts it from the name: the others are text, and go into the word.
  if (pieces.size() >= 2 && !pieces[0].encode && pieces[1].encode && pieces[0].text.size() > 1 &&
      pieces[0].text.find_first_not_of(" \t") == std::string::npos) {
    pieces[1].text.insert(0, pieces[0].text, 1);
    pieces[0].text.resize(1);
  }
  std::vector<std::string> converted(pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!pieces[k].encode || raw_utf8) continue;
    const SjisMakeup makeup = sjis_makeup(pieces[k].text);
    if (!makeup.well_formed) return FieldResult::not_text;
    if (makeup.kana || makeup.beyond_jis || (makeup.disputed && meaning == JisMeaning::windows)) {
      std::optional<std::string> utf8 = meant_utf8(pieces[k].text, meaning);
      if (!utf8) return FieldResult::not_text;
      converted[k] = std::move(*utf8);
    }
    // Text of JIS X 0208 alone holds only assigned characters: it needs no conversion to know.
  }
  std::vector<std::string> lines_out;
  Writer w{Folder{lines_out, std::string(name) + ":"}, {}};
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& piece = pieces[k];
    if (!piece.encode) {
      put_text(w, piece.text);
      continue;
    }
    // An encoded-word stands apart from the text in front of it: behind a blank, or at the
    // opening of a comment; text glued to it behind gets a blank as well.
    const std::string& line = w.folder.line;
    const bool opens = line.back() == '(' || (kind == FieldKind::parameters &&
                                              (line.back() == '"' || line.back() == '='));
    if (w.pending.empty() && !opens) w.pending = " ";
    WordText words;
    words.jis = !raw_utf8 && converted[k].empty();
    words.text = words.jis || raw_utf8 ? std::string_view(piece.text) : converted[k];
    put_encoded(w.folder, w.pending, words);
    w.pending.clear();
    if (k + 1 < pieces.size()) {
      const std::string& next = pieces[k + 1].text;
      const bool closes = next.empty() || is_blank(next[0]) || next[0] == ')' || next[0] == ',' ||
                          (kind == FieldKind::parameters && (next[0] == '"' || next[0] == ';'));
      if (!closes) w.pending = " ";
    }
  }
  w.folder.line.append(w.pending);
  w.folder.finish();
  out.insert(out.end(), lines_out.begin(), lines_out.end());
  return FieldResult::encoded;
}
