// The Date: reader and the macro expansion behind it. The input is a Date: line, then (behind
// its line feed) an output directory and, behind a second line feed, a destination name; the
// path they make is expanded in a buffer of exactly the room the caller grants, so that a write
// past it is caught. The line read in three pieces, cut where the input's size says, must give
// what it gives read whole.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "output/destination_macros.h"
#include "split/mail_date.h"

namespace {

bool is_digits(const char* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return text[count] == '\0';
}

// A date that was read is four digits and a month from 01 to 12.
void check_date() {
  if (!is_digits(mail_date.year.data(), 4) || mail_date.month == nullptr ||
      !is_digits(mail_date.month, 2)) {
    std::abort();
  }
  const int month = std::atoi(mail_date.month);
  if (month < 1 || month > 12) std::abort();
}

std::string_view take_line(std::string_view& rest, bool& had_line_end) {
  const std::size_t end = rest.find('\n');
  had_line_end = end != std::string_view::npos;
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(had_line_end ? end + 1 : rest.size());
  return line;
}

// A text ends at its first zero byte, as it does when the configuration reader stores it.
std::string text_of(std::string_view bytes) { return std::string(std::string(bytes).c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool silenced = (fuzz_silence_console(), true);
  (void)silenced;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  bool line_end = false;
  const std::string_view date_line = take_line(rest, line_end);
  clear_mail_date();
  const bool read_whole = read_mail_date(date_line, line_end) == 0;
  if (read_whole) check_date();
  const MailDate whole = mail_date;

  clear_mail_date();
  DateReading reading;
  begin_date_reading(reading);
  const std::size_t first = date_line.empty() ? 0 : size % (date_line.size() + 1);
  const std::size_t second = first + (date_line.size() - first) / 2;
  read_date_piece(reading, date_line.substr(0, first));
  read_date_piece(reading, date_line.substr(first, second - first));
  read_date_piece(reading, date_line.substr(second));
  if (end_date_reading(reading) != read_whole || mail_date.month != whole.month ||
      mail_date.year != whole.year) {
    std::abort();
  }

  bool ignored = false;
  const std::string output_dir = text_of(take_line(rest, ignored).substr(0, 300));
  const std::string destination = text_of(rest.substr(0, 300));
  const std::string joined = output_dir + destination;
  const std::size_t limit = joined.size() + 1 + size % 23;
  std::unique_ptr<char[]> path(new char[limit]);
  std::memcpy(path.get(), joined.c_str(), joined.size() + 1);
  if (expand_destination_macros(path.get(), limit, destination.c_str(), mail_date) == 0 &&
      std::memchr(path.get(), '\0', limit) == nullptr) {
    std::abort();
  }
  return 0;
}
