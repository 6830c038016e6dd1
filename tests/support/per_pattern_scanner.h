// The mailbox scanner as a pass over the header for each pattern, each from the mail's first
// line: the plain reading of how a destination is chosen, kept to hold the scanner's one reading
// of the header against. It shares the tests on one line and the writer with the scanner.
#pragma once

// As process_mailbox, pattern by pattern.
[[nodiscard]] int process_mailbox_per_pattern(const char* path);
