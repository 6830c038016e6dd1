/*
 * Runs the pattern table through its public functions, on the same global table the program uses.
 * The fixture creates that table before a test and destroys it afterwards, so tests start with no
 * entries. Lack of memory is provoked with work_memory_fail_after(), whose limit has to be lifted
 * again with -1 before later allocations can succeed.
 */
#include "config/pattern_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/work_memory.h"

namespace {

struct PatternTableTest : ::testing::Test {
  void SetUp() override { ASSERT_EQ(pattern_table_create(), 0); }
  void TearDown() override {
    // An assertion may leave a test while the limit is still set, so it is lifted here before the
    // next test's creation needs memory.
    work_memory_fail_after(-1);
    pattern_table_destroy();
  }
};

TEST_F(PatternTableTest, ANewTableHoldsNothing) {
  EXPECT_EQ(pattern_header_at(0), nullptr);
  EXPECT_EQ(pattern_search_at(0), nullptr);
  EXPECT_EQ(pattern_destination_at(0), nullptr);
  EXPECT_EQ(pattern_find_fallback("**"), nullptr);
}

TEST_F(PatternTableTest, EntriesComeBackInOrderOfAddition) {
  ASSERT_EQ(pattern_table_add("From:", "alice", "A.TXT"), 0);
  ASSERT_EQ(pattern_table_add("To:", "", "B.TXT"), 0);
  ASSERT_EQ(pattern_table_add("", "x", ""), 0);
  EXPECT_STREQ(pattern_header_at(0), "From:");
  EXPECT_STREQ(pattern_search_at(1), "") << "an empty search text is stored, not absent";
  EXPECT_STREQ(pattern_destination_at(1), "B.TXT");
  EXPECT_STREQ(pattern_header_at(2), "");
  // With three entries stored, 3 is the first index behind them, 52 lies behind the slots
  // themselves, and -1 lies in front.
  for (int outside : {3, 52, -1}) EXPECT_EQ(pattern_header_at(outside), nullptr) << outside;
}

TEST_F(PatternTableTest, HoldsFiftyTwoPatterns) {
  for (int i = 0; i < kPatternSlots; ++i) {
    ASSERT_EQ(pattern_table_add("H", std::to_string(i).c_str(), "D"), 0);
  }
  // The 53rd add is refused and must leave slot 51, the last one, with its own text.
  EXPECT_EQ(pattern_table_add("H", "53", "D"), -2);
  EXPECT_EQ(pattern_table.count, kPatternSlots);
  EXPECT_STREQ(pattern_search_at(51), "51");
}

TEST_F(PatternTableTest, AFailedCopyLeavesNoTrace) {
  // An add makes three copies, so 0, 1 and 2 successes make the header, the search text and the
  // destination fail in turn.
  for (long successes : {0L, 1L, 2L}) {
    work_memory_fail_after(successes);
    EXPECT_EQ(pattern_table_add("From:", "x", "A.TXT"), -1) << successes;
    work_memory_fail_after(-1);
    EXPECT_EQ(pattern_table.count, 0);
    EXPECT_EQ(pattern_header_at(0), nullptr);
  }
  ASSERT_EQ(pattern_table_add("To:", "y", "B.TXT"), 0);
  EXPECT_STREQ(pattern_header_at(0), "To:");
}

// A plain TEST, because the fixture would already have created a table and this one needs creation
// itself to fail.
TEST(PatternTableCreate, FailsWithoutMemory) {
  work_memory_fail_after(0);
  EXPECT_EQ(pattern_table_create(), -1);
  work_memory_fail_after(-1);
  EXPECT_EQ(pattern_header_at(0), nullptr);
  pattern_table_destroy();  // an absent table is left alone
}

TEST_F(PatternTableTest, FallbackLookup) {
  struct Entry {
    const char* header;
    const char* search;
    const char* destination;
  };
  struct Case {
    std::vector<Entry> entries;
    const char* result;
    const char* why;
  };
  // Each case is looked up with the key "**". Header "*" leaves one star to search, so search "*"
  // matches and "x" does not; header "**" leaves nothing, so only the empty search text matches.
  const Case cases[] = {
      {{{"From:", "x", "A.TXT"}, {"*", "*", "B.TXT"}}, "B.TXT", "the star pattern behind others"},
      {{{"*", "*", "B.TXT"}, {"*", "*", "F.TXT"}}, "B.TXT", "the first fallback entry wins"},
      {{{"*", "x", "B.TXT"}}, nullptr, "a search text that is no star"},
      {{{"**", "*", "B.TXT"}}, nullptr, "nothing is left of the key behind **"},
      {{{"", "*", "D.TXT"}, {"*", "*", "B.TXT"}}, "D.TXT", "an empty header begins every key"},
      {{{"**", "", "E.TXT"}}, "E.TXT", "an empty search text always occurs"},
      {{{"From:", "x", "A.TXT"}}, nullptr, "no fallback entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case needs an empty table, so the one from the fixture or the previous case goes first;
    // the last is left to TearDown.
    pattern_table_destroy();
    ASSERT_EQ(pattern_table_create(), 0);
    for (const Entry& e : c.entries) ASSERT_EQ(pattern_table_add(e.header, e.search, e.destination), 0);
    const char* found = pattern_find_fallback("**");
    if (c.result == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_STREQ(found, c.result);
    }
  }
}

TEST_F(PatternTableTest, FallbackHeaderFoldsAsciiLettersOnly) {
  ASSERT_EQ(pattern_table_add("abc", "", "L.TXT"), 0);
  EXPECT_STREQ(pattern_find_fallback("ABC"), "L.TXT");
  EXPECT_EQ(pattern_find_fallback("AB"), nullptr) << "a key shorter than the header";
}

}  // namespace
