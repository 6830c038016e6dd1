#include "platform/console.h"

#include <cstdio>

void console_write(ConsoleStream stream, std::string_view bytes) {
  if (stream == ConsoleStream::error) {
    // Keep the order of progress lines and messages when both go to one file.
    std::fflush(stdout);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void console_flush() { std::fflush(stdout); }
