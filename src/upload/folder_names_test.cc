#include "upload/folder_names.h"

#include <gtest/gtest.h>

namespace {

TEST(ModifiedUtf7, EncodesAsRfc3501Says) {
  struct Case {
    const char* utf8;
    const char* encoded;
    const char* why;
  };
  const Case cases[] = {
      {"INBOX", "INBOX", "ASCII stays"},
      {"Tom & Jerry", "Tom &- Jerry", "& as &-"},
      {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "~peter/mail/&U,BTFw-/&ZeVnLIqe-", "the example of RFC 3501 5.1.3"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "&ZeVnLA-", "two characters, padding bits"},
      {"\xE3\x81\x82", "&MEI-", "one character"},
      {"a\xE3\x81\x82" "b\xE3\x81\x84" "c", "a&MEI-b&MEQ-c", "runs between ASCII"},
      {"\xF0\x9F\x98\x80", "&2D3eAA-", "outside the BMP: a surrogate pair"},
      {"tab\there", "tab&AAk-here", "a control character is shifted"},
      {"&&", "&-&-", "two ampersands"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(modified_utf7(c.utf8).value_or("(none)"), c.encoded);
  }
  EXPECT_FALSE(modified_utf7("\x82\xA0").has_value());      // Shift-JIS is no UTF-8
  EXPECT_FALSE(modified_utf7("\xED\xA0\x80").has_value());  // a lone surrogate
  EXPECT_FALSE(modified_utf7("\xC0\xAF").has_value());      // an overlong form
}

TEST(FolderLevels, ThePathBelowTheArgumentUnderTheUrlFolder) {
  struct Case {
    const char* url_folder;
    std::vector<std::string> directories;
    const char* file;
    char separator;
    const char* utf7_name;
    const char* utf8_name;
    const char* why;
  };
  const Case cases[] = {
      {"Archive", {"LISTS", "ILUG"}, "200211.TXT", '/', "Archive/LISTS/ILUG/200211",
       "Archive/LISTS/ILUG/200211", "the path kept, the extension dropped"},
      {"", {}, "TARO.TXT", '.', "TARO", "TARO", "no URL folder, no directory"},
      {"Old/2002", {"a.b"}, "X.TXT", '.', "Old.2002.a_b.X", "Old.2002.a_b.X",
       "the server's separator; one inside a name as _"},
      {"", {"\x93\xFA\x96\x7B"}, "\x8C\x8E.TXT", '/', "&ZeVnLA-/&Zwg-",
       "\xE6\x97\xA5\xE6\x9C\xAC/\xE6\x9C\x88", "Shift-JIS names"},
      {"A", {}, "INBOX.000", '/', "A/INBOX-000", "A/INBOX-000", "a renamed input keeps its number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto levels = folder_levels(c.url_folder, c.directories, c.file, c.separator);
    ASSERT_TRUE(levels.has_value());
    EXPECT_EQ(server_folder_name(*levels, c.separator, false), c.utf7_name);
    EXPECT_EQ(server_folder_name(*levels, c.separator, true), c.utf8_name);
  }
}

}  // namespace
