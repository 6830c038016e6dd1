#include "text/charsets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host_text.h"
#include "text/jis_encode.h"

namespace {

std::string sjis(const char* utf8) { return utf8_to_cp932(utf8).value(); }

// Whether the bytes are Shift-JIS of characters CP932 holds, as the export asks it.
bool is_sjis(const std::string& text) {
  return sjis_makeup(text).well_formed && cp932_to_utf8(text).has_value();
}

const char* name_of(TextReading r) {
  switch (r) {
    case TextReading::shift_jis: return "Shift-JIS";
    case TextReading::western: return "Western";
    case TextReading::utf8: return "UTF-8";
  }
  return "?";
}

TEST(TextReading, TellsJapaneseFromWesternAndUtf8) {
  struct Case {
    std::string text;
    TextReading want;
    const char* why;
  };
  using R = TextReading;
  const Case cases[] = {
      // Western 8-bit text: Windows-1252 or Latin-1 bytes in English and German.
      {"the world\x92s best", R::western, "’ between letters, which Shift-JIS reads as 痴"},
      {"don\x92t and we\x92re", R::western, "contractions"},
      {"the dogs\x92 bones", R::western, "’ closing a word"},
      {"\x93Hello\x94 she said", R::western, "quotation marks around a word"},
      {"only \xA3" "5 a month", R::western, "£ before figures, which Shift-JIS reads as ｣"},
      {"M\xFCller und Gr\xFC\xDF" "e", R::western, "umlauts and ß inside words"},
      {"sch\xF6n, K\xF6ln", R::western, "ö inside words"},
      {"\xC4rger in \xD6sterreich", R::western, "capital umlauts opening a word"},
      {"caf\xE9 r\xE9sum\xE9", R::western, "é inside and ending words"},
      {"wait\x85 then 10 \x96 20\xB0", R::western, "…, – and ° in their places"},
      {"Gr\xF6\xDF" "e", R::western, "two small letters together inside a word"},
      {"Caf\xE9 cr\xE8me br\xFBl\xE9" "e, na\xEFve fa\xE7" "ade", R::western, "French"},
      {"Die Stra\xDF" "e ist gro\xDF und wei\xDF.", R::western, "ß inside and ending words"},
      {"\xDC" "ber uns", R::western, "a capital umlaut opening the text"},
      {"Espa\xF1" "a, se\xF1or, ma\xF1" "ana", R::western, "Spanish"},
      {"We\x92ll see you. I\x92" "d love to. You\x92ve got mail.", R::western,
       "’ before the endings of English, where Shift-JIS reads kanji too"},
      {"\xA9 2005 Acme Inc.", R::western, "© before a year"},
      {"Preis: 20 \x80 inkl. MwSt.", R::western, "€"},
      {"Temperature: 20\xB0" "C", R::western, "° behind a figure"},
      // Japanese Shift-JIS: never Western, however short.
      {sjis("明日の会議は十時からです"), R::shift_jis, "a sentence"},
      {sjis("テスト"), R::shift_jis, "katakana whose trail bytes are ASCII letters"},
      {sjis("値段"), R::shift_jis, "two kanji whose lead bytes are ’ in Windows-1252"},
      {sjis("男達"), R::shift_jis, "the same, another word"},
      {sjis("前田"), R::shift_jis, "‘ and “ as lead bytes"},
      {sjis("100円"), R::shift_jis, "a figure before a lone kanji"},
      {sjis("2005年"), R::shift_jis, "” as a lead byte behind a figure"},
      {sjis("3段"), R::shift_jis, "’ as a lead byte behind a figure"},
      {sjis("PC用"), R::shift_jis, "— as a lead byte between letters"},
      {sjis("本"), R::shift_jis, "– as a lead byte at the start"},
      {sjis("電"), R::shift_jis, "“ as a lead byte at the start"},
      {sjis("ア"), R::shift_jis, "one katakana"},
      {sjis("ｱｲｳ"), R::shift_jis, "half-width katakana"},
      {sjis("｢ｶﾅ｣2"), R::shift_jis, "｣ before a figure, closing a ｢"},
      {sjis("ﾃｽﾄ"), R::shift_jis, "half-width katakana, odd in number"},
      {sjis("Re: ｶﾅ mixed"), R::shift_jis, "half-width katakana among English"},
      {sjis("Windows版の更新 for PC"), R::shift_jis, "Japanese mixed with English"},
      {sjis("【重要】お知らせ"), R::shift_jis, "brackets and hiragana"},
      {sjis("ID：abc、OK。"), R::shift_jis, "full-width signs between ASCII"},
      {sjis("①髙橋"), R::shift_jis, "NEC and IBM characters"},
      {sjis("ありがとう") + "\xF8\x9F", R::shift_jis, "a carrier's emoji behind kana"},
      {sjis("10時～11時"), R::shift_jis, "a tilde between figures"},
      // UTF-8 by mistake, and half-width katakana that spell two-byte UTF-8.
      {"\xE4\xBC\x9A\xE8\xAD\xB0", R::utf8, "Japanese UTF-8, which is well-formed Shift-JIS too"},
      {"M\xC3\xBCller", R::utf8, "a Western letter in UTF-8"},
      {"\xC3\xBD", R::shift_jis, "ﾃｽ: half-width katakana, though UTF-8 of ý too"},
      {"\xC2\xB1", R::shift_jis, "ﾂｱ, or ± in UTF-8"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", R::utf8, "Cyrillic UTF-8 that is no Shift-JIS"},
      {"plain", R::shift_jis, "ASCII: nothing to tell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_STREQ(name_of(reading_of_text(c.text, is_sjis(c.text))), name_of(c.want));
  }
}

// Each character of CP932 (every double-byte one, every half-width katakana) alone, and among
// ASCII as a short Japanese text has it, is never read as Western.
TEST(TextReading, NoJapaneseCharacterIsWestern) {
  std::vector<std::string> characters;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA1 && lead <= 0xDF) {
      characters.emplace_back(1, static_cast<char>(lead));
      continue;
    }
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      if (trail != 0x7F && is_sjis(code)) characters.push_back(code);
    }
  }
  ASSERT_GT(characters.size(), 7000u);
  for (const std::string& c : characters) {
    // A figure beside a lone half-width katakana is a sign rather: £5, 20°, 1½.
    const std::string figure = c.size() == 2 ? c + "2" : c;
    const std::string behind_figure = c.size() == 2 ? "100" + c : c;
    for (const std::string& text : {c, "Re: " + c, behind_figure, "A" + c, c + " ok",
                                    "the " + c + " is", figure, "(" + c + ")", c + c}) {
      ASSERT_EQ(reading_of_text(text, true), TextReading::shift_jis)
          << cp932_to_utf8(text).value();
    }
  }
}

