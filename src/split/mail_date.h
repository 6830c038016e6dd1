// The year and month of the mail being processed, read from its first "Date:" header line, for
// the %yy, %y and %m macros of destination names.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "output/current_mail.h"

// Forgets the date (at the start of every mail).
void clear_mail_date();

// How a "Date:" line is read: the first English month abbreviation of the table that occurs in
// the line, then the first run of digits behind that occurrence as the year (four digits, or
// two: 00-19 are 20xx, 20-99 are 19xx). The line is fed in pieces as it is read, and the result
// is that of reading it whole: the month and year may stand anywhere, and a line of any length
// takes this record alone.
struct DateReading {
  struct Occurrence {
    bool found = false;
    int digits = 0;              // of the run behind it so far, at most four
    bool run_ended = false;      // the run (or the line) went on with something else
    std::array<char, 4> year{};  // the digits of the run
  };
  std::array<Occurrence, 12> months{};  // by table order
  int first = 12;                       // the first month of the table found so far; 12: none
  std::array<char, 2> tail{};           // the last bytes of the pieces so far: an abbreviation
  std::size_t tail_size = 0;            // may begin in them and end in the next piece
};

// Starts the reading of a new "Date:" line: nothing found yet.
void begin_date_reading(DateReading& reading);

// The next piece of the line (the first one holds "Date:" itself).
void read_date_piece(DateReading& reading, std::string_view piece);

// Sets the mail's month (whenever one was found) and year from the line read; true when both
// were found.
[[nodiscard]] bool end_date_reading(const DateReading& reading);

// Reads a "Date:" line held whole (given without its line end; has_line_end tells whether it
// had one). 0 when the month and year were found; -1 after the message, which quotes the line
// with its own line end.
[[nodiscard]] int read_mail_date(std::string_view line, bool has_line_end);
