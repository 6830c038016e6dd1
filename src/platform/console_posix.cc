#include "platform/console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "platform/dos_path.h"
#include "platform/host_text.h"
#include "text/sjis.h"

namespace {

bool g_utf8_console = false;
bool g_output_is_terminal = false;  // standard output goes where the status line is

// The name of the locale that decides the character type, as the C library picks it.
std::string_view ctype_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

bool is_utf8_codeset(std::string_view codeset) {
  std::string folded;
  for (char c : codeset) {
    if (c != '-') folded.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return folded == "utf8";
}

}  // namespace

void console_start() {
  if (std::setlocale(LC_ALL, "") != nullptr) {
    console_use_codeset(::nl_langinfo(CODESET));
  } else {
    console_use_codeset(codeset_of_locale_name(ctype_locale_name()));
  }
  // The rest of the system wants the C library's behaviour independent of the user's locale.
  std::setlocale(LC_ALL, "C");
  g_output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
}

void console_use_codeset(std::string_view codeset) { g_utf8_console = is_utf8_codeset(codeset); }

std::string_view codeset_of_locale_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view codeset = name.substr(dot + 1);
  return codeset.substr(0, codeset.find('@'));
}

std::string console_text(std::string_view bytes) {
  return g_utf8_console ? cp932_to_utf8_for_display(bytes) : std::string(bytes);
}

std::string console_argument_text(std::string_view bytes) {
  if (!g_utf8_console) return std::string(bytes);
  std::string shown;
  std::size_t name_start = 0;
  const auto add_name = [&](std::size_t end) {
    const std::string_view name = bytes.substr(name_start, end - name_start);
    if (is_utf8(name) && host_name(name) == name) {
      shown += name;
    } else {
      shown += cp932_to_utf8_for_display(name);
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (sjis_is_lead(byte) && i + 1 < bytes.size() &&
        sjis_is_trail(static_cast<unsigned char>(bytes[i + 1]))) {
      ++i;
      continue;
    }
    if (byte == '/' || byte == '\\') {
      add_name(i);
      shown.push_back(static_cast<char>(byte));
      name_start = i + 1;
    }
  }
  add_name(bytes.size());
  return shown;
}

namespace {

bool g_status_shown = false;
void (*g_redraw_status)() = nullptr;

// Whether a write to standard output would wait now: a pipe or socket without room.
bool output_would_wait() {
  struct pollfd out {STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 0;
}

void put(ConsoleStream stream, std::string_view text) {
  // Only a line for the terminal that shows the status line needs it out of the way.
  if (g_status_shown && (stream == ConsoleStream::error || g_output_is_terminal)) {
    console_erase_status();
  }
  // The run is about to wait for a reader of its output: the status line tells how far it is.
  if (stream == ConsoleStream::output && g_status_shown && g_redraw_status != nullptr &&
      output_would_wait()) {
    g_redraw_status();
  }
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

std::string console_shown(ConsoleStream, std::span<const ConsolePiece> pieces) {
  std::string text;
  for (const ConsolePiece& piece : pieces) {
    if (!g_utf8_console) {
      text += piece.bytes;
    } else if (piece.argument) {
      text += console_argument_text(piece.bytes);
    } else {
      text += cp932_to_utf8_for_display(piece.bytes);
    }
  }
  return text;
}

void console_write_shown(ConsoleStream stream, std::string_view shown) { put(stream, shown); }

void console_write_pieces(ConsoleStream stream, std::span<const ConsolePiece> pieces) {
  put(stream, console_shown(stream, pieces));
}

namespace {
// Held in place: making it ready in the console's C form takes no memory either.
std::array<char, 512> g_ready{};
std::size_t g_ready_size = 0;
}  // namespace

void console_make_ready(std::string_view bytes) {
  const std::string shown = g_utf8_console ? cp932_to_utf8_for_display(bytes) : std::string();
  const std::string_view text = g_utf8_console ? std::string_view(shown) : bytes;
  if (text.size() > g_ready.size()) return;  // what was made ready before stays
  std::memcpy(g_ready.data(), text.data(), text.size());
  g_ready_size = text.size();
}

void console_write_ready() { put(ConsoleStream::error, std::string_view(g_ready.data(), g_ready_size)); }

void console_flush() { std::fflush(stdout); }

// A terminal outlives the programs run in it.
bool console_made_for_this_process() { return false; }

void console_wait_for_key() {}

bool console_is_terminal(ConsoleStream stream) {
  return ::isatty(stream == ConsoleStream::error ? STDERR_FILENO : STDOUT_FILENO) == 1;
}

int console_columns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void console_before_output_waits(void (*redraw)()) { g_redraw_status = redraw; }

// Back to the line's start, the text, and the rest of the line erased (ECMA-48 EL).
void console_show_status(std::string_view text) {
  // What goes to the same terminal first; output elsewhere may wait for its reader, and the
  // line is what tells how far the run is meanwhile.
  if (g_output_is_terminal) std::fflush(stdout);
  const std::string shown = console_text(text);
  std::fputc('\r', stderr);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fputs("\x1b[K", stderr);
  std::fflush(stderr);
  g_status_shown = true;
}

void console_erase_status() {
  if (!g_status_shown) return;
  g_status_shown = false;
  std::fwrite("\r\x1b[K", 1, 4, stderr);
  std::fflush(stderr);
}
