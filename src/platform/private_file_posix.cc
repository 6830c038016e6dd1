#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"

struct PrivateFileState {
  int fd = -1;
};

namespace {

// Makes the directory (and its parents) with the owner's bits alone; an existing one stays.
bool make_private_directory(const std::string& host) {
  for (std::size_t at = host.find('/', 1); ; at = host.find('/', at + 1)) {
    const std::string part = host.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) return true;
  }
}

}  // namespace

std::optional<std::string> private_state_directory() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string host;
  if (state_home != nullptr && state_home[0] == '/') {
    host = std::string(state_home) + "/mailsift";
  } else if (home != nullptr && home[0] == '/') {
    host = std::string(home) + "/.local/state/mailsift";
  } else {
    return std::nullopt;
  }
  if (!make_private_directory(host)) return std::nullopt;
  return dos_text_of_host(host);
}

bool private_open(PrivateFile& file, std::string_view dos_path, std::string& before,
                  std::string& reason) {
  const std::string host = host_path(dos_path);
  const int fd = ::open(host.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW |
                                          O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    reason = errno == ELOOP ? "a link stands at its name" : std::strerror(errno);
    return false;
  }
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
    ::close(fd);
    reason = "it is no regular file of this user";
    return false;
  }
  before.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(before.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    before.append(buffer, static_cast<std::size_t>(got));
  }
  file.state = new PrivateFileState{.fd = fd};
  return true;
}

bool private_append(PrivateFile& file, std::string_view bytes, bool to_disk) {
  const int fd = file.state->fd;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return !to_disk || ::fdatasync(fd) == 0;
}

void private_close(PrivateFile& file) {
  if (file.state == nullptr) return;
  ::close(file.state->fd);
  delete file.state;
  file.state = nullptr;
}
