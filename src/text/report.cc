#include "text/report.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace {

constexpr std::array kFormats = {
#define MAILSIFT_MSG_TEXT(name, text) text,
    MAILSIFT_MESSAGES(MAILSIFT_MSG_TEXT)
#undef MAILSIFT_MSG_TEXT
};

std::string format_message(Msg id, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, message_format(id), args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, message_format(id), again);
  va_end(again);
  return text;
}

}  // namespace

const char* message_format(Msg id) { return kFormats.at(static_cast<std::size_t>(id)); }

void print_error(Msg id, ...) {
  std::va_list args;
  va_start(args, id);
  console_write(ConsoleStream::error, format_message(id, args));
  va_end(args);
}

void print_output(Msg id, ...) {
  std::va_list args;
  va_start(args, id);
  console_write(ConsoleStream::output, format_message(id, args));
  va_end(args);
}
