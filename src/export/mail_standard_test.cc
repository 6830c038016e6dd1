#include "export/mail_standard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host_text.h"

namespace {

std::string sjis(const std::string& utf8) { return utf8_to_cp932(utf8).value(); }

// These characters all exist in plain Shift_JIS, so bodies made of them are expected to keep their
// bytes and only get a new label.
const std::string kMeeting = "明日の会議は十時からです";

TEST(MakeStandard, LabelsTextWithTheCharsetOfItsBytes) {
  struct Case {
    std::vector<std::string> header;  // ASCII
    std::vector<std::string> body;    // as stored
    std::vector<std::string> want_header;
    std::vector<std::string> want_body;
    int relabelled;
    const char* why;
    int in_utf8 = 0;
  };
  const std::string body = sjis(kMeeting);
  const std::string tilde = sjis("10時～11時");           // 0x8160: WAVE DASH or FULLWIDTH TILDE
  const std::string tilde_nec = sjis("10時～11時①");
  const std::string wave_dash_utf8 = "10\xE6\x99\x82\xE3\x80\x9C" "11\xE6\x99\x82";
  const std::string fullwidth_tilde_utf8 = "10\xE6\x99\x82\xEF\xBD\x9E" "11\xE6\x99\x82";
  const std::string circled_one_utf8 = "\xE2\x91\xA0";
  const std::vector<std::string> relabelled_sjis = {
      "MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS",
      "Content-Transfer-Encoding: 8bit"};
  const std::vector<std::string> relabelled_utf8 = {
      "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
      "Content-Transfer-Encoding: 8bit"};
  const std::string nec = sjis("①髙橋");
  const std::string utf8 = "\xE4\xBC\x9A\xE8\xAD\xB0";  // true UTF-8
  const Case cases[] = {
      {{"Subject: a"}, {body},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS",
        "Content-Transfer-Encoding: 8bit"},
       {body}, 1, "no MIME header fields: they are added"},
      {{"Subject: a"}, {"plain text"},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=US-ASCII"},
       {"plain text"}, 0, "7-bit text gets its label too"},
      {{"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=ISO-2022-JP",
        "Content-Transfer-Encoding: 7bit", "X-Other: kept"},
       {body},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS",
        "Content-Transfer-Encoding: 8bit", "X-Other: kept"},
       {body}, 1, "ISO-2022-JP holding Shift-JIS, the fields replaced where they stand"},
      {{"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain;", " charset=\"utf-8\";",
        " format=flowed"},
       {body},
       {"Subject: a", "MIME-Version: 1.0",
        "Content-Type: text/plain; format=flowed; charset=Shift_JIS",
        "Content-Transfer-Encoding: 8bit"},
       {body}, 1, "UTF-8 holding Shift-JIS; other parameters stay"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8"}, {utf8},
       {"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8"}, {utf8}, 0,
       "true UTF-8 stays"},
      {{"Subject: a"}, {nec},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
        "Content-Transfer-Encoding: 8bit"},
       {"\xE2\x91\xA0\xE9\xAB\x99\xE6\xA9\x8B"}, 1, "NEC and IBM characters: converted to UTF-8"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS"}, {nec},
       {"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
        "Content-Transfer-Encoding: 8bit"},
       {"\xE2\x91\xA0\xE9\xAB\x99\xE6\xA9\x8B"}, 1,
       "CP932's characters under a Shift_JIS label, which its decoders lose"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=EUC-JP"}, {"\xB2\xF1\xB5\xC4"},
       {"MIME-Version: 1.0", "Content-Type: text/plain; charset=EUC-JP"}, {"\xB2\xF1\xB5\xC4"}, 0,
       "a charset we do not judge stays"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=ISO-2022-JP",
        "Content-Transfer-Encoding: base64"},
       {"GyRCMnE1RBsoQg=="},
       {"MIME-Version: 1.0", "Content-Type: text/plain; charset=ISO-2022-JP",
        "Content-Transfer-Encoding: base64"},
       {"GyRCMnE1RBsoQg=="}, 0, "base64 stays byte for byte"},
      {{"MIME-Version: 1.0", "Content-Type: image/png"}, {"\x89PNG"},
       {"MIME-Version: 1.0", "Content-Type: image/png"}, {"\x89PNG"}, 0, "not text"},
      // Western 8-bit text is no Shift-JIS.
      {{"Subject: a"}, {"the world\x92s best", "only \xA3" "5 for M\xFCller"},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=windows-1252",
        "Content-Transfer-Encoding: 8bit"},
       {"the world\x92s best", "only \xA3" "5 for M\xFCller"}, 1,
       "Western text without a label"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii"}, {"sch\xF6n"},
       {"MIME-Version: 1.0", "Content-Type: text/plain; charset=windows-1252",
        "Content-Transfer-Encoding: 8bit"},
       {"sch\xF6n"}, 1, "Western text under US-ASCII"},
      {{"Subject: a"}, {"\xC3\xBD"},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS",
        "Content-Transfer-Encoding: 8bit"},
       {"\xC3\xBD"}, 1, "ﾃｽ stays half-width katakana, though its bytes spell UTF-8 too"},
      // What the characters that CP932 reads otherwise mean follows the label they came under.
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=ISO-2022-JP"}, {tilde},
       relabelled_sjis, {tilde}, 1, "WAVE DASH under ISO-2022-JP: Shift_JIS means it too"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=ISO-2022-JP"}, {tilde_nec},
       relabelled_utf8, {wave_dash_utf8 + circled_one_utf8}, 1,
       "WAVE DASH under ISO-2022-JP, converted to UTF-8 beside an NEC character"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS"}, {tilde},
       {"MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS"}, {tilde}, 0,
       "WAVE DASH under Shift_JIS stays"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS"}, {tilde_nec},
       relabelled_utf8, {wave_dash_utf8 + circled_one_utf8}, 1,
       "WAVE DASH under Shift_JIS, converted beside an NEC character"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=Windows-31J"}, {tilde_nec},
       {"MIME-Version: 1.0", "Content-Type: text/plain; charset=Windows-31J"}, {tilde_nec}, 0,
       "FULLWIDTH TILDE under Windows-31J stays"},
      {{"Subject: a"}, {tilde},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
        "Content-Transfer-Encoding: 8bit"},
       {fullwidth_tilde_utf8}, 1, "FULLWIDTH TILDE without a label, as Windows reads it"},
      // A mailbox converted to UTF-8 by mistake.
      {{"Subject: a"}, {utf8},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
        "Content-Transfer-Encoding: 8bit"},
       {utf8}, 1, "UTF-8 without a label", 1},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=iso-2022-jp"}, {utf8},
       relabelled_utf8, {utf8}, 1, "UTF-8 under ISO-2022-JP", 1},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS"}, {utf8},
       relabelled_utf8, {utf8}, 1, "UTF-8 under Shift_JIS", 1},
      // Labels that a one-line change once broke.
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=iso-2022-jp",
        "Content-Transfer-Encoding: 8bit"},
       {body}, relabelled_sjis, {body}, 1, "Shift-JIS under 8bit and ISO-2022-JP"},
      {{"Subject: a"}, {"\x1B$B2q5D\x1B(B"},
       {"Subject: a", "MIME-Version: 1.0", "Content-Type: text/plain; charset=ISO-2022-JP"},
       {"\x1B$B2q5D\x1B(B"}, 0, "7-bit ISO-2022-JP without MIME fields keeps its label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> mail = c.header;
    mail.push_back("");
    mail.insert(mail.end(), c.body.begin(), c.body.end());
    const StandardMail s = make_standard(mail);
    std::vector<std::string> want = c.want_header;
    want.push_back("");
    want.insert(want.end(), c.want_body.begin(), c.want_body.end());
    EXPECT_EQ(s.lines, want);
    EXPECT_EQ(s.parts_relabelled, c.relabelled);
    EXPECT_EQ(s.parts_in_utf8, c.in_utf8);
    EXPECT_FALSE(s.no_header);
    EXPECT_EQ(s.parts_not_text, 0);
  }
}

