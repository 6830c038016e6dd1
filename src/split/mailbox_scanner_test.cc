// The scanner reads a mail's header once for all patterns; what it chooses must be what a pass
// over the header for each pattern, in table order, chooses. Every mailbox here is split both
// ways, and the two runs must leave the same files and print the same.
#include "split/mailbox_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/run_settings.h"
#include "text/report.h"
#include "support/mailbox_maker.h"
#include "support/scratch_dir.h"
#include "support/split_outcome.h"

namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits the mailbox both ways under every configuration; the first difference, if any. With
// `explained`, also as -v does, which names for each mail the line that decided it.
void expect_same_split(const ScratchDir& dir, const std::string& mailbox_bytes,
                       bool explained = false) {
  const std::string mailbox = dir.at("MAILBOX.TXT");
  write_file(mailbox, mailbox_bytes);
  for (const SplitConfiguration& c : kSplitConfigurations) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(load_configuration(c.ini, dir.path));
    for (const bool explain : {false, true}) {
      if (explain && !explained) break;
      run_settings.explain = explain;
      const SplitOutcome one = split_mailbox(HeaderWalk::one_reading, mailbox, dir.at("out"));
      const SplitOutcome passes = split_mailbox(HeaderWalk::per_pattern, mailbox, dir.at("out"));
      run_settings.explain = false;
      EXPECT_EQ(outcome_difference(one, passes), "");
    }
  }
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(OneReadingOfTheHeader, ChoosesAsThePassesForEachPatternDo) {
  const std::string long_x(65536, 'x');
  struct Case {
    std::string mailbox;
    const char* why;
  };
  const Case cases[] = {
      {"From: hanako@x\nDate: Sat, 6 Mar 2021\n\nbody\n\x0c\nTo: b\ndate: 1 Jan 00\n\n",
       "the Date: line behind the matching line is read on for"},
      {"From: hanako@x\nDate: someday\n\nbody\n\x0c\nFrom: c\n\n",
       "an unreadable Date: line behind the match ends the file"},
      {"To: b\nSubject: x\nFrom: taro\nDate: someday\n\n\x0c\nFrom: hanako@\n\n",
       "an unreadable Date: line behind every pattern's line is never read without a fallback"},
      {"X-ML: q\nDate: someday\nFrom: hanako@\n\n\x0c\nFrom: hanako@\n\n",
       "an unreadable Date: line reached by a later pattern's pass"},
      {"Subject: " + long_x + "[news]\nFrom: hanako@\n\n\x0c\n",
       "a header line longer than the reader's limit, its search text in the later piece"},
      {"From: x" + std::string(65536 - 7, 'y') + "\nTo: b\n\nbody\n\x0c\n",
       "a line of exactly 64 KiB: its line end is a later piece, not the empty line"},
      {"Received: " + std::string(65536 - 10, 'x') + "From: hanako@\nTo: a\n\n\x0c\n",
       "a later piece that begins with a header name is no header line"},
      {"Date: " + long_x + " 7 Jul 2007\n\n\x0c\n", "a Date: line longer than the limit"},
      {"From: taro\nTo: a\n\x0c\nSubject: [news]\nFrom: hanako@\n\nbody\n\x0c\nTo: b\n\n",
       "a header without an empty line runs on into the next mail"},
      {repeated("To: a\nSubject: plain\n\x0c\n", 40) + "From: hanako@\n\n",
       "no empty line until the last mail"},
      {repeated("From: taro\nX-ML: x\nDate: Mon, 3 May 1999\n\x0c\n", 30),
       "no empty line at all: every pass ends at the end of the file"},
      {"\x0c\n\x0c\nFrom: hanako@\n\n\x0c\n\x0c\n", "empty mails"},
      {"Subject: s\r\nTo: t\r\n\x0c\r\nFrom: y\r\nSubject: [b]\r\n\r\nbody\r\n",
       "a later pattern of a name already searched, behind a line of another name in the next mail"},
      {"From: hanako@\r\nDate: Tue, 4 May 99\r\n\r\nbody\r\n\x0c\r\nzz\x1a", "CR LF and a Ctrl-Z"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    expect_same_split(dir, c.mailbox, true);
  }
}

// The one reading also keeps the header's lines for the copy, as runs of the input's bytes; the
// pattern-by-pattern passes copy it line by line. Mails stored as text mode writes them (CR LF)
// take the runs; the rows are the edges where the runs must give way to the lines, or end.
TEST(OneReadingOfTheHeader, KeepsTheHeaderAsTheCopyLineByLineDoes) {
  std::string many_runs;
  for (int i = 0; i < 40; ++i) many_runs += "Received: hop " + std::to_string(i) + "\r\nX-Kept-" + std::to_string(i) + ": y\r\n";
  std::string across_the_buffer;  // a header that begins before a refill of the reader and ends behind it
  while (across_the_buffer.size() < 256 * 1024 - 40) across_the_buffer += "body line of a long mail\r\n";
  struct Case {
    std::string mailbox;
    const char* why;
  };
  const Case cases[] = {
      {"Received: a\r\nFrom: hanako@\r\nReceived: b\r\nTo: c\r\n\r\nbody\r\n\x0c\r\nFrom: taro\r\n\r\nb\r\n",
       "dropped lines between kept ones: three runs"},
      {"From: hanako@\r\n" + many_runs + "\r\nbody\r\n\x0c\r\nFrom: taro\r\n\r\n",
       "more runs than there is room for"},
      {"From: hanako@\r\nTo: a\r\n\x0c\r\nFrom: taro\r\n\r\nbody\r\n",
       "a header that ends at the delimiter line"},
      {"From: hanako@\r\nSubject: a\rb\r\n\r\nbody\r\n\x0c\r\n", "a CR inside a header line"},
      {"From: hanako@\r\nTo: a\nCc: b\r\n\r\nbody\r\n\x0c\r\n", "a header line ended by LF alone"},
      {"Subject: [news]\r\r\nFrom: hanako@\r\nDate: Mon, 3 May 1999\r\r\n\r\nbody\r\n\x0c\r\n",
       "matched and Date: lines ended by CR CR LF: text mode drops both CRs"},
      {"Subject: [news]\r\nFrom: hanako@\r\n\r\r\nbody\r\n\x0c\r\n", "an empty line of CR CR LF"},
      {"From: hanako@\r\nX-Long: " + std::string(70000, 'x') + "\r\n\r\nbody\r\n\x0c\r\n",
       "a header line longer than a line is read whole"},
      {"From: taro\r\n\r\n" + across_the_buffer + "\x0c\r\nReceived: r\r\nFrom: hanako@\r\nDate: Mon, 3 May 1999\r\n" +
           many_runs.substr(0, 300) + "\r\nbody\r\n",
       "a header across a refill of the reader's buffer"},
      {"From: hanako@\r\nTo: a\r\n", "the last mail ends at the end of the file inside its header"},
      {"From: hanako@\r\nTo: a\r\n\r\n", "the last mail ends at its empty line"},
      {"From: hanako@\r\nTo: a\x1a\r\nCc: b\r\n\r\n", "a Ctrl-Z inside the header"},
      {"\r\n\r\nbody\r\n\x0c\r\n\x0c\r\nFrom: hanako@\r\n\r\n", "an empty header, and an empty mail"},
      {"Received: a\r\n\tb\r\nFrom: hanako@\r\n c\r\nX-Mailer: m\r\n\tn\r\nTo: d\r\n\r\nbody\r\n"
       "\x0c\r\n orphan\r\nFrom: taro\r\n\r\nb\r\n",
       "folded fields kept and dropped whole; a continuation line first in the next header"},
      {"Received: a\r\n b\r\nFrom: hanako@\r\n c\r\n\x0c\r\nFrom: taro\r\n\r\n",
       "folded fields in a header that ends at the delimiter line"},
      {"Received: " + std::string(70000, 'x') + "\r\n\tby b\r\nFrom: hanako@\r\n\r\nbody\r\n",
       "a continuation line behind a dropped line longer than a line is read whole"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    expect_same_split(dir, c.mailbox);
  }
}

// The run says how many mails of an input have header text in UTF-8 and not in Shift-JIS, as
// the header is read straight from the buffer (lines ended by CR LF) and by the line reader
// (LF alone, a line longer than the buffer holds, a header that runs into the next mail).
TEST(OneReadingOfTheHeader, CountsTheMailsWhoseHeaderIsUtf8) {
  const std::string kaigi = "\xE4\xBC\x9A\xE8\xAD\xB0";                 // 会議 in UTF-8
  const std::string tanaka = "\x93\x63\x92\x86";                         // 田中 in Shift-JIS
  const std::string long_x(70000, 'x');
  struct Case {
    std::string mailbox;  // lines ended by LF; the case is run with CR LF too
    int in_utf8;
    const char* why;
  };
  const Case cases[] = {
      {"Subject: " + kaigi + "\nFrom: hanako@\n\nbody\n\x0c\nSubject: plain\n\n\x0c\n"
       "From: taro\nSubject: Re: " + kaigi + "\n\n" + tanaka + "\n",
       2, "two mails of three"},
      {"Subject: \xC3\xBD\nFrom: hanako@\n\n\x0c\nSubject: " + tanaka + "\n\n", 0,
       "half-width katakana that spell UTF-8 too, and Shift-JIS"},
      {"Subject: plain\n\n" + kaigi + "\n\x0c\nFrom: hanako@\n\n", 0,
       "UTF-8 in a body alone: the header is judged"},
      {"Subject: a\n " + kaigi + "\n\n\x0c\n", 1, "in a continuation line"},
      {"Subject: " + kaigi + "\nFrom: " + tanaka + "\n\n", 0, "UTF-8 and Shift-JIS in one header"},
      {"From: taro\nTo: a\n\x0c\nSubject: " + kaigi + "\n\nbody\n\x0c\nTo: b\n\n", 1,
       "a header that ends at the delimiter line, and the next mail's header"},
      {"From: taro\nX-Long: " + long_x + kaigi + "\n\n\x0c\nSubject: " + kaigi + "\n\n", 2,
       "a header line longer than a line is read whole"},
      {"From: hanako@\nSubject: M\xC3\xBCller\n\n", 1, "a Western letter in UTF-8"},
  };
  ScratchDir dir;
  const std::string mailbox = dir.at("MAILBOX.TXT");
  for (const Case& c : cases) {
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.why) + (crlf ? ", CR LF" : ", LF"));
      std::string bytes;
      for (const char b : c.mailbox) {
        bytes += b == '\n' && crlf ? std::string("\r\n") : std::string(1, b);
      }
      expect_same_split(dir, bytes, true);
      write_file(mailbox, bytes);
      ASSERT_TRUE(load_configuration(kSplitConfigurations[0].ini, dir.path));
      const SplitOutcome outcome = split_mailbox(HeaderWalk::one_reading, mailbox, dir.at("out"));
      char said[512];
      std::snprintf(said, sizeof said, message_format(Msg::input_in_utf8), mailbox.c_str(),
                    c.in_utf8);
      EXPECT_EQ(outcome.out.find(said) != std::string::npos, c.in_utf8 > 0) << outcome.out;
      // Of an input with no such mail, nothing of UTF-8 is said at all.
      EXPECT_EQ(outcome.out.find(" UTF-8 ") != std::string::npos, c.in_utf8 > 0) << outcome.out;
    }
  }
}

TEST(OneReadingOfTheHeader, ChoosesAsThePassesDoOnTheFuzzCorpus) {
  ScratchDir dir;
  const std::filesystem::path corpus = std::filesystem::path(MAILSIFT_SOURCE_DIR) / "fuzz" /
                                       "corpus" / "mailbox_split";
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) inputs.push_back(entry.path());
  ASSERT_FALSE(inputs.empty());
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    expect_same_split(dir, file_bytes(input), true);
  }
}

TEST(OneReadingOfTheHeader, ChoosesAsThePassesDoOnMadeMailboxes) {
  ScratchDir dir;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_same_split(dir, made_mailbox(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
