#include "text/report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"

// The literal is split before "C" because a hex escape takes in every hex digit that follows it,
// and "C" is one.
TEST(Messages, AreCp932InTheBinary) {
  // "INIファイルが見つかりません！\n"
  EXPECT_EQ(std::string(message_format(Msg::ini_not_found)),
            "INI\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
            "\x82\xF1\x81I\n");
  // "%s 処理中...\n": the ASCII of a format stays as it is.
  EXPECT_EQ(std::string(message_format(Msg::processing)), "%s \x8F\x88\x97\x9D\x92\x86...\n");
}

TEST(Messages, KeepTheirAsciiTextAndPercentSigns) {
  // The macro messages print a single "%": their formats hold "%%".
  EXPECT_EQ(std::string(message_format(Msg::macro_yy_failed)).substr(0, 4), "%%yy");
  EXPECT_EQ(std::string(message_format(Msg::usage_line)),
            "[Usage] %s [/option] File [File] [...]\n");
  EXPECT_EQ(std::string(message_format(Msg::delimiter_invalid)),
            "'DLMT' \x82\xCC\x90\xDD\x92\xE8\x82\xAA\x96\xB3\x8C\xF8\x81I:%s");
}

namespace {

struct Printed {
  std::string out;
  std::string err;
};

// Arguments go by value so that a string literal decays to the const char* that "%s" reads.
// Nothing converts numbers for a C variadic call, so "%lld" needs a long long, as in 160LL.
template <typename... Args>
Printed print_both(Msg id, Args... args) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  print_output(id, args...);
  print_error(id, args...);
  return {::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
}

struct Report : ::testing::Test {
  // Runs after a failed test too, so a UTF-8 setting does not leak into the next one.
  ~Report() override { console_use_codeset("ANSI_X3.4-1968"); }
};

TEST_F(Report, FormatsAsPrintfDoesInTheCLocale) {
  console_use_codeset("ANSI_X3.4-1968");
  std::array<char, 256> expected{};
  std::snprintf(expected.data(), expected.size(), message_format(Msg::ctrl_z_inside), "A.TXT",
                123456789012LL);
  EXPECT_EQ(print_both(Msg::ctrl_z_inside, "A.TXT", 123456789012LL).err, expected.data());
  std::snprintf(expected.data(), expected.size(), message_format(Msg::ini_char_not_in_cp932), 7,
                "x\xC3\xA9");
  EXPECT_EQ(print_both(Msg::ini_char_not_in_cp932, 7, "x\xC3\xA9").out, expected.data());
  // The table holds "%%" at the front of this format; cutting the two characters to one gives the
  // text as printed.
  const std::string percent_m = std::string(message_format(Msg::macro_m_failed)).replace(0, 2, "%");
  EXPECT_EQ(print_both(Msg::macro_m_failed).err, percent_m) << "%% prints one %";
}

TEST_F(Report, ShowsTheSystemsTextInUtf8AndHostNamesAsTheyCame) {
  // The name goes in as UTF-8 and must come out byte for byte, while the CP932 text of the format
  // around it is converted.
  console_use_codeset("UTF-8");
  // "café.txt: オフセット 160 の Ctrl-Z より後ろは読み込まれていません\n"
  const Printed printed = print_both(Msg::ctrl_z_inside, "caf\xC3\xA9.txt", 160LL);
  EXPECT_EQ(printed.err,
            "caf\xC3\xA9.txt: \xE3\x82\xAA\xE3\x83\x95\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88 160 "
            "\xE3\x81\xAE Ctrl-Z \xE3\x82\x88\xE3\x82\x8A\xE5\xBE\x8C\xE3\x82\x8D\xE3\x81\xAF"
            "\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBE\xE3\x82\x8C\xE3\x81\xA6\xE3\x81"
            "\x84\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\n");
  EXPECT_EQ(printed.out, printed.err);
  // "-> 会議\Ünïcode.txt": a Shift-JIS directory and a name from the host in one argument.
  EXPECT_EQ(print_both(Msg::written_to, "\x89\xEF\x8B\x63\\\xC3\x9Cn\xC3\xAF" "code.txt").out,
            "-> \xE4\xBC\x9A\xE8\xAD\xB0\\\xC3\x9Cn\xC3\xAF" "code.txt\n");
}

TEST_F(Report, ShowsALineMadeOnceAsPrintOutputShowsIt) {
  // "-> 会議\Ünïcode.txt", and a path that needs the long formatting.
  const std::string paths[] = {"\x89\xEF\x8B\x63\\\xC3\x9Cn\xC3\xAF" "code.txt",
                               "OUT\\" + std::string(600, 'x') + ".TXT"};
  // Both paths go through both codesets, with print_output as the reference for the other two
  // calls.
  for (const char* codeset : {"ANSI_X3.4-1968", "UTF-8"}) {
    console_use_codeset(codeset);
    for (const std::string& path : paths) {
      SCOPED_TRACE(std::string(codeset) + " " + path.substr(0, 20));
      ::testing::internal::CaptureStdout();
      print_output(Msg::written_to, path.c_str());
      const std::string printed = ::testing::internal::GetCapturedStdout();
      ::testing::internal::CaptureStdout();
      // The line is kept as already converted for the codeset now set, and print_shown_output
      // writes it without converting again, so it has to be made and written under the same
      // codeset.
      const std::string shown = shown_output(Msg::written_to, path.c_str());
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "made, not written";
      EXPECT_EQ(shown, printed);
      ::testing::internal::CaptureStdout();
      print_shown_output(shown);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed);
    }
  }
}

