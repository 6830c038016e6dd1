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

TEST(AppendedUids, EveryMailOfABatchInOrder) {
  struct Case {
    std::string code;
    std::size_t most;
    std::vector<std::uint32_t> uids;
    const char* why;
  };
  const Case cases[] = {
      {"APPENDUID 38505 3955", 1, {3955}, "one mail"},
      {"APPENDUID 38505 3955:3958", 4, {3955, 3956, 3957, 3958}, "a range"},
      {"APPENDUID 38505 7,9:10,12", 4, {7, 9, 10, 12}, "ranges and single ones"},
      {"APPENDUID 38505 5:3", 3, {3, 4, 5}, "a range given high to low"},
      {"APPENDUID 38505 1:4294967295", 8, {}, "more than the batch: none trusted"},
      {"APPENDUID 38505 3955:3958", 3, {}, "one more than the batch"},
      {"APPENDUID 38505 3955 x", 1, {}, "something behind the set"},
      {"APPENDUID 38505 4294967296", 1, {}, "no UID of 32 bits"},
      {"APPENDUID 38505 0", 1, {}, "no UID is 0"},
      {"APPENDUID 38505", 1, {}, "no set"},
      {"READ-WRITE", 1, {}, "another code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(appended_uids(ImapCompletion{.status = "OK", .code = c.code, .text = {}}, c.most), c.uids);
  }
}

TEST(AppendedUidValidity, TheFolderOfTheAppend) {
  struct Case {
    const char* code;
    std::uint32_t uidvalidity;
    const char* why;
  };
  const Case cases[] = {
      {"APPENDUID 38505 3955", 38505, "one mail"},
      {"APPENDUID 4294967295 1:4", 4294967295u, "the largest of 32 bits"},
      {"APPENDUID 4294967296 1", 0, "no value of 32 bits"},
      {"APPENDUID 38505", 0, "no set behind it"},
      {"APPENDUID x 1", 0, "no number"},
      {"READ-WRITE", 0, "another code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(appended_uidvalidity(ImapCompletion{.status = "OK", .code = c.code, .text = {}}), c.uidvalidity);
  }
}

}  // namespace
