// One mail given as its lines made standard in memory (export/export_plan.h says what that does):
// the form that tests and the fuzzer hold the two passes to, and the reading of header fields
// that a server gives back as lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_plan.h"

// What making a mail standard did, and what it could not do.
struct StandardMail {
  std::vector<std::string> lines;         // the mail to write, without line ends
  int header_lines_encoded = 0;           // header fields written as encoded-words
  int parts_relabelled = 0;               // text parts (or bodies) given the charset of their bytes
  bool no_header = false;                 // the mail begins with no header field: kept as it was
  std::vector<std::string> bad_header_lines;  // fields with 8-bit bytes that are not text: kept
  std::vector<std::string> long_header_lines;  // header lines over kHeaderLineMax bytes: kept
  int parts_not_text = 0;                 // text whose 8-bit bytes fit no charset we know: kept
  int parts_in_utf8 = 0;  // of parts_relabelled: UTF-8 under a label of Japanese or none
};

// The standard form of a mail given as its lines (without line ends): its plan made and carried
// out over the lines.
[[nodiscard]] StandardMail make_standard(const std::vector<std::string>& mail);

// The value (behind the ":", continuation lines joined) of the first field of that name (any
// case) in the mail's header; nothing when the header has none.
[[nodiscard]] std::optional<std::string> header_value(const std::vector<std::string>& mail,
                                                      std::string_view name);
