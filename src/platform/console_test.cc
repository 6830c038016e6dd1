/*
 * Checks which bytes a POSIX console receives for CP932 text, UTF-8 text and bytes that are
 * neither. One flag for the whole process decides between conversion and raw output. It is set
 * directly by console_use_codeset, or by console_start from the environment, so every converting
 * test sets it before it calls console_text or console_argument_text.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// "受信" in CP932, a byte that is no CP932, and the UTF-8 a terminal gets.
const std::string kMessage = "\x8E\xF3\x90\x4D: \xFF\n";
// The trail byte of the second character, 0x4D, is an ASCII M by itself, so a conversion that went
// byte by byte would show here.
const std::string kShown = "\xE5\x8F\x97\xE4\xBF\xA1: \xFF\n";

struct Console : ::testing::Test {
  // Runs after a failed test too: the locale override goes, and a codeset other than UTF-8 turns
  // conversion off again.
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
  const Case cases[] = {
      {"C.UTF-8", kShown},
      {"C", kMessage},
      {"POSIX", kMessage},
      // Locales that this machine lacks: the codeset is taken from the name.
      {"xx_NOWHERE.UTF-8", kShown},
      {"xx_NOWHERE.utf8@euro", kShown},
      {"xx_NOWHERE.ISO-8859-1", kMessage},
      {"xx_NOWHERE", kMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    // LC_ALL outranks LC_CTYPE and LANG, so the machine's own settings cannot change a result.
    console_start();
    EXPECT_EQ(console_text(kMessage), c.shown);
    // A null locale only asks for the current one.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  }
}

TEST_F(Console, ALocaleNameGivesItsCodeset) {
  struct Case {
    const char* name;
    const char* codeset;
  };
  // Without a dot there is no codeset, even where an @ modifier follows the language.
  const Case cases[] = {
      {"ja_JP.UTF-8", "UTF-8"}, {"en_US.utf8@euro", "utf8"}, {"de_DE@euro", ""},
      {"C", ""}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codeset_of_locale_name(c.name), c.codeset);
  }
}

TEST_F(Console, NamesFromTheHostAreShownAsTheyCame) {
  console_use_codeset("UTF-8");
  struct Case {
    std::string argument;
    std::string shown;
    const char* why;
  };
  const Case cases[] = {
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "a UTF-8 name that Shift-JIS cannot carry"},
      {"\x89\xEF\x8B\x63.TXT", "\xE4\xBC\x9A\xE8\xAD\xB0.TXT", "a Shift-JIS name"},
      {"\x89\xEF\x8B\x63\\caf\xC3\xA9.TXT", "\xE4\xBC\x9A\xE8\xAD\xB0\\caf\xC3\xA9.TXT",
       "each name of a path by itself"},
      {"\x95\x5C/x", "\xE8\xA1\xA8/x", "a trail byte 0x5C is no separator"},
      {"Date: \x95\xBD\x90\xAC", "Date: \xE5\xB9\xB3\xE6\x88\x90", "a header line in Shift-JIS"},
      {"\xFF.TXT", "\xFF.TXT", "bytes of neither stay as they are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(console_argument_text(c.argument), c.shown);
  }
  // With conversion off the argument comes back before it is split into names.
  console_use_codeset("ANSI_X3.4-1968");
  EXPECT_EQ(console_argument_text("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(console_argument_text("\x89\xEF"), "\x89\xEF") << "the C locale gets the bytes";
}

}  // namespace
