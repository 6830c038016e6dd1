#include "upload/upload_journal.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadJournal, WhatTheLinesSay) {
  const std::string text = journal_uidvalidity_line(77) + journal_sent_line(1, 100) +
                           journal_done_line(1, 100, 5) + journal_sent_line(2, 200) +
                           journal_sent_line(3, 300) + journal_done_line(3, 300, 0) +
                           "done 4 400 9";  // cut short by a stop: no line
  const JournalState state = read_journal(text);
  EXPECT_EQ(state.uidvalidity, 77u);
  ASSERT_EQ(state.mails.size(), 3u);
  EXPECT_TRUE(state.mails.at(1).done);
  EXPECT_EQ(state.mails.at(1).uid, 5u);
  EXPECT_FALSE(state.mails.at(2).done);  // in flight at the stop
  EXPECT_EQ(state.mails.at(2).size, 200u);
  EXPECT_TRUE(state.mails.at(3).done);
  EXPECT_EQ(state.mails.count(4), 0u);
}

TEST(ReadJournal, AnotherUidValidityMakesEveryMailDoubtful) {
  const std::string text = journal_uidvalidity_line(1) + journal_done_line(1, 10, 1) +
                           journal_done_line(2, 20, 2) + journal_uidvalidity_line(2) +
                           journal_done_line(2, 20, 1);
  const JournalState state = read_journal(text);
  EXPECT_EQ(state.uidvalidity, 2u);
  EXPECT_FALSE(state.mails.at(1).done);
  EXPECT_TRUE(state.mails.at(2).done);
}

TEST(ReadJournal, ASentLineAfterDoneOfTheSameMailKeepsItDone) {
  // A rerun that found the mail done writes no sent line for it; one that sends a changed
  // mail under the same number does, with another size.
  const JournalState same = read_journal(journal_done_line(1, 10, 1) + journal_sent_line(1, 10));
  EXPECT_TRUE(same.mails.at(1).done);
  const JournalState changed = read_journal(journal_done_line(1, 10, 1) + journal_sent_line(1, 11));
  EXPECT_FALSE(changed.mails.at(1).done);
  EXPECT_EQ(changed.mails.at(1).size, 11u);
}

TEST(ReadJournal, LinesOfNoKnownFormAreNoEvents) {
  const JournalState state =
      read_journal("mailsift upload journal\nsent x 1\ndone 1 2\nsent 1 2 3\nuidvalidity\n");
  EXPECT_EQ(state.uidvalidity, 0u);
  EXPECT_TRUE(state.mails.empty());
}

TEST(ReadJournal, BytesThatASystemCrashLeftUnwrittenAreNoEvents) {
  // Lines written after the last hand to the disk may come back as zeros, or cut anywhere.
  const std::string text = journal_sent_line(1, 10) + std::string(12, '\0') + "\n" +
                           std::string(7, '\0') + "ne 1 10 4\n" + journal_done_line(2, 20, 5);
  const JournalState state = read_journal(text);
  EXPECT_FALSE(state.mails.at(1).done);
  EXPECT_TRUE(state.mails.at(2).done);
}

TEST(JournalLinesMustPrecede, OnlyLinesOfMailsAboutToGo) {
  struct Case {
    std::string lines;
    bool must;
    const char* why;
  };
  const Case cases[] = {
      {journal_sent_line(1, 10), true, "a mail about to go"},
      {journal_uidvalidity_line(7) + journal_sent_line(1, 10) + journal_sent_line(2, 20), true,
       "the folder's UIDVALIDITY, then mails about to go"},
      {journal_done_line(1, 10, 3) + journal_sent_line(2, 20), true, "a mail taken, then one about to go"},
      {journal_done_line(1, 10, 3) + journal_done_line(2, 20, 4), false, "mails taken: a rerun asks"},
      {journal_uidvalidity_line(7), false, "the folder's UIDVALIDITY alone: a rerun asks"},
      {"", false, "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(journal_lines_must_precede(c.lines), c.must);
  }
}

TEST(JournalFileName, OnePerAccountAndFolder) {
  const std::string a = journal_file_name("taro@host:993", "Archive/A");
  EXPECT_EQ(a.size(), std::string("upload-0123456789abcdef.journal").size());
  EXPECT_EQ(a, journal_file_name("taro@host:993", "Archive/A"));
  EXPECT_NE(a, journal_file_name("taro@host:993", "Archive/B"));
  EXPECT_NE(a, journal_file_name("hanako@host:993", "Archive/A"));
}

}  // namespace
