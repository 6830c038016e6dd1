#include "platform/host_entry.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/dos_path.h"

std::optional<std::string> platform_start() {
  console_start();
  const std::optional<std::string> bad_entry = drive_table_load(std::getenv("MAILSIFT_DRIVES"));
  if (!bad_entry) return std::nullopt;
  return dos_text_of_host(*bad_entry);
}

std::vector<std::string> dos_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(dos_text_of_host(argv[i]));
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    if (args.empty()) args.emplace_back();
    args[0] = dos_text_of_host(std::string_view(exe, static_cast<std::size_t>(n)));
  }
  return args;
}
