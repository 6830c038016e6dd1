/*
 * Backs the fuzz targets' file and console needs: a file is written under the scratch path, which
 * the first request creates. Failed setup or writing aborts, so the run stops there, while errors
 * in clearing up are ignored.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/text_services.h"

namespace {

std::string g_scratch;

// The text helpers decode and report with the host's services, as in a run.
const bool g_text_services = (give_text_services(), true);

void remove_scratch() {
  std::error_code ignored;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

const std::string& fuzz_scratch() {
  if (g_scratch.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mailsift-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    g_scratch = pattern;
    // Registered after g_scratch is constructed, so at exit the handler runs before that string is
    // destroyed.
    std::atexit(remove_scratch);
  }
  return g_scratch;
}

std::string fuzz_put_file(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz_scratch() + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  // A write may take fewer bytes than asked, so the rest is retried; size 0 leaves an empty file.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

void fuzz_empty_directory(const std::string& path) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

void fuzz_silence_console() {
  // Static, so a target that calls this for every input opens only one stream.
  static FILE* nowhere = std::fopen("/dev/null", "w");
  if (nowhere == nullptr) std::abort();
  stdout = nowhere;
  stderr = nowhere;
}
