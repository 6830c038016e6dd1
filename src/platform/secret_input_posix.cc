#include "platform/secret_input.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"

std::optional<std::string> read_secret_from_terminal(std::string_view prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  termios before{};
  if (::tcgetattr(fd, &before) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  termios quiet = before;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  (void)::write(fd, prompt.data(), prompt.size());
  (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
  std::string line;
  char c = 0;
  bool ended = false;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    line.push_back(c);
  }
  (void)::tcsetattr(fd, TCSAFLUSH, &before);
  ::close(fd);
  if (!ended && line.empty()) return std::nullopt;
  return line;
}

SecretFile read_secret_file(std::string_view dos_path, std::string& text, std::string& reason) {
  const std::string host = host_path(dos_path);
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return SecretFile::absent;
    reason = std::strerror(errno);
    return SecretFile::failed;
  }
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || (held.st_mode & 077) != 0) {
    ::close(fd);
    return SecretFile::open_to_others;
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      ::close(fd);
      return SecretFile::failed;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return SecretFile::read;
}

std::optional<std::string> home_file(std::string_view name) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return dos_text_of_host(home) + "/" + std::string(name);
}

extern char** environ;

std::optional<std::string> read_secret_from_command(const std::string& command,
                                                    std::string& reason) {
  constexpr std::size_t kKeptMax = 64 * 1024;  // a token is far shorter; the rest is read past
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  (void)posix_spawn_file_actions_init(&actions);
  (void)posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  char shell[] = "/bin/sh";
  char dash_c[] = "-c";
  std::string text = command;
  char* argv[] = {shell, dash_c, text.data(), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, shell, &actions, nullptr, argv, environ);
  (void)posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    reason = std::strerror(spawned);
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t room = kKeptMax - std::min(kKeptMax, output.size());
    output.append(buffer, std::min(static_cast<std::size_t>(got), room));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      reason = std::strerror(errno);
      return std::nullopt;
    }
  }
  if (WIFSIGNALED(status)) {
    reason = "the command ended by signal " + std::to_string(WTERMSIG(status));
    return std::nullopt;
  }
  if (WEXITSTATUS(status) != 0) {
    reason = "the command ended with status " + std::to_string(WEXITSTATUS(status));
    return std::nullopt;
  }
  std::string line = output.substr(0, output.find_first_of("\r\n"));
  if (line.empty()) {
    reason = "the command printed no line";
    return std::nullopt;
  }
  return line;
}
