// A mail made into a message that a standards-following mail client reads as its sender meant,
// in two passes over its lines: the first decides (the plan, a plain value), the second reads
// the mail again from its start and hands its lines, changed where the plan says, to whoever
// writes them. Memory is bounded by a line (a header field with its continuation lines counts
// as one), never by a mail.
//
// What the plan changes: raw 8-bit header text becomes encoded-words (export/header_words.h);
// a text part (or a body without MIME header fields) whose 8-bit bytes do not fit its label
// (none, US-ASCII, ISO-2022-JP, UTF-8 on bytes that are not UTF-8, Shift_JIS on CP932's own
// characters, a Japanese label on UTF-8) is labelled with what its bytes are (text/charsets.h,
// TextReading), with "Content-Transfer-Encoding: 8bit": UTF-8 and Western text (windows-1252)
// keep their bytes; Shift-JIS text keeps them as "charset=Shift_JIS" when every character means
// under that label what its own label meant (WAVE DASH under ISO-2022-JP, FULLWIDTH TILDE under
// none: text/charsets.h, JisMeaning), and is converted to UTF-8 so otherwise. A mail without
// MIME-Version or Content-Type gets them. Everything else stays byte for byte: base64 and
// quoted-printable parts, the multipart structure, the other header lines in their order, bodies
// in charsets that fit their bytes. A mail that begins with no header field stays as it is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/mail_time.h"
#include "text/charsets.h"
#include "text/mail_lines.h"

// The longest header line a standard mail may hold, its line end aside.
inline constexpr std::size_t kHeaderLineMax = 998;

// Whole lines of a mail as they are stored, each ended by CR LF and no other CR in them, many
// at a time; false stops them.
struct StoredLines {
  void* context = nullptr;
  bool (*take)(void* context, std::string_view stored) = nullptr;
};

// The lines of one mail, read forward from a place and again from a place seen before. `next`
// gives the next line or piece of a long line, false behind the mail's last line; `tell` the
// place of the next one; `seek` goes back to a place that `tell` gave. `pass_stored`, where the
// source has it, hands the lines from here to the mail's end to `sink` in bulk, as long as they
// are stored as CR LF lines: true when it got to the mail's end (or the sink stopped it), false
// when the rest is to be read line by line from where it stands.
struct MailLineSource {
  void* context = nullptr;
  bool (*next)(void* context, TextLine& line) = nullptr;
  std::int64_t (*tell)(void* context) = nullptr;
  bool (*seek)(void* context, std::int64_t at) = nullptr;
  bool (*pass_stored)(void* context, const StoredLines& sink) = nullptr;
};

// A change to the mail's lines at a place of the first pass.
enum class PlanEditKind : std::uint8_t {
  insert,   // `lines` go in front of the line at `at` (or the mail's end)
  replace,  // the lines from `at` up to `until` (a header field) are `lines` instead
  convert,  // the lines from `at` up to `until` (a body) go in UTF-8, as `meaning` reads them
};

struct PlanEdit {
  std::int64_t at = 0;
  std::int64_t until = 0;
  PlanEditKind kind = PlanEditKind::insert;
  JisMeaning meaning = JisMeaning::windows;
  std::vector<std::string> lines{};
};

// The header fields that the formats and the upload name a mail by.
enum class NamedField : std::uint8_t { return_path, from, date, subject, message_id };
inline constexpr std::size_t kNamedFields = 5;

// The value (behind the ":", continuation lines joined) of the first field of a name in the
// mail's header, as it came and as it is written.
struct FieldValue {
  bool found = false;
  std::string as_stored{};
  std::string standard{};
};

struct ExportPlan {
  std::int64_t start = 0;  // the place of the mail's first line
  std::vector<PlanEdit> edits{};  // in the order of their places
  int header_lines_encoded = 0;   // header fields written as encoded-words
  int parts_relabelled = 0;       // text parts (or bodies) given the charset of their bytes
  bool no_header = false;         // the mail begins with no header field: kept as it was
  std::vector<std::string> bad_header_lines{};   // fields with 8-bit bytes that are not text: kept
  std::vector<std::string> long_header_lines{};  // header lines over kHeaderLineMax bytes: kept
  int parts_not_text = 0;  // text whose 8-bit bytes fit no charset we know: kept
  int parts_in_utf8 = 0;   // of parts_relabelled: UTF-8 under a label of Japanese or none
  std::array<FieldValue, kNamedFields> fields{};

  [[nodiscard]] const FieldValue& field(NamedField name) const {
    return fields[static_cast<std::size_t>(name)];
  }
};

// The time of the mail's Date: field, when it can be read.
[[nodiscard]] inline std::optional<MailTime> plan_date(const ExportPlan& plan) {
  const FieldValue& date = plan.field(NamedField::date);
  return date.found ? read_mail_time(date.as_stored) : std::nullopt;
}

// The first pass: reads the mail from where the source stands to its end and decides. Nothing
// is written. False when the source could not go back to a place of the mail.
[[nodiscard]] bool plan_mail(const MailLineSource& source, ExportPlan& plan);

// Where the second pass hands the mail's lines in their standard form: each line without its
// line end, a line longer than the reader's limit in pieces (`first` on its first, `last` on
// its last). False stops the pass (a write failed).
// `take_stored`, where it is given, takes lines that need no change in their stored form
// (StoredLines) instead.
struct StandardLines {
  void* context = nullptr;
  bool (*take)(void* context, std::string_view piece, bool first, bool last) = nullptr;
  bool (*take_stored)(void* context, std::string_view stored) = nullptr;
};

// The second pass: reads the mail again from its start and hands its lines, changed as the plan
// says, to `out`. False when the source could not go back to the mail's start or `out` stopped.
[[nodiscard]] bool write_planned(const MailLineSource& source, const ExportPlan& plan,
                                 const StandardLines& out);
