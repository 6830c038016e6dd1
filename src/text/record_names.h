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
