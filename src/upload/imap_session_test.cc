#include "upload/imap_session.h"

#include <gtest/gtest.h>

namespace {

TEST(ImapString, QuotedOrLiteralAsTheServerTakesIt) {
  ImapSession plain;
  ImapSession plus;
  take_capabilities(plus, "CAPABILITY IMAP4rev1 LITERAL+ UIDPLUS");
  ImapSession utf8;
  utf8.utf8 = true;
  struct Case {
    const ImapSession* session;
    std::string text;
    std::string argument;
    const char* why;
  };
  const Case cases[] = {
      {&plain, "Archive.LISTS", "\"Archive.LISTS\"", "plain text quoted"},
      {&plain, "a\"b\\c", "\"a\\\"b\\\\c\"", "quote and backslash escaped"},
      {&plus, "p\xC3\xA4ss", "{5+}\r\np\xC3\xA4ss", "8-bit bytes: a non-synchronizing literal"},
      {&plain, "a\r\nb", "{4}\r\na\r\nb", "a line end: a literal"},
      {&utf8, "\xE6\x97\xA5", "\"\xE6\x97\xA5\"", "UTF-8 quoted once UTF8=ACCEPT is on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(imap_string(*c.session, c.text), c.argument);
  }
  EXPECT_TRUE(has_capability(plus, "UIDPLUS"));
  EXPECT_FALSE(has_capability(plain, "LITERAL+"));
}

TEST(ReadString, QuotedAtomNilAndLiteral) {
  ImapResponse r{.line = "* LIST (\\HasNoChildren) \".\" {5}", .literals = {"A.B.C"}};
  std::size_t at = r.line.find(')') + 1;
  std::size_t literal = 0;
  EXPECT_EQ(read_string(r, at, literal), ".");
  EXPECT_EQ(read_string(r, at, literal), "A.B.C");
  ImapResponse nil{.line = "* LIST () NIL \"a\\\"q\"", .literals = {}};
  at = nil.line.find(')') + 1;
  literal = 0;
  EXPECT_EQ(read_string(nil, at, literal), "");
  EXPECT_EQ(read_string(nil, at, literal), "a\"q");
}

}  // namespace
