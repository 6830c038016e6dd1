/*
 * Runs tables of byte strings through the conversions and through `is_utf8`, comparing whole
 * results. Texts are spelled as raw byte escapes, so the expectations do not hang on the encoding
 * of the source. Each loop puts its row's `why` into the trace, and the checks do not stop the
 * test, so one run names every row that fails.
 */
#include "platform/host_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HostText, ConvertsBothWaysOrNotAtAll) {
  struct Case {
    std::string cp932;
    std::optional<std::string> utf8;
    const char* why;
  };
  // 0x95 0x5C is one kanji whose second byte equals an ASCII backslash, so bytes must be taken in
  // pairs here.
  const Case cases[] = {
      {"Date: 1999", "Date: 1999", "ASCII"},
      {"\x95\x5C\x8E\xA6", "\xE8\xA1\xA8\xE7\xA4\xBA", "kanji, one with a 0x5C trail byte"},
      {"\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2", "half-width katakana"},
      {"\x80", std::nullopt, "a byte that CP932 lacks"},
      {"A\x95", std::nullopt, "a lead byte at the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(cp932_to_utf8(c.cp932), c.utf8);
    // A row without a UTF-8 form has nothing to convert back; the others must return to exactly
    // the bytes they began as.
    if (c.utf8) {
      EXPECT_EQ(utf8_to_cp932(*c.utf8), c.cp932);
    }
  }
  EXPECT_EQ(utf8_to_cp932("caf\xC3\xA9"), std::nullopt) << "a character that CP932 lacks";
  EXPECT_EQ(utf8_to_cp932("\x95\x5C"), std::nullopt) << "bytes that are no UTF-8";
}

TEST(HostText, DisplayKeepsWhatDoesNotConvert) {
  struct Case {
    std::string cp932;
    std::string shown;
    const char* why;
  };
  // After a failure only one byte is passed over: 0x85 stays raw, then 0x40 converts alone as "@".
  // The zero-byte row gives its length, or the string would end at "a".
  const Case cases[] = {
      {"\x8E\xF3\x90\x4D", "\xE5\x8F\x97\xE4\xBF\xA1", "all of it converts"},
      {"\x8E\xF3\xFF\x90\x4D", "\xE5\x8F\x97\xFF\xE4\xBF\xA1", "a stray byte between two kanji"},
      {"\x85\x40" "A", "\x85\x40" "A", "an unassigned code: both bytes stay"},
      {"ok\x95", "ok\x95", "a lead byte cut off at the end"},
      {std::string("a\0b", 3), std::string("a\0b", 3), "a zero byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(cp932_to_utf8_for_display(c.cp932), c.shown);
  }
}

TEST(HostText, RecognisesWellFormedUtf8) {
  struct Case {
    std::string bytes;
    bool utf8;
    const char* why;
  };
  // Decoded naively, the three ill-formed rows would give U+0000 in two bytes, U+D800 and
  // U+110000.
  const Case cases[] = {
      {"plain", true, "ASCII"},
      {"\xE8\xA1\xA8\xF0\x9F\x93\xA7", true, "three and four bytes"},
      {"\xC0\x80", false, "an overlong form"},
      {"\xED\xA0\x80", false, "a surrogate"},
      {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
      {"\xE8\xA1", false, "cut off"},
      {"\x95\x5C", false, "CP932"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_utf8(c.bytes), c.utf8);
  }
}

TEST(HostText, ConvertsTableCharsetsToCp932StandingInWhereItMust) {
  struct Case {
    HostCharset charset;
    std::string bytes;
    std::string cp932;
    const char* why;
  };
  // Marks count failures, not bytes: the cut-off 0xE4 0xBC gives one mark, and so does the
  // three-byte Hangul syllable.
  const Case cases[] = {
      {HostCharset::utf8, "\xE4\xBC\x9A\xE8\xAD\xB0", "\x89\xEF\x8B\x63", "kanji"},
      {HostCharset::utf8, "\xE3\x80\x9C", "\x81\x60", "the JIS wave dash is CP932's tilde"},
      {HostCharset::utf8, "a\xFF" "b", "a\x81\xAC" "b", "a byte that is no UTF-8"},
      {HostCharset::utf8, "\xED\x95\x9C!", "\x81\xAC!", "a Hangul syllable CP932 lacks"},
      {HostCharset::utf8, "ok\xE4\xBC", "ok\x81\xAC", "a sequence cut off at the end"},
      {HostCharset::euc_jp, "\xB2\xF1\xB5\xC4", "\x89\xEF\x8B\x63", "EUC-JP kanji"},
      {HostCharset::euc_jp, "\xAD\xA1\x8F\xF3\xF3", "\x87\x40\xFA\x40", "NEC row 13 and IBM"},
      {HostCharset::euc_jp, "\x8E\xB1", "\xB1", "half-width katakana"},
      {HostCharset::latin1, "\xD7\xE9", "\x81\x7E\x81\xAC", "a sign CP932 has, a letter it lacks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // An empty optional differs from any string, so a host without the converter fails here too.
    EXPECT_EQ(convert_to_cp932(c.charset, c.bytes), c.cp932);
  }
}

}  // namespace
