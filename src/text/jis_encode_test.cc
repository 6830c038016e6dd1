#include "text/jis_encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_text.h"
#include "text/header_decode.h"

namespace {

std::string sjis(const char* utf8) { return utf8_to_cp932(utf8).value(); }

TEST(SjisMakeup, SaysWhatALabelCanCarry) {
  struct Case {
    std::string text;
    bool eight_bit, well_formed, kana, beyond_jis, disputed;
    const char* why;
  };
  const Case cases[] = {
      {"plain ASCII", false, true, false, false, false, "nothing 8-bit"},
      {sjis("会議の件"), true, true, false, false, false, "JIS X 0208 kanji and kana"},
      {sjis("ソ表"), true, true, false, false, false, "trail bytes 0x5C are characters, not backslashes"},
      {sjis("ｶﾀｶﾅ"), true, true, true, false, false, "half-width katakana: Shift_JIS has them, ISO-2022-JP not"},
      {sjis("①"), true, true, false, true, false, "NEC's row 13"},
      {sjis("髙"), true, true, false, true, false, "an IBM character"},
      {"\xF0\x40", true, true, false, true, false, "the user-defined area"},
      {sjis("10時～11時"), true, true, false, false, true, "FULLWIDTH TILDE to CP932, WAVE DASH to Shift_JIS decoders"},
      {sjis("－"), true, true, false, false, true, "FULLWIDTH HYPHEN-MINUS: MINUS SIGN to them"},
      {"\x82", true, false, false, false, false, "a lead byte at the end of the text"},
      {"\x82 ", true, false, false, false, false, "a lead byte before a byte that trails nothing"},
      {"\x80", true, false, false, false, false, "0x80 is no character"},
      {"\xFF", true, false, false, false, false, "neither is 0xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const SjisMakeup m = sjis_makeup(c.text);
    EXPECT_EQ(m.eight_bit, c.eight_bit);
    EXPECT_EQ(m.well_formed, c.well_formed);
    EXPECT_EQ(m.kana, c.kana);
    EXPECT_EQ(m.beyond_jis, c.beyond_jis);
    EXPECT_EQ(m.disputed, c.disputed);
  }
}

// ASCII is looked at a word of bytes at a time: a byte to note is found at every place of a
// word, and the text around it (ASCII before and behind it) says nothing more.
TEST(SjisMakeup, FindsWhatItNotesAtEveryPlaceInsideASCII) {
  struct Case {
    std::string inner;
    bool escape, eight_bit, well_formed, kana, beyond_jis, disputed;
    const char* why;
  };
  const Case cases[] = {
      {"\x1B", true, false, true, false, false, false, "an ESC byte"},
      {"\x80", false, true, false, false, false, false, "a byte that is no character"},
      {"\xB1", false, true, true, true, false, false, "a half-width katakana"},
      {"\x82\xA0", false, true, true, false, false, false, "a double-byte character"},
      {"\x87\x40", false, true, true, false, true, false, "one beyond JIS X 0208"},
      {"\x81\x60", false, true, true, false, false, true, "a disputed one"},
  };
  const std::string ascii(24, 'a');
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      SCOPED_TRACE(std::string(c.why) + " behind " + std::to_string(at) + " ASCII bytes");
      const std::string text = ascii.substr(0, at) + c.inner + ascii.substr(at);
      const SjisMakeup m = sjis_makeup(text);
      EXPECT_EQ(m.escape, c.escape);
      EXPECT_EQ(m.eight_bit, c.eight_bit);
      EXPECT_EQ(m.well_formed, c.well_formed);
      EXPECT_EQ(m.kana, c.kana);
      EXPECT_EQ(m.beyond_jis, c.beyond_jis);
      EXPECT_EQ(m.disputed, c.disputed);
    }
  }
}