// The top header keeps its Content-Type because it names the boundary, and the preamble,
// delimiters, binary part and epilogue come back unchanged. The text part gets a new charset and a
// transfer encoding, but no MIME-Version, which belongs to the top header alone.
TEST(MakeStandard, MultipartChangesOnlyItsTextParts) {
  const std::string text = sjis(kMeeting);
  const std::vector<std::string> mail = {
      "Subject: " + sjis("見積"), "MIME-Version: 1.0",
      "Content-Type: multipart/mixed; boundary=\"b1\"", "", "preamble", "--b1",
      "Content-Type: text/plain; charset=iso-2022-jp", "", text, "--b1",
      "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64", "",
      "AAECAwQ=", "--b1--", "epilogue"};
  const StandardMail s = make_standard(mail);
  const std::vector<std::string> want = {
      "Subject: =?ISO-2022-JP?B?GyRCOCtAURsoQg==?=", "MIME-Version: 1.0",
      "Content-Type: multipart/mixed; boundary=\"b1\"", "", "preamble", "--b1",
      "Content-Type: text/plain; charset=Shift_JIS", "Content-Transfer-Encoding: 8bit", "", text,
      "--b1", "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64", "",
      "AAECAwQ=", "--b1--", "epilogue"};
  EXPECT_EQ(s.lines, want);
  // Only the Subject line holds raw Shift-JIS bytes, so it is the single line turned into an
  // encoded word.
  EXPECT_EQ(s.header_lines_encoded, 1);
  EXPECT_EQ(s.parts_relabelled, 1);
}

