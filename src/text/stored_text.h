// Whether bytes of a file are what text mode writes: the one test that lets a reader hand the
// stored bytes on as they are, where it would otherwise take every line apart and put CR LF back.
#pragma once

#include <cstddef>

// Each CR followed by an LF, each LF following a CR, the first byte no LF and the last no CR: the
// bytes begin and end at line ends and hold no CR but those of CR LF.
[[nodiscard]] bool stored_as_written(const char* bytes, std::size_t size);
