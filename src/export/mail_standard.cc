#include "export/mail_standard.h"

#include <span>

#include "text/mail_lines.h"
#include "text/sjis.h"

namespace {

// The lines of a mail in memory, each whole; a line's place is its number.
struct LinesRead {
  const std::vector<std::string>& lines;
  std::size_t next = 0;
};

bool next_of(void* context, TextLine& line) {
  auto& r = *static_cast<LinesRead*>(context);
  if (r.next >= r.lines.size()) return false;
  line = TextLine{};
  line.text = r.lines[r.next++];
  line.has_line_end = true;
  return true;
}

std::int64_t tell_of(void* context) {
  return static_cast<std::int64_t>(static_cast<LinesRead*>(context)->next);
}

bool seek_of(void* context, std::int64_t at) {
  auto& r = *static_cast<LinesRead*>(context);
  if (at < 0 || static_cast<std::size_t>(at) > r.lines.size()) return false;
  r.next = static_cast<std::size_t>(at);
  return true;
}

bool take_line(void* context, std::string_view piece, bool first, bool /*last*/) {
  auto& out = *static_cast<std::vector<std::string>*>(context);
  if (first) {
    out.emplace_back(piece);
  } else {
    out.back().append(piece);
  }
  return true;
}

}  // namespace

StandardMail make_standard(const std::vector<std::string>& mail) {
  LinesRead read{mail};
  const MailLineSource source{&read, next_of, tell_of, seek_of};
  ExportPlan plan;
  StandardMail result;
  if (!plan_mail(source, plan)) return result;
  (void)write_planned(source, plan, StandardLines{&result.lines, take_line});
  result.header_lines_encoded = plan.header_lines_encoded;
  result.parts_relabelled = plan.parts_relabelled;
  result.no_header = plan.no_header;
  result.bad_header_lines = std::move(plan.bad_header_lines);
  result.long_header_lines = std::move(plan.long_header_lines);
  result.parts_not_text = plan.parts_not_text;
  result.parts_in_utf8 = plan.parts_in_utf8;
  return result;
}

std::optional<std::string> header_value(const std::vector<std::string>& mail,
                                        std::string_view name) {
  for (std::size_t i = 0; i < mail.size() && !mail[i].empty(); ++i) {
    const std::string_view line_name = field_name(mail[i]);
    if (line_name.size() != name.size() || !begins_with_nocase(line_name, name)) continue;
    // A line that continues a field above it begins no field, so a named line is a first line.
    std::string value = mail[i].substr(line_name.size() + 1);
    for (std::size_t k = i + 1; k < mail.size() && continues_field(mail[k]); ++k) {
      value.append(mail[k]);
    }
    return value;
  }
  return std::nullopt;
}
