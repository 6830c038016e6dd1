// The patterns of one header name are tried on their line in one search; what it finds must be
// what trying each pattern in table order with the per-pattern line search finds, on lines of
// one piece and lines in pieces, raw and decoded, and the scanner built on it must split as the
// passes for each pattern do.
#include "split/pattern_groups.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "platform/dos_reader.h"
#include "split/header_lines.h"
#include "support/mailbox_maker.h"
#include "support/scratch_dir.h"
#include "support/split_outcome.h"

namespace {

// Pattern tables whose patterns share header names, each with why it is there.
const SplitConfiguration kGroupedTables[] = {
    {"DLMT=$0C\r\nSubject:,[news:1],ONE.TXT\r\nsubject:,[news:,NEWS.TXT\r\nFrom:,[news:,FROM.TXT\r\n"
     "SUBJECT:,ws:,WS.TXT\r\nSubject:,[ne,NE.TXT\r\nSubject:,s,S.TXT\r\n*,*,OTHER.TXT\r\n",
     "texts that hold each other, in every order, one name in three spellings, another name "
     "between them"},
    {"DLMT=$0C\r\nSubject:,zz,ZZ.TXT\r\nTo:,a,A.TXT\r\nSubject:,*,ANY.TXT\r\nSubject:,[x,X.TXT\r\n"
     "Subject:,,EMPTY.TXT\r\n",
     "a star and an empty text among the texts of a name, no fallback"},
    {"DLMT=$0C\r\nDECODE_HEADERS=1\r\nSubject:,\x82\xa8\x92\x6d\x82\xe7\x82\xb9,NOTICE.TXT\r\n"
     "Subject:,[news:,NEWS.TXT\r\nSubject:,\x92\x6d\x82\xe7,PART.TXT\r\nFrom:,hanako@,H.TXT\r\n"
     "*,*,OTHER.TXT\r\n",
     "Japanese texts found only in the decoded view, beside raw ones"},
    {"DLMT=$0C\r\nSubject:,[l01:,L01.TXT\r\nSubject:,[l02:,L02.TXT\r\nSubject:,[l03:,L03.TXT\r\n"
     "Subject:,[l04:,L04.TXT\r\nSubject:,[l05:,L05.TXT\r\nSubject:,[l06:,L06.TXT\r\n"
     "Subject:,[l07:,L07.TXT\r\nSubject:,[l08:,L08.TXT\r\nSubject:,[l09:,L09.TXT\r\n"
     "Subject:,[l10:,L10.TXT\r\nSubject:,[l1,L1.TXT\r\nDate:,1999,Y1999.TXT\r\n"
     "Date:,Mon,MONDAY.TXT\r\n*,*,OTHER\\%yy\\%m.TXT\r\n",
     "many list tags on one name, a shorter tag behind them, patterns on the Date: line"},
};

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// Subject: lines (without their line end) that put the search to the test.
std::vector<std::string> subject_lines() {
  const std::string near_limit = "Subject: " + repeated('x', 65536 - 9 - 4);
  return {
      "Subject: [news:12] hello",
      "Subject: [ne",
      "Subject: plain text",
      "subject: [x][l03:7] [l1",
      "SUBJECT: [l10:1] ws:",
      "Subject:",
      "Subject: [news:1]",
      near_limit + "[news:1] across the join of two pieces",
      near_limit + "xx[l07:1]",
      "Subject: " + repeated('y', 70000) + "[l02:",
      "Subject: " + repeated('z', 140000) + "zz",
      "Subject: =?ISO-2022-JP?B?GyRCJCpDTiRpJDsbKEI=?= [news:3]",
      "Subject: \xe3\x81\x8a\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\x9b",
      near_limit + "=?ISO-2022-JP?B?GyRCJCpDTiRpJDsbKEI=?=",
      "Subject: \x82\xa8\x92\x6d\x82\xe7\x82\xb9",
  };
}

// The first pattern of the set that the per-pattern line search finds, each read from the
// line's start; where the input stood after that pattern's search (or the last one's).
int first_by_each_pattern(DosReader& in, PatternSet wanted, std::int64_t& behind) {
  for (int i = 0; i < kPatternSlots; ++i) {
    if (((wanted >> i) & 1) == 0) continue;
    TextLine line;
    if (!dos_seek(in, 0) || !read_mail_line(in, line)) return -2;
    const bool found = line_matches(in, line, pattern_search_at(i));
    behind = dos_tell(in);
    if (found) return i;
  }
  return -1;
}

TEST(PatternGroups, FindTheFirstPatternAsTheSearchForEachPatternDoes) {
  ScratchDir dir;
  for (const SplitConfiguration& table : kGroupedTables) {
    SCOPED_TRACE(table.why);
    ASSERT_TRUE(load_configuration(table.ini, dir.path));
    PatternGroups groups;
    pattern_groups_start(groups);
    const PatternSet subject = groups.same_header[0];
    for (const std::string& text : subject_lines()) {
      SCOPED_TRACE(text.substr(0, 60) + " (" + std::to_string(text.size()) + " bytes)");
      write_file(dir.at("LINE.TXT"), text + "\nFrom: x\n\n");
      DosReader in;
      ASSERT_TRUE(dos_open_read(in, dir.at("LINE.TXT").c_str()));
      std::int64_t behind = -1;
      const int expected = first_by_each_pattern(in, subject, behind);
      TextLine line;
      ASSERT_TRUE(dos_seek(in, 0) && read_mail_line(in, line));
      EXPECT_EQ(first_pattern_in_line(groups, subject, in, line), expected);
      EXPECT_EQ(dos_tell(in), behind) << "the input stands behind the whole line";
      if (text.size() < 4096) {
        EXPECT_EQ(first_pattern_in_whole_line(groups, subject, text), expected);
      }
      dos_close(in);
    }
  }
}

// Texts of few letters that hold, begin and end each other often: every way one text can be
// found beside or inside another, against std::string_view::find for each in table order.
TEST(PatternGroups, FindInRandomTextsWhatFindForEachPatternFinds) {
  ScratchDir dir;
  std::mt19937 random(20261220);
  const auto text_of = [&](std::size_t most) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, most)(random), ' ');
    for (char& c : text) c = "[ab:"[random() % 4];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    std::string ini = "DLMT=$0C\r\n";
    const int patterns = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < patterns; ++i) {
      std::string search = text_of(4);
      if (search.empty()) search = "a";  // an empty field is a star; the star is tabled above
      ini += "Subject:," + search + ",P" + std::to_string(i) + ".TXT\r\n";
    }
    ASSERT_TRUE(load_configuration(ini, dir.path));
    PatternGroups groups;
    pattern_groups_start(groups);
    for (int line = 0; line < 20; ++line) {
      const std::string text = text_of(24);
      int expected = -1;
      for (int i = 0; i < patterns && expected < 0; ++i) {
        if (text.find(pattern_search_at(i)) != std::string::npos) expected = i;
      }
      const PatternSet found = patterns_in_text(groups, groups.same_header[0], text);
      ASSERT_EQ(found == 0 ? -1 : std::countr_zero(found), expected) << ini << text;
    }
  }
}

