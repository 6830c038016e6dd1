/*
 * Checks how the month and year are taken from a "Date:" line, through both ways in:
 * read_mail_date for a line held whole, and begin_date_reading, read_date_piece and
 * end_date_reading for one that arrives in pieces. Fixed cases pin the results and the message on
 * stderr for whole lines; then the same lines, cut at many places, must give what the uncut line
 * gives. Results land in the shared mail_date, which a failed reading leaves partly as it was, so
 * it is cleared before each reading.
 */
#include "split/mail_date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "text/report.h"

namespace {

TEST(ReadMailDate, MonthThenTheFirstDigitsBehindIt) {
  struct Case {
    const char* line;
    const char* year;   // nullptr: the line fails
    const char* month;  // what the month holds afterwards, failure or not
    const char* why;
  };
  const Case cases[] = {
      {"Date: Mon, 3 May 1999 10:00:00 +0900", "1999", "05", "the day in front plays no part"},
      {"Date: Tue, 4 May 99 10:00 +0900", "1999", "05", "two digits from 20 on are 19xx"},
      {"Date: 1 Jan 00", "2000", "01", "00 is 2000"},
      {"Date: 1 Jan 19", "2019", "01", "19 is 2019"},
      {"Date: 1 Jan 20", "1920", "01", "20 is 1920"},
      {"Date: 3 May 20001", "2000", "05", "the first four digits of a longer run"},
      {"Date: Sat, 1 Dec 2001 Mar 1998", "1998", "03", "table order decides: Mar before Dec"},
      {"date: 7 Oct 2007", "2007", "10", "any line handed in counts"},
      {"Date: Mon May  3 10:00:00 1999", nullptr, "05", "the day behind the month: one digit"},
      {"Date: 3 May 999", nullptr, "05", "three digits"},
      {"Date: 1999/05/03", nullptr, nullptr, "no abbreviation"},
      {"Date: 3 MAY 1999", nullptr, nullptr, "abbreviations keep their case"},
      {"Date: 3 May", nullptr, "05", "nothing behind the month"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Without this the year of the case before would stay: a run of one or three digits writes no
    // year, and end_date_reading reports success whenever mail_date holds one.
    clear_mail_date();
    ::testing::internal::CaptureStderr();
    const int result = read_mail_date(c.line, true);
    const std::string error = ::testing::internal::GetCapturedStderr();
    if (c.year != nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_STREQ(mail_date.year.data(), c.year);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_STREQ(mail_date.year.data(), "");
      char expected[256];
      std::snprintf(expected, sizeof expected, message_format(Msg::date_unreadable),
                    (std::string(c.line) + "\n").c_str());
      EXPECT_EQ(error, expected) << "the message ends with the line's own line end";
    }
    // Checked for failed lines too, since the month is set before the digits are looked at: "3 May
    // 999" returns -1 and still leaves "05".
    if (c.month == nullptr) {
      EXPECT_EQ(mail_date.month, nullptr);
    } else {
      EXPECT_STREQ(mail_date.month, c.month);
    }
  }
}

TEST(ReadMailDate, EveryMonthAbbreviationReadsToItsNumber) {
  const char* const abbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int number = 0;
  for (const char* abbreviation : abbreviations) {
    ++number;
    const std::string line = std::string("Date: Wed, 15 ") + abbreviation + " 2006 12:00:00 +0900";
    SCOPED_TRACE(line);
    clear_mail_date();
    ASSERT_EQ(read_mail_date(line, true), 0);
    char expected[3];
    // Two digits and the terminating NUL fill the three bytes exactly.
    std::snprintf(expected, sizeof expected, "%02d", number);
    EXPECT_STREQ(mail_date.month, expected);
    EXPECT_STREQ(mail_date.year.data(), "2006");
  }
}

TEST(ReadMailDate, ALineWithoutLineEndEndsTheMessageWithout) {
  clear_mail_date();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_mail_date("Date: soon", false), -1);
  const std::string error = ::testing::internal::GetCapturedStderr();
  // "Date: soon" is ten characters long, so a line end added behind the quoted line would shift
  // this comparison and fail it.
  EXPECT_EQ(error.substr(error.size() - 10), "Date: soon");
}

// What reading the line in those pieces gave: the month, the year, and whether both were there.
std::string read_in_pieces(std::string_view line, const std::vector<std::size_t>& cuts) {
  clear_mail_date();
  DateReading reading;
  begin_date_reading(reading);
  std::size_t from = 0;
  // The cuts are offsets into the line in rising order; a smaller one behind a larger would wrap
  // the unsigned length. Equal cuts are allowed and feed an empty piece.
  for (std::size_t cut : cuts) {
    read_date_piece(reading, line.substr(from, cut - from));
    from = cut;
  }
  read_date_piece(reading, line.substr(from));
  const bool read = end_date_reading(reading);
  // "-" stands in for a null month, from which no std::string may be built. A month without a
  // usable year still shows: "Date: 3 May" gives "05/ failed".
  return std::string(mail_date.month != nullptr ? mail_date.month : "-") + "/" +
         mail_date.year.data() + (read ? " read" : " failed");
}

TEST(ReadMailDate, InPiecesAsWhole) {
  // In "Dec 1 Nov 2 Oct 03 Sep 2004 Aug" the last word wins by table order and has no digits
  // behind it, so the outcome is "08/ failed"; "JanJanuary 12 x 1999" stops at the run "12" and
  // gives 2012.
  const char* const lines[] = {
      "Date: Mon, 3 May 1999 10:00:00 +0900",
      "Date: Sat, 1 Dec 2001 Mar 1998",  // the month of the table's order stands later
      "Date: Dec 1 Nov 2 Oct 03 Sep 2004 Aug",
      "Date: 3 May 20001",
      "Date: Mon May  3 10:00:00 1999",
      "Date: MaMay 99",  // an abbreviation behind a false start
      "Date: JanJanuary 12 x 1999",
      "Date: 3 May",
      "Date: 1999/05/03",
      "Date: xx Jun 0",
      "Date: Jun 2",
      "Date: Dec 2001 Feb 1999 Jan",  // the earliest month of the table stands last, with no year
      "Date: Fe Feb",
      "Date: May 7 x May 1999",  // the year behind the first occurrence only
  };
  for (const char* text : lines) {
    const std::string_view line(text);
    SCOPED_TRACE(text);
    const std::string whole = read_in_pieces(line, {});
    clear_mail_date();
    // A second algorithm: read_mail_date scans the line once by position, while read_date_piece
    // searches month by month, so their agreement has to be tested.
    const bool read_whole = read_mail_date(line, true) == 0;
    EXPECT_EQ(std::string(mail_date.month != nullptr ? mail_date.month : "-") + "/" +
                  mail_date.year.data() + (read_whole ? " read" : " failed"),
              whole)
        << "the line held whole";
    for (std::size_t a = 1; a < line.size(); ++a) {
      EXPECT_EQ(read_in_pieces(line, {a}), whole) << "cut at " << a;
      // Starting at b == a puts an empty piece in the middle, which must neither end a run of
      // digits nor disturb the kept tail.
      for (std::size_t b = a; b < line.size(); ++b) {
        EXPECT_EQ(read_in_pieces(line, {a, b}), whole) << "cut at " << a << " and " << b;
      }
    }
    std::vector<std::size_t> every_byte;
    // With one byte a piece, an abbreviation is found only if the tail gathers its first two bytes
    // over two pieces.
    for (std::size_t a = 1; a < line.size(); ++a) every_byte.push_back(a);
    EXPECT_EQ(read_in_pieces(line, every_byte), whole) << "a byte a piece";
  }
}

TEST(ReadMailDate, ALongLineInPiecesHoldsNothingOfIt) {
  // The month and the year far behind the start, each across the border of two pieces.
  const std::string filler(1 << 20, 'x');
  // "M" waits in the tail as "xM" and is found with "ar" at offset -1, so the year is sought from
  // offset 2 of that piece. Its run grows over three pieces, "19", "9" and "8", because reaching a
  // piece's end does not end it.
  const std::vector<std::string> pieces = {"Date: " + filler + "M", "ar" + filler + "19",
                                           "9", "8 " + filler};
  clear_mail_date();
  DateReading reading;
  begin_date_reading(reading);
  for (const std::string& piece : pieces) read_date_piece(reading, piece);
  ASSERT_TRUE(end_date_reading(reading));
  EXPECT_STREQ(mail_date.month, "03");
  EXPECT_STREQ(mail_date.year.data(), "1998");
}

}  // namespace