// A message that echoes a line without its line end (a file's last line) leaves that line open;
// whatever follows on that stream begins on a line of its own, and nothing else changes.
TEST_F(Report, WhatFollowsAnEchoedLineWithoutItsEndBeginsOnALineOfItsOwn) {
  std::string unreadable = message_format(Msg::date_unreadable);
  unreadable.resize(unreadable.size() - 2);  // the front, without the "%s" of the line
  std::array<char, 256> stopped{};
  std::snprintf(stopped.data(), stopped.size(), message_format(Msg::mail_stopped_at), "IN.TXT", 1, 0LL);
  std::array<char, 64> place{};
  std::snprintf(place.data(), place.size(), message_format(Msg::check_error_at), "A.INI", 3);
  struct Case {
    std::function<void()> print;
    std::string err;
    std::string out;
    const char* why;
  };
  const auto stop = [] { print_error(Msg::mail_stopped_at, "IN.TXT", 1, 0LL); };
  const Case cases[] = {
      {[&] { print_error(Msg::date_unreadable, "Date: 3 May"); stop(); },
       unreadable + "Date: 3 May\n" + stopped.data(), "", "the hint on a line of its own"},
      {[&] { print_error(Msg::date_unreadable, "Date: 3 May\n"); stop(); },
       unreadable + "Date: 3 May\n" + stopped.data(), "", "a line with its end: nothing added"},
      {[&] { print_error(Msg::date_unreadable, ""); stop(); },
       unreadable + "\n" + stopped.data(), "", "an empty line echoed"},
      {[&] { print_error(Msg::date_unreadable, "Date: 3 May"); print_error(Msg::line_end); },
       unreadable + "Date: 3 May\n", "", "a line end behind it closes the line once"},
      {[&] {
         int pieces = 0;
         print_error_in_pieces(Msg::date_unreadable, [&](std::string_view& piece) {
           piece = pieces == 0 ? "Date: 3 " : "May";
           return ++pieces <= 2;
         });
         stop();
       },
       unreadable + "Date: 3 May\n" + stopped.data(), "", "a long line echoed in pieces"},
      {[&] { print_error(Msg::check_error_at, "A.INI", 3); print_error(Msg::date_unreadable, "x\n"); },
       std::string(place.data()) + unreadable + "x\n", "", "a --check place is the front of its line"},
      {[&] {
         print_error(Msg::date_unreadable, "Date: 3 May");
         print_output(Msg::processing, "B.TXT");
         stop();
       },
       unreadable + "Date: 3 May\n" + stopped.data(), "B.TXT " + std::string(message_format(Msg::processing)).substr(3),
       "the other stream is a line of its own already"},
  };
  console_use_codeset("ANSI_X3.4-1968");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    c.print();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
  }
}

}  // namespace
