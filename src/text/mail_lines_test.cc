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


TEST(MailLines, BodyEndInBulkIsTheDelimiterLine) {
  struct Case {
    int delimiter;
    bool scans;
    const char* why;
  };
  const Case cases[] = {
      {'~', true, "a printable byte"},
      {0x0C, true, "the form feed mailboxes use"},
      {'\r', false, "text mode drops CR: lines alone can tell"},
      {'\n', false, "LF ends every line: lines alone can tell"},
      {0x1A, false, "Ctrl-Z ends the text in text mode: lines alone can tell"},
  };
  const std::string_view stored = "a\r\n~\r\nnext\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const StoredBodyEnd end = delimiter_line_end(c.delimiter);
    ASSERT_EQ(end.scan != nullptr, c.scans);
    if (!c.scans) continue;
    const DelimitedBytes found = end.scan(stored.data(), stored.size(), end.context);
    const DelimitedBytes expected =
        stored_up_to_delimiter_line(stored.data(), stored.size(), static_cast<char>(c.delimiter));
    EXPECT_EQ(found.stored, expected.stored);
    EXPECT_EQ(found.line, expected.line);
    EXPECT_EQ(found.behind, expected.behind);
  }
  const StoredBodyEnd tilde = delimiter_line_end(cases[0].delimiter);
  const DelimitedBytes at = tilde.scan(stored.data(), stored.size(), tilde.context);
  EXPECT_TRUE(at.stored);
  EXPECT_EQ(at.line, 3u);
  EXPECT_EQ(at.behind, 6u);
}

}  // namespace
