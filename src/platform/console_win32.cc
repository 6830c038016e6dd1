#include "platform/console.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/win32_support.h"

namespace {

// Whether each stream is a console window, which takes UTF-16 under any code page; a file or
// pipe gets the CP932 bytes, line ends as CR LF, as text mode writes them.
struct Consoles {
  bool output = false;
  bool error = false;
};
Consoles g_consoles;
bool g_status_shown = false;

bool is_console(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

void write_console(DWORD which, std::string_view bytes) {
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(932, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(932, 0, bytes.data(), size, wide.data(), n);
  const HANDLE console = ::GetStdHandle(which);
  const wchar_t* next = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD done = 0;
    if (!::WriteConsoleW(console, next, left < 8192 ? left : 8192, &done, nullptr) || done == 0)
      return;
    next += done;
    left -= done;
  }
}

}  // namespace

void console_start() {
  g_consoles.output = is_console(STD_OUTPUT_HANDLE);
  g_consoles.error = is_console(STD_ERROR_HANDLE);
}

std::string console_text(std::string_view bytes) { return std::string(bytes); }

void console_write(ConsoleStream stream, std::string_view bytes) {
  // Only a line for the console that shows the status line needs it out of the way.
  if (g_status_shown && (stream == ConsoleStream::error || g_consoles.output)) {
    console_erase_status();
  }
  // Keep the order of progress lines and messages when both go to one place.
  std::fflush(stdout);
  if (stream == ConsoleStream::error) {
    if (g_consoles.error) {
      write_console(STD_ERROR_HANDLE, bytes);
    } else {
      std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    }
  } else if (g_consoles.output) {
    write_console(STD_OUTPUT_HANDLE, bytes);
  } else {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
}

// Arguments are CP932 here like the rest: the command line was converted to it.
std::string console_shown(ConsoleStream, std::span<const ConsolePiece> pieces) {
  std::string text;
  for (const ConsolePiece& piece : pieces) text += piece.bytes;
  return text;
}

// The shown bytes are CP932 still: a console window takes them converted, a file as they are.
void console_write_shown(ConsoleStream stream, std::string_view shown) { console_write(stream, shown); }

void console_write_pieces(ConsoleStream stream, std::span<const ConsolePiece> pieces) {
  console_write(stream, console_shown(stream, pieces));
}

namespace {
// Held in place, the console window's form converted beforehand.
std::array<char, 512> g_ready{};
std::size_t g_ready_size = 0;
std::array<wchar_t, 512> g_ready_wide{};
int g_ready_wide_size = 0;
}  // namespace

void console_make_ready(std::string_view bytes) {
  if (bytes.size() > g_ready.size()) return;  // what was made ready before stays
  std::memcpy(g_ready.data(), bytes.data(), bytes.size());
  g_ready_size = bytes.size();
  g_ready_wide_size = ::MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()),
                                            g_ready_wide.data(), static_cast<int>(g_ready_wide.size()));
}

void console_write_ready() {
  std::fflush(stdout);
  if (g_consoles.error && g_ready_wide_size > 0) {
    DWORD done = 0;
    (void)::WriteConsoleW(::GetStdHandle(STD_ERROR_HANDLE), g_ready_wide.data(),
                          static_cast<DWORD>(g_ready_wide_size), &done, nullptr);
  } else {
    std::fwrite(g_ready.data(), 1, g_ready_size, stderr);
  }
}

void console_flush() { std::fflush(stdout); }

bool console_is_ours_alone(const ConsoleFacts& facts) {
  return facts.processes == 1 && facts.has_window && facts.streams_are_console &&
         facts.started_by_explorer;
}

namespace {

// Whether the parent of this process is explorer.exe: a double click, a file dropped on the
// program, a shortcut or the Run dialog.
bool started_by_explorer() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const DWORD self = ::GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  bool explorer = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && parent != 0;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) {
      explorer = ::lstrcmpiW(entry.szExeFile, L"explorer.exe") == 0;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return explorer;
}

}  // namespace

bool console_made_for_this_process() {
  ConsoleFacts facts;
  DWORD list[2];
  facts.processes = ::GetConsoleProcessList(list, 2);
  facts.has_window = ::GetConsoleWindow() != nullptr;
  facts.streams_are_console =
      is_console(STD_INPUT_HANDLE) && g_consoles.output && g_consoles.error;
  // The snapshot of every process is taken only when the rest says yes.
  facts.started_by_explorer = facts.processes == 1 && facts.has_window &&
                              facts.streams_are_console && started_by_explorer();
  return console_is_ours_alone(facts);
}

void console_wait_for_key() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  // A key typed while the run worked is no answer to a question not yet asked.
  ::FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

bool console_is_terminal(ConsoleStream stream) {
  return stream == ConsoleStream::error ? g_consoles.error : g_consoles.output;
}

namespace {

bool screen_info(CONSOLE_SCREEN_BUFFER_INFO& info) {
  return ::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) != 0;
}

// Blanks the cursor's line from its start and puts the cursor there.
void blank_line(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
  const COORD start = {0, info.dwCursorPosition.Y};
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &done);
  ::SetConsoleCursorPosition(console, start);
}

}  // namespace

int console_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return screen_info(info) && info.dwSize.X > 0 ? info.dwSize.X : 80;
}

void console_before_output_waits(void (*)()) {}

// The console's own cursor control: the line is blanked and written again, where a terminal's
// escape sequences would reach a console of older Windows as they are.
void console_show_status(std::string_view text) {
  std::fflush(stdout);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!g_consoles.error || !screen_info(info)) return;
  blank_line(info);
  write_console(STD_ERROR_HANDLE, text);
  g_status_shown = true;
}

void console_erase_status() {
  if (!g_status_shown) return;
  g_status_shown = false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen_info(info)) blank_line(info);
}
