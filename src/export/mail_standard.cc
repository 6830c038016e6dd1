#include "export/mail_standard.h"

#include <iterator>
#include <span>
#include <utility>

#include "export/header_words.h"
#include "export/meant_text.h"
#include "platform/host_text.h"
#include "text/charsets.h"
#include "text/jis_encode.h"
#include "text/sjis.h"

namespace {

using Lines = std::span<const std::string>;
// The lines of the mail being made standard: each is moved to the result once it is decided.
using MailLines = std::span<std::string>;

// Multipart mails nest; deeper than this, a part is copied as it is.
constexpr int kDepthMax = 20;

struct FieldRange {
  std::size_t begin;
  std::size_t end;
};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && begins_with_nocase(a, b);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The header's fields: each a first line and the lines that continue it.
std::vector<FieldRange> fields_of(Lines header) {
  std::vector<FieldRange> fields;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (continues_field(header[i]) && !fields.empty()) {
      fields.back().end = i + 1;
    } else {
      fields.push_back({i, i + 1});
    }
  }
  return fields;
}

std::string joined_value(Lines header, const FieldRange& field) {
  std::string value = header[field.begin].substr(field_name(header[field.begin]).size() + 1);
  for (std::size_t i = field.begin + 1; i < field.end; ++i) value.append(header[i]);
  return value;
}

// Content-Type: the media type as written and lowered, its parameters as written, and the two
// that matter here.
struct ContentType {
  std::string media;        // "text/plain" as written
  std::string type;         // "text", lowered; empty when there is no Content-Type
  std::vector<std::string> other_parameters;  // as written, the charset left out
  std::string charset;      // lowered, quotes taken off
  std::string boundary;     // as written, quotes taken off
};