// Japanese text of two characters or more, each a kana or a kanji of the first level, is never
// read as Western: every pair of them, alone and between ASCII words.
TEST(TextReading, NoPairOfJapaneseCharactersIsWestern) {
  std::vector<std::string> characters;
  for (int lead = 0x82; lead <= 0x98; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const SjisMakeup m = sjis_makeup(code);
      if (m.beyond_jis || !cp932_to_utf8(code)) continue;
      characters.push_back(code);
    }
  }
  ASSERT_GT(characters.size(), 3000u);
  int pairs = 0;
  for (std::size_t a = 0; a < characters.size(); a += 11) {
    for (const std::string& b : characters) {
      const std::string pair = characters[a] + b;
      for (const std::string& text : {pair, "Re: " + pair + " 2", "A" + pair + "b"}) {
        ASSERT_EQ(reading_of_text(text, true), TextReading::shift_jis)
            << cp932_to_utf8(text).value();
      }
      ++pairs;
    }
  }
  EXPECT_GT(pairs, 1000000);
}

TEST(TextReading, JisMeaningFollowsTheLabel) {
  EXPECT_EQ(jis_meaning_of_label("ISO-2022-JP"), JisMeaning::standard);
  EXPECT_EQ(jis_meaning_of_label("shift_jis"), JisMeaning::standard);
  EXPECT_EQ(jis_meaning_of_label("EUC-JP"), JisMeaning::standard);
  EXPECT_EQ(jis_meaning_of_label("Windows-31J"), JisMeaning::windows);
  EXPECT_EQ(jis_meaning_of_label("CP932"), JisMeaning::windows);
  EXPECT_EQ(jis_meaning_of_label(""), JisMeaning::windows);
}

