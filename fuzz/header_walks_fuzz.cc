// The scanner's one reading of a mail's header against the passes for each pattern: the first
// byte picks one of the test configurations, the rest is the mailbox. Both splits must leave the
// same files, print the same and give the same result; a difference aborts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "support/split_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_silence_console();
  const SplitConfiguration& configuration = kSplitConfigurations[data[0] % kSplitConfigurations.size()];
  if (!load_configuration(configuration.ini, fuzz_scratch())) std::abort();
  const std::string mailbox = fuzz_put_file("MAILBOX.TXT", data + 1, size - 1);
  const std::string out = fuzz_scratch() + "/out";
  const SplitOutcome one = split_mailbox(HeaderWalk::one_reading, mailbox, out);
  const SplitOutcome passes = split_mailbox(HeaderWalk::per_pattern, mailbox, out);
  const std::string difference = outcome_difference(one, passes);
  if (!difference.empty()) {
    std::fprintf(stderr, "the one reading and the passes differ (%s): %s\n", configuration.why,
                 difference.c_str());
    std::abort();
  }
  return 0;
}
