// Shift-JIS text in UTF-8 as the label it came under meant it: the few characters of JIS X 0208
// that CP932 reads otherwise (WAVE DASH, which CP932 reads as FULLWIDTH TILDE, and the like)
// are what the label's standard says under ISO-2022-JP, Shift_JIS and EUC-JP, what Windows reads
// under CP932 or no label (text/charsets.h, JisMeaning).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/charsets.h"

// The UTF-8 form of the text; nothing when any byte of it is not CP932.
[[nodiscard]] std::optional<std::string> meant_utf8(std::string_view cp932, JisMeaning meaning);
