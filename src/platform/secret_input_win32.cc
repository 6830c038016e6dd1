#include "platform/secret_input.h"

#include <windows.h>

#include <cstdlib>

#include "platform/win32_support.h"

std::optional<std::string> read_secret_from_terminal(std::string_view prompt) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return std::nullopt;
  DWORD written = 0;
  (void)WriteFile(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  (void)SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::string line;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    if (c != '\r') line.push_back(c);
  }
  (void)SetConsoleMode(in, mode);
  (void)WriteFile(out, "\r\n", 2, &written, nullptr);
  return line;
}

SecretFile read_secret_file(std::string_view dos_path, std::string& text, std::string& reason) {
  std::wstring wide;
  if (!wide_path(dos_path, wide)) return SecretFile::absent;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return SecretFile::absent;
    reason = "error " + std::to_string(error);
    return SecretFile::failed;
  }
  text.clear();
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return SecretFile::read;
}

std::optional<std::string> home_file(std::string_view name) {
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  std::string dos;
  if (profile == nullptr || profile[0] == L'\0' || !cp932_of_wide(profile, dos)) return std::nullopt;
  return dos + "\\" + std::string(name);
}
