#include "platform/host_entry.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/console.h"
#include "platform/win32_support.h"

// Drive letters are the system's own: there is no drive table to read.
std::optional<std::string> platform_start() {
  console_start();
  return std::nullopt;
}

namespace {

// CP932 without best-fit mapping: a character it lacks is '?', which no file name holds, so
// such a name fails to open under its own message instead of naming another file.
std::string dos_text_of_wide(std::wstring_view wide) {
  std::string text;
  (void)cp932_of_wide(wide, text);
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
    args[0] = dos_text_of_wide(exe);
  }
  return args;
}
