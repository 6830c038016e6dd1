// The floor of a Maildir export: each mail of a mailbox (form-feed delimiter lines) into a file
// of its own, with nothing but the work that no design can do without: its bytes written into a
// new file in tmp, its modification time set, the file renamed into cur. No reading of the
// header, no conversion: the mail's bytes as stored, its time one second more than the last.
//
//     maildir_floor MAILBOX MAILDIR     (MAILDIR must not exist; it is made with cur, new, tmp)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: maildir_floor MAILBOX MAILDIR\n");
    return 2;
  }
  const std::string dir = argv[2];
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
    if (::mkdir((dir + sub).c_str(), 0777) != 0) {
      std::perror((dir + sub).c_str());
      return 1;
    }
  }
  const int in = ::open(argv[1], O_RDONLY);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> box(static_cast<std::size_t>(st.st_size));
  for (std::size_t got = 0; got < box.size();) {
    const ssize_t n = ::read(in, box.data() + got, box.size() - got);
    if (n <= 0) return 1;
    got += static_cast<std::size_t>(n);
  }
  ::close(in);
  const char* at = box.data();
  const char* const end = box.data() + box.size();
  long number = 0;
  char tmp[4096];
  char cur[4096];
  while (at < end) {
    // The mail runs up to its delimiter line "\f\r\n" (or the end).
    const char* next = at;
    const char* mail_end = end;
    while (next < end) {
      const char* line_end = static_cast<const char*>(std::memchr(next, '\n', end - next));
      if (line_end == nullptr) break;
      if (line_end - next <= 2 && next[0] == '\f') {
        mail_end = next;
        next = line_end + 1;
        break;
      }
      next = line_end + 1;
    }
    if (mail_end == end) next = end;
    ++number;
    const long long seconds = 900000000LL + number;
    std::snprintf(tmp, sizeof tmp, "%s/tmp/%lld.M%ld.floor:2,S", dir.c_str(), seconds, number);
    std::snprintf(cur, sizeof cur, "%s/cur/%lld.M%ld.floor:2,S", dir.c_str(), seconds, number);
    const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (fd < 0 || !write_all(fd, at, static_cast<std::size_t>(mail_end - at)) ||
        ::futimens(fd, times) != 0 || ::close(fd) != 0 || ::rename(tmp, cur) != 0) {
      std::perror(tmp);
      return 1;
    }
    at = next;
  }
  std::printf("%ld mails\n", number);
  return 0;
}