TEST(MakeStandard, WhatCannotBeMadeStandardStaysAsItWas) {
  struct Case {
    std::vector<std::string> mail;
    bool no_header;
    std::size_t bad_header_lines;
    int parts_not_text;
    const char* why;
    // Stands last with a default, so that rows which leave it out expect no long line.
    std::size_t long_header_lines = 0;
  };
  // The long lines are built around the limit of 998 bytes. "References: <" has 13 bytes and
  // "@example.jp>" has 12, so 975 fill characters give 1000 and 973 give exactly 998. The
  // continuation line is one blank and 998 characters, 999 bytes, which shows that each physical
  // line is measured and not only the first line of a field.
  const Case cases[] = {
      {{sjis("ヘッダのない断片"), "text"}, true, 0, 0, "no header field"},
      {{"", "body after an empty line"}, true, 0, 0, "an empty header"},
      {{"Subject: \x80\xFD", "MIME-Version: 1.0", "Content-Type: text/plain; charset=US-ASCII", "",
        "text"},
       false, 1, 0, "a header line that is no Shift-JIS"},
      {{"MIME-Version: 1.0", "Content-Type: text/plain; charset=US-ASCII", "", "\x80\xFD"}, false,
       0, 1, "a body that is no Shift-JIS"},
      {{"References: <" + std::string(975, 'r') + "@example.jp>", "Subject: x", "", "text"}, false,
       0, 0, "a header line of 1000 bytes", 1},
      {{"Subject: x", "X-Note: a", " " + std::string(998, 'n'), "", "text"}, false, 0, 0,
       "a continuation line of 999 bytes", 1},
      {{"References: <" + std::string(973, 'r') + "@example.jp>", "Subject: x", "", "text"}, false,
       0, 0, "998 bytes are standard", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const StandardMail s = make_standard(c.mail);
    EXPECT_EQ(s.no_header, c.no_header);
    EXPECT_EQ(s.bad_header_lines.size(), c.bad_header_lines);
    EXPECT_EQ(s.parts_not_text, c.parts_not_text);
    EXPECT_EQ(s.long_header_lines.size(), c.long_header_lines);
    // Without a header there is nowhere to put a label, so the result must equal the input line
    // for line.
    if (c.no_header) {
      EXPECT_EQ(s.lines, c.mail);
    }
    // With a header, fields may be added around the old lines, so the check is only that each
    // input line still occurs somewhere in the result. Its position is not compared.
    for (const std::string& line : c.mail) {
      EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), line), s.lines.end()) << line;
    }
  }
}

}  // namespace
