/*
 * Writes small INI texts to a scratch directory, has parse_ini read them, and compares the return
 * value, the captured standard error, run_settings and the pattern table with what is expected.
 * Settings and pattern table are state shared by the whole process, so the fixture clears both
 * around a test, and the loops over cases repeat that clearing by hand. Expected messages are
 * built from the program's own format strings, so a change of wording does not break a test, while
 * a change in what is quoted does. Most tests add a valid delimiter or pattern line to the line
 * under test, because parse_ini fails without either.
 */
#include "config/ini_reader.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "platform/dos_reader.h"
#include "platform/work_memory.h"
#include "support/scratch_dir.h"
#include "text/report.h"

namespace {

// Formats as parse_ini's own message does. Format length plus argument length is room enough,
// since "%s" is replaced by the argument; the extra byte given to snprintf is the string's own
// terminator. The second resize cuts the text to what was written, as leftover zero bytes would
// make the comparison fail. A format without a conversion simply ignores the argument.
std::string message(Msg id, const char* argument = "") {
  std::string text(std::strlen(message_format(id)) + std::strlen(argument), '\0');
  text.resize(static_cast<std::size_t>(
      std::snprintf(text.data(), text.size() + 1, message_format(id), argument)));
  return text;
}

// The message of a refused line and the line behind it that says what is valid.
std::string with_limits(const std::string& refusal) {
  char limits[256];
  // The limits are cast to int because a variadic call does not convert them to the type the
  // format reads.
  std::snprintf(limits, sizeof limits, message_format(Msg::setting_limits),
                static_cast<int>(kFieldMax), static_cast<int>(kConfigLineMax));
  return refusal + limits;
}

// What one run of parse_ini gave: its return value and everything it wrote to standard error, so
// that a test can also demand silence.
struct Parsed {
  int result;
  std::string error;
};

// Gives a test empty settings and a fresh pattern table. Loops over cases call TearDown and SetUp
// themselves, in that order, since googletest runs the pair once for a whole TEST_F.
struct IniReaderTest : ::testing::Test {
  void SetUp() override {
    reset_run_settings();
    ASSERT_EQ(pattern_table_create(), 0);
  }
  void TearDown() override {
    // Ends the allocation failure that the memory tests set; left on, it would reach into the
    // tests behind them.
    work_memory_fail_after(-1);
    // Comes before the settings are reset, while run_settings still holds the pointers to be
    // released.
    free_cut_headers();
    pattern_table_destroy();
    reset_run_settings();
  }
  // Writes the text as the INI file, parses it and returns the outcome. The settings and patterns
  // stay in place for the test to look at; a second call without TearDown and SetUp between would
  // add to them.
  Parsed parse(const std::string& ini) {
    write_file(dir.at("mailsift.INI"), ini);
    DosReader file;
    EXPECT_TRUE(dos_open_read(file, dir.at("mailsift.INI").c_str()));
    ::testing::internal::CaptureStderr();
    const int result = parse_ini(file);
    dos_close(file);
    // Fetching the text also ends the capture. googletest allows one capture of standard error at
    // a time, so the next parse would abort if this were left out.
    return {result, ::testing::internal::GetCapturedStderr()};
  }
  ScratchDir dir;
};

// A valid line put behind the line under test. It meets the demand for at least one pattern, and
// its presence in the table shows whether the reading got past the line before it.
constexpr const char* kPattern = "From:,a,A.TXT\n";

TEST_F(IniReaderTest, ReadsTheExampleFile) {
  const Parsed parsed = parse(
      "; delimiter line: one form feed character\r\n"
      "DLMT=$0C\r\nOUTDIR=D:\\MAIL\r\nTIMESTAMP_COPY=1\r\nRENAME=0\r\n"
      "CUTHEADER=!X-Mailer:\r\nCUTHEADER=!Return-Path:\r\n"
      "From:,alice,ALICE.TXT\r\nSubject:,[news],NEWS\\%yy%m.TXT\r\n*,*,OTHER.TXT\r\n");
  ASSERT_EQ(parsed.result, 0) << parsed.error;
  EXPECT_EQ(parsed.error, "");
  // "$0C" is hexadecimal, so the form feed is stored as code 12.
  EXPECT_EQ(run_settings.delimiter, 12);
  EXPECT_STREQ(run_settings.output_dir.data(), "D:\\MAIL\\");
  EXPECT_EQ(run_settings.timestamp_copy, 1);
  EXPECT_EQ(run_settings.rename_inputs, 0);
  EXPECT_STREQ(run_settings.cut_headers[0], "!X-Mailer:");
  EXPECT_STREQ(run_settings.cut_headers[1], "!Return-Path:");
  // A null pointer ends the list of cut headers: two were given, so the third place is null.
  EXPECT_EQ(run_settings.cut_headers[2], nullptr);
  EXPECT_EQ(pattern_table.count, 3);
  // Patterns are counted from 0 in file order, so this is the Subject line. The % parts of the
  // destination are stored as written and not yet replaced.
  EXPECT_STREQ(pattern_destination_at(1), "NEWS\\%yy%m.TXT");
}

TEST_F(IniReaderTest, PatternsKeepTheirLineNumbers) {
  // Comments, empty lines, a comment longer than a line read, an ignored line and a UTF-8
  // byte order mark are lines too; a pattern's number is the line an editor shows it on.
  const Parsed parsed = parse(
      "\xEF\xBB\xBF; 受信\r\n"
      "DLMT=~\r\n\r\n"
      "#" + std::string(kConfigLineMax + 10, 'x') + "\r\n"
      "From:,alice,A.TXT\r\n"
      "ignored\r\n"
      "*,*,B.TXT");
  ASSERT_EQ(parsed.result, 0) << parsed.error;
  // Counted by hand: 1 the marked comment, 2 DLMT, 3 the empty line, 4 the long comment, 5 From, 6
  // the ignored line, 7 the last pattern. The long comment must count once, however many reads it
  // takes.
  EXPECT_EQ(pattern_line_at(0), 5);
  EXPECT_EQ(pattern_line_at(1), 7);
  // Two patterns were stored, so index 2 lies behind the last one and yields 0, which is no line
  // number.
  EXPECT_EQ(pattern_line_at(2), 0);
}

TEST_F(IniReaderTest, DelimiterForms) {
  struct Case {
    std::string lines;
    // Zero can mark failure because the code zero is itself refused as a delimiter, as the "$00"
    // case shows.
    int delimiter;  // 0: the line fails with the DLMT message
    const char* why;
  };
  // Codes from 128 up are expected as positive numbers: the byte B1 is 177, where a signed char
  // would give -79. For "$123" the digits 1 and 2 give 0x12, or 18, and the 3 is dropped.
  const Case cases[] = {
      {"DLMT=;\n", ';', "literal behind ="},
      {"DLMT ;\n", ';', "literal behind a blank"},
      {"DLMT=$0c\n", 12, "hex, lower case"},
      {"DLMT=$0C\n", 12, "hex, upper case"},
      {"DLMT=a$41\n", 65, "the $ is sought in the whole value"},
      {"DLMT=$\n", '$', "a lone $ at the end is a literal"},
      {"DLMT=$1B\n", 27, "two hex digits"},
      {"DLMT=$7\n", 7, "one hex digit"},
      {"DLMT=$FF\n", 255, "the highest code"},
      {"DLMT=$123\n", 0x12, "at most two hex digits"},
      {"DLMTX=;\n", 'X', "whatever follows the key is the value"},
      {"DLMT=\xB1\n", 177, "half-width katakana"},
      {"DLMT=;\nDLMT=$0C\n", 12, "the second line wins"},
      {"DLMT=;\nDLMT=\n", ';', "an empty value keeps the earlier delimiter"},
      {"DLMT=$ \n", 0, "a blank behind the $ is no hex digit"},
      {"DLMT=$00\n", 0, "zero"},
      {"DLMT=$G\n", 0, "no hex digit"},
      {"DLMT=\n", 0, "nothing, and no delimiter before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Without this, the delimiter of an earlier case would still be set when the empty value is
    // tried with none before it, and that line would be accepted.
    TearDown();
    SetUp();
    const Parsed parsed = parse(c.lines + kPattern);
    if (c.delimiter == 0) {
      EXPECT_EQ(parsed.result, -1);
      // The message quotes the refused line without its line end, so the text is taken from the
      // last "DLMT" and its line feed removed.
      std::string line = c.lines.substr(c.lines.rfind("DLMT"));
      line.pop_back();
      EXPECT_EQ(parsed.error,
                message(Msg::delimiter_invalid, line.c_str()) + "\n" + message(Msg::delimiter_forms));
    } else {
      EXPECT_EQ(parsed.result, 0) << parsed.error;
      EXPECT_EQ(run_settings.delimiter, c.delimiter);
    }
  }
}

TEST_F(IniReaderTest, SettingLines) {
  struct Case {
    std::string line;
    std::string output_dir;
    int timestamp_copy;
    int rename_inputs;
    const char* why;
  };
  // In the 95 5C case the last byte has the backslash's code but is the second half of a two-byte
  // character. A test of the last byte alone would take it for a separator and append none.
  const Case cases[] = {
      {"OUTDIR=D:\\MAIL", "D:\\MAIL\\", 0, 0, "a backslash is appended"},
      {"OUTDIR = D:\\MAIL\\", "D:\\MAIL\\", 0, 0, "but not a second one"},
      {"OUTDIR=d:\\mail", "d:\\mail\\", 0, 0, "the case stays"},
      {"OUTDIR=.", ".\\", 0, 0, "a full stop is a directory too"},
      {"OUTDIR=", "", 0, 0, "an empty value is ignored"},
      {"OUTDIR=/srv/mail", "/srv/mail/", 0, 0, "a host path gets the separator it uses"},
      {"OUTDIR=D:\\\x95\x5C", "D:\\\x95\x5C\\", 0, 0, "a trail 0x5C is no final backslash"},
      {"OUTDIR=my mail ", "my mail \\", 0, 0, "blanks inside and at the end stay"},
      {"TIMESTAMP_COPY=1", "", 1, 0, "one"},
      {"TIMESTAMP_COPY 01", "", 1, 0, "leading zeros"},
      {"TIMESTAMP_COPY=1x", "", 1, 0, "what follows the digits is ignored"},
      {"TIMESTAMP_COPY=", "", 0, 0, "empty: ignored"},
      {"RENAME=1", "", 0, 1, "rename on"},
      {"RENAME=0000", "", 0, 0, "zero with zeros"},
      {"dlmt=x", "", 0, 0, "keys other than CUTHEADER keep their case"},
      {" OUTDIR=X", "", 0, 0, "a key stands in the first column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    const Parsed parsed = parse("DLMT=~\n" + c.line + "\n" + kPattern);
    // A failed ASSERT leaves the whole test, not just this case, so the cases behind it are not
    // tried.
    ASSERT_EQ(parsed.result, 0) << parsed.error;
    EXPECT_STREQ(run_settings.output_dir.data(), c.output_dir.c_str());
    EXPECT_EQ(run_settings.timestamp_copy, c.timestamp_copy);
    EXPECT_EQ(run_settings.rename_inputs, c.rename_inputs);
  }
}

TEST_F(IniReaderTest, BadLinesStopTheReadingWithTheirMessage) {
  const std::string long_dir(kPathRoom, 'd');
  // Windows' long paths are longer than a configuration line: there the line's length stops
  // the directory, and the message quotes the line's first 255 bytes.
  const std::string long_outdir = "OUTDIR=" + long_dir;
  const std::string quoted_outdir =
      long_outdir.size() < kConfigLineMax ? long_outdir : long_outdir.substr(0, 255);
  // One byte more than a field may hold; PatternLines shows that 80 bytes still fit.
  const std::string long_field(81, 'f');
  struct Case {
    std::string line;
    std::string error;
    const char* why;
  };
  // "RENAMEX=1" counts as a RENAME line whose value is "X=1". That value starts with no digit, so
  // the line is refused instead of being ignored as an unknown key.
  const Case cases[] = {
      {"TIMESTAMP_COPY=2", message(Msg::timestamp_copy_invalid, "TIMESTAMP_COPY=2"), "two"},
      {"TIMESTAMP_COPY=10", message(Msg::timestamp_copy_invalid, "TIMESTAMP_COPY=10"), "ten"},
      {"TIMESTAMP_COPY=-1", message(Msg::timestamp_copy_invalid, "TIMESTAMP_COPY=-1"), "signed"},
      {"TIMESTAMP_COPY=yes", message(Msg::timestamp_copy_invalid, "TIMESTAMP_COPY=yes"), "a word"},
      {"RENAME=2", message(Msg::rename_invalid, "RENAME=2"), "rename two"},
      {"RENAMEX=1", message(Msg::rename_invalid, "RENAMEX=1"), "the key is a prefix"},
      {long_outdir, with_limits(message(Msg::setting_too_long, quoted_outdir.c_str())),
       "a directory longer than the host allows"},
      {"From:," + long_field + ",X", with_limits(message(Msg::setting_too_long, ("From:," + long_field + ",X").c_str())),
       "a pattern field of 81 bytes"},
      {"CUTHEADER=" + long_field, with_limits(message(Msg::setting_too_long, ("CUTHEADER=" + long_field).c_str())),
       "a cut-header entry of 81 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    const Parsed parsed = parse("DLMT=~\n" + c.line + "\n" + kPattern);
    EXPECT_EQ(parsed.result, -1);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(pattern_table.count, 0) << "the lines behind the bad one are not read";
  }
}

TEST_F(IniReaderTest, DecodeHeadersIsReadAsAFlag) {
  struct Case {
    std::string line;
    // Otherwise the flag expected after a successful reading. A line that is not recognised as the
    // key leaves the flag at 0 and causes no error.
    int decode_headers;  // -1: the line is refused with the key's own message
    const char* why;
  };
  // A wrong case or a leading blank keeps the line from matching the key, and without two commas
  // it is no pattern either, so it is ignored. "DECODE_HEADERSX=1" does match, with "X=1" as its
  // value, and is refused.
  const Case cases[] = {
      {"DECODE_HEADERS=1", 1, "on"},
      {"DECODE_HEADERS = 0001", 1, "blanks and leading zeros"},
      {"DECODE_HEADERS=0", 0, "off"},
      {"DECODE_HEADERS=", 0, "empty: ignored"},
      {"decode_headers=1", 0, "another case is no key"},
      {" DECODE_HEADERS=1", 0, "a key stands in the first column"},
      {"DECODE_HEADERS=2", -1, "two"},
      {"DECODE_HEADERS=on", -1, "a word"},
      {"DECODE_HEADERSX=1", -1, "the key is a prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    const Parsed parsed = parse("DLMT=~\n" + c.line + "\n" + kPattern);
    if (c.decode_headers < 0) {
      EXPECT_EQ(parsed.result, -1);
      EXPECT_EQ(parsed.error, message(Msg::decode_headers_invalid, c.line.c_str()));
    } else {
      ASSERT_EQ(parsed.result, 0) << parsed.error;
      EXPECT_EQ(run_settings.decode_headers, c.decode_headers);
    }
  }
}

TEST_F(IniReaderTest, AnOverlongLineIsRefusedUnlessItIsAComment) {
  const std::string huge(kConfigLineMax + 10, 'x');
  Parsed parsed = parse("DLMT=~\n;" + huge + "\n" + kPattern);
  EXPECT_EQ(parsed.result, 0) << "a comment may be of any length";
  EXPECT_EQ(pattern_table.count, 1);
  TearDown();
  SetUp();
  parsed = parse("DLMT=~\nOUTDIR=" + huge + "\n" + kPattern);
  EXPECT_EQ(parsed.result, -1);
  // The quote stops after 255 bytes: the 7 of "OUTDIR=" and 248 of the x's.
  EXPECT_EQ(parsed.error, with_limits(message(Msg::setting_too_long, ("OUTDIR=" + huge).substr(0, 255).c_str())));
  TearDown();
  SetUp();
  // "OUTDIR=x" and 124 kanji are 256 bytes: the 255th is the first byte of the last kanji.
  std::string kanji;
  // Two bytes are added for each step of two, so the kanji alone fill kConfigLineMax bytes and the
  // line is sure to be too long.
  for (std::size_t i = 0; i < kConfigLineMax; i += 2) kanji += "\x8a\xbf";
  parsed = parse("DLMT=~\nOUTDIR=x" + kanji + "\n" + kPattern);
  // The quote holds 8 bytes of "OUTDIR=x" and 123 kanji of two bytes, 254 in all. A 255th byte
  // would be half a character.
  EXPECT_EQ(parsed.error, with_limits(message(Msg::setting_too_long, ("OUTDIR=x" + kanji).substr(0, 254).c_str())))
      << "the quote ends with a whole character";
}

TEST_F(IniReaderTest, CutHeaderList) {
  Parsed parsed = parse("DLMT=~\ncutheader=From:\nCUTHEADER = !X-\nCUTHEADER=!Y- \nCUTHEADER=\n" +
                        std::string(kPattern));
  ASSERT_EQ(parsed.result, 0) << parsed.error;
  EXPECT_STREQ(run_settings.cut_headers[0], "From:");
  EXPECT_STREQ(run_settings.cut_headers[1], "!X-");
  EXPECT_STREQ(run_settings.cut_headers[2], "!Y- ") << "blanks at the end stay";
  EXPECT_EQ(run_settings.cut_headers[3], nullptr) << "an empty value stores nothing";
  TearDown();
  SetUp();
  // An entry to copy may stand before the "!" entries, as in the first text, but not behind one.
  // The message quotes just the entry, without its key.
  parsed = parse("DLMT=~\nCUTHEADER=!X-\nCUTHEADER=From: x\n" + std::string(kPattern));
  EXPECT_EQ(parsed.result, -1);
  EXPECT_EQ(parsed.error, message(Msg::cut_header_order, "From: x"));
}

TEST_F(IniReaderTest, ThirtyCutHeadersAtMost) {
  std::string ini = "DLMT=~\n";
  // Fills places 0 to 29. The line added next would break the order rule, so a successful result
  // proves that a full list drops it unexamined.
  for (int i = 0; i < 30; ++i) ini += "CUTHEADER=!X" + std::to_string(i) + "\n";
  ini += "CUTHEADER=From:\n";  // ignored: the order rule is not even looked at
  const Parsed parsed = parse(ini + kPattern);
  ASSERT_EQ(parsed.result, 0) << parsed.error;
  EXPECT_STREQ(run_settings.cut_headers[29], "!X29");
  EXPECT_EQ(run_settings.cut_headers[30], nullptr);
}

TEST_F(IniReaderTest, CutHeaderWithoutMemory) {
  // Set after SetUp has made the pattern table, so that the failure strikes during the parsing.
  // With 0 the very first allocation fails.
  work_memory_fail_after(0);
  const Parsed parsed = parse("DLMT=~\nCUTHEADER=!X-\n" + std::string(kPattern));
  EXPECT_EQ(parsed.result, -1);
  EXPECT_EQ(parsed.error, message(Msg::cut_header_memory));
  EXPECT_EQ(run_settings.cut_headers[0], nullptr);
}

TEST_F(IniReaderTest, PatternLines) {
  const std::string full(80, 'f');
  struct Case {
    std::string line;
    // With no fields, the line under test must leave the table with kPattern alone.
    std::vector<std::string> fields;  // empty: the line is no pattern
    const char* why;
  };
  // In the 95 2C case the comma still separates, because 2C cannot be the second byte of a CP932
  // character; a reader that skipped a byte after each lead byte would lose the field boundary.
  const Case cases[] = {
      {"From:,alice,ALICE.TXT", {"From:", "alice", "ALICE.TXT"}, "three fields"},
      {"From: , alice , A.TXT", {"From: ", " alice ", " A.TXT"}, "blanks stay"},
      {"From:,,ALL.TXT", {"From:", "", "ALL.TXT"}, "an empty search text"},
      {"From:,a,B.TXT,EXTRA", {"From:", "a", "B.TXT"}, "behind the third comma is ignored"},
      {"From:,ALICE.TXT", {}, "one comma"},
      {"  ;x,y,z", {"  ;x", "y", "z"}, "a ; behind blanks makes no comment"},
      {"a=b,c=d,e", {"a=b", "c=d", "e"}, "= stays in fields"},
      {"OUTDIR-X,a,b.txt", {}, "a line that begins with a key is that key's line"},
      {"\x95" ",x,y", {"\x95", "x", "y"}, "0x2C behind a lead byte is a comma"},
      {full + "," + full + "," + full, {full, full, full}, "each field may hold 80 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    const Parsed parsed = parse("DLMT=~\n" + c.line + "\n" + kPattern);
    ASSERT_EQ(parsed.result, 0) << parsed.error;
    if (c.fields.empty()) {
      EXPECT_EQ(pattern_table.count, 1);
      continue;
    }
    // The line under test comes first in the file, so it has index 0 and kPattern index 1.
    ASSERT_EQ(pattern_table.count, 2);
    EXPECT_EQ(pattern_header_at(0), c.fields[0]);
    EXPECT_EQ(pattern_search_at(0), c.fields[1]);
    EXPECT_EQ(pattern_destination_at(0), c.fields[2]);
  }
}

TEST_F(IniReaderTest, CommentsAndIgnoredLines) {
  // The two comment lines hold two commas each and would count as patterns if comments were not
  // tested first. The line of blanks is no comment, but is ignored for want of commas.
  const Parsed parsed = parse("\n;x,y,z\n#x,y,z\n   \nDLMT=~\nnothing here\nFrom:,a,A.TXT");
  ASSERT_EQ(parsed.result, 0) << parsed.error;
  EXPECT_EQ(pattern_table.count, 1) << "a final line without a line feed is read";
}

TEST_F(IniReaderTest, FiftyTwoPatternsAtMost) {
  std::string ini = "DLMT=~\n";
  for (int i = 0; i < 52; ++i) ini += "From:," + std::to_string(i) + ",A.TXT\n";
  Parsed parsed = parse(ini);
  EXPECT_EQ(parsed.result, 0) << parsed.error;
  TearDown();
  SetUp();
  // Unlike a cut header too many, which is dropped silently, the 53rd pattern stops the reading
  // with an error.
  parsed = parse(ini + "To:,x,B.TXT\n");
  EXPECT_EQ(parsed.result, -1);
  char limit[128];
  std::snprintf(limit, sizeof limit, message_format(Msg::pattern_limit), kPatternSlots);
  EXPECT_EQ(parsed.error, message(Msg::too_many_patterns) + limit);
}

TEST_F(IniReaderTest, PatternWithoutMemory) {
  // One allocation is granted and the next fails, so memory runs out before the pattern is fully
  // stored.
  work_memory_fail_after(1);
  const Parsed parsed = parse("DLMT=~\nFrom:,a,A.TXT\n");
  EXPECT_EQ(parsed.result, -1);
  EXPECT_EQ(parsed.error, message(Msg::pattern_memory));
}

TEST_F(IniReaderTest, EndChecks) {
  // The delimiter is checked before the patterns, so a file that lacks both gives one message, not
  // two.
  EXPECT_EQ(parse("nothing\n").error, message(Msg::delimiter_missing))
      << "with neither, only the delimiter's message";
  TearDown();
  SetUp();
  EXPECT_EQ(parse("From:,a,A.TXT\n").error, message(Msg::delimiter_missing));
  TearDown();
  SetUp();
  const Parsed parsed = parse("DLMT=~\n");
  EXPECT_EQ(parsed.result, -1);
  EXPECT_EQ(parsed.error, message(Msg::no_patterns));
}

// "会議" and "花子" in UTF-8 and in CP932.
#define KAIGI_UTF8 "\xE4\xBC\x9A\xE8\xAD\xB0"
// These texts are macros so that the preprocessor lets them join the literals beside them; a
// constant could not stand inside a literal.
#define KAIGI_CP932 "\x89\xEF\x8B\x63"
#define HANAKO_UTF8 "\xE8\x8A\xB1\xE5\xAD\x90"
#define HANAKO_CP932 "\x89\xD4\x8E\x71"

TEST_F(IniReaderTest, AUtf8FileIsReadInCp932AndAnyOtherAsItIs) {
  struct Case {
    std::string ini;
    std::string search;
    std::string destination;
    const char* why;
  };
  const std::string bom = "\xEF\xBB\xBF";
  // The encoding is decided for the file as a whole: one Shift-JIS comment makes the UTF-8 search
  // text stay as its raw bytes. Literals are split, as before "code.txt", where the next letter
  // would otherwise be read as a further hex digit of the escape.
  const Case cases[] = {
      {"DLMT=~\r\nSubject:," KAIGI_UTF8 "," KAIGI_UTF8 "\\%yy.TXT\r\n", KAIGI_CP932,
       KAIGI_CP932 "\\%yy.TXT", "UTF-8 Japanese throughout"},
      {bom + "DLMT=~\nFrom:," HANAKO_UTF8 ",A.TXT\n", HANAKO_CP932, "A.TXT",
       "a byte-order mark, and Japanese"},
      {bom + "DLMT=~\nFrom:,x,A.TXT\n", "x", "A.TXT", "a byte-order mark before ASCII alone"},
      {"DLMT=~\nSubject:," KAIGI_CP932 "," KAIGI_CP932 "\\%yy.TXT\n", KAIGI_CP932,
       KAIGI_CP932 "\\%yy.TXT", "Shift-JIS as always"},
      {"DLMT=~\nFrom:,x,\xC3\x9Cn\xC3\xAF" "code.txt\n", "x", "\xC3\x9Cn\xC3\xAF" "code.txt",
       "two-byte UTF-8 alone is read as it is"},
      {"DLMT=~\nFrom:,\xC3\xA9,A.TXT\n", "\xC3\xA9", "A.TXT",
       "half-width katakana that are also UTF-8 stay Shift-JIS"},
      {"DLMT=~\nSubject:," KAIGI_UTF8 ",A.TXT\n; " KAIGI_CP932 "\n", KAIGI_UTF8, "A.TXT",
       "UTF-8 with a Shift-JIS comment is not UTF-8 throughout"},
      {"DLMT=~\n; \xF0\x9F\x98\x80 " KAIGI_UTF8 "\nFrom:,x,A.TXT\n", "x", "A.TXT",
       "a comment needs no CP932 form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    const Parsed parsed = parse(c.ini);
    ASSERT_EQ(parsed.result, 0) << parsed.error;
    // Where a byte-order mark stands before DLMT, this shows that the mark was passed over, since
    // a key must begin in the first column.
    EXPECT_EQ(run_settings.delimiter, '~');
    EXPECT_EQ(pattern_search_at(0), c.search);
    EXPECT_EQ(pattern_destination_at(0), c.destination);
  }
}

TEST_F(IniReaderTest, AUtf8CharacterWithoutCp932FormStopsAtItsLine) {
  struct Case {
    std::string ini;
    int line;
    std::string character;
  };
  // The byte-order mark matters in the last two cases. Without it, a file with just a two-byte
  // character, or with the invalid byte FF, would be read as CP932 and not refused. The line
  // number counts the comment and the empty line too.
  const Case cases[] = {
      {"DLMT=~\n; " KAIGI_UTF8 "\nFrom:,\xF0\x9F\x98\x80,A.TXT\n", 3, "\xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBF" "From:,x,\xC3\x9C.TXT\nDLMT=~\n", 1, "\xC3\x9C"},
      {"\xEF\xBB\xBF" "DLMT=~\n\nFrom:,x,\xFF.TXT\n", 3, "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    const Parsed parsed = parse(c.ini);
    EXPECT_EQ(parsed.result, -1);
    // Built here and not by message(), since this format takes a line number before the text. The
    // string is then cut to the length written, so that no zero bytes remain behind it.
    std::string expected(256, '\0');
    expected.resize(static_cast<std::size_t>(std::snprintf(
        expected.data(), expected.size(), message_format(Msg::ini_char_not_in_cp932), c.line,
        c.character.c_str())));
    EXPECT_EQ(parsed.error, expected);
    EXPECT_EQ(pattern_table.count, 0);
  }
}

}  // namespace

namespace {

// The text in UTF-16 with its byte order mark, as Notepad saves "Unicode" (little endian) and
// "Unicode big endian".
std::string utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    // Each character becomes two bytes, the zero first or last: "D" is 00 44 big endian and 44 00
    // little endian. The braces build a string of exactly two chars; a plain literal would be cut
    // at its zero byte. This holds for ASCII, where the high byte is zero.
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// Both byte orders are refused with a message that quotes no line, and no pattern is stored.
TEST_F(IniReaderTest, AUtf16FileIsRefusedWithWhatToSaveItAs) {
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big endian" : "little endian");
    TearDown();
    SetUp();
    const Parsed parsed = parse(utf16("DLMT=~\r\nFrom:,a,A.TXT\r\n", big_endian));
    EXPECT_EQ(parsed.result, -1);
    EXPECT_EQ(parsed.error, message(Msg::ini_is_utf16));
    EXPECT_EQ(pattern_table.count, 0);
  }
}

}  // namespace
