#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The command line of these arguments behind the program's name.
CommandLine read_behind_program(const std::vector<std::string>& behind) {
  // The name takes index 0, so the first argument of a case has index 1, and 0 stays free to mean
  // "none" in the index fields.
  std::vector<std::string> args = {"/bin/mailsift"};
  args.insert(args.end(), behind.begin(), behind.end());
  return read_command_line(args);
}

TEST(ReadCommandLine, OptionsStandInFrontOfTheFiles) {
  struct Case {
    std::vector<std::string> args;  // behind argument 0
    RunMode mode;
    bool explain;
    const char* config;             // nullptr: the lookup
    std::size_t output_option;
    std::size_t first_input;
    std::size_t missing_value;
    const char* why;
  };
  // In "-n -v /oOUT A B" the DOS option is at 3 and reading stops at "A", index 4. In "/oA /oB A"
  // the place is taken by 1, so reading stops at 2. The cases with "/o" in front also need the
  // host's root directory to hold no such name, since is_option() would then take the argument for
  // a path.
  const Case cases[] = {
      {{"INBOX"}, RunMode::run, false, nullptr, 0, 1, 0, "a file alone"},
      {{"/oOUT", "INBOX"}, RunMode::run, false, nullptr, 1, 2, 0, "the DOS option as on DOS"},
      {{"-n", "-v", "/oOUT", "A", "B"}, RunMode::dry_run, true, nullptr, 3, 4, 0,
       "new options in front of the DOS one"},
      {{"/oOUT", "--explain", "--dry-run", "A"}, RunMode::dry_run, true, nullptr, 1, 4, 0,
       "and behind it"},
      {{"/oA", "/oB", "A"}, RunMode::run, false, nullptr, 1, 2, 0,
       "one DOS option: a second is the first file"},
      {{"A", "-n", "/oX"}, RunMode::run, false, nullptr, 0, 1, 0,
       "behind the first file every name is a file"},
      {{"-n", "--", "-v", "A"}, RunMode::dry_run, false, nullptr, 0, 3, 0, "-- ends the options"},
      {{"--"}, RunMode::run, false, nullptr, 0, 2, 0, "-- with no file behind it"},
      {{"-x", "A"}, RunMode::run, false, nullptr, 1, 2, 0,
       "an unknown option takes the DOS place, to be refused there"},
      {{"--frobnicate"}, RunMode::run, false, nullptr, 1, 2, 0, "a long one too"},
      {{"-c", "my.ini", "A"}, RunMode::run, false, "my.ini", 0, 3, 0, "-c takes the next argument"},
      {{"--config=my.ini", "A"}, RunMode::run, false, "my.ini", 0, 2, 0, "--config= its value"},
      {{"A", "--config"}, RunMode::run, false, nullptr, 0, 1, 0, "behind a file it is a file"},
      {{"-n", "--config"}, RunMode::dry_run, false, nullptr, 0, 2, 2, "without its value"},
      {{"--config="}, RunMode::run, false, "", 0, 2, 1, "with an empty value"},
      {{"--check", "-n"}, RunMode::check, false, nullptr, 0, 3, 0, "the check wins over the dry run"},
      {{"-n", "--check"}, RunMode::check, false, nullptr, 0, 3, 0, "in either order"},
      {{"--check", "--version"}, RunMode::version, false, nullptr, 0, 3, 0, "the version wins"},
      {{"--version", "-h"}, RunMode::help, false, nullptr, 0, 3, 0, "the help wins over all"},
      {{"--help", "--version"}, RunMode::help, false, nullptr, 0, 3, 0, "in either order"},
      {{"-nv", "A"}, RunMode::run, false, nullptr, 1, 2, 0, "short options do not combine"},
      {{"", "A"}, RunMode::run, false, nullptr, 0, 1, 0, "an empty argument is a file"},
      {{"/?"}, RunMode::help, false, nullptr, 0, 2, 0, "a Windows user's help"},
      {{"-?", "A"}, RunMode::help, false, nullptr, 0, 2, 0, "and with a dash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CommandLine line = read_behind_program(c.args);
    // The winning mode must not depend on the order: "--check" replaces a dry run and is not
    // replaced by a later "-n", the version replaces the check, and help replaces the version.
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.explain, c.explain);
    EXPECT_EQ(line.has_config, c.config != nullptr);
    // An option without its value leaves has_config false, so there is no text to compare;
    // "--config=" does set it, with an empty text.
    if (c.config != nullptr) {
      EXPECT_EQ(line.config, c.config);
    }
    EXPECT_EQ(line.output_option, c.output_option);
    // Reading stops at a missing value, but the index has moved on by then: "-n --config" ends
    // with 3, although only 1 and 2 exist behind the name. The position means nothing in such a
    // record and is not compared.
    if (c.missing_value == 0) {
      EXPECT_EQ(line.first_input, c.first_input);
    }
    EXPECT_EQ(line.missing_value, c.missing_value);
  }
}

