#include "text/report.h"

#include <gtest/gtest.h>

#include <string>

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
