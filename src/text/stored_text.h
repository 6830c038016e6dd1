// Whether bytes of a file are what text mode writes: the one test that lets a reader hand the
// stored bytes on as they are, where it would otherwise take every line apart and put CR LF back.
#pragma once

#include <cstddef>

// Each CR followed by an LF, each LF following a CR, the first byte no LF and the last no CR: the
// bytes begin and end at line ends and hold no CR but those of CR LF.
[[nodiscard]] bool stored_as_written(const char* bytes, std::size_t size);

// Whole lines of stored bytes, read up to the first line that holds the delimiter alone (CRs may
// follow it before its LF): where that line begins (`line`, the size when there is none), where
// the line behind it begins (`behind`), and whether the bytes in front of it are stored as text
// mode writes them (`stored`, as stored_as_written; when false, `line` and `behind` are not
// looked for). One pass over the bytes, where a body would otherwise be read once for the
// delimiter and once more for the check. The delimiter is no CR or LF.
struct DelimitedBytes {
  std::size_t line = 0;
  std::size_t behind = 0;
  bool stored = false;
};
[[nodiscard]] DelimitedBytes stored_up_to_delimiter_line(const char* bytes, std::size_t size,
                                                         char delimiter);

// Where a body ends in whole lines of stored bytes, handed to a reader that copies bodies in
// bulk and knows lines, not mails: `scan` answers as stored_up_to_delimiter_line does. No scan:
// the end is found by reading line by line alone.
struct StoredBodyEnd {
  const void* context = nullptr;
  DelimitedBytes (*scan)(const char* bytes, std::size_t size, const void* context) = nullptr;
};

// Whether a line that holds the delimiter alone (CRs may follow it before its LF) begins in the
// bytes behind their first, after an LF: the mail in front of it lies in them whole. The
// delimiter is no CR or LF.
[[nodiscard]] bool holds_delimiter_line(const char* bytes, std::size_t size, char delimiter);

// The first Ctrl-Z (0x1A) of the bytes, where text mode ends a file; nullptr when they hold none.
// In blocks of 64 or 16 bytes, for a C library whose memchr is a byte loop.
[[nodiscard]] const char* first_ctrl_z(const char* bytes, std::size_t size);