TEST(ReadCommandLine, ExportTakesItsFormat) {
  struct Case {
    std::vector<std::string> args;  // behind argument 0
    bool has_export;
    const char* format;
    RunMode mode;
    std::size_t first_input;
    std::size_t missing_value;
    const char* why;
  };
  // A separate format uses up an index: in "-n --export maildir -oOUT A" the format is 3, the DOS
  // option 4 and the first file 5. In "--export -n A" the "-n" is consumed as the format, so the
  // mode stays a plain run.
  const Case cases[] = {
      {{"--export", "mbox", "A"}, true, "mbox", RunMode::run, 3, 0, "the format is the next argument"},
      {{"--export=eml", "A"}, true, "eml", RunMode::run, 2, 0, "or behind \"=\""},
      {{"-n", "--export", "maildir", "-oOUT", "A"}, true, "maildir", RunMode::dry_run, 5, 0,
       "with the dry run and the output directory"},
      {{"--export", "-n", "A"}, true, "-n", RunMode::run, 3, 0,
       "whatever follows is the format, for the driver to judge"},
      {{"--export"}, false, "", RunMode::run, 0, 1, "without its format"},
      {{"--export="}, true, "", RunMode::run, 0, 1, "with an empty one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CommandLine line = read_behind_program(c.args);
    EXPECT_EQ(line.has_export, c.has_export);
    EXPECT_EQ(line.export_format, c.format);
    EXPECT_EQ(line.mode, c.mode);
    if (c.missing_value == 0) {
      EXPECT_EQ(line.first_input, c.first_input);
    }
    EXPECT_EQ(line.missing_value, c.missing_value);
  }
}

// Behind the first file a name is a file; one spelled as an own option, with no file of that
// name, is what a user meant as the option, and is refused before anything is read.
TEST(ReadCommandLine, AnOwnOptionBehindTheFilesIsMisplaced) {
  struct Case {
    std::vector<std::string> args;  // behind argument 0
    std::size_t misplaced;          // 0: none
    const char* why;
  };
  const Case cases[] = {
      {{"A", "-n"}, 2, "the dry run behind the file"},
      {{"A", "B", "--check"}, 3, "behind the second file"},
      {{"-v", "A", "-v"}, 3, "an option given twice, once in its place"},
      {{"A", "--config=x.ini"}, 2, "--config with its value"},
      {{"A", "--export=mbox"}, 2, "and every long option that takes one"},
      {{"A", "--verify=x"}, 0, "an option without a value takes no \"=\""},
      {{"A", "/?"}, 2, "the help of Windows"},
      {{"A", "-c", "x.ini"}, 2, "-c and its value"},
      {{"--", "A", "-n"}, 0, "behind -- every name is a file"},
      {{"A", "/oOUT"}, 0, "the DOS option behind a file is a file, as on DOS"},
      {{"A", "-x"}, 0, "a name that is no option of this system's is a file"},
      {{"A", "--configuration"}, 0, "spelled exactly, or it is a file"},
      {{"A", "-N"}, 0, "in its case"},
      {{"A", "--again"}, 2, "--again behind the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(read_behind_program(c.args).misplaced_option, c.misplaced);
  }
}

TEST(ReadCommandLine, AgainIsReadInFrontOfTheFiles) {
  struct Case {
    std::vector<std::string> args;  // behind argument 0
    bool again;
    RunMode mode;
    std::size_t first_input;
    const char* why;
  };
  const Case cases[] = {
      {{"--again", "A"}, true, RunMode::run, 2, "in front of the file"},
      {{"-n", "--again", "/oOUT", "A"}, true, RunMode::dry_run, 4, "with the dry run and /o"},
      {{"A"}, false, RunMode::run, 1, "not given"},
      {{"--", "--again"}, false, RunMode::run, 2, "behind -- it is a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CommandLine line = read_behind_program(c.args);
    EXPECT_EQ(line.again, c.again);
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.first_input, c.first_input);
  }
}

TEST(OwnOptions, EverySpellingIsFoundAndNoneTwice) {
  std::vector<std::string_view> seen;
  for (const OwnOption& option : own_options()) {
    for (std::string_view spelling : option.spellings) {
      // An option has four places for spellings, and the unused ones are empty; they would
      // otherwise count as repeats of one another.
      if (spelling.empty()) continue;
      // Addresses are compared, so the lookup must return the very entry of the list; the loop
      // takes entries by reference because a copy would have another address.
      EXPECT_EQ(find_own_option(spelling), &option) << spelling;
      // Counted before the spelling is added, so a repeat within one option is caught as well as
      // one between two. The lookup returns the first match, which would hide a later option with
      // the same spelling.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), spelling), 0) << spelling;
      seen.push_back(spelling);
    }
  }
}

}  // namespace
