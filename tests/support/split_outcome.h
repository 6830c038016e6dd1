// One mailbox split into a directory, with all that a run shows of it: the result, standard
// output and error, and every file and directory it left. The tests and a fuzz target split the
// same mailbox with the scanner and with the pattern-by-pattern passes and compare the two.
#pragma once

#include <array>
#include <map>
#include <string>

struct SplitOutcome {
  int result = 0;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;  // path below the directory; a directory ends in '/'
};

// Pattern tables that put the choice of a destination to the test, each with why it is there.
struct SplitConfiguration {
  const char* ini;
  const char* why;
};
inline constexpr std::size_t kSplitConfigurationCount = 7;
extern const std::array<SplitConfiguration, kSplitConfigurationCount> kSplitConfigurations;

enum class HeaderWalk { one_reading, per_pattern };

// Loads an INI text into the run's settings and pattern table (the table is made anew); false
// when the reader refuses it.
[[nodiscard]] bool load_configuration(const std::string& ini_text, const std::string& scratch);

// Splits the mailbox file into out_dir, which is emptied first; standard output and error are
// caught for the time of the split.
[[nodiscard]] SplitOutcome split_mailbox(HeaderWalk walk, const std::string& mailbox,
                                         const std::string& out_dir);

// Empty when both are the same, else what differs first.
[[nodiscard]] std::string outcome_difference(const SplitOutcome& a, const SplitOutcome& b);
