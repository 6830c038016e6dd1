#include "platform/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// "受信" in CP932, a byte that is no CP932, and the UTF-8 a terminal gets.
const std::string kMessage = "\x8E\xF3\x90\x4D: \xFF\n";
const std::string kShown = "\xE5\x8F\x97\xE4\xBF\xA1: \xFF\n";

struct Console : ::testing::Test {
  ~Console() override {
    ::unsetenv("LC_ALL");
    console_use_codeset("ANSI_X3.4-1968");
  }
};

TEST_F(Console, UTF8LocalesGetUTF8AndOthersTheRawBytes) {
  struct Case {
    const char* codeset;
    std::string shown;
  };
  const Case cases[] = {
      {"UTF-8", kShown},
      {"ANSI_X3.4-1968", kMessage},
      {"EUC-JP", kMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    console_use_codeset(c.codeset);
    EXPECT_EQ(console_text(kMessage), c.shown);
  }
}

TEST_F(Console, StartsFromTheEnvironmentsLocaleAndLeavesTheCLocale) {
  struct Case {
    const char* locale;
    std::string shown;
  };
  const Case cases[] = {{"C.UTF-8", kShown}, {"C", kMessage}, {"POSIX", kMessage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    console_start();
    EXPECT_EQ(console_text(kMessage), c.shown);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  }
}

}  // namespace
