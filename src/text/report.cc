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

// Formats into a short buffer first (a progress line is printed for every mail), and again into
// one of the right size when the text is longer.
void write_message(ConsoleStream stream, Msg id, std::va_list args) {
  std::array<char, 512> shortText;
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(shortText.data(), shortText.size(), message_format(id), args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(length) < shortText.size()) {
    console_write(stream, std::string_view(shortText.data(), static_cast<std::size_t>(length)));
  } else {
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, message_format(id), again);
    console_write(stream, text);
  }
  va_end(again);
}

}  // namespace

const char* message_format(Msg id) { return kFormats.at(static_cast<std::size_t>(id)); }

void print_error(Msg id, ...) {
  std::va_list args;
  va_start(args, id);
  write_message(ConsoleStream::error, id, args);
  va_end(args);
}

void print_output(Msg id, ...) {
  std::va_list args;
  va_start(args, id);
  write_message(ConsoleStream::output, id, args);
  va_end(args);
}
