/*
 * Checks the Shift-JIS text helpers against byte strings worked out by hand. Most tests are tables
 * whose rows carry a sentence on the rule they stand for; SCOPED_TRACE prints it when the row
 * fails. The rows turn on bytes whose meaning depends on what precedes them, such as 0x5C, which
 * is a backslash alone but a trail byte behind 0x95. The copy tests instead run a sequence on one
 * buffer, so each step there relies on the text left by the one before.
 */
#include "text/sjis.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

TEST(SjisByteClass, ClassesFollowTheBytesBeforeThem) {
  // `classes` holds one entry per byte of `text`, and its length sets how many indices are
  // checked: an entry left out leaves that byte untested without a failure.
  struct Case {
    std::string text;
    std::vector<int> classes;
    const char* why;
  };
  const Case cases[] = {
      {"\x95\x5C\x41", {1, 2, 0}, "hyo: the 0x5C is a trail byte, the A behind it stands alone"},
      {"\xB1\x5C", {0, 0}, "half-width katakana is single-byte: the 0x5C behind it is a backslash"},
      {"a\x81", {0, 1}, "a lead byte as the last byte is still a lead byte"},
      {"\x81\x30", {1, 0}, "a byte outside the trail ranges behind a lead byte stands alone"},
      {"\x82\xA0\x82\xA0", {1, 2, 1, 2}, "two double-byte characters"},
      {"\x83\x61Z", {1, 2, 0}, "a trail byte that looks like the letter a"},
      {"\x81\x81\x81", {1, 2, 1}, "a lead-range byte behind a lead byte is its trail byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (std::size_t i = 0; i < c.classes.size(); ++i) {
      EXPECT_EQ(sjis_byte_class(c.text.c_str(), static_cast<std::ptrdiff_t>(i)), c.classes[i]) << i;
    }
  }
}

// Index 3 of "abc" is the terminator, which has no class; in the empty text index 0 is already
// that position.
TEST(SjisByteClass, IndexOutsideTheTextGivesMinusOne) {
  EXPECT_EQ(sjis_byte_class("abc", 3), -1);
  EXPECT_EQ(sjis_byte_class("abc", -1), -1);
  EXPECT_EQ(sjis_byte_class("", 0), -1);
}

TEST(SjisSearch, FindsSingleByteCharactersOnly) {
  struct Case {
    const char* text;
    char c;
    std::ptrdiff_t first;
    std::ptrdiff_t last;
    const char* why;
  };
  const Case cases[] = {
      {"\x95\x5C\x41", '\\', kNoPosition, kNoPosition, "a trail 0x5C is no backslash"},
      {"D:\\\x95\x5C\\", '\\', 2, 5, "the final backslash, never the trail byte"},
      {"D:\\\x95\x5C", '\\', 2, 2, "without the final one, the first backslash"},
      {"\xB1\x5C", '\\', 1, 1, "behind half-width katakana 0x5C is a backslash"},
      {"a.b.c", '.', 1, 3, "first and last"},
      {"\x83\x2E", '.', 1, 1, "0x2E is outside the trail ranges, so it is a full stop"},
      {"abc", '\0', kNoPosition, kNoPosition, "the terminator is never found"},
      {"", 'a', kNoPosition, kNoPosition, "an empty text holds nothing"},
      {"\x81\x61" "a", 'a', 2, 2, "a trail byte that equals the letter is passed over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sjis_strchr(c.text, c.c), c.first);
    EXPECT_EQ(sjis_strrchr(c.text, c.c), c.last);
  }
}

TEST(SjisSearch, SeparatorsAreBothSlashes) {
  EXPECT_EQ(sjis_last_separator("a/b\\c"), 3);
  EXPECT_EQ(sjis_last_separator("a\\b/c"), 3);
  EXPECT_EQ(sjis_last_separator("\x95\x5C"), kNoPosition);
  // The search starts on the lead byte at 2: the backslash at 1 lies in front of it and the 0x5C
  // at 3 is a trail byte, which leaves the slash at 4.
  EXPECT_EQ(sjis_next_separator("a\\\x95\x5C/b", 2), 4);
  EXPECT_TRUE(sjis_ends_in_separator("D:\\MAIL\\"));
  EXPECT_TRUE(sjis_ends_in_separator("/srv/mail/"));
  EXPECT_FALSE(sjis_ends_in_separator("D:\\\x95\x5C"));
  EXPECT_FALSE(sjis_ends_in_separator(""));
}

TEST(SjisUpper, FoldsSingleByteLettersOnly) {
  struct Case {
    std::string text;
    std::string upper;
    const char* why;
  };
  const Case cases[] = {
      {"d:\\mail", "D:\\MAIL", "ASCII letters"},
      {"\x82\x61x", "\x82\x61X", "a trail byte 0x61 stays"},
      {"\xB1" "a", "\xB1" "A", "half-width katakana stays, the letter behind it is folded"},
      {"a\x81", "A\x81", "a lead byte at the end"},
      {"{`}", "{`}", "bytes next to the letters are left"},
  };
  // Each case is copied because sjis_upper writes into the text it is given and the table is
  // const.
  for (Case c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(std::string(sjis_upper(c.text.data())), c.upper);
  }
}

TEST(StripNewline, RemovesOneFinalLineFeed) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"abc", "abc"}, {"abc\n", "abc"}, {"abc\n\n", "abc\n"}, {"\n", ""}};
  for (auto [text, stripped] : cases) {
    strip_newline(text.data());
    // Read through c_str() because strip_newline shortens only the zero-terminated text; the
    // std::string keeps its old size.
    EXPECT_EQ(std::string(text.c_str()), stripped);
  }
}