// Japanese text is looked at 32 bytes at a time where that can be: a byte to note is found at
// every place among double-byte characters of every kind there (kanji, row 1's symbols,
// hiragana, katakana, trail bytes in the ASCII range), and the text around it says nothing more.
TEST(SjisMakeup, FindsWhatItNotesAtEveryPlaceInsideJapanese) {
  struct Case {
    std::string inner;
    bool escape, well_formed, kana, beyond_jis, disputed;
    const char* why;
  };
  const Case cases[] = {
      {"", false, true, false, false, false, "nothing"},
      {"\x1B", true, true, false, false, false, "an ESC byte"},
      {"\x80", false, false, false, false, false, "a byte that is no character"},
      {"\x82 ", false, false, false, false, false, "a lead byte before a byte that trails nothing"},
      {"\xB1", false, true, true, false, false, "a half-width katakana"},
      {"\x87\x40", false, true, false, true, false, "one beyond JIS X 0208"},
      {"\x98\x73", false, true, false, true, false, "a cell behind the first level's last kanji"},
      {"\x81\x60", false, true, false, false, true, "a disputed one"},
  };
  std::string background;
  for (int k = 0; k < 4; ++k) background += sjis("会議の件です、ソ表") + "ab";
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < background.size(); i += sjis_char_length(background, i)) starts.push_back(i);
  starts.push_back(background.size());
  for (const Case& c : cases) {
    for (const std::size_t at : starts) {
      SCOPED_TRACE(std::string(c.why) + " at " + std::to_string(at));
      const std::string text = background.substr(0, at) + c.inner + background.substr(at);
      const SjisMakeup m = sjis_makeup(text);
      EXPECT_EQ(m.escape, c.escape);
      EXPECT_TRUE(m.eight_bit);
      EXPECT_EQ(m.well_formed, c.well_formed);
      EXPECT_EQ(m.kana, c.kana);
      EXPECT_EQ(m.beyond_jis, c.beyond_jis);
      EXPECT_EQ(m.disputed, c.disputed);
    }
  }
}

// Every pair of bytes says the same in a long text as on its own: repeated behind blanks (which
// neither lead nor trail), and, where it is one character, repeated as a run; ASCII behind them,
// so that the text's last bytes, looked at one by one, are none of them.
TEST(SjisMakeup, EveryPairSaysTheSameInALongText) {
  const auto same = [](const SjisMakeup& a, const SjisMakeup& b) {
    return a.eight_bit == b.eight_bit && a.well_formed == b.well_formed && a.kana == b.kana &&
           a.beyond_jis == b.beyond_jis && a.disputed == b.disputed && a.escape == b.escape;
  };
  for (int lead = 0; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      std::string spaced;
      std::string run;
      for (int k = 0; k < 40; ++k) {
        spaced += pair + " ";
        run += pair;
      }
      const std::string ascii(40, '.');
      spaced += ascii;
      run += " " + ascii;
      ASSERT_TRUE(same(sjis_makeup(spaced), sjis_makeup(pair + " ")))
          << std::hex << lead << " " << trail;
      if (sjis_char_length(pair, 0) == 2) {
        ASSERT_TRUE(same(sjis_makeup(run), sjis_makeup(pair))) << std::hex << lead << " " << trail;
      }
    }
  }
}

// One encoder serves the whole text, since its state decides whether an escape is due; the closing
// jis_finish matters when the text ends in a double-byte character.
std::string jis_of(const std::string& text) {
  JisEncoder encoder;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sjis_char_length(text, i);
    jis_put_char(encoder, std::string_view(text).substr(i, length), out);
    i += length;
  }
  jis_finish(encoder, out);
  return out;
}

// Every code of JIS X 0208 that a label carries, written as ISO-2022-JP and read back by the
// header decoder, is the Shift-JIS code it came from.
TEST(JisEncoder, EveryJisX0208CharacterComesBackAsItWas) {
  int characters = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const SjisMakeup m = sjis_makeup(code);
      if (m.beyond_jis) continue;
      // Every such code is assigned: the export writes it under a label without converting it.
      ASSERT_TRUE(cp932_to_utf8(code).has_value()) << std::hex << lead << " " << trail;
      const std::string jis = jis_of("a" + code + "b");
      ASSERT_EQ(decoded_header_line(jis), "a" + code + "b") << std::hex << lead << " " << trail;
      ++characters;
    }
  }
  // JIS X 0208 whole: the seven that CP932 reads otherwise as well, which a label carries with
  // its standard's meaning.
  EXPECT_EQ(characters, 6879);
}

TEST(JisEncoder, SwitchesOnlyWhereTheCharsetChanges) {
  // The blank is single-byte, so it closes the first kanji run and the next one needs its own
  // escape.
  EXPECT_EQ(jis_of(sjis("会議 の件")), "\x1B$B2q5D\x1B(B \x1B$B$N7o\x1B(B");
  EXPECT_EQ(jis_of("ASCII"), "ASCII");
}

}  // namespace
