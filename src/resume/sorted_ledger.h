// The ledger of inputs sorted into an output folder, by which a run knows that an input's mails
// are in these destinations already: sorted again, every one of them would be there twice.
//
// The ledger is a small text file in the output folder (the current directory when there is
// none), named by text/record_names.h: a first line "mailsift-sorted 1", then one line for each
// input that a run sorted whole into the folder, "SIZE HASH": the input's size in bytes and 16
// hex digits of a hash of its first and last 64 KiB (of all of it when it is smaller), so that
// an input that grew, shrank or was rewritten there is another input, and a copy of one under
// another name the same. Reading only those blocks keeps the check cheap for an archive of
// gigabytes; a rewrite of the same length between them is not seen. The file is read with a bound, never through a link, and replaced whole at the
// end of a run (a new file renamed over it); one that is not such a file is set aside with a
// message and the run goes on as if no input were known: it may double mail, never lose it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DosReader;

// What stands for an input's content in the ledger.
struct InputIdentity {
  std::int64_t size = 0;
  std::uint64_t hash = 0;
  friend auto operator<=>(const InputIdentity&, const InputIdentity&) = default;
};

// The identity of the open input as it is now; nothing when it cannot be read at an offset (a
// pipe) or is empty (an empty input holds no mail to double).
[[nodiscard]] std::optional<InputIdentity> input_identity(const DosReader& input);
// The same of the regular file the path names, opened for it; nothing for anything else (a FIFO
// is not opened an extra time).
[[nodiscard]] std::optional<InputIdentity> input_identity_of(const char* path);

// The ledger's text for these entries: the first line, then the entries in order, each once.
[[nodiscard]] std::string ledger_text(std::vector<InputIdentity> entries);
// The entries of a ledger's text; nothing when it is not one (any line other than those that
// ledger_text writes, or a last line without its end).
[[nodiscard]] std::optional<std::vector<InputIdentity>> ledger_entries(std::string_view text);

// The most bytes a ledger is read for: over 100,000 inputs.
inline constexpr std::size_t kLedgerLimit = 4u << 20;

// Before the first input: reads the ledger of the output folder (run_settings.output_dir). A
// damaged one is set aside as the ledger's name with ".bad" behind it (a dry run says that it
// would be), after a message.
void ledger_start();

// Whether the ledger, or this run, knows the input as sorted into this output folder.
[[nodiscard]] bool ledger_holds(const InputIdentity& input);
// Whether the ledger as this run found it knows the input: an earlier run sorted it into this
// output folder.
[[nodiscard]] bool ledger_held_before(const InputIdentity& input);

// The input is sorted whole into this output folder (and its destinations are closed).
void ledger_add(const InputIdentity& input);

// At the end of the run, once its destinations are closed and before its record goes: writes
// the ledger, on disk when this returns, when this run added an input to it (never in a dry
// run), with what other runs into the same folder wrote into it (runs that end at once take
// turns: each adds its inputs to the ledger of the one before). False, after a message, when it
// could not be written (or could not be read at the start) while the run keeps a record: the
// run keeps it then and ends with 2, and the same command again finds these inputs sorted by
// it, as after a stop, and notes them. Without a record the run's inputs are not known to the
// next run, which the message says; true then, as the run's mails are where they are.
[[nodiscard]] bool ledger_finish();
