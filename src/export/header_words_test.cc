#include "export/header_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_text.h"
#include "text/header_decode.h"
#include "text/jis_encode.h"

namespace {

// The text must have a CP932 form: value() throws on text without one, which fails the test
// instead of encoding something else.
std::string sjis(const std::string& utf8) { return utf8_to_cp932(utf8).value(); }

struct Encoded {
  FieldResult result;
  std::vector<std::string> lines;
};

// The call appends to a vector that starts empty, so lines left in it can only come from this
// call.
Encoded encode(const std::vector<std::string>& lines) {
  Encoded e;
  e.result = encode_header_field(lines, e.lines);
  return e;
}

// What a reader sees of a field: its lines unfolded and decoded, in CP932.
std::string seen(const std::vector<std::string>& lines) {
  // The lines are joined without a line end but keep the blank or tab they begin with. The decoder
  // then decides whether that blank is text or only stands between two encoded-words.
  std::string field;
  for (const std::string& line : lines) field += line;
  return decoded_header_line(field);
}

TEST(EncodeHeaderField, ReadersSeeWhatTheRawTextMeant) {
  struct Case {
    std::vector<std::string> lines;  // UTF-8, stored as Shift-JIS unless raw_utf8
    // Differs from the input where the standard form does: a quoted name comes back without
    // quotes, and a name glued to "<" gets a blank before it.
    const char* seen;                // what a reader must see, UTF-8
    const char* charset;             // the label of the words
    const char* kept;                // text that stays as it is, outside every word
    const char* why;
  };
  const Case cases[] = {
      {{"Subject: 会議"}, "Subject: 会議", "ISO-2022-JP", "Subject: ", "JIS X 0208 alone"},
      {{"Subject:  会議"}, "Subject:  会議", "ISO-2022-JP", "Subject: =?",
       "a blank behind the one after the colon is text: readers drop blanks before a word"},
      {{"Subject:   ①"}, "Subject:   ①", "UTF-8", "Subject: =?", "in UTF-8 as well"},
      {{"Subject: Re:  会議"}, "Subject: Re:  会議", "ISO-2022-JP", "Subject: Re:  ",
       "and every blank between ASCII and encoded text"},
      {{"Subject:\t会議"}, "Subject:\t会議", "ISO-2022-JP", "Subject:\t", "a tab as well"},
      {{"Subject: Re: 会議の件"}, "Subject: Re: 会議の件", "ISO-2022-JP", "Subject: Re: ",
       "ASCII words stay words"},
      {{"Subject: 会議 の 件"}, "Subject: 会議 の 件", "ISO-2022-JP", "Subject: ",
       "blanks between encoded text are encoded with it"},
      {{"From: 山田 太郎 <taro@example.jp>"}, "From: 山田 太郎 <taro@example.jp>", "ISO-2022-JP",
       " <taro@example.jp>", "the address stays outside the words"},
      {{"From: \"鈴木 花子\" <hanako@example.jp>"}, "From: 鈴木 花子 <hanako@example.jp>",
       "ISO-2022-JP", " <hanako@example.jp>", "a quoted name loses its quotes"},
      {{"From: ソフト課<soft@example.jp>"}, "From: ソフト課 <soft@example.jp>", "ISO-2022-JP",
       " <soft@example.jp>", "a 0x5C trail byte, and a name glued to the address"},
      {{"To: a@example.jp (病院)"}, "To: a@example.jp (病院)", "ISO-2022-JP", "To: a@example.jp (",
       "a comment, with a 0x40 trail byte"},
      {{"Subject: ①の件"}, "Subject: ①の件", "UTF-8", "Subject: ", "NEC characters need UTF-8"},
      {{"Subject: ｶﾀｶﾅ"}, "Subject: ｶﾀｶﾅ", "UTF-8", "Subject: ", "half-width katakana too"},
      {{"Subject: 10時～11時"}, "Subject: 10時～11時", "UTF-8", "Subject: ",
       "and a character that ISO-2022-JP decoders read otherwise"},
      {{"Subject: 会議", " の件"}, "Subject: 会議 の件", "ISO-2022-JP", "Subject: ",
       "a continuation line is part of the field"},
      {{"Subject: Re: \x1B$B2q5D\x1B(B"}, "Subject: Re: 会議", "ISO-2022-JP", "Subject: Re: ",
       "raw ISO-2022-JP, as mail before MIME carried it"},
      {{"Subject: =?ISO-2022-JP?B?GyRCTXpOchsoQg==?= 予算"}, "Subject: 履歴 予算", "ISO-2022-JP",
       "=?ISO-2022-JP?B?GyRCTXpOchsoQg==?=",
       "an encoded-word stays, and the blank behind it is still seen"},
      {{"Subject: 会議 =?x"}, "Subject: 会議 =?x", "ISO-2022-JP", " =?x",
       "text that only begins like an encoded-word is no word: its blank is seen once"},
      {{"Subject: a?= 会議"}, "Subject: a?= 会議", "ISO-2022-JP", "Subject: a?=",
       "nor is text that only ends like one"},
      {{"Content-Type: application/octet-stream; name=\"見積書.xls\""},
       "Content-Type: application/octet-stream; name=\"見積書.xls\"", "ISO-2022-JP",
       "Content-Type: application/octet-stream; name=\"=?",
       "a file name keeps its quotes around its words"},
      {{"Content-Disposition: attachment; filename=資料.doc; size=10"},
       "Content-Disposition: attachment; filename=\"資料.doc\"; size=10", "ISO-2022-JP",
       "; size=10", "an unquoted file name is quoted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> stored;
    // Every line of the table goes through sjis(); raw UTF-8 input is tested in RawUtf8StaysUtf8.
    for (const std::string& line : c.lines) stored.push_back(sjis(line));
    const Encoded e = encode(stored);
    ASSERT_EQ(e.result, FieldResult::encoded);
    EXPECT_EQ(seen(e.lines), sjis(c.seen));
    std::string all;
    // Joined with line ends, so that the kept text is found only when it lies unbroken within one
    // line.
    for (const std::string& line : e.lines) all += line + "\n";
    EXPECT_NE(all.find(std::string("=?") + c.charset + "?B?"), std::string::npos) << all;
    EXPECT_NE(all.find(c.kept), std::string::npos) << all;
    for (const std::string& line : e.lines) {
      EXPECT_LE(line.size(), kFoldWidth) << line;
      // Without the cast, a plain char that is signed would hold byte 0x82 as -126 and pass the
      // comparison.
      for (const char ch : line) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << line;
    }
  }
}

// Each field's text is read as what it is before it is written: Western 8-bit text and UTF-8
// are no Shift-JIS, the characters that CP932 reads otherwise mean what their label said, and
// encoded-words whose bytes do not fit their charset are written anew.
TEST(EncodeHeaderField, TextIsWrittenAsWhatItIs) {
  struct Case {
    std::string field;  // as stored
    std::vector<std::string> want;  // empty: kept as it is
    const char* why;
  };
  const std::string kaigi = "GyRCMnE1RBsoQg==";  // 会議 in ISO-2022-JP
  const Case cases[] = {
      {"Subject: the world\x92s best", {"Subject: the =?UTF-8?B?d29ybGTigJlz?= best"},
       "Western text without a label, which Shift-JIS reads as 痴"},
      {"Subject: M\xC3\xBCller", {"Subject: =?UTF-8?B?TcO8bGxlcg==?="}, "raw UTF-8 of two bytes"},
      {"Subject: \xC3\xBD", {"Subject: =?UTF-8?B?776D7729?="},
       "ﾃｽ stays half-width katakana, though its bytes spell UTF-8 too"},
      {"Subject: \x1B$B!A\x1B(B", {"Subject: =?ISO-2022-JP?B?GyRCIUEbKEI=?="},
       "WAVE DASH in raw ISO-2022-JP stays WAVE DASH"},
      {"Subject: " + sjis("～"), {"Subject: =?UTF-8?B?772e?="},
       "raw Shift-JIS has no label: FULLWIDTH TILDE, as Windows reads it"},
      {"Subject: =?iso-2022-jp?B?g2WDWINn+J8=?=", {"Subject: =?UTF-8?B?44OG44K544OI7pi+?="},
       "a carrier's emoji in Shift-JIS inside an ISO-2022-JP word"},
      {"Subject: =?ISO-2022-JP?B?GyRCLSEbKEI=?=", {"Subject: =?UTF-8?B?4pGg?="},
       "an NEC character in ISO-2022-JP's escapes"},
      {"Subject: =?Shift_JIS?B?h0A=?=", {"Subject: =?UTF-8?B?4pGg?="},
       "an NEC character under a Shift_JIS label"},
      {"Subject: =?ISO-2022-JP?B?gWCHQA==?=", {"Subject: =?UTF-8?B?44Cc4pGg?="},
       "WAVE DASH inside an ISO-2022-JP word that needs UTF-8 stays WAVE DASH"},
      {"Subject: Re: =?ISO-2022-JP?B?" + kaigi + "?= =?ISO-2022-JP?B?h0A=?= x",
       {"Subject: Re: =?UTF-8?B?5Lya6K2w4pGg?= x"},
       "a run of words is read as one text: the blank between them stays dropped"},
      {"Subject: =?ISO-2022-JP?B?" + kaigi + "?=", {}, "a word that fits stays"},
      {"Subject: =?Windows-31J?B?h0A=?=", {}, "CP932's characters under its own label stay"},
      {"Subject: =?UTF-8?B?4pGg?=", {}, "UTF-8 that is UTF-8 stays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Encoded e = encode({c.field});
    if (c.want.empty()) {
      EXPECT_EQ(e.result, FieldResult::kept);
      EXPECT_TRUE(e.lines.empty());
      continue;
    }
    EXPECT_EQ(e.result, FieldResult::encoded);
    EXPECT_EQ(e.lines, c.want);
  }
}

TEST(EncodeHeaderField, LongTextIsFoldedWithinTheWidth) {
  std::string subject = "Subject: ";
  // Nine double-byte characters twelve times are 216 bytes, or 288 in base64 before any labels.
  // That cannot fit in three lines of 78, hence more than 3 lines below.
  for (int i = 0; i < 12; ++i) subject += "会議の議事録と予定";
  // One ① at the end takes the whole unbroken run to UTF-8, where these characters need three
  // bytes each instead of two, so the folding is tried with both charsets.
  for (const char* charset : {"", "①"}) {
    SCOPED_TRACE(charset);
    const std::string field = sjis(subject + charset);
    const Encoded e = encode({field});
    ASSERT_EQ(e.result, FieldResult::encoded);
    EXPECT_GT(e.lines.size(), 3u);
    for (const std::string& line : e.lines) EXPECT_LE(line.size(), kFoldWidth) << line;
    EXPECT_EQ(seen(e.lines), decoded_header_line(field));
    // The first line holds the field's name; each later one must begin with a blank or tab, or it
    // would no longer belong to the field.
    for (std::size_t i = 1; i < e.lines.size(); ++i) EXPECT_TRUE(continues_field(e.lines[i]));
  }
}

// However a field's text lies, each encoded-word is within RFC 2047's 75 bytes and every line
// behind the first begins with a blank, which alone makes it a continuation of the field.
TEST(EncodeHeaderField, WordsAndFoldsKeepTheirBounds) {
  std::string long_text;
  for (int i = 0; i < 8; ++i) long_text += "会議の議事録と予定";
  const struct {
    std::string field;  // UTF-8, stored as Shift-JIS
    const char* why;
  } cases[] = {
      {"Subject: " + long_text, "long text in ISO-2022-JP"},
      {"Subject: " + long_text + "①", "long text in UTF-8"},
      {"Subject:" + long_text, "no blank between the name and the text"},
      {"Subject:" + long_text + "ｶﾅ", "nor in UTF-8"},
      {"X-A-Rather-Long-Field-Name-Of-Its-Own:" + long_text, "a long name and no blank"},
      {"From: " + long_text + " <taro@example.jp>", "a long name before an address"},
      {"Content-Type: application/octet-stream; name=\"" + long_text + ".xls\"",
       "a long file name"},
      {"Subject: Re: Fwd: " + std::string(60, 'x') + " " + long_text, "a long ASCII word first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string field = sjis(c.field);
    const Encoded e = encode({field});
    ASSERT_EQ(e.result, FieldResult::encoded);
    // A reader takes the blanks behind the colon for none; the word is set apart by one.
    std::string spaced = field;
    const std::size_t colon = spaced.find(':');
    if (spaced[colon + 1] != ' ') spaced.insert(colon + 1, " ");
    EXPECT_EQ(seen(e.lines), decoded_header_line(spaced));
    for (std::size_t i = 0; i < e.lines.size(); ++i) {
      const std::string& line = e.lines[i];
      EXPECT_LE(line.size(), kFoldWidth) << line;
      if (i > 0) {
        EXPECT_TRUE(line[0] == ' ' || line[0] == '\t') << line;
      }
      for (std::size_t at = line.find("=?"); at != std::string::npos; at = line.find("=?", at + 2)) {
        const std::size_t end = line.find("?=", line.find('?', line.find('?', at + 2) + 1) + 1);
        ASSERT_NE(end, std::string::npos) << line;
        EXPECT_LE(end + 2 - at, 75u) << line;
        at = end;
      }
    }
  }
}

// Cut anywhere, a field is encoded as a reader sees it, within the width, in ASCII; cut inside
// a double-byte character, it is no text and stays as it is.
TEST(EncodeHeaderField, EveryPrefixOfAFieldIsEncodedOrLeft) {
  // The 70 x's and the blank before them take 71 of the 78 bytes, leaving no room for an
  // encoded-word beside them, so the text behind has to go to another line.
  const std::string field =
      sjis("Subject: Re: [ml:12] 会議①の件 ｶﾅ 10時～11時 ") + std::string(70, 'x') +
      sjis(" 長い件名が続きます、折り返しを確かめるために。髙橋");
  // Nine bytes are "Subject: ", so the name and colon are whole in every prefix. Sizes up to 21
  // are ASCII, 22 ends inside 会, and 23 is the first to be encoded.
  for (std::size_t size = 9; size <= field.size(); ++size) {
    const std::string prefix = field.substr(0, size);
    SCOPED_TRACE(size);
    const Encoded e = encode({prefix});
    const bool cut = !sjis_makeup(prefix).well_formed;
    if (cut) {
      EXPECT_EQ(e.result, FieldResult::not_text);
      continue;
    }
    if (e.result == FieldResult::kept) continue;  // no 8-bit byte yet
    ASSERT_EQ(e.result, FieldResult::encoded);
    EXPECT_EQ(seen(e.lines), decoded_header_line(prefix));
    for (const std::string& line : e.lines) {
      EXPECT_LE(line.size(), kFoldWidth) << line;
      for (const char ch : line) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << line;
    }
  }
}

TEST(EncodeHeaderField, RawUtf8StaysUtf8) {
  const Encoded e = encode({"Subject: \xE4\xBC\x9A\xE8\xAD\xB0"});  // 会議 in UTF-8
  ASSERT_EQ(e.result, FieldResult::encoded);
  // The six bytes make eight base64 characters without padding. From Shift-JIS the same two
  // characters would go out as ISO-2022-JP, so the exact line shows that the input's charset
  // decides here.
  EXPECT_EQ(e.lines, std::vector<std::string>{"Subject: =?UTF-8?B?5Lya6K2w?="});
}

TEST(EncodeHeaderField, LeavesWhatNeedsNothingAndWhatIsNoText) {
  struct Case {
    std::vector<std::string> lines;
    FieldResult result;
    const char* why;
  };
  // These lines are given as bytes, without sjis(). The last one is well-formed Shift-JIS (会議) and
  // is refused all the same, because encoded-words have no place in a field's name.
  const Case cases[] = {
      {{"Subject: plain", " continued"}, FieldResult::kept, "ASCII alone"},
      {{"Subject: =?UTF-8?B?5Lya6K2w?="}, FieldResult::kept, "encoded-words already"},
      {{"Subject: \x80\xFF"}, FieldResult::not_text, "bytes that are no Shift-JIS"},
      {{"Subject: \x82"}, FieldResult::not_text, "a lead byte that ends the line"},
      {{"\x89\xEF\x8B\x63: value"}, FieldResult::not_text, "8-bit bytes in the field's name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Encoded e = encode(c.lines);
    EXPECT_EQ(e.result, c.result);
    // Holds for kept and not_text alike: the caller goes on with its own lines, so anything
    // appended here would be a second copy of the field.
    EXPECT_TRUE(e.lines.empty());
  }
}

}  // namespace
