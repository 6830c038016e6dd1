#include "platform/console.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>

#include "platform/host_text.h"

namespace {

bool g_utf8_console = false;

}  // namespace

void console_start() {
  if (std::setlocale(LC_ALL, "") != nullptr) console_use_codeset(::nl_langinfo(CODESET));
  // The rest of the system wants the C library's behaviour independent of the user's locale.
  std::setlocale(LC_ALL, "C");
}

void console_use_codeset(std::string_view codeset) {
  g_utf8_console = codeset == "UTF-8" || codeset == "utf-8" || codeset == "utf8";
}

std::string console_text(std::string_view bytes) {
  return g_utf8_console ? cp932_to_utf8_for_display(bytes) : std::string(bytes);
}

namespace {

void put(ConsoleStream stream, std::string_view text) {
  if (stream == ConsoleStream::error) {
    // Keep the order of progress lines and messages when both go to one file.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void console_write(ConsoleStream stream, std::string_view bytes) {
  // A progress line goes out for every mail: raw bytes need no copy.
  if (g_utf8_console) {
    put(stream, cp932_to_utf8_for_display(bytes));
  } else {
    put(stream, bytes);
  }
}

void console_flush() { std::fflush(stdout); }
