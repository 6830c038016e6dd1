#include "config/config_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/ini_reader.h"
#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "support/scratch_dir.h"
#include "text/report.h"

namespace {

// Every finding is one line of standard error.
int findings_in(const std::string& err) {
  int count = 0;
  // The step past each line end found is what moves the search on; text behind the last line end
  // is not counted.
  for (std::size_t at = 0; (at = err.find('\n', at)) != std::string::npos; ++at) ++count;
  return count;
}

// What one check came to, with its findings as raw CP932 text.
struct Checked {
  CheckResult result;
  std::string err;
};

// Runs one check on `ini` from fresh settings.
Checked check(const std::string& ini) {
  ScratchDir dir;
  write_file(dir.at("mailsift.INI"), ini);
  // An empty DLMT= leaves the delimiter as it was, and DECODE_HEADERS changes which searches are
  // warned about, so a value left from the case before could change this one's findings.
  reset_run_settings();
  EXPECT_EQ(pattern_table_create(), 0);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const CheckResult result = check_ini_file(dir.at("mailsift.INI").c_str());
  (void)::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // parse_ini leaves its copies of the CUTHEADER values with run_settings, also when it stops on
  // an error, and check_ini_file does not free them.
  free_cut_headers();
  pattern_table_destroy();
  return {result, err};
}

// Each row: an INI behind a valid delimiter line, and how many findings it gives.
TEST(CheckIniFile, WarnsWhereARunIsSilentAndNowhereElse) {
  struct Case {
    const char* lines;
    int findings;
    const char* why;
  };
  const Case cases[] = {
      {"From:,alice,A.TXT\n*,*,B.TXT\n", 0, "a plain INI"},
      {"From:,alice,A.TXT\n*,,B.TXT\n**,,C.TXT\n", 1,
       "fallback forms keep their empty search; the second fallback is behind the first"},
      {"From:,alice,A.TXT\nFrom:,bob,B.TXT\n", 0, "other search texts"},
      {"From:,alice,A.TXT\nFROM:,alice smith,B.TXT\n", 1, "the same header in any case"},
      {"From:,alice smith,A.TXT\nFrom:,alice,B.TXT\n", 0, "the longer one first is right"},
      {"From:,*,A.TXT\nFrom:,x,B.TXT\nTo:,x,C.TXT\n", 1, "behind a * search for its header only"},
      {"From:,x,A.TXT\nFrom:,*,B.TXT\n", 0, "a later * takes what the earlier leaves"},
      {",*,A.TXT\nTo:,x,B.TXT\nCc:,y,C.TXT\n", 2, "an empty header with * takes every mail"},
      {"From,alice,A.TXT\n", 0, "one pattern has nothing to compare its ':' with"},
      {"From,alice,A.TXT\nTo:,b,B.TXT\nCc:,c,C.TXT\n", 1, "the one header without ':'"},
      {"From,alice,A.TXT\nTo,b,B.TXT\nCc:,c,C.TXT\n", 0, "two without: a habit, not a slip"},
      {"From:,a,A.TXT\nTo:,b,a.txt\n", 1, "destinations that differ in case only"},
      {"From:,a,A.TXT\nTo:,b,A.TXT\n", 0, "the same destination twice is meant"},
      {"From:,a,NEWS%yy%m.TXT\n", 0, "macros in the file name make no directory"},
      {"DLMT=\nFrom:,a,A.TXT\n", 0, "an empty DLMT behind a valid one is no slip"},
      {"TIMESTAMP_COPY=\nRENAME= \nCUTHEADER=\nFrom:,a,A.TXT\n", 3, "empty values"},
      {"DLMT=;\nDLMT ~\nFrom:,a,A.TXT\n", 0, "DLMT with a blank or '=' behind it"},
      {"OUTDIRS=x\nFrom:,a,A.TXT\n", 1, "a key that runs on into its value"},
      {"Cutheader=From:\nFrom:,a,A.TXT\n", 0, "CUTHEADER in any case is CUTHEADER"},
      {"Timestamp_Copy=1\nFrom:,a,A.TXT\n", 1, "other keys only in upper case"},
      {"; RENAM=1\n#OUTDlR=\nFrom:,a,A.TXT\n", 0, "comments are not looked at"},
      {"DECODE_HEADERS=1\nFrom:,a,A.TXT\n", 0, "every key is known"},
      {"DECODE_HEADER=1\nFrom:,a,A.TXT\n", 1, "a letter missing"},
      {"Subject:,[news],N.TXT\nSubject:,[News],M.TXT\n", 0, "search texts keep their case"},
      {"Subject:,\x89\xEF\x8B\x63,M.TXT\n", 1, "Japanese meets encoded subjects only decoded"},
      {"DECODE_HEADERS=1\nSubject:,\x89\xEF\x8B\x63,M.TXT\n", 0, "decoded: it can match"},
      {"Subject:,\x89\xEF\x8B\x63,M.TXT\nDECODE_HEADERS=1\n", 0, "the setting counts anywhere"},
      {"Subject:,\xB6\xB2\xB7\xDE,M.TXT\n", 1, "half-width katakana too"},
      {"DECODE_HEADERS=1\nSubject:,\xE4\xBC\x9A\xE8\xAD\xB0,M.TXT\nTo:,\x89\xEF,N.TXT\n", 1,
       "a search text in UTF-8 in a Shift-JIS file matches UTF-8 header lines alone"},
      {"Subject:,\xE4\xBC\x9A\xE8\xAD\xB0,M.TXT\nTo:,\x89\xEF,N.TXT\n", 3,
       "and it is 8-bit text that needs decoding as well"},
      {"DECODE_HEADERS=1\nFrom:,M\xC3\xBCller,M.TXT\n", 1, "a file of two-byte letters is read as Shift-JIS"},
      {"DECODE_HEADERS=1\nSubject:,\xC3\xBD,M.TXT\n", 0, "ﾃｽ in Shift-JIS, though it spells UTF-8 too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Checked checked = check(std::string("DLMT=~\n") + c.lines);
    EXPECT_EQ(findings_in(checked.err), c.findings) << checked.err;
    EXPECT_EQ(checked.result, c.findings == 0 ? CheckResult::clean : CheckResult::warnings);
  }
}

// Each row: an INI behind a valid delimiter line, the lines of its findings and what the check
// comes to. A note ("注記") says what a run will do that the writer should know, and changes no
// status: year and month folders are the normal layout.
TEST(CheckIniFile, NotesChangeNoStatusAndWhatARunFailsOnIsAnError) {
  // Warnings have no count of their own here; the last row gives one beside its error, and the
  // result is still errors.
  struct Case {
    const char* lines;
    int notes;
    int errors;
    CheckResult result;
    const char* why;
  };
  const Case cases[] = {
      {"From:,a,%yy\\%m.TXT\n", 1, 0, CheckResult::clean, "macros in a directory part"},
      {"From:,a,NEWS\\%yy\\%m.TXT\n", 1, 0, CheckResult::clean, "a folder for each year and month"},
      {"CUTHEADER=!X-Mailer:\nFrom:,a,A.TXT\n", 1, 0, CheckResult::clean,
       "exclusions alone keep the Received: lines"},
      {"CUTHEADER=!X-Mailer:\nCUTHEADER=!Received:\nFrom:,a,A.TXT\n", 0, 0, CheckResult::clean,
       "unless they drop them too"},
      {"CUTHEADER=From:\nCUTHEADER=!X-Mailer:\nFrom:,a,A.TXT\n", 0, 0, CheckResult::clean,
       "a copied header: only what is listed is copied anyway"},
      {"From:,a,\n", 0, 1, CheckResult::errors, "an empty destination stops the run"},
      {"From:,a,A.TXT\n*,*,\n", 0, 1, CheckResult::errors, "the fallback's too"},
      {"From:,a,\nTo:,,B.TXT\n", 0, 1, CheckResult::errors, "and an empty search beside it warns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Checked checked = check(std::string("DLMT=~\n") + c.lines);
    int notes = 0, errors = 0;
    // The kind of a finding stands between two ": ", so each ": " is tried as the start of one.
    // Those inside quoted INI text are passed over, since neither word follows them.
    for (std::size_t at = 0; (at = checked.err.find(": ", at)) != std::string::npos; ++at) {
      const std::string_view kind = std::string_view(checked.err).substr(at + 2);
      notes += kind.starts_with("\x92\x8D\x8B\x4C: ") ? 1 : 0;   // 注記
      errors += kind.starts_with("\x83\x47\x83\x89\x81\x5B: ") ? 1 : 0;  // エラー
    }
    EXPECT_EQ(notes, c.notes) << checked.err;
    EXPECT_EQ(errors, c.errors) << checked.err;
    EXPECT_EQ(checked.result, c.result) << checked.err;
  }
}

TEST(CheckIniFile, AnErrorIsTheRunsOwnMessageAtItsLine) {
  const Checked checked = check("DLMT=~\nFrom:,a,A.TXT\nDLMT=$G\n");
  EXPECT_EQ(checked.result, CheckResult::errors);
  EXPECT_NE(checked.err.find(":3: "), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find("DLMT=$G\n"), std::string::npos)
      << "the message without a line end of its own gets one: " << checked.err;
}

// Each row: an INI with Ctrl-Z bytes, the line that the warning names (0: no warning) and the
// lines it says a run does not read.
TEST(CheckIniFile, ACtrlZWithTextBehindItIsWhereARunStopsReading) {
  struct Case {
    std::string ini;
    int line;
    int lines_behind;
    const char* why;
  };
  // In the third row the literal is split behind \x1A because the F of "From" would otherwise be
  // taken as a further hex digit. In the last row the stretch " To:,c,C.TXT" counts as one line
  // and leaves it open, so ",D" behind the next mark adds nothing.
  const Case cases[] = {
      {"DLMT=~\nFrom:,a,A.TXT\n\x1A", 0, 0, "the end mark of a text file"},
      {"DLMT=~\r\nFrom:,a,A.TXT\r\n\x1A\r\n\x1A\x1A\n\r\n", 0, 0, "more marks and line ends"},
      {"DLMT=~\nFrom:,a,A.TXT\n\x1A" "From:,b,B.TXT\nTo:,c,C.TXT\n", 3, 2,
       "patterns behind the mark"},
      {"DLMT=~\r\nFrom:,a,A.TXT\r\n\x1A\r\n\r\nTo:,c,C.TXT\r\n", 3, 1, "an empty line is no loss"},
      {"DLMT=~\nFrom:,a,A.TXT\x1A,B\nTo:,c,C.TXT", 2, 2,
       "the rest of the mark's own line, and a last line without its line end"},
      {"DLMT=~\nFrom:,a,A.TXT\n\x1A\n\x1A To:,c,C.TXT\x1A,D\n\x1A", 3, 1,
       "text between further marks; a line they cut counts once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Checked checked = check(c.ini);
    if (c.line == 0) {
      EXPECT_EQ(checked.err, "");
      EXPECT_EQ(checked.result, CheckResult::clean);
      // Without a warning there is no message or place to compare.
      continue;
    }
    std::string said(256, '\0');
    // The expected text comes from the check's own format, so a new wording needs no change here
    // as long as it fits in 255 bytes.
    const int length = std::snprintf(said.data(), said.size(),
                                     message_format(Msg::check_ctrl_z_ends_the_file), c.lines_behind);
    // Drops the NUL bytes behind the message, which would make ends_with fail.
    said.resize(static_cast<std::size_t>(length));
    const std::string place = ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(findings_in(checked.err), 1) << checked.err;
    EXPECT_NE(checked.err.find(place), std::string::npos) << checked.err;
    EXPECT_TRUE(checked.err.ends_with(said)) << checked.err;
    EXPECT_EQ(checked.result, CheckResult::warnings);
  }
}

}  // namespace
