/*
 * Runs small destination files, held as strings, through the splitter and compares each mail it
 * reports with a hand-written expectation. A helper feeds the file in pieces of one chosen size
 * and collects the mails, and the test repeats every case at each piece size. Since cuts then fall
 * inside delimiter lines and CR LF pairs, the state kept between two feeds is tested along with
 * the splitting itself.
 */
#include "verify/destination_mails.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The offset counts the delimiter lines in front: after "A\r\n" (3 bytes) and "\x0c\r\n" (3 more)
// the second mail begins at 6.
struct Found {
  std::int64_t offset;
  std::string bytes;      // what `whole` must be the digest of
  bool ends_cr_lf;
  bool last;
};

std::vector<StoredMail> split(const std::string& file, std::size_t piece) {
  std::vector<StoredMail> mails;
  DestinationSplit s;
  destination_split_start(s, 0x0C, [&](const StoredMail& m) { mails.push_back(m); });
  // The last piece may be shorter, as substr stops at the string's end; an empty file is never fed
  // at all.
  for (std::size_t at = 0; at < file.size(); at += piece) {
    destination_split_feed(s, std::string_view(file).substr(at, piece));
  }
  // The last mail is reported from here, so even a file without bytes gives one mail.
  destination_split_end(s);
  return mails;
}

TEST(DestinationSplit, MailsBetweenDelimiterLinesInPiecesOfAnySize) {
  struct Case {
    std::string file;
    std::vector<Found> mails;
    const char* why;
  };
  const Case cases[] = {
      {"", {{0, "", false, true}}, "an empty file: one empty end, which only an empty mail takes"},
      {"A\r\nB\r\n", {{0, "A\r\nB\r\n", true, true}}, "one mail, a new file's"},
      {"A\r\n\x0c\r\nB\r\n", {{0, "A\r\n", true, false}, {6, "B\r\n", true, true}},
       "two mails, as the writer appends the second"},
      {"A\r\n\x0c\r\n", {{0, "A\r\n", true, false}, {6, "", false, true}},
       "a delimiter line at the end: an empty mail behind it"},
      {"\x0c\r\nB", {{0, "", false, false}, {3, "B", false, true}},
       "a delimiter line first: an empty mail in front; a last line without its end"},
      {"A\r\n\x0c\nB\r\n\r\x0c\r\r\nC", {{0, "A\r\n", true, false}, {5, "B\r\n", true, false},
                                           {13, "C", false, true}},
       "delimiter lines as text mode reads them: CR bytes anywhere in them"},
      {"A\x0c\r\nB\r\n", {{0, "A\x0c\r\nB\r\n", true, true}}, "the byte inside a line"},
      {"A\r\n\x0c\x0c\r\nB", {{0, "A\r\n\x0c\x0c\r\nB", false, true}}, "the byte twice is text"},
      {"A\r\n\x0c", {{0, "A\r\n\x0c", false, true}}, "the byte at the end, without its line end"},
      {"A\r\n\r\n\r\x0c x\r\n", {{0, "A\r\n\r\n\r\x0c x\r\n", true, true}},
       "CR bytes held back as a possible delimiter line go back into the mail"},
      {"A\r\r\n\r\n\x0c\r\nB\x0c\x0c\r\n\x0c", {{0, "A\r\r\n\r\n", true, false},
                                               {9, "B\x0c\x0c\r\n\x0c", false, true}},
       "lines of CR bytes alone and the byte behind text are mail text"},
  };
  for (const Case& c : cases) {
    // Size 1 takes the byte-by-byte paths, the file's full size the search through one piece; the
    // + 1 lets the empty file run once.
    for (std::size_t piece = 1; piece <= c.file.size() + 1; ++piece) {
      SCOPED_TRACE(testing::Message() << c.why << ", in pieces of " << piece);
      const std::vector<StoredMail> got = split(c.file, piece);
      // Stops the test on a wrong count, as the loop below indexes both lists by the same i.
      ASSERT_EQ(got.size(), c.mails.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].offset, c.mails[i].offset) << i;
        EXPECT_EQ(got[i].whole, digest_of(c.mails[i].bytes)) << i;
        EXPECT_EQ(got[i].ends_cr_lf, c.mails[i].ends_cr_lf) << i;
        EXPECT_EQ(got[i].last, c.mails[i].last) << i;
        // Without a CR LF at the end the splitter leaves this digest unset, so there is nothing to
        // compare.
        if (c.mails[i].ends_cr_lf) {
          const std::string& b = c.mails[i].bytes;
          EXPECT_EQ(got[i].without_line_end, digest_of(b.substr(0, b.size() - 2))) << i;
        }
      }
    }
  }
}

}  // namespace
