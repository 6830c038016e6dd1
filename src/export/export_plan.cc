#include "export/export_plan.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "export/header_words.h"
#include "export/meant_text.h"
#include "text/jis_encode.h"
#include "text/sjis.h"

namespace {

// Multipart mails nest; deeper than this, a part is copied as it is.
constexpr int kDepthMax = 20;

constexpr const char* kEightBit = "Content-Transfer-Encoding: 8bit";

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

// The value of a field given as its lines: behind the name's colon, the lines that continue it
// joined.
std::string joined_value(std::span<const std::string> lines) {
  std::string value = lines[0].substr(field_name(lines[0]).size() + 1);
  for (std::size_t i = 1; i < lines.size(); ++i) value.append(lines[i]);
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

void add_makeup(BodyMakeup& m, std::string_view line) {
  const SjisMakeup s = sjis_makeup(line);
  m.sjis.eight_bit = m.sjis.eight_bit || s.eight_bit;
  m.sjis.well_formed = m.sjis.well_formed && s.well_formed;
  m.sjis.kana = m.sjis.kana || s.kana;
  m.sjis.beyond_jis = m.sjis.beyond_jis || s.beyond_jis;
  m.sjis.disputed = m.sjis.disputed || s.disputed;
  m.sjis.escape = m.sjis.escape || s.escape;
  if (s.eight_bit) add_reading_evidence(line, m.reading);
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

// A header field the export makes of one the mail had (a Content-Type that keeps the mail's
// other parameters): in standard form too, or, holding what is no text, as it is, and said.
void put_field(std::string field, ExportPlan& plan, std::vector<std::string>& out) {
  const std::string lines[] = {std::move(field)};
  switch (encode_header_field(lines, out)) {
    case FieldResult::encoded:
      ++plan.header_lines_encoded;
      break;
    case FieldResult::kept:
      out.push_back(lines[0]);
      break;
    case FieldResult::not_text:
      plan.bad_header_lines.push_back(lines[0]);
      out.push_back(lines[0]);
      break;
  }
}

// One whole line of the first pass: its text (valid until the next line is read) and places.
struct Line {
  std::string_view text;
  std::int64_t at = 0;
  std::int64_t behind = 0;
};

// What a header field came to in the first pass, until its entity decides (a text part's
// Content-Type and Content-Transfer-Encoding give way to new ones when it is relabelled).
struct FieldOutcome {
  std::int64_t at = 0;
  std::int64_t until = 0;
  FieldResult result = FieldResult::kept;
  std::vector<std::string> encoded{};
  std::string first_line{};                 // when not text
  std::vector<std::string> long_lines{};
  bool is_type = false;
  bool is_encoding = false;
};

// The mail, or one part of a multipart body, while its lines are read.
struct Entity {
  bool top = false;
  int depth = 0;
  bool header_done = false;
  std::vector<FieldOutcome> fields{};
  bool has_type = false;
  bool has_encoding = false;
  bool has_mime_version = false;
  ContentType ct{};
  std::string encoding{};
  std::int64_t header_end = 0;  // the empty line's place, or the entity's end
  std::int64_t body_start = 0;
  bool multipart = false;
  bool epilogue = false;        // behind the closing boundary line
  BodyMakeup makeup{};
};

struct Relabel {
  bool active = false;
  const char* charset = "Shift_JIS";
  bool to_utf8 = false;
  JisMeaning meaning = JisMeaning::windows;
};

struct Planner {
  const MailLineSource& source;
  ExportPlan& plan;
  bool values_only = false;  // a mail with no header: only the named fields' values are taken
  std::vector<Entity> stack{};
  std::string joined{};      // a line that came in pieces
  std::vector<std::string> field{};  // the field being read: its first line and those behind
  std::size_t field_lines = 0;
  std::int64_t field_at = 0;
  std::int64_t field_until = 0;
};

bool read_line(Planner& p, Line& line) {
  TextLine piece;
  line.at = p.source.tell(p.source.context);
  if (!p.source.next(p.source.context, piece)) return false;
  if (!piece.more) {
    line.text = piece.text;
  } else {
    p.joined.assign(piece.text);
    while (piece.more && p.source.next(p.source.context, piece)) p.joined.append(piece.text);
    line.text = p.joined;
  }
  line.behind = p.source.tell(p.source.context);
  return true;
}

// The value of a field the formats name a mail by, when it is the first of its name.
void note_named_value(Planner& p, std::span<const std::string> lines,
                      const std::vector<std::string>* encoded) {
  static constexpr std::array<std::string_view, kNamedFields> kNames = {
      "Return-Path", "From", "Date", "Subject", "Message-ID"};
  const std::string_view name = field_name(lines[0]);
  if (name.empty()) return;
  for (std::size_t k = 0; k < kNamedFields; ++k) {
    FieldValue& value = p.plan.fields[k];
    if (value.found || !same_name(name, kNames[k])) continue;
    value.found = true;
    value.as_stored = joined_value(lines);
    value.standard = encoded != nullptr ? joined_value(*encoded) : value.as_stored;
  }
}

void finish_field(Planner& p, Entity& e) {
  if (p.field_lines == 0) return;
  const std::span<const std::string> lines(p.field.data(), p.field_lines);
  p.field_lines = 0;
  if (p.values_only) {
    note_named_value(p, lines, nullptr);
    return;
  }
  FieldOutcome o{.at = p.field_at, .until = p.field_until};
  o.result = encode_header_field(lines, o.encoded);
  if (o.result == FieldResult::not_text) o.first_line = lines[0];
  // A line longer than the standard allows goes out as it was, and is said: a line without
  // blanks has nowhere to be broken, and readers that take a break for a blank would see
  // another text.
  const auto note_long = [&](std::span<const std::string> written) {
    for (const std::string& line : written) {
      if (line.size() > kHeaderLineMax) o.long_lines.push_back(line);
    }
  };
  if (o.result == FieldResult::encoded) {
    note_long(o.encoded);
  } else {
    note_long(lines);
  }
  const std::string_view name = field_name(lines[0]);
  if (same_name(name, "Content-Type") && !e.has_type) {
    e.has_type = true;
    o.is_type = true;
    e.ct = read_content_type(joined_value(lines));
  }
  if (same_name(name, "Content-Transfer-Encoding") && !e.has_encoding) {
    e.has_encoding = true;
    o.is_encoding = true;
    e.encoding = joined_value(lines);
  }
  if (same_name(name, "MIME-Version")) e.has_mime_version = true;
  if (e.top) note_named_value(p, lines, o.result == FieldResult::encoded ? &o.encoded : nullptr);
  // A field kept as it is, with no fault, is nothing the entity must decide again.
  if (o.result != FieldResult::kept || !o.long_lines.empty() || o.is_type || o.is_encoding) {
    e.fields.push_back(std::move(o));
  }
}

void header_line(Planner& p, Entity& e, const Line& line) {
  if (line.text.empty()) {
    finish_field(p, e);
    e.header_done = true;
    e.header_end = line.at;
    e.body_start = line.behind;
    return;
  }
  if (p.field_lines == 0 || !continues_field(line.text)) {
    finish_field(p, e);
    p.field_at = line.at;
  }
  if (p.field.size() <= p.field_lines) p.field.emplace_back();
  p.field[p.field_lines++].assign(line.text);
  p.field_until = line.behind;
}

bool is_leaf_text(const Entity& e) {
  return !e.multipart && (e.ct.type.empty() || e.ct.type == "text") && copies_bytes(e.encoding) &&
         e.depth <= kDepthMax;
}

// Whether every line of the body, from its start up to `end`, is CP932 that converts to UTF-8.
// The source is left at `end`.
bool body_converts(Planner& p, const Entity& e, std::int64_t end, JisMeaning meaning, bool& sought) {
  sought = true;
  if (!p.source.seek(p.source.context, e.body_start)) return false;
  Line line;
  bool all = true;
  while (p.source.tell(p.source.context) < end && read_line(p, line)) {
    if (all && !meant_utf8(line.text, meaning)) all = false;
  }
  return all;
}

// The new label of a text body, when it needs one; counts the body that fits nothing.
std::optional<Relabel> decide_relabel(Planner& p, const Entity& e, std::int64_t end, bool& sought) {
  Relabel relabel;
  const BodyMakeup& m = e.makeup;
  if (!m.sjis.eight_bit) return relabel;
  TextReading reading = reading_of(m.reading, m.sjis.well_formed);
  if (!label_misses(e.ct.charset, m, reading)) return relabel;
  // JIS X 0208 alone holds only assigned characters; beyond it, the conversion finds the cells
  // that no charset holds, and the text is no Shift-JIS after all.
  relabel.meaning = jis_meaning_of_label(e.ct.charset);
  const bool to_utf8 = m.sjis.beyond_jis || (m.sjis.disputed && relabel.meaning == JisMeaning::windows);
  bool converts = false;
  if (reading == TextReading::shift_jis && m.sjis.well_formed && to_utf8) {
    converts = body_converts(p, e, end, relabel.meaning, sought);
    if (!p.source.seek(p.source.context, end)) return std::nullopt;
    if (!converts) reading = reading_of(m.reading, false);
  }
  if (reading == TextReading::utf8) {
    relabel.charset = "UTF-8";
    ++p.plan.parts_in_utf8;
  } else if (reading == TextReading::western) {
    relabel.charset = "windows-1252";
  } else if (!m.sjis.well_formed || (to_utf8 && !converts)) {
    ++p.plan.parts_not_text;
    return Relabel{};
  } else if (to_utf8) {
    relabel.charset = "UTF-8";
    relabel.to_utf8 = true;
  }
  relabel.active = true;
  ++p.plan.parts_relabelled;
  return relabel;
}

void add_edit(ExportPlan& plan, PlanEditKind kind, std::int64_t at, std::int64_t until,
              std::vector<std::string> lines, JisMeaning meaning = JisMeaning::windows) {
  plan.edits.push_back({.at = at, .until = until, .kind = kind, .meaning = meaning,
                        .lines = std::move(lines)});
}

// The entity's fields as its label decides them, and what its header must gain.
void resolve_header(Planner& p, Entity& e, const Relabel& relabel, std::int64_t end) {
  ExportPlan& plan = p.plan;
  for (FieldOutcome& o : e.fields) {
    if (relabel.active && o.is_type) {
      std::vector<std::string> lines;
      put_field(content_type_line(e.ct, relabel.charset), plan, lines);
      if (!e.has_encoding) lines.emplace_back(kEightBit);
      add_edit(plan, PlanEditKind::replace, o.at, o.until, std::move(lines));
      continue;
    }
    if (relabel.active && o.is_encoding) {
      add_edit(plan, PlanEditKind::replace, o.at, o.until, {kEightBit});
      continue;
    }
    switch (o.result) {
      case FieldResult::encoded:
        ++plan.header_lines_encoded;
        add_edit(plan, PlanEditKind::replace, o.at, o.until, std::move(o.encoded));
        break;
      case FieldResult::kept:
        break;
      case FieldResult::not_text:
        plan.bad_header_lines.push_back(std::move(o.first_line));
        break;
    }
    for (std::string& line : o.long_lines) plan.long_header_lines.push_back(std::move(line));
  }
  e.fields.clear();
  std::vector<std::string> added;
  if (e.top && !e.has_mime_version) added.emplace_back("MIME-Version: 1.0");
  if (!e.has_type && relabel.active) {
    put_field(content_type_line(e.ct, relabel.charset), plan, added);
    if (!e.has_encoding) added.emplace_back(kEightBit);
  } else if (!e.has_type && e.top) {
    // Mail of 7-bit text: ISO-2022-JP when it holds its escapes, else ASCII.
    added.emplace_back(e.makeup.sjis.escape ? "Content-Type: text/plain; charset=ISO-2022-JP"
                                            : "Content-Type: text/plain; charset=US-ASCII");
  }
  if (!added.empty()) add_edit(plan, PlanEditKind::insert, e.header_end, e.header_end, std::move(added));
  if (relabel.to_utf8) {
    add_edit(plan, PlanEditKind::convert, e.body_start, end, {}, relabel.meaning);
  }
}

// The header has ended (at its empty line, or with the entity): a multipart decides now.
void header_ended(Entity& e) {
  e.multipart = e.ct.type == "multipart" && !e.ct.boundary.empty() && e.depth < kDepthMax;
}

// The entity ends at `end` (the place of the line behind it, or the mail's end). False when the
// source could not go back; `sought` tells that it was moved.
bool end_entity(Planner& p, Entity& e, std::int64_t end, bool& sought) {
  if (p.values_only) return true;
  if (!e.header_done) {
    finish_field(p, e);
    e.header_done = true;
    e.header_end = e.body_start = end;
    header_ended(e);
    if (e.multipart) resolve_header(p, e, Relabel{}, end);
  }
  if (e.multipart) return true;
  Relabel relabel;
  if (is_leaf_text(e)) {
    const std::optional<Relabel> decided = decide_relabel(p, e, end, sought);
    if (!decided) return false;
    relabel = *decided;
  }
  resolve_header(p, e, relabel, end);
  return true;
}

// The entities from `level` down end at `end`.
bool end_entities(Planner& p, std::size_t level, std::int64_t end, bool& sought) {
  while (p.stack.size() > level) {
    if (!end_entity(p, p.stack.back(), end, sought)) return false;
    p.stack.pop_back();
  }
  return true;
}

bool take_line(Planner& p, const Line& line) {
  // A boundary line of a multipart ends the parts inside it; the outermost one's counts.
  for (std::size_t k = 0; k < p.stack.size(); ++k) {
    Entity& m = p.stack[k];
    bool close = false;
    if (!m.multipart || m.epilogue || !is_boundary_line(line.text, m.ct.boundary, close)) continue;
    bool sought = false;
    if (!end_entities(p, k + 1, line.at, sought)) return false;
    if (sought && !p.source.seek(p.source.context, line.behind)) return false;
    Entity& multipart = p.stack[k];
    if (close) {
      multipart.epilogue = true;
    } else {
      p.stack.push_back(Entity{.top = false, .depth = multipart.depth + 1});
    }
    return true;
  }
  Entity& e = p.stack.back();
  if (!e.header_done) {
    header_line(p, e, line);
    if (e.header_done) {
      if (p.values_only) {
        p.stack.clear();  // nothing more to read of the mail but its end
        return true;
      }
      header_ended(e);
      if (e.multipart) resolve_header(p, e, Relabel{}, line.at);
    }
  } else if (!e.multipart) {
    add_makeup(e.makeup, line.text);
  }
  return true;
}

// What the stored lines of a body show, taken many at a time: the Shift-JIS makeup of the
// bytes at once (CR and LF are ASCII, which pairs with no byte), and each line's reading until
// the reading is settled.
struct BulkMakeup {
  BodyMakeup* makeup;  // nullptr: nothing is looked at
};

bool take_bulk_makeup(void* context, std::string_view stored) {
  BodyMakeup* m = static_cast<BulkMakeup*>(context)->makeup;
  if (m == nullptr) return true;
  const SjisMakeup s = sjis_makeup(stored);
  if (!s.eight_bit) {
    m->sjis.escape = m->sjis.escape || s.escape;
    return true;
  }
  m->sjis.eight_bit = true;
  m->sjis.well_formed = m->sjis.well_formed && s.well_formed;
  m->sjis.kana = m->sjis.kana || s.kana;
  m->sjis.beyond_jis = m->sjis.beyond_jis || s.beyond_jis;
  m->sjis.disputed = m->sjis.disputed || s.disputed;
  m->sjis.escape = m->sjis.escape || s.escape;
  while (!stored.empty() && !reading_settled(m->reading)) {
    const std::size_t lf = stored.find('\n');
    add_reading_evidence(stored.substr(0, lf - 1), m->reading);
    stored.remove_prefix(lf + 1);
  }
  return true;
}

// The rest of the mail through the makeup of its one entity (or of nothing); true when it got to
// the mail's end.
bool pass_body_makeup(Planner& p) {
  BulkMakeup bulk{p.stack.empty() ? nullptr : &p.stack[0].makeup};
  return p.source.pass_stored(p.source.context, StoredLines{&bulk, take_bulk_makeup});
}

}  // namespace

bool plan_mail(const MailLineSource& source, ExportPlan& plan) {
  plan = ExportPlan{};
  plan.start = source.tell(source.context);
  Planner p{.source = source, .plan = plan};
  Line line;
  if (!read_line(p, line)) {
    plan.no_header = true;
    return true;
  }
  plan.no_header = field_name(line.text).empty();
  p.values_only = plan.no_header;
  p.stack.push_back(Entity{.top = true, .depth = 0});
  // Tried once a mail: what could not go in bulk is read line by line to the mail's end.
  bool bulk = source.pass_stored != nullptr;
  do {
    if (!p.stack.empty() && !take_line(p, line)) return false;
    // The body of a mail that is no multipart, or what follows the header of a mail kept as it
    // is: in bulk where the source has it.
    if (bulk &&
        (p.stack.empty() || (p.stack.size() == 1 && p.stack[0].header_done && !p.stack[0].multipart))) {
      bulk = false;
      if (pass_body_makeup(p)) break;
    }
  } while (read_line(p, line));
  bool sought = false;
  if (p.stack.empty()) return true;
  const std::int64_t end = source.tell(source.context);
  if (p.values_only) {
    finish_field(p, p.stack.back());
    return true;
  }
  if (!end_entities(p, 0, end, sought)) return false;
  std::stable_sort(plan.edits.begin(), plan.edits.end(),
                   [](const PlanEdit& a, const PlanEdit& b) { return a.at < b.at; });
  return true;
}

bool write_planned(const MailLineSource& source, const ExportPlan& plan, const StandardLines& out) {
  if (!source.seek(source.context, plan.start)) return false;
  const auto put = [&](std::string_view text) { return out.take(out.context, text, true, true); };
  std::string joined;
  std::size_t e = 0;
  const std::size_t edits = plan.edits.size();
  TextLine piece;
  bool bulk = source.pass_stored != nullptr && out.take_stored != nullptr;
  for (;;) {
    const std::int64_t at = source.tell(source.context);
    for (; e < edits && plan.edits[e].at == at && plan.edits[e].kind == PlanEditKind::insert; ++e) {
      for (const std::string& line : plan.edits[e].lines) {
        if (!put(line)) return false;
      }
    }
    if (e == edits && bulk) {
      bulk = false;
      // Nothing more to change: the rest in bulk, where it is stored as CR LF lines.
      struct Passed {
        const StandardLines& out;
        bool refused = false;
      } passed{out};
      const StoredLines sink{&passed, [](void* context, std::string_view stored) {
                               auto& p = *static_cast<Passed*>(context);
                               p.refused = !p.out.take_stored(p.out.context, stored);
                               return !p.refused;
                             }};
      if (source.pass_stored(source.context, sink)) return !passed.refused;
    }
    if (!source.next(source.context, piece)) return true;
    if (e < edits && plan.edits[e].at == at) {
      const PlanEdit& edit = plan.edits[e++];
      if (edit.kind == PlanEditKind::replace) {
        for (const std::string& line : edit.lines) {
          if (!put(line)) return false;
        }
        while (source.tell(source.context) < edit.until && source.next(source.context, piece)) {
        }
        continue;
      }
      // Every line of the body converts: the first pass found it so.
      for (bool more = true; more;) {
        joined.assign(piece.text);
        while (piece.more && source.next(source.context, piece)) joined.append(piece.text);
        const std::optional<std::string> utf8 = meant_utf8(joined, edit.meaning);
        if (!put(utf8 ? std::string_view(*utf8) : std::string_view(joined))) return false;
        more = source.tell(source.context) < edit.until && source.next(source.context, piece);
      }
      continue;
    }
    for (bool first = true;; first = false) {
      if (!out.take(out.context, piece.text, first, !piece.more)) return false;
      if (!piece.more) break;
      if (!source.next(source.context, piece)) {
        if (!out.take(out.context, {}, false, true)) return false;
        break;
      }
    }
  }
}
