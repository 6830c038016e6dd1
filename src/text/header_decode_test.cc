#include "text/header_decode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/dos_reader.h"
#include "platform/host_text.h"

namespace {

// The tests write the expected views as readable UTF-8; the decoder speaks CP932.
std::string sjis(const std::string& utf8) {
  // An expected text with a character that has no CP932 code gives an empty optional. That is
  // reported with the text itself, and value_or keeps the run going instead of reading an empty
  // optional. The check has to be an EXPECT: gtest's ASSERT macros return without a value, so they
  // don't compile in a function that returns a string.
  const std::optional<std::string> cp932 = utf8_to_cp932(utf8);
  EXPECT_TRUE(cp932.has_value()) << utf8;
  return cp932.value_or("");
}

struct Line {
  std::string line;
  std::string view;  // UTF-8, converted to CP932 for the comparison; raw bytes when `raw_view`
  const char* why;
  // Last and with a default, so that a row whose view is readable text can leave it out.
  bool raw_view = false;
};

// Real-looking header lines, one for each way a mail program carries Japanese text.
const Line kLines[] = {
    {"Subject: =?ISO-2022-JP?B?GyRCMnE1RCROJCpDTiRpJDsbKEI=?=", "Subject: 会議のお知らせ",
     "ISO-2022-JP in B, as most Japanese mail programs write it"},
    {"Subject: =?UTF-8?B?5Lya6K2w44Gu44GK55+l44KJ44Gb?=", "Subject: 会議のお知らせ", "UTF-8 in B"},
    {"Subject: =?Shift_JIS?Q?=89=EF=8Bc?=", "Subject: 会議", "Shift_JIS in Q, a trail byte as a letter"},
    {"Subject: =?EUC-JP?B?svG1xA==?=", "Subject: 会議", "EUC-JP in B"},
    {"Subject: =?utf-8?q?=e4=bc=9a=e8=ad=b0?=", "Subject: 会議", "labels and hex digits in lower case"},
    {"Subject: =?Windows-31J?B?ie+LYw==?=", "Subject: 会議", "Windows-31J is CP932"},
    {"From: =?UTF-8*ja?B?5Lya6K2w?= <a@example.jp>", "From: 会議 <a@example.jp>",
     "an RFC 2231 language behind the charset"},
    {"Subject: =?iso-2022-jp?B?GyRCMnEbKEI=?= =?iso-2022-jp?B?GyRCNUQbKEI=?=", "Subject: 会議",
     "the blank between two words is dropped, so a word split mid-text joins again"},
    {"Subject: =?UTF-8?B?5Lya?=\t  =?Shift_JIS?Q?=8Bc?=", "Subject: 会議",
     "tabs and blanks between words of two charsets"},
    {"Subject: =?UTF-8?B?5Lw=?= =?UTF-8?B?muitsA==?=", "Subject: 会議",
     "a character split between two words of one charset joins again"},
    {"Subject: =?ISO-2022-JP?B?GyRCMnE=?= =?ISO-2022-JP?B?NUQbKEI=?=", "Subject: 会議",
     "ISO-2022-JP: the second word goes on in the kanji the first switched to"},
    {"Subject: =?ISO-2022-JP?B?GyRCMg==?= =?iso-2022-jp?B?cTVEGyhC?=", "Subject: 会議",
     "ISO-2022-JP: a pair split between two words"},
    {"Subject: =?ISO-2022-JP?B?GyQ=?=\t=?ISO-2022-JP?B?QjJxNUQbKEI=?=", "Subject: 会議",
     "ISO-2022-JP: an escape sequence split between two words"},
    {"Subject: =?utf-8?B?5Lw=?= =?UTF-8?Q?=9A?=", "Subject: 会",
     "one character in a B word and a Q word, labels in two cases"},
    {"Subject: =?Shift_JIS?Q?=89?= =?SHIFT_JIS?B?74tj?=", "Subject: 会議",
     "Shift_JIS: a lead byte and its trail byte in two words"},
    {"Subject: =?EUC-JP?Q?=B2?==?EUC-JP?B?8bU=?= =?EUC-JP?Q?=C4?=", "Subject: 会議",
     "EUC-JP: characters split among three words"},
    {"Subject: =?UTF-8?B?5Lw=?= =?Shift_JIS?Q?=8Bc?=", "Subject: 〓議",
     "the rest of a character in another charset joins nothing"},
    {"Subject: =?UTF-8?B?5Lw=?= x =?UTF-8?Q?=9A?=", "Subject: 〓 x 〓",
     "text between the words keeps a split character apart"},
    {"Subject: =?ISO-2022-JP?B?GyRCMnE=?= x", "Subject: 会 x",
     "plain text behind a word is read in ASCII, whatever the word switched to"},
    {"Subject: Re: =?UTF-8?B?5Lya6K2w?= (2026)", "Subject: Re: 会議 (2026)",
     "the blanks between a word and plain text stay"},
    {"Subject: =?UTF-8?B?5Lya?= x =?UTF-8?B?6K2w?=", "Subject: 会 x 議", "plain text between words"},
    {"Subject: Re:=?UTF-8?B?5Lya?==?UTF-8?B?6K2w?=", "Subject: Re:会議",
     "words glued to the text and to each other"},
    {"Subject: =?ISO-8859-1?Q?caf=E9_=D7?=", "Subject: caf〓 ×", "Latin-1: what CP932 lacks is a geta mark"},
    {"Subject: =?US-ASCII?Q?plain_text?= =?us-ascii?B?Yek=?=", "Subject: plain texta〓",
     "US-ASCII: an eight-bit byte is no character"},
    {"Subject: =?ANSI_X3.4-1968?Q?x?=", "Subject: x", "a charset label with a full stop"},
    {"Subject: =?UTF-8?B?4pGg4oWr44ix?=", "Subject: ①〓㈱",
     "NEC row 13 as CP932 has it; the roman twelve CP932 lacks"},
    {"Subject: =?ISO-2022-JP?B?GyRCLSEbKEI=?=", "Subject: ①", "NEC row 13 inside ISO-2022-JP"},
    {"Subject: \x1b$B-p|b\x1b(B", "Subject: ≒髙",
     "characters CP932 holds twice come out as its encoder writes them"},
    {"Subject: =?Shift_JIS?B?7uCHmu75?=", "Subject: 髙∵￢",
     "Shift_JIS: NEC's codes of characters CP932 holds twice come out as its encoder writes them"},
    {"Subject: =?ISO-2022-JP?B?GyhJNjI3XhsoQg==?=", "Subject: ｶｲｷﾞ", "ESC ( I half-width katakana"},
    {"Subject: =?ISO-2022-JP?B?GyRCKSEbKEI=?=", "Subject: 〓", "a JIS row that CP932 leaves empty"},
    {"Subject: =?EUC-JP?B?raGP8/M=?=", "Subject: ①ⅰ", "EUC-JP: NEC row 13 and an IBM character"},
    {"Subject: =?UTF-8?B?8KCut+mHjuWutg==?=", "Subject: 〓野家", "a four-byte character CP932 lacks"},
    {"Subject: =?ISO-2022-JP?B?GyRCMnE1RA==?=abc", "Subject: 会議abc",
     "a word that does not switch back ends its charset with itself"},
    {"Subject: =?ISO-2022-JP?B?GyRCMnEbKEI?=", "Subject: 会", "base64 without its padding"},
    {"Subject: \x1b$B2q5D\x1b(B", "Subject: 会議", "raw ISO-2022-JP"},
    {"Subject: \x1b$@2q5D\x1b(J!", "Subject: 会議!", "raw JIS C 6226 and JIS-Roman"},
    {"Subject: \x1b$B2q\x1b(I62\x1b(B.", "Subject: 会ｶｲ.", "raw kana behind raw kanji"},
    {"Subject: \x0e\x36\x32\x0f ok", "Subject: ｶｲ ok", "SO and SI around katakana"},
    {"Subject: \xe4\xbc\x9a\xe8\xad\xb0", "Subject: 会議", "raw UTF-8"},
    {"Subject: \xed\x95\x9c \xe4\xbc\x9a", "Subject: 〓 会", "raw UTF-8 with a character CP932 lacks"},
    {"From: caf\xc3\xa9", "From: caf\xc3\xa9", "UTF-8 of two-byte characters only stays", true},
    {"Subject: \x89\xef\x8b\x63", "Subject: \x89\xef\x8b\x63", "a raw Shift-JIS line stays", true},
    {"Subject: =?UTF-8?B?5Ly!a?=", "Subject: =?UTF-8?B?5Ly!a?=", "bad base64 stays", true},
    {"Subject: =?UTF-8?B?5Lyab?=", "Subject: =?UTF-8?B?5Lyab?=", "base64 cut one short stays", true},
    {"Subject: =?KOI8-R?B?5Lya?=", "Subject: =?KOI8-R?B?5Lya?=", "an unknown charset stays", true},
    {"Subject: =?UTF-8?B?5Lya6K2w", "Subject: =?UTF-8?B?5Lya6K2w", "no closing ?= stays", true},
    {"Subject: =?UTF-8?Q?=E4=BC=9?=", "Subject: =?UTF-8?Q?=E4=BC=9?=", "a cut Q escape stays", true},
    {"Subject: =?UTF-8?X?5Lya?=", "Subject: =?UTF-8?X?5Lya?=", "an unknown encoding stays", true},
    {"Subject: =??B?5Lya?=", "Subject: =??B?5Lya?=", "no charset stays", true},
    {"Subject: =?UTF-8?B?5Ly a?=", "Subject: =?UTF-8?B?5Ly a?=", "a blank inside a word ends it", true},
    {"Subject: a=?b", "Subject: a=?b", "a lone =? is text", true},
};

// Raw rows must not go through sjis: bytes such as 0x89 0xEF are no UTF-8, and the é of the "caf"
// row, though well-formed UTF-8, is a character CP932 lacks, so the conversion itself would fail
// the test.
std::string expected_view(const Line& c) { return c.raw_view ? c.view : sjis(c.view); }

TEST(HeaderDecode, ViewsOfRealLookingLines) {
  for (const Line& c : kLines) {
    // Names the failing row by its reason; the views are CP932 bytes, which a UTF-8 terminal shows
    // badly.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(decoded_header_line(c.line), expected_view(c));
  }
}

TEST(HeaderDecode, UndecodableWordStaysBetweenDecodedOnesWithItsBlanks) {
  // The undecoded word breaks the run on both sides: white space is dropped only between two
  // decoded words, so both blanks are expected here. Converting the whole expected text is
  // harmless, as its ASCII part is the same in CP932.
  EXPECT_EQ(decoded_header_line("=?UTF-8?B?5Lya?= =?KOI8-R?B?AA==?= =?UTF-8?B?6K2w?="),
            sjis("会 =?KOI8-R?B?AA==?= 議"));
}

// Tries the last length that is still a word and the first that is not.
TEST(HeaderDecode, WordLongerThanTheLimitStays) {
  // A Q word of plain letters decodes to itself; only the geta mark at its end shows decoding.
  for (const std::size_t length : {kEncodedWordMax, kEncodedWordMax + 1}) {
    SCOPED_TRACE(length);
    const std::string head = "=?US-ASCII?Q?";
    const std::string tail = "=FF?=";
    // The filler makes the word exactly `length` bytes long, delimiters included: head takes 13
    // and tail 5, so 4096 leaves 4078 letters. A changed head or tail keeps the length right by
    // itself.
    const std::string word = head + std::string(length - head.size() - tail.size(), 'a') + tail;
    const std::string view = decoded_header_line(word);
    // 0xFF is no US-ASCII character, so a decoded word ends in the geta mark, while one left as it
    // is ends in "?=". The size is tested first because size() - 2 would wrap round on a shorter
    // view and make substr throw.
    const bool decoded = view.size() >= 2 && view.substr(view.size() - 2) == "\x81\xAC";
    EXPECT_EQ(decoded, length <= kEncodedWordMax);
  }
}

// However many words a run of one charset holds, a character split between two of them reads
// whole: what the run holds back is the cut character, never a share of the run.
TEST(HeaderDecode, LongRunOfSplitCharactersReadsWhole) {
  // 会 is E4 BC 9A in UTF-8, and this first word carries E4 BC only, so the run starts with a
  // character already cut.
  std::string line = "Subject: =?UTF-8?B?5Lw=?=";
  std::string expected = "Subject: ";
  for (int i = 0; i < 3000; ++i) {
    // The Q word brings the 9A that ends the character before it and the E4 that starts the next;
    // the B word brings BC. Every turn thus completes one character and leaves another open, and
    // the line grows by 36 bytes a turn to over 100,000, far beyond what words_held may store.
    line += " =?UTF-8?Q?=9A=E4?= =?UTF-8?B?vA==?=";
    expected += "会";
  }
  // Supplies the 9A for the character the last turn left open; without it the view would not end
  // in a whole 会. The line then holds 3001 of them.
  line += " =?UTF-8?Q?=9A?=";
  expected += "会";
  EXPECT_EQ(decoded_header_line(line), sjis(expected));
}

// A long line arrives in pieces; wherever the cut falls, the view is the whole line's.
TEST(HeaderDecode, LineCutAnywhereGivesTheSameView) {
  for (const Line& c : kLines) {
    SCOPED_TRACE(c.why);
    // The yardstick is the decoder's own view of the uncut line, not the row's expected text, so a
    // failure here points at the state kept between pieces.
    const std::string whole = decoded_header_line(c.line);
    // Both ends are included: cut 0 feeds an empty first piece, and a cut at the full size feeds
    // an empty last one, which must still bring out whatever the decoder held back.
    for (std::size_t cut = 0; cut <= c.line.size(); ++cut) {
      // A fresh decoder and view for each cut, since both carry over from piece to piece: the
      // decoder keeps the cut bytes, and the second call appends to what the first wrote.
      HeaderDecoder decoder;
      std::string view;
      decode_header_piece(decoder, std::string_view(c.line).substr(0, cut), false, view);
      decode_header_piece(decoder, std::string_view(c.line).substr(cut), true, view);
      EXPECT_EQ(view, whole) << "cut at " << cut;
    }
  }
}

TEST(HeaderDecode, ViewIsNeverLongerThanTwiceTheLine) {
  // Sixteen "/" in base64 are twelve bytes of 0xFF, chosen because a byte without a CP932
  // character can grow into the two-byte geta mark. The last line switches with ESC $ A, which is
  // not among the escape sequences the view converts.
  const std::string lines[] = {
      "=?US-ASCII?B?////////////////?=",
      "=?UTF-8?B?////////////////?=",
      "=?EUC-JP?B?////////////////?=",
      "=?ISO-8859-1?B?////////////////?=",
      "\x1b$A!!!!!!!!!!!!",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_LE(decoded_header_line(line).size(), 2 * line.size());
  }
}

// Every JIS X 0208 code in ISO-2022-JP comes out as the CP932 character that Shift-JIS
// arithmetic names when CP932 has one there (written as CP932's encoder writes it), else as the
// geta mark.
TEST(HeaderDecode, EveryJisCodeMapsLikeCp932) {
  for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      // Two JIS rows share one lead byte, and the jump from 0x70 to 0xB0 skips the lead values
      // 0xA0 to 0xDF: row byte 0x5E gives 0x9F, 0x5F gives 0xE0. For 会, 0x32 0x71, the lead is
      // 0x19 + 0x70 = 0x89.
      const unsigned lead = ((j1 + 1) / 2) + (j1 <= 0x5E ? 0x70 : 0xB0);
      // An odd row byte takes the lower half of the trail bytes, stepping over 0x7F: 0x5F gives
      // 0x7E and 0x60 gives 0x80. An even one takes the upper half, so 会 gets 0x71 + 0x7E = 0xEF.
      // For 議, 0x35 0x44, the result is 0x8B 0x63.
      const unsigned trail = j2 + (j1 % 2 == 1 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const std::optional<std::string> utf8 = cp932_to_utf8(code);
      // Going to UTF-8 and back replaces a code that CP932 holds twice by the one its encoder
      // writes. The ≒ at 0x2D 0x70, for example, is 0x87 0x90 by the arithmetic, but that code is
      // not what is expected in the view.
      const std::string expected = utf8 ? sjis(*utf8) : std::string("\x81\xAC");
      const std::string line{'\x1b', '$', 'B', static_cast<char>(j1), static_cast<char>(j2)};
      // Stops at the first mismatch, as one mistake in the mapping could otherwise report
      // thousands of the 8836 codes.
      ASSERT_EQ(decoded_header_line(line), expected) << std::hex << j1 << ' ' << j2;
    }
  }
}