TEST(FirstHighByte, FindsTheFirstByteFrom0x80Up) {
  // Every place in a text longer than two blocks of the quick loop, and each high byte's value.
  const std::string ascii(300, 'a');
  EXPECT_EQ(first_high_byte(ascii), std::string::npos);
  EXPECT_EQ(first_high_byte(""), std::string::npos);
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    for (const char high : {'\x80', '\xC3', '\xFF'}) {
      std::string text = ascii;
      text[at] = high;
      text[ascii.size() - 1] = '\x81';  // a later one changes nothing
      ASSERT_EQ(first_high_byte(text), at) << "at " << at;
      ASSERT_EQ(first_high_byte(std::string_view(text).substr(0, at + 1)), at);
      ASSERT_EQ(first_high_byte(std::string_view(text).substr(0, at)), std::string::npos);
    }
  }
}

// Whether text given as lines reads as UTF-8: what reading_of says of the evidence of every line,
// with the quick answers for text that is no UTF-8 or holds characters of three bytes.
TEST(Utf8Judgement, IsWhatTheReadingOfItsLinesSays) {
  struct Case {
    std::vector<std::string> lines;
    bool utf8;
    const char* why;
  };
  const std::string kaigi = "\xE4\xBC\x9A\xE8\xAD\xB0";  // 会議 in UTF-8
  const Case cases[] = {
      {{"Subject: " + kaigi}, true, "Japanese UTF-8"},
      {{"From: a", "Subject: " + kaigi, "To: b"}, true, "among ASCII lines"},
      {{"Subject: \xF0\x9F\x98\x80"}, true, "a character of four bytes"},
      {{"Subject: M\xC3\xBCller"}, true, "a Western letter in UTF-8"},
      {{"Subject: " + kaigi, "From: M\xC3\xBCller"}, true, "characters of three and two bytes"},
      {{"Subject: \xC3\xBD"}, false, "ﾃｽ: half-width katakana, though UTF-8 of ý too"},
      {{"Subject: \xC3\xBD", "From: \xC2\xB1"}, false, "half-width katakana on two lines"},
      {{"Subject: " + sjis("明日の会議")}, false, "Shift-JIS"},
      {{"Subject: " + kaigi, "From: " + sjis("田中")}, false, "UTF-8 and Shift-JIS lines"},
      {{"From: " + sjis("田中"), "Subject: " + kaigi}, false, "Shift-JIS first"},
      {{"Subject: the world\x92s best"}, false, "Western 8-bit text"},
      {{"Subject: plain", "From: a"}, false, "ASCII alone"},
      {{}, false, "no line"},
      {{"Subject: \xE4\xBC"}, false, "a character cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The rule itself, over the evidence of every line.
    ReadingEvidence evidence;
    bool sjis_text = true;
    Utf8Judgement judgement;
    for (const std::string& line : c.lines) {
      add_reading_evidence(line, evidence);
      sjis_text = sjis_text && sjis_makeup(line).well_formed;
      judge_line(judgement, line);
    }
    EXPECT_EQ(reading_of(evidence, sjis_text) == TextReading::utf8, c.utf8);
    EXPECT_EQ(judged_utf8(judgement), c.utf8);
    for (const char* end : {"\n", "\r\n"}) {
      std::string text;
      for (const std::string& line : c.lines) text += line + end;
      EXPECT_EQ(lines_read_as_utf8(text), c.utf8)
          << "lines ended by " << (end[0] == '\r' ? "CR LF" : "LF");
      if (!text.empty()) {
        text.resize(text.size() - std::strlen(end));
        EXPECT_EQ(lines_read_as_utf8(text), c.utf8) << "the last line without its end";
      }
    }
  }
}

TEST(Cp1252, ConvertsToUtf8) {
  EXPECT_EQ(cp1252_to_utf8("world\x92s \xA3" "5 M\xFCller \x80"),
            "world\xE2\x80\x99s \xC2\xA3" "5 M\xC3\xBCller \xE2\x82\xAC");
  EXPECT_EQ(cp1252_to_utf8("\x81"), "\xEF\xBF\xBD");
}

}  // namespace
