// The check that lets stored bytes be copied as they lie: it runs in blocks of 16 or 64 bytes,
// so a stray CR or LF must be seen wherever it falls, at a block's edge or in the bytes behind
// the last block; the byte-by-byte rule is the reference.
#include "text/stored_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

bool by_bytes(const std::string& s) {
  if (s.empty()) return true;
  if (s.front() == '\n' || s.back() == '\r') return false;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if ((s[i] == '\r') != (s[i + 1] == '\n')) return false;
  }
  return true;
}

TEST(StoredAsWritten, AStrayByteIsSeenWhereverItFalls) {
  std::string lines;
  for (int i = 0; lines.size() < 300; ++i) lines += "line " + std::to_string(i) + " \x83\x5c\r\n";
  for (std::size_t size : {0u, 1u, 2u, 15u, 16u, 17u, 63u, 64u, 65u, 66u, 129u, 300u}) {
    const std::string clean = lines.substr(0, size);
    EXPECT_EQ(stored_as_written(clean.data(), clean.size()), by_bytes(clean)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char stray : {'\r', '\n', 'x'}) {
        std::string bytes = clean;
        bytes[at] = stray;
        EXPECT_EQ(stored_as_written(bytes.data(), bytes.size()), by_bytes(bytes))
            << "size " << size << ", byte " << at << " made " << static_cast<int>(stray);
      }
    }
  }
}

// The body's one pass against the two readings it stands for: the first line that holds the
// delimiter alone (CRs may follow it), then the byte-by-byte check of the bytes in front of it.
DelimitedBytes by_two_readings(const std::string& s, char delimiter) {
  std::size_t line = s.size(), behind = s.size();
  for (std::size_t at = 0; at < s.size(); ++at) {
    if (s[at] != delimiter || (at > 0 && s[at - 1] != '\n')) continue;
    std::size_t q = at + 1;
    while (q < s.size() && s[q] == '\r') ++q;
    if (q < s.size() && s[q] == '\n') {
      line = at;
      behind = q + 1;
      break;
    }
  }
  if (!by_bytes(s.substr(0, line))) return {};
  return {line, behind, true};
}

TEST(StoredUpToDelimiterLine, AgreesWithTheTwoReadingsItStandsFor) {
  const char delimiter = '\x0c';
  // Lines of every kind the check must tell: stored ones, a CR without its LF, an LF alone,
  // delimiter lines with and without their CR, a delimiter that is not alone on its line, and
  // Shift-JIS text.
  const char* const pieces[] = {"text line\r\n", "\x0c\r\n", "\x0c\n", "\x0c\r\r\n", "a\x0c\r\n",
                                "\x0cx\r\n",    "\r\n",       "bare\n", "cr\r inside\r\n",
                                "\x83\x5c\x0c\r\n", "\x0c",  "x\r", "\rcr first\r\n", "a\n"};
  std::mt19937 random(20261221);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int lines = static_cast<int>(random() % 40);
    // Mostly stored lines, so that a block of 64 is often clean and its edges are met.
    for (int i = 0; i < lines; ++i) {
      const unsigned pick = random() % 40;
      bytes += pieces[pick < std::size(pieces) ? pick : 0];
    }
    const DelimitedBytes want = by_two_readings(bytes, delimiter);
    const DelimitedBytes got = stored_up_to_delimiter_line(bytes.data(), bytes.size(), delimiter);
    ASSERT_EQ(got.stored, want.stored) << testing::PrintToString(bytes);
    if (want.stored) {
      ASSERT_EQ(got.line, want.line) << testing::PrintToString(bytes);
      ASSERT_EQ(got.behind, want.behind) << testing::PrintToString(bytes);
    }
  }
}

TEST(HoldsDelimiterLine, OnlyAWholeLineOfTheDelimiterBehindTheFirstByte) {
  struct Case {
    std::string bytes;
    bool held;
  };
  const Case cases[] = {
      {"From: a\r\n\x0c\r\n", true},
      {"From: a\r\n\x0c\n", true},
      {"From: a\r\n\x0c\r\r\n", true},
      {"From: a\r\n\x0cx\r\n\x0c\r\nFrom: b", true},  // the second candidate
      {"From: a\r\n\x0c", false},                      // its line end not read yet
      {"From: a\r\n\x0c\r", false},
      {"From: a\r\n\x0cx\r\n", false},                 // not alone on its line
      {"From: a\x0c\r\n", false},                       // not at a line's start
      {"\x0c\r\nFrom: a\r\n", false},                   // the first byte begins the mail
      {"", false},
      {"\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds_delimiter_line(c.bytes.data(), c.bytes.size(), '\x0c'), c.held)
        << testing::PrintToString(c.bytes);
  }
}

TEST(FirstCtrlZ, IsFoundWhereverItFalls) {
  // Ctrl-Z at every place of buffers around the block sizes (16 and 64), alone and with a second
  // one behind it: the first is found, and none in a buffer without one.
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
    const std::string clean(size, 'x');
    EXPECT_EQ(first_ctrl_z(clean.data(), clean.size()), nullptr) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string bytes = clean;
      bytes[at] = '\x1a';
      if (at + 5 < size) bytes[at + 5] = '\x1a';
      EXPECT_EQ(first_ctrl_z(bytes.data(), bytes.size()), bytes.data() + at)
          << "size " << size << ", Ctrl-Z at " << at;
    }
  }
}

}  // namespace
