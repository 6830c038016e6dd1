// Mailboxes made from a seed, rich in what makes choosing a destination subtle: headers without
// an empty line, header names in any case and as prefixes of others, Date: lines good and bad,
// lines around the reader's 64 KiB limit, CR bytes inside lines, delimiter lines in a row and a
// Ctrl-Z byte. The delimiter is 0x0C.
#pragma once

#include <cstdint>
#include <string>

[[nodiscard]] std::string made_mailbox(std::uint32_t seed);
