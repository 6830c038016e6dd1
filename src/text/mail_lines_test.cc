#include "text/mail_lines.h"

#include <gtest/gtest.h>

namespace {

// One rule for every reader of header lines: the splitter's hint, the export, the check.
TEST(FieldName, IsPrintableAsciiUpToTheColon) {
  struct Case {
    const char* line;
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"Subject: hello", "Subject", "the bytes in front of the colon"},
      {"X-Mailer:x", "X-Mailer", "no blank needed behind the colon"},
      {"From:", "From", "an empty value"},
      {"X-*: literal", "X-*", "a star is a printable byte like another"},
      {": no name", "", "a colon alone names nothing"},
      {"From a@b", "", "no colon: an envelope line"},
      {"Fr om: x", "", "a blank ends the name"},
      {"Subject\t: x", "", "so does a tab"},
      {"\x83\x5C: x", "", "a Shift-JIS character is no ASCII"},
      {"\x7F: x", "", "nor is DEL printable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(field_name(c.line), c.name);
  }
}

}  // namespace
