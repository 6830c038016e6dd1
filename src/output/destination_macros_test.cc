#include "output/destination_macros.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/work_memory.h"
#include "split/mail_date.h"
#include "text/report.h"

namespace {

// The year may have at most four characters, as the array holds five with the terminator. The
// month is kept as a pointer, so the string passed must outlive its use; the callers pass literals
// or nullptr.
void set_date(const char* year, const char* month) {
  clear_mail_date();
  std::strcpy(mail_date.year.data(), year);
  mail_date.month = month;
}

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce) {
  std::array<char, 81> text{};
  std::strcpy(text.data(), "abab");
  // The replacement contains the search text, so a search that looked at replaced text again would
  // not come to an end.
  EXPECT_EQ(replace_all(text.data(), text.size(), "ab", "xab"), 2);
  EXPECT_STREQ(text.data(), "xabxab") << "replaced text is never searched again";
  EXPECT_EQ(replace_all(text.data(), text.size(), "zz", "y"), 0);
  EXPECT_STREQ(text.data(), "xabxab");
}

TEST(ReplaceAll, ChangesNothingUnlessEveryReplacementFits) {
  struct Case {
    std::size_t length;
    int occurrences;
    int result;
    const char* why;
  };
  // In the third row the first replacement fits, going from 79 to 80 characters, and the second
  // would need 82 bytes with the terminator. The whole call must then fail and leave no
  // half-replaced text.
  const Case cases[] = {
      {80, 1, -1, "80 characters with %yy would need 82 bytes"},
      {79, 1, 1, "79 characters become 80"},
      {79, 2, -1, "the second replacement would need 81 characters"},
      {78, 2, 2, "78 characters with two: both fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string text;
    for (int i = 0; i < c.occurrences; ++i) text += "%yy";
    // Filler goes in front, so the macros are part of the given length and stand at the end.
    text = std::string(c.length - text.size(), 'a') + text;
    std::array<char, 81> buffer{};
    std::strcpy(buffer.data(), text.c_str());
    EXPECT_EQ(replace_all(buffer.data(), 81, "%yy", "1999"), c.result);
    if (c.result < 0) {
      EXPECT_EQ(buffer.data(), text);
    } else {
      // "1999" is one character longer than "%yy", so the text grows by one for each occurrence.
      EXPECT_EQ(std::strlen(buffer.data()), c.length + c.occurrences);
    }
  }
}

TEST(ReplaceAll, FailsWithoutWorkMemory) {
  std::array<char, 81> text{};
  std::strcpy(text.data(), "a%yy");
  // replace_all takes two work blocks: 0 makes the first request fail, 1 the second.
  for (long successes : {0L, 1L}) {
    work_memory_fail_after(successes);
    EXPECT_EQ(replace_all(text.data(), text.size(), "%yy", "1999"), -1);
    work_memory_fail_after(-1);
    EXPECT_STREQ(text.data(), "a%yy");
  }
}

TEST(ExpandDestinationMacros, FillsWhatTheDestinationHolds) {
  struct Case {
    const char* path;
    const char* destination;
    const char* year;
    const char* expanded;
    const char* why;
  };
  const Case cases[] = {
      {"%yy\\%m.TXT", "%yy\\%m.TXT", "1999", "1999\\05.TXT", "year and month"},
      {"NEWS%y%m.TXT", "NEWS%y%m.TXT", "1999", "NEWS9905.TXT", "short year"},
      {"%yy-%yy.TXT", "%yy-%yy.TXT", "1999", "1999-1999.TXT", "twice"},
      {"%y.TXT", "%y.TXT", "2000", "00.TXT", "the year 2000"},
      {"%mNEWS.TXT", "%mNEWS.TXT", "1999", "05NEWS.TXT", "text behind a macro stays"},
      {"100%.TXT", "100%.TXT", "1999", "100%.TXT", "a % without macro"},
      {"%YY%M.TXT", "%YY%M.TXT", "1999", "%YY%M.TXT", "macros keep their case"},
      {"D:\\%yy\\%yy.TXT", "%yy.TXT", "1999", "D:\\1999\\1999.TXT", "the output directory too"},
      {"D:\\%yy\\%m.TXT", "%m.TXT", "1999", "D:\\%yy\\05.TXT", "only the destination's macros"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    set_date(c.year, "05");
    std::array<char, 81> path{};
    std::strcpy(path.data(), c.path);
    EXPECT_EQ(expand_destination_macros(path.data(), path.size(), c.destination, mail_date), 0);
    EXPECT_STREQ(path.data(), c.expanded);
  }
}

TEST(ExpandDestinationMacros, AMacroWithoutValuePrintsItsMessage) {
  struct Case {
    const char* destination;
    const char* year;
    const char* month;
    Msg message;
  };
  const Case cases[] = {
      {"%yy.TXT", "", "05", Msg::macro_yy_failed},
      {"%y.TXT", "", "05", Msg::macro_y_failed},
      {"%m.TXT", "1999", nullptr, Msg::macro_m_failed},
      {"%yy%m.TXT", "", nullptr, Msg::macro_yy_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    set_date(c.year, c.month);
    mail_place = {"INBOX.TXT", 3, 120};
    std::array<char, 81> path{};
    std::strcpy(path.data(), c.destination);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(expand_destination_macros(path.data(), path.size(), c.destination, mail_date), -1);
    char expected[128];
    std::snprintf(expected, sizeof expected, "%s", message_format(c.message));
    std::string printed = expected;
    printed.erase(printed.find("%%"), 1);  // the format prints a single %
    // Behind it, where the file stopped.
    char place[256];
    std::snprintf(place, sizeof place, message_format(Msg::mail_stopped_at), "INBOX.TXT", 3, 120LL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), printed + place);
  }
}

TEST(ExpandDestinationMacros, ATooLongResultFails) {
  set_date("1999", "05");
  std::array<char, 81> path{};
  const std::string text = std::string(77, 'a') + "%yy";
  std::strcpy(path.data(), text.c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(expand_destination_macros(path.data(), path.size(), "%yy", mail_date), -1);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(path.data(), text);
}

}  // namespace