TEST(HeaderDecode, Utf8ViewKeepsEveryCharacter) {
  struct Case {
    std::string line;
    std::optional<std::string> view;  // UTF-8
    const char* why;
  };
  const Case cases[] = {
      {"Subject: =?UTF-8?B?Q2Fmw6kg7ZWc6rWtIPCfmIA=?=", "Subject: Café 한국 😀",
       "letters that CP932 lacks, in a UTF-8 word, are kept"},
      {"Subject: =?ISO-8859-1?Q?Caf=E9?=", "Subject: Café", "ISO-8859-1 by its code points"},
      {"Subject: =?ISO-2022-JP?B?GyRCMnE1RCROJCpDTiRpJDsbKEI=?=", "Subject: 会議のお知らせ", "ISO-2022-JP"},
      {"Subject: =?UTF-8?B?5Lya?= =?UTF-8?B?6K2w?=", "Subject: 会議",
       "the blank between two words is dropped"},
      {sjis("Subject: 会議の件"), "Subject: 会議の件", "raw Shift-JIS"},
      {"Subject: 한국어", "Subject: 한국어", "raw UTF-8 stays"},
      {"Subject: \x80\xFF", std::nullopt, "raw bytes that are no text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(decoded_header_line_utf8(c.line), c.view);
  }
}

TEST(HeaderSearch, FindsTheSearchTextAcrossWordsAndPieces) {
  struct Case {
    std::string piece1;
    // Empty when the line comes in one piece.
    std::string piece2;
    std::string search;
    bool found;
    const char* why;
  };
  // Brings the first piece close to kMailLineMax yet below it: with "Subject: " and the longest
  // ending used here, 17 bytes, it is 14 short of the limit.
  const std::string filler(kMailLineMax - 40, 'x');
  const Case cases[] = {
      {"Subject: =?UTF-8?B?5Lya?= =?UTF-8?B?6K2w?=", "", "会議", true,
       "the search text spans two words"},
      {"Subject: " + filler + " =?UTF-8?B?5L", "ya6K2w?=", "会議", true, "a word cut by the piece end"},
      {"Subject: " + filler + " =?UTF-8?B?5Lya?=", " =?UTF-8?B?6K2w?=", "会議", true,
       "the search text spans two words in two pieces"},
      {"Subject: " + filler + "\x1b$B2q", "5D\x1b(B", "会議", true, "raw ISO-2022-JP goes on in the next piece"},
      {"Subject: " + filler, " =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=", "会議", true,
       "the word lies wholly in the second piece"},
      {"Subject: " + filler + " =?UTF-8?B?5Lya?=", " x =?UTF-8?B?6K2w?=", "会議", false,
       "text between the words keeps them apart"},
      {"Subject: =?UTF-8?B?5Lya6K2w?=", "", "会議の", false, "more than the line holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    HeaderSearch search;
    // Must be a named string: HeaderSearch keeps only a string_view of it, so a temporary passed
    // to begin_header_search would be gone before the first piece is fed.
    const std::string text = sjis(c.search);
    begin_header_search(search, text);
    // The first piece is also the last when there is no second; otherwise the decoder has to hold
    // back the word or escape sequence that the cut left open.
    const bool in_first = header_search_piece(search, c.piece1, c.piece2.empty());
    // The second piece is fed only if the first did not already find the text, and not at all when
    // it is empty, since the line was then ended by the call above.
    const bool found = in_first || (!c.piece2.empty() && header_search_piece(search, c.piece2, true));
    EXPECT_EQ(found, c.found);
  }
}

TEST(HeaderSearch, SearchTextsThatOnlyTheDecodedViewHolds) {
  struct Case {
    std::string search;
    bool needs;
    const char* why;
  };
  // One character beyond ASCII is enough, as the mixed row shows. The charset label is plain ASCII
  // that the raw line itself carries, so it can be found without decoding, and an empty search
  // text holds nothing that would need the view.
  const Case cases[] = {
      {sjis("会議"), true, "kanji"},
      {sjis("ｶｲｷﾞ"), true, "half-width katakana"},
      {"Re: " + sjis("打合せ"), true, "ASCII and kanji"},
      {"=?ISO-2022-JP?", false, "a charset label is in the raw line"},
      {"MEETING", false, "ASCII"},
      {"", false, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(search_needs_decoded_view(c.search), c.needs);
  }
}

}  // namespace
