#include "platform/host_entry.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <csignal>

#include "platform/console.h"
#include "platform/text_services.h"
#include "platform/win32_support.h"
#include "text/sjis.h"

namespace {

volatile LONG g_stop_signal = 0;

// Ctrl-C and Ctrl-Break ask the run to stop, as SIGINT does elsewhere; the scanner stops between
// mails. The handler runs in a thread of its own.
BOOL WINAPI note_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::InterlockedCompareExchange(&g_stop_signal, SIGINT, 0);
  return TRUE;
}

}  // namespace

// Drive letters are the system's own: there is no drive table to read. Standard handles that
// are missing need no filling: the C runtime does not give their numbers to other files.
std::optional<std::string> platform_start() {
  ::SetConsoleCtrlHandler(note_stop, TRUE);
  console_start();
  give_text_services();
  return std::nullopt;
}

int stop_signal() { return static_cast<int>(::InterlockedCompareExchange(&g_stop_signal, 0, 0)); }

namespace {

// CP932 without best-fit mapping: a character it lacks is '?', which no file name holds, so
// such a name never names another file; the wide text is noted, so that the file system is
// given the name as Windows gave it.
std::string dos_text_of_wide(std::wstring_view wide) {
  std::string text;
  if (!cp932_of_wide(wide, text)) note_wide_text(wide);
  return text;
}

std::wstring executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

// The arguments of the C runtime are in the ANSI code page; the wide command line has them as
// typed, whatever that code page is.
std::vector<std::string> dos_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) args.push_back(dos_text_of_wide(wide[i]));
  if (wide != nullptr) ::LocalFree(wide);
  const std::wstring exe = executable_path();
  if (!exe.empty()) {
    if (args.empty()) args.emplace_back();
    if (!cp932_of_wide(exe, args[0])) {
      // The INI file beside the executable is still found by the folder's wide name.
      const std::wstring folder = exe.substr(0, exe.rfind(L'\\') + 1);
      std::string dos;
      (void)cp932_of_wide(folder, dos);
      note_executable_folder(dos, folder);
    }
  }
  return args;
}

std::vector<std::string> config_directories() { return {}; }

namespace {

// Whether the two names sort in this order: byte by byte, ASCII letters in any case.
bool sorts_before(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return ascii_upper(static_cast<unsigned char>(x)) < ascii_upper(static_cast<unsigned char>(y));
  });
}

// The files that the argument's wildcards match, each with the argument's folder in front.
std::vector<std::string> matching_files(const std::string& argument) {
  const std::ptrdiff_t separator = sjis_last_separator(argument.c_str());
  const std::size_t name = separator == kNoPosition ? 0 : static_cast<std::size_t>(separator) + 1;
  // "D:*.TXT": the drive stays in front of the names.
  const std::size_t folder = name == 0 && argument.size() >= 2 && argument[1] == ':' ? 2 : name;
  const std::string_view pattern = std::string_view(argument).substr(folder);
  std::vector<std::string> found;
  std::wstring wide;
  if (pattern.find_first_of("*?") == std::string_view::npos || !wide_path(argument, wide)) {
    return found;
  }
  // As a shell's wildcard, "*" takes no name that begins with a dot (a record a stopped run left
  // beside its mailboxes) unless the pattern itself does, and no hidden file.
  const bool takes_dot_names = !pattern.empty() && pattern[0] == '.';
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(wide.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) != 0) continue;
    if (entry.cFileName[0] == L'.' && !takes_dot_names) continue;
    found.push_back(dos_text_of_wide(entry.cFileName));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  std::sort(found.begin(), found.end(), sorts_before);
  for (std::string& file : found) file.insert(0, argument, 0, folder);
  return found;
}

}  // namespace

std::vector<std::string> dos_expand_file_arguments(std::vector<std::string> args, std::size_t first) {
  std::vector<std::string> expanded(args.begin(), args.begin() + std::min(first, args.size()));
  for (std::size_t i = first; i < args.size(); ++i) {
    std::vector<std::string> files = matching_files(args[i]);
    if (files.empty()) {
      expanded.push_back(std::move(args[i]));
    } else {
      for (std::string& file : files) expanded.push_back(std::move(file));
    }
  }
  return expanded;
}
