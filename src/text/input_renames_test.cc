#include "text/input_renames.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(ExtensionStart, IsSoughtInTheFileNameAlone) {
  struct Case {
    const char* path;
    std::size_t start;
    const char* why;
  };
  const Case cases[] = {
      {"INBOX.TXT", 5, "the last dot"},
      {"A.B.TXT", 3, "of several, the last"},
      {"INBOX", 5, "no extension"},
      {"./inbox", 7, "a dot in the directory part is no extension"},
      {"/home/me/.local/bin/mailsift", 28, "nor in a directory name"},
      {"D:\\MAIL.D\\INBOX", 15, "backslashes separate too"},
      {"mail.d/INBOX", 12, "slashes too"},
      {".hidden", 7, "a leading dot hides a name"},
      {"\x83\x2E" "TXT", 1, "0x2E behind a lead byte is a full stop"},
      {"\x83\x5C.TXT", 2, "a trail byte 0x5C (\xE3\x82\xBD) is no separator"},
      {"\x95\x5C\\\x95\x5C.TXT", 5, "nor in a directory's name"},
      {"\x83\x5C", 2, "a name of one such character has no extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(extension_start(c.path), c.start);
  }
}

TEST(RenamedInputName, PutsTheNumberInPlaceOfTheExtension) {
  struct Case {
    const char* path;
    int counter;
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"INBOX.TXT", 0, "INBOX.000", "the extension gives way"},
      {"INBOX", 7, "INBOX.007", "a name without one gets the number behind it"},
      {"mail.d\\INBOX", 999, "mail.d\\INBOX.999", "a dot of a directory stays"},
      {".hidden", 1, ".hidden.001", "a hidden name keeps its dot"},
      {"\x83\x5C.TXT", 0, "\x83\x5C.000", "a trail byte 0x5C stays part of its character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(renamed_input_name(c.path, c.counter), c.name);
    std::array<char, 64> room{};
    ASSERT_TRUE(rename_candidate(room, c.path, c.counter));
    EXPECT_STREQ(room.data(), c.name);
  }
  std::array<char, 9> tight{};
  EXPECT_FALSE(rename_candidate(tight, "INBOX.TXT", 0)) << "INBOX.000 and its zero need ten";
}

}  // namespace
