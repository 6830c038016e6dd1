#include "platform/secret_input.h"

#include <windows.h>

#include <algorithm>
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

std::optional<std::string> read_secret_from_command(const std::string& command,
                                                    std::string& reason) {
  constexpr std::size_t kKeptMax = 64 * 1024;  // a token is far shorter; the rest is read past
  std::wstring wide;
  if (!wide_of_cp932(command, wide)) {
    reason = "the command is no CP932 text";
    return std::nullopt;
  }
  SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr,
                                .bInheritHandle = TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
    reason = "error " + std::to_string(GetLastError());
    return std::nullopt;
  }
  (void)SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = write_end;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // cmd.exe /s /c "..." runs the text between the outer quotes as the user typed it.
  std::wstring line = L"cmd.exe /d /s /c \"" + wide + L"\"";
  PROCESS_INFORMATION process{};
  const BOOL made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &start, &process);
  const DWORD made_error = GetLastError();
  CloseHandle(write_end);
  if (!made) {
    CloseHandle(read_end);
    reason = "error " + std::to_string(made_error);
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    const std::size_t room = kKeptMax - std::min(kKeptMax, output.size());
    output.append(buffer, std::min(static_cast<std::size_t>(got), room));
  }
  CloseHandle(read_end);
  (void)WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  (void)GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (status != 0) {
    reason = "the command ended with status " + std::to_string(status);
    return std::nullopt;
  }
  std::string first = output.substr(0, output.find_first_of("\r\n"));
  if (first.empty()) {
    reason = "the command printed no line";
    return std::nullopt;
  }
  return first;
}