std::string unquoted(std::string_view value) {
  value = trimmed(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

ContentType read_content_type(std::string_view value) {
  ContentType ct;
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] == '"') quoted = !quoted;
    if (i == value.size() || (value[i] == ';' && !quoted)) {
      parts.push_back(trimmed(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  ct.media = std::string(parts[0]);
  ct.type = lower(parts[0].substr(0, parts[0].find('/')));
  if (ct.type.empty()) ct.type = "text";
  for (std::size_t k = 1; k < parts.size(); ++k) {
    const std::string_view part = parts[k];
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    const std::string name = lower(trimmed(part.substr(0, equals)));
    const std::string_view raw = equals == std::string_view::npos ? "" : part.substr(equals + 1);
    if (name == "charset") {
      ct.charset = lower(unquoted(raw));
      continue;
    }
    if (name == "boundary") ct.boundary = unquoted(raw);
    ct.other_parameters.emplace_back(part);
  }
  return ct;
}

// What the 8-bit text of a part is, over all its lines.
struct BodyMakeup {
  SjisMakeup sjis;
  ReadingEvidence reading;
};

BodyMakeup body_makeup(Lines body) {
  BodyMakeup m;
  for (const std::string& line : body) {
    const SjisMakeup s = sjis_makeup(line);
    m.sjis.eight_bit = m.sjis.eight_bit || s.eight_bit;
    m.sjis.well_formed = m.sjis.well_formed && s.well_formed;
    m.sjis.kana = m.sjis.kana || s.kana;
    m.sjis.beyond_jis = m.sjis.beyond_jis || s.beyond_jis;
    m.sjis.disputed = m.sjis.disputed || s.disputed;
    m.sjis.escape = m.sjis.escape || s.escape;
    if (s.eight_bit) add_reading_evidence(line, m.reading);
  }
  return m;
}

bool is_shift_jis_label(const std::string& charset) {
  return charset == "shift_jis" || charset == "shift-jis" || charset == "sjis" ||
         charset == "x-sjis";
}

bool is_cp932_label(const std::string& charset) {
  return charset == "cp932" || charset == "windows-31j" || charset == "ms932" ||
         charset == "x-ms-cp932" || charset == "cswindows31j";
}

// Whether a label is wrong for the part's 8-bit bytes, read as they are.
bool label_misses(const std::string& charset, const BodyMakeup& m, TextReading reading) {
  if (charset.empty() || charset == "us-ascii" || charset.starts_with("iso-2022-jp")) return true;
  if (charset == "utf-8" || charset == "utf8") return !m.reading.utf8;
  // A mailbox converted to UTF-8 kept the Japanese labels of its mails.
  if (reading == TextReading::utf8) return is_shift_jis_label(charset) || is_cp932_label(charset);
  // CP932's own characters under a Shift_JIS label: decoders of the label lose them.
  if (is_shift_jis_label(charset)) return m.sjis.beyond_jis;
  return false;
}

struct Relabel {
  bool active = false;
  const char* charset = "Shift_JIS";
  bool to_utf8 = false;
  std::vector<std::string> converted;  // the body in UTF-8, for to_utf8
};

// The new label of a text body, when it needs one; counts the body that fits nothing.
Relabel decide_relabel(Lines body, const ContentType& ct, StandardMail& result) {
  Relabel relabel;
  const BodyMakeup m = body_makeup(body);
  if (!m.sjis.eight_bit) return relabel;
  TextReading reading = reading_of(m.reading, m.sjis.well_formed);
  if (!label_misses(ct.charset, m, reading)) return relabel;
  // JIS X 0208 alone holds only assigned characters; beyond it, the conversion finds the cells
  // that no charset holds, and the text is no Shift-JIS after all.
  const JisMeaning meaning = jis_meaning_of_label(ct.charset);
  const bool to_utf8 = m.sjis.beyond_jis || (m.sjis.disputed && meaning == JisMeaning::windows);
  if (reading == TextReading::shift_jis && m.sjis.well_formed && to_utf8) {
    for (const std::string& line : body) {
      std::optional<std::string> utf8 = meant_utf8(line, meaning);
      if (!utf8) {
        relabel.converted.clear();
        reading = reading_of(m.reading, false);
        break;
      }
      relabel.converted.push_back(std::move(*utf8));
    }
  }
  if (reading == TextReading::utf8) {
    relabel.charset = "UTF-8";
    ++result.parts_in_utf8;
  } else if (reading == TextReading::western) {
    relabel.charset = "windows-1252";
  } else if (!m.sjis.well_formed || (to_utf8 && relabel.converted.empty())) {
    ++result.parts_not_text;
    return {};
  } else if (to_utf8) {
    relabel.charset = "UTF-8";
    relabel.to_utf8 = true;
  }
  relabel.active = true;
  ++result.parts_relabelled;
  return relabel;
}

std::string content_type_line(const ContentType& ct, std::string_view charset) {
  std::string line = "Content-Type: " + (ct.media.empty() ? std::string("text/plain") : ct.media);
  for (const std::string& parameter : ct.other_parameters) line.append("; ").append(parameter);
  return line.append("; charset=").append(charset);
}

bool copies_bytes(std::string_view encoding) {
  const std::string e = lower(trimmed(encoding));
  return e.empty() || e == "7bit" || e == "8bit" || e == "binary";
}

// Whether a line opens (or, with close, ends) a part of a multipart body.
bool is_boundary_line(std::string_view line, std::string_view boundary, bool& close) {
  if (line.size() < boundary.size() + 2 || !line.starts_with("--") ||
      line.substr(2, boundary.size()) != boundary) {
    return false;
  }
  std::string_view rest = line.substr(boundary.size() + 2);
  close = rest.starts_with("--");
  if (close) rest.remove_prefix(2);
  return trimmed(rest).empty();
}

void fix_entity(MailLines lines, bool top, int depth, StandardMail& result,
                std::vector<std::string>& out);

// Writes a header field that the export made of one the mail had (a Content-Type that keeps
// the mail's other parameters): in standard form too, or, holding what is no text, as it is,
// and said.
void put_field(std::string field, StandardMail& result, std::vector<std::string>& out) {
  const std::string lines[] = {std::move(field)};
  switch (encode_header_field(lines, out)) {
    case FieldResult::encoded:
      ++result.header_lines_encoded;
      break;
    case FieldResult::kept:
      out.push_back(lines[0]);
      break;
    case FieldResult::not_text:
      result.bad_header_lines.push_back(lines[0]);
      out.push_back(lines[0]);
      break;
  }
}

void fix_multipart_body(MailLines body, const std::string& boundary, int depth, StandardMail& result,
                        std::vector<std::string>& out) {
  std::size_t part_start = 0;
  bool in_part = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    bool close = false;
    if (!is_boundary_line(body[i], boundary, close)) {
      if (!in_part) out.push_back(std::move(body[i]));
      continue;
    }
    if (in_part) fix_entity(body.subspan(part_start, i - part_start), false, depth + 1, result, out);
    out.push_back(std::move(body[i]));
    if (close) {
      out.insert(out.end(), std::make_move_iterator(body.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                 std::make_move_iterator(body.end()));
      return;
    }
    in_part = true;
    part_start = i + 1;
  }
  if (in_part) fix_entity(body.subspan(part_start), false, depth + 1, result, out);
}

void fix_entity(MailLines lines, bool top, int depth, StandardMail& result,
                std::vector<std::string>& out) {
  std::size_t header_end = 0;
  while (header_end < lines.size() && !lines[header_end].empty()) ++header_end;
  const MailLines header = lines.subspan(0, header_end);
  const MailLines body = header_end < lines.size() ? lines.subspan(header_end + 1) : MailLines{};
  const std::vector<FieldRange> fields = fields_of(header);
  const FieldRange* type_field = nullptr;
  const FieldRange* encoding_field = nullptr;
  bool has_mime_version = false;
  for (const FieldRange& field : fields) {
    const std::string_view name = field_name(header[field.begin]);
    if (same_name(name, "Content-Type") && type_field == nullptr) type_field = &field;
    if (same_name(name, "Content-Transfer-Encoding") && encoding_field == nullptr) {
      encoding_field = &field;
    }
    if (same_name(name, "MIME-Version")) has_mime_version = true;
  }
  const ContentType ct =
      type_field != nullptr ? read_content_type(joined_value(header, *type_field)) : ContentType{};
  const std::string encoding =
      encoding_field != nullptr ? joined_value(header, *encoding_field) : std::string();
  const bool multipart = ct.type == "multipart" && !ct.boundary.empty() && depth < kDepthMax;
  Relabel relabel;
  if (!multipart && (ct.type.empty() || ct.type == "text") && copies_bytes(encoding) &&
      depth <= kDepthMax) {
    relabel = decide_relabel(body, ct, result);
  }
  const char* charset = relabel.charset;
  constexpr const char* kEightBit = "Content-Transfer-Encoding: 8bit";
  for (const FieldRange& field : fields) {
    if (relabel.active && &field == type_field) {
      put_field(content_type_line(ct, charset), result, out);
      if (encoding_field == nullptr) out.push_back(kEightBit);
      continue;
    }
    if (relabel.active && &field == encoding_field) {
      out.push_back(kEightBit);
      continue;
    }
    const MailLines field_lines = header.subspan(field.begin, field.end - field.begin);
    const std::size_t first_out = out.size();
    switch (encode_header_field(field_lines, out)) {
      case FieldResult::encoded:
        ++result.header_lines_encoded;
        break;
      case FieldResult::kept:
        out.insert(out.end(), std::make_move_iterator(field_lines.begin()),
                   std::make_move_iterator(field_lines.end()));
        break;
      case FieldResult::not_text:
        result.bad_header_lines.push_back(header[field.begin]);
        out.insert(out.end(), std::make_move_iterator(field_lines.begin()),
                   std::make_move_iterator(field_lines.end()));
        break;
    }
    // A line longer than the standard allows goes out as it was, and is said: a line without
    // blanks has nowhere to be broken, and readers that take a break for a blank would see
    // another text.
    for (std::size_t k = first_out; k < out.size(); ++k) {
      if (out[k].size() > kHeaderLineMax) result.long_header_lines.push_back(out[k]);
    }
  }
  if (top && !has_mime_version) out.push_back("MIME-Version: 1.0");
  if (type_field == nullptr && relabel.active) {
    put_field(content_type_line(ct, charset), result, out);
    if (encoding_field == nullptr) out.push_back(kEightBit);
  } else if (type_field == nullptr && top) {
    // Mail of 7-bit text: ISO-2022-JP when it holds its escapes, else ASCII.
    const bool jis = body_makeup(body).sjis.escape;
    out.push_back(jis ? "Content-Type: text/plain; charset=ISO-2022-JP"
                      : "Content-Type: text/plain; charset=US-ASCII");
  }
  if (header_end < lines.size()) out.push_back(std::string());
  if (multipart) {
    fix_multipart_body(body, ct.boundary, depth, result, out);
  } else if (relabel.to_utf8) {
    out.insert(out.end(), relabel.converted.begin(), relabel.converted.end());
  } else {
    out.insert(out.end(), std::make_move_iterator(body.begin()),
               std::make_move_iterator(body.end()));
  }
}

}  // namespace

StandardMail make_standard(std::vector<std::string> mail) {
  StandardMail result;
  if (mail.empty() || field_name(mail[0]).empty()) {
    result.no_header = true;
    result.lines = std::move(mail);
    return result;
  }
  result.lines.reserve(mail.size() + 3);
  fix_entity(mail, true, 0, result, result.lines);
  return result;
}

std::optional<std::string> header_value(const std::vector<std::string>& mail,
                                        std::string_view name) {
  std::size_t header_end = 0;
  while (header_end < mail.size() && !mail[header_end].empty()) ++header_end;
  const Lines header = Lines(mail).subspan(0, header_end);
  for (const FieldRange& field : fields_of(header)) {
    if (same_name(field_name(header[field.begin]), name)) return joined_value(header, field);
  }
  return std::nullopt;
}
