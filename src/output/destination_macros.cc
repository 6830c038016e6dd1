#include "output/destination_macros.h"

#include <cstring>

#include "platform/work_memory.h"
#include "output/current_mail.h"
#include "text/report.h"

namespace {

// One macro: 0 when the destination does not hold it or it was filled; -1 with its message.
int expand(char* path, std::size_t limit, const char* destination, const char* macro,
           const char* value, Msg message, Msg& failure) {
  if (std::strstr(destination, macro) == nullptr) return 0;
  if (value == nullptr || value[0] == '\0' || replace_all(path, limit, macro, value) < 0) {
    failure = message;
    return -1;
  }
  return 0;
}

}  // namespace

int replace_all(char* text, std::size_t limit, const char* from, const char* to) {
  const std::size_t length = std::strlen(text);
  const std::size_t from_length = std::strlen(from);
  const std::size_t to_length = std::strlen(to);
  // from_length stands on the right so that the unsigned sum cannot drop below zero. With limit
  // 81, 80 characters and "%yy" to "1999", 85 > 84 fails.
  if (from_length == 0 || length + to_length + 1 > limit + from_length) return -1;
  auto* work = static_cast<char*>(work_alloc(limit));
  auto* tail = static_cast<char*>(work_alloc(length + 1));
  if (work == nullptr || tail == nullptr) {
    work_free(work);
    work_free(tail);
    return -1;
  }
  std::memcpy(work, text, length + 1);
  std::size_t current = length;
  int count = 0;
  char* position = work;
  while (*position != '\0') {
    char* found = std::strstr(position, from);
    if (found == nullptr) break;
    // Saved first, because a longer `to` overwrites the text behind the match.
    std::strcpy(tail, found + from_length);
    if (current + to_length - from_length + 1 > limit) {
      count = -1;
      break;
    }
    current = current + to_length - from_length;
    std::memcpy(found, to, to_length + 1);
    ++count;
    if (tail[0] == '\0') break;
    std::strcpy(found + to_length, tail);
    position = found + to_length;
  }
  // The caller's text is written only here, after every replacement has fitted.
  if (count > 0) std::memcpy(text, work, current + 1);
  work_free(work);
  work_free(tail);
  return count;
}

int fill_destination_macros(char* path, std::size_t limit, const char* destination,
                            const MailDate& date, Msg& failure) {
  const char* year = date.year.data();
  const char* short_year = year[0] != '\0' ? year + 2 : year;
  if (expand(path, limit, destination, "%yy", year, Msg::macro_yy_failed, failure) != 0) return -1;
  if (expand(path, limit, destination, "%y", short_year, Msg::macro_y_failed, failure) != 0) {
    return -1;
  }
  return expand(path, limit, destination, "%m", date.month, Msg::macro_m_failed, failure);
}

void report_macro_failed(Msg failure) {
  print_error(failure);
  report_where_the_file_stopped();
}

int expand_destination_macros(char* path, std::size_t limit, const char* destination,
                              const MailDate& date) {
  Msg failure = Msg::macro_yy_failed;
  if (fill_destination_macros(path, limit, destination, date, failure) == 0) return 0;
  report_macro_failed(failure);
  return -1;
}