TEST(PatternGroups, LetTheScannerSplitAsThePassesForEachPatternDo) {
  ScratchDir dir;
  std::vector<std::string> mailboxes;
  for (const std::string& text : subject_lines()) {
    mailboxes.push_back("From: hanako@x\n" + text + "\nDate: Mon, 3 May 1999\n\nbody\n\x0c\n" +
                        "Date: Tue, 4 May 1999\n" + text + "\n\n\x0c\n" + text + "\n");
  }
  for (std::uint32_t seed = 1; seed <= 40; ++seed) mailboxes.push_back(made_mailbox(seed));
  const std::string mailbox = dir.at("MAILBOX.TXT");
  for (const SplitConfiguration& table : kGroupedTables) {
    SCOPED_TRACE(table.why);
    ASSERT_TRUE(load_configuration(table.ini, dir.path));
    for (std::size_t m = 0; m < mailboxes.size(); ++m) {
      SCOPED_TRACE("mailbox " + std::to_string(m));
      write_file(mailbox, mailboxes[m]);
      for (const bool explain : {false, true}) {
        run_settings.explain = explain;
        const SplitOutcome one = split_mailbox(HeaderWalk::one_reading, mailbox, dir.at("out"));
        const SplitOutcome passes = split_mailbox(HeaderWalk::per_pattern, mailbox, dir.at("out"));
        run_settings.explain = false;
        ASSERT_EQ(outcome_difference(one, passes), "");
      }
    }
  }
}

}  // namespace
