// The name of the file in which a run keeps its record, so that a rerun finds it: ".mailsift-",
// sixteen hex digits of a hash of the run's inputs, ".run". Hidden, and taken by no "*.TXT".
// The record is made under it and the writer refuses it as a destination, from this one rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The record's name for this hash of the inputs.
[[nodiscard]] std::string run_record_name(std::uint64_t inputs_hash);

// Whether the last name of `path` is one that a run gives its record (".mailsift-<hash>.run"),
// in any case. Such a file is held locked by its run for the whole run and removed at its end:
// no mail may go into one, this run's or another's.
[[nodiscard]] bool names_a_run_record(std::string_view path);

// The name of the ledger of inputs sorted into an output folder (resume/sorted_ledger.h), in that
// folder: hidden, and taken by no "*.TXT". The ledger is replaced whole by a rename from the same
// name with ".new" behind it, and set aside under ".bad" behind it when damaged.
inline constexpr std::string_view kSortedLedgerName = ".mailsift-sorted";

// Whether the last name of `path` is the ledger's, or begins with it (its new and set-aside
// forms), in any case. No mail may go into one: the ledger's next replacement would take it.
[[nodiscard]] bool names_the_sorted_ledger(const char* path);