// Eight bytes hold seven characters and the terminator: "abcdex" with "yz" would need nine and is
// refused, with "y" exactly eight and fits.
TEST(CopyOperations, AreBoundedAndTerminated) {
  std::array<char, 8> buffer{};
  EXPECT_TRUE(copy_string(buffer, "abc"));
  EXPECT_TRUE(append_prefix(buffer, "defgh", 2));
  EXPECT_STREQ(buffer.data(), "abcde");
  EXPECT_TRUE(append_prefix(buffer, "x", 10)) << "a count beyond the source appends it whole";
  EXPECT_TRUE(append_prefix(buffer, "yz", 0));
  EXPECT_STREQ(buffer.data(), "abcdex");
  EXPECT_FALSE(append_string(buffer, "yz")) << "the terminator would not fit";
  EXPECT_STREQ(buffer.data(), "abcdex") << "a refused append leaves the text";
  EXPECT_TRUE(append_string(buffer, "y"));
  EXPECT_STREQ(buffer.data(), "abcdexy");
  EXPECT_FALSE(copy_string(buffer, "12345678"));
  EXPECT_TRUE(copy_prefix(buffer, "123", 2));
  EXPECT_STREQ(buffer.data(), "12");
}

TEST(CopyOperations, CopyWithinTheTextMovesTheTailDown) {
  std::array<char, 16> buffer{};
  ASSERT_TRUE(copy_string(buffer, "dir\\name.ini"));
  // Source and destination overlap: the nine bytes from offset 4, terminator included, move to
  // offset 0, so bytes 4 to 8 are both read and written.
  ASSERT_TRUE(copy_string(buffer, buffer.data() + 4));
  EXPECT_STREQ(buffer.data(), "name.ini");
}

TEST(BeginsWithNocase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(begins_with_nocase("RECEIVED: x", "Received: "));
  EXPECT_TRUE(begins_with_nocase("x-zap: 1", "X-ZAP:")) << "the first and the last letter";
  EXPECT_TRUE(begins_with_nocase("anything", ""));
  EXPECT_FALSE(begins_with_nocase("Date", "Date:"));
  // 0x61 and 0x41 are trail bytes here, yet they compare equal, whereas sjis_upper would leave
  // such a 0x61 alone.
  EXPECT_TRUE(begins_with_nocase("\x82\x61", "\x82\x41")) << "each byte on its own, as DOS compares";
  // 0xA0 and 0x80 differ by 0x20, as do the brackets below, so folding by that bit alone would
  // wrongly match both pairs.
  EXPECT_FALSE(begins_with_nocase("\x82\xA0", "\x82\x80")) << "other bytes must be equal";
  EXPECT_FALSE(begins_with_nocase("[", "{")) << "only a-z fold";
}

TEST(SjisCutLength, NeverSplitsADoubleByteCharacter) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::size_t length;
    const char* why;
  };
  // In the third row a cut at 3 would fall between 0x82 and 0xA0, so the length drops to 2; in the
  // last, the cut at 1 already lies in front of the lead byte.
  const Case cases[] = {
      {"abc", 5, 3, "short enough"},
      {"abcdef", 4, 4, "single bytes cut anywhere"},
      {"ab\x82\xA0", 3, 2, "a lead byte at the cut stays out with its trail byte"},
      {"ab\x82\xA0", 4, 4, "the whole character fits"},
      {"\x95\x5C\x95\x5C", 3, 2, "a trail byte 0x5C belongs to its character"},
      {"\xB1\xB2\xB3", 2, 2, "half-width katakana are single bytes"},
      {"a\x82", 1, 1, "a lead byte at the very end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sjis_cut_length(c.text, c.max), c.length);
  }
}

}  // namespace
