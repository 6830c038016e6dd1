#include "platform/host_entry.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/dos_path.h"

void platform_start() {
  drive_table_load(std::getenv("MAILSIFT_DRIVES"));
  console_start();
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
