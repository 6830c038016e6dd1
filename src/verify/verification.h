// The verification of sorted mail: each input is read as a run reads it, each mail's destination
// and bytes decided as a run decides them, and each destination read back once, however many
// inputs name it, to find every mail whole. Only shared locks are taken and nothing is changed.
// Memory is a fingerprint and a few numbers per mail, never a mail.
//
// The report goes to standard output: per input its tally and a line for each mail that is
// missing, torn or doubled (with `explain`, an indented line for every mail); per destination
// its mails and how many of them no given input accounts for (mails of other inputs or earlier
// runs are no fault); then a one-line verdict.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class VerifyOutcome {
  accounted,    // every mail of the inputs is in its destination, whole
  missing,      // a mail is missing, torn, or there more often than the inputs hold it
  unreadable,   // an input or a destination could not be read (or a mail not decided): the
                // mails that could be checked are reported, but not every mail is proven
  stopped,      // a signal asked the verification to stop; stop_signal() tells which
};

// Verifies the input files args[first...] under the settings read from the INI file and the /o
// option.
[[nodiscard]] VerifyOutcome verify_inputs(const std::vector<std::string>& args, std::size_t first,
                                          bool explain);
