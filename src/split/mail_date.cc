#include "split/mail_date.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/report.h"


namespace {

struct MonthRow {
  std::string_view abbreviation;
  const char* number;
};

// Table order decides, not the place in the line.
constexpr std::array<MonthRow, 12> kMonths = {{{"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"},
                                                {"Apr", "04"}, {"May", "05"}, {"Jun", "06"},
                                                {"Jul", "07"}, {"Aug", "08"}, {"Sep", "09"},
                                                {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"}}};
constexpr std::size_t kAbbreviationSize = 3;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads on in the bytes behind an occurrence: up to its first run of digits, then the run.
void read_year_run(DateReading::Occurrence& occurrence, std::string_view bytes) {
  std::size_t i = 0;
  if (occurrence.digits == 0) {
    while (i < bytes.size() && !is_digit(bytes[i])) ++i;
    if (i == bytes.size()) return;
  }
  while (i < bytes.size() && occurrence.digits < 4 && is_digit(bytes[i])) {
    occurrence.year[static_cast<std::size_t>(occurrence.digits++)] = bytes[i++];
  }
  if (i < bytes.size() || occurrence.digits == 4) occurrence.run_ended = true;
}

// Where the abbreviation first occurs in the tail and the piece together, as an offset into the
// piece (negative: it begins in the tail); npos-like -kAbbreviationSize - 1 when it does not.
constexpr std::ptrdiff_t kNowhere = -static_cast<std::ptrdiff_t>(kAbbreviationSize) - 1;

std::ptrdiff_t first_occurrence(const DateReading& r, std::string_view piece,
                                std::string_view abbreviation) {
  if (r.tail_size > 0) {
    std::array<char, 4> across{};
    std::memcpy(across.data(), r.tail.data(), r.tail_size);
    const std::size_t taken = piece.size() < 2 ? piece.size() : 2;
    std::memcpy(across.data() + r.tail_size, piece.data(), taken);
    const std::size_t at = std::string_view(across.data(), r.tail_size + taken).find(abbreviation);
    if (at != std::string_view::npos && at < r.tail_size) {
      return static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(r.tail_size);
    }
  }
  const std::size_t at = piece.find(abbreviation);
  return at == std::string_view::npos ? kNowhere : static_cast<std::ptrdiff_t>(at);
}

void keep_tail(DateReading& r, std::string_view piece) {
  if (piece.size() >= r.tail.size()) {
    std::memcpy(r.tail.data(), piece.data() + piece.size() - r.tail.size(), r.tail.size());
    r.tail_size = r.tail.size();
    return;
  }
  for (char c : piece) {
    if (r.tail_size == r.tail.size()) {
      r.tail[0] = r.tail[1];
      --r.tail_size;
    }
    r.tail[r.tail_size++] = c;
  }
}

}  // namespace

void clear_mail_date() { mail_date = MailDate{}; }

void begin_date_reading(DateReading& reading) { reading = DateReading{}; }

void read_date_piece(DateReading& r, std::string_view piece) {
  // Only the first month found and those in front of it can still change the outcome; of those
  // found, the year runs are read on.
  const int last = r.first < static_cast<int>(kMonths.size()) ? r.first : r.first - 1;
  for (int m = 0; m <= last; ++m) {
    DateReading::Occurrence& occurrence = r.months[static_cast<std::size_t>(m)];
    if (occurrence.found) {
      if (!occurrence.run_ended) read_year_run(occurrence, piece);
      continue;
    }
    const std::ptrdiff_t at = first_occurrence(r, piece, kMonths[static_cast<std::size_t>(m)].abbreviation);
    if (at == kNowhere) continue;
    occurrence.found = true;
    const std::size_t behind = static_cast<std::size_t>(at + static_cast<std::ptrdiff_t>(kAbbreviationSize));
    read_year_run(occurrence, piece.substr(behind));
  }
  for (int m = 0; m <= last; ++m) {
    if (r.months[static_cast<std::size_t>(m)].found) {
      r.first = m;
      break;
    }
  }
  keep_tail(r, piece);
}

bool end_date_reading(const DateReading& r) {
  if (r.first >= static_cast<int>(kMonths.size())) return false;
  const DateReading::Occurrence& occurrence = r.months[static_cast<std::size_t>(r.first)];
  mail_date.month = kMonths[static_cast<std::size_t>(r.first)].number;
  const char* digits = occurrence.year.data();
  if (occurrence.digits == 4) {
    std::memcpy(mail_date.year.data(), digits, 4);
  } else if (occurrence.digits == 2) {
    const char* century = (digits[0] == '0' || digits[0] == '1') ? "20" : "19";
    std::memcpy(mail_date.year.data(), century, 2);
    std::memcpy(mail_date.year.data() + 2, digits, 2);
  }
  return mail_date.year[0] != '\0';
}

namespace {

// Three bytes as one number, the first highest.
constexpr std::uint32_t three_bytes(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<unsigned char>(p[2]);
}

constexpr std::array<std::uint32_t, 12> kMonthCodes = [] {
  std::array<std::uint32_t, 12> codes{};
  for (std::size_t m = 0; m < kMonths.size(); ++m) codes[m] = three_bytes(kMonths[m].abbreviation.data());
  return codes;
}();

// Whether a byte can begin a month's abbreviation.
constexpr std::array<bool, 256> kMonthFirstBytes = [] {
  std::array<bool, 256> first{};
  for (const MonthRow& row : kMonths) first[static_cast<unsigned char>(row.abbreviation[0])] = true;
  return first;
}();

// The month of three bytes in one look: a slot for each code, the twelve codes in slots of their
// own (-1: no month has the slot).
constexpr std::size_t month_slot(std::uint32_t code) { return (code * 0x27D4EB2Fu) >> 27; }
constexpr std::array<int, 32> kMonthOfSlot = [] {
  std::array<int, 32> slots{};
  for (int& slot : slots) slot = -1;
  for (std::size_t m = 0; m < kMonthCodes.size(); ++m) {
    slots[month_slot(kMonthCodes[m])] = static_cast<int>(m);
  }
  return slots;
}();
static_assert([] {
  for (std::size_t m = 0; m < kMonthCodes.size(); ++m) {
    if (kMonthOfSlot[month_slot(kMonthCodes[m])] != static_cast<int>(m)) return false;
  }
  return true;
}(), "each month's abbreviation has a slot of its own");

// The month whose abbreviation the three bytes are, or -1.
int month_of(std::uint32_t code) {
  const int m = kMonthOfSlot[month_slot(code)];
  return m >= 0 && kMonthCodes[static_cast<std::size_t>(m)] == code ? m : -1;
}

// A line held whole, in one pass: at each place, the month whose abbreviation begins there; the
// first place of the earliest month of the table wins, and its year run is read behind it.
void read_whole_line(DateReading& r, std::string_view line) {
  std::size_t best_at = 0;
  for (std::size_t i = 0; i + kAbbreviationSize <= line.size() && r.first > 0; ++i) {
    if (!kMonthFirstBytes[static_cast<unsigned char>(line[i])]) continue;
    const int m = month_of(three_bytes(line.data() + i));
    if (m >= 0 && m < r.first) {
      r.first = m;
      best_at = i;
    }
  }
  if (r.first >= static_cast<int>(kMonths.size())) return;
  DateReading::Occurrence& occurrence = r.months[static_cast<std::size_t>(r.first)];
  occurrence.found = true;
  read_year_run(occurrence, line.substr(best_at + kAbbreviationSize));
}

}  // namespace

int read_mail_date(std::string_view line, bool has_line_end) {
  DateReading reading;
  begin_date_reading(reading);
  read_whole_line(reading, line);
  if (end_date_reading(reading)) return 0;
  std::string quoted(line);
  if (has_line_end) quoted.push_back('\n');
  print_error(Msg::date_unreadable, quoted.c_str());
  return -1;
}
