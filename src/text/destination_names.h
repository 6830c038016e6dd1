// The names that a destination may not have. An INI file moves between Linux and Windows, and a
// name that Windows takes for something else must not swallow mail there and make a file here:
//  - a reserved device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9) as any
//    part of the path, in any case, with or without an extension ("aux.txt" is the device AUX
//    in every folder);
//  - a ':' anywhere but behind a drive letter in front ("AB:C.TXT" is the hidden stream C.TXT
//    of a file AB on NTFS);
//  - a name that ends in '.' or a blank (Windows drops them: "A." and "A" are one file);
//  - the current or the parent folder ("." or "..") behind a named folder or as the last name
//    ("X\..\Y.TXT", "X\."): Windows folds them away, Linux walks through them;
//  - the characters | * ? " < >, which no Windows file name holds.
// The one exception is the destination "NUL" on its own, any case: the Windows spelling of the
// null device, to drop mails on purpose, as "/dev/null" is on Linux.
// The rules hold for the destination of a pattern, its macros filled or not (they fill digits);
// the output directory in front of it is the user's own path on the system at hand.
#pragma once

#include <string>
#include <string_view>

enum class NameFault { none, device, colon, trailing_dot_or_blank, dot_folder, character };

struct NameProblem {
  NameFault fault = NameFault::none;
  std::string part;  // the part of the path that breaks the rule (for a character: the character)
};

// The first part of the CP932 destination that breaks a rule above, or fault `none`. Only
// single-byte characters count: a trail byte with the value of '|' or '.' is part of its
// double-byte character.
[[nodiscard]] NameProblem destination_name_problem(std::string_view destination);

// The reason as a message says it, in CP932 ("AUX は Windows のデバイス名です").
[[nodiscard]] std::string destination_name_reason(const NameProblem& problem);
