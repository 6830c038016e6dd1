// The bytes that a run writes for one mail, as the verification expects to find them in the
// destination: the mail's lines up to its delimiter line, its header filtered by the cut-header
// list, every line end as CR LF; without the separator that a run puts in front of a mail it
// appends (that belongs to the destination's state at the time, and the splitting of the
// destination takes it off).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

struct DosReader;

// Hands the bytes of the mail that begins at `start` to `sink`, in pieces, in order. On true the
// input stands behind the mail's delimiter line or at its end; false when it could not be read.
[[nodiscard]] bool expected_mail_bytes(DosReader& in, std::int64_t start,
                                       const std::function<void(std::string_view)>& sink);
