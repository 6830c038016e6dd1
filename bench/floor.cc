// The floor of a design: replays a run of mailsift with nothing but the system calls that the
// design cannot do without. For mail i of MAILBOX it writes the mail's bytes to the i-th path of
// PATHS (the "-> PATH" lines of mailsift's standard output), creating it and its directories
// when missing. The mailbox is mapped, not read line by line, and no header is looked at, so the
// time left is what the file system charges.
//   per mail (default): the destination is opened for appending, locked, its size looked at (is
//     a delimiter line due), the mail written in one call and the file closed: 5 calls a mail.
//   --keep-open: every destination stays open and locked once opened; a mail is one write.
//   --batched: kept open, and the mails of each MiB of the mailbox wait, as pieces of the
//     mapping, until one write per destination takes them all: the floor of any design that
//     writes several mails at once, with no copy of their bytes.
//
//   c++ -O2 -std=c++20 -o floor bench/floor.cc && ./floor [--keep-open|--batched] MAILBOX PATHS
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

void make_parents(const std::string& path) {
  for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0777);
  }
}

// The pieces that wait for their destination's write, by descriptor.
struct Waiting {
  std::unordered_map<int, std::vector<struct iovec>> pieces;
  std::size_t bytes = 0;
};

// One write a destination (a few when its pieces outnumber what one call takes); the count of
// calls made, or -1.
long write_waiting(Waiting& waiting) {
  long calls = 0;
  for (auto& [fd, pieces] : waiting.pieces) {
    for (std::size_t at = 0; at < pieces.size(); at += IOV_MAX) {
      const int n = static_cast<int>(std::min<std::size_t>(IOV_MAX, pieces.size() - at));
      if (::writev(fd, pieces.data() + at, n) < 0) return -1;
      ++calls;
    }
    pieces.clear();
  }
  waiting.bytes = 0;
  return calls;
}

constexpr std::size_t kBatchBytes = 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
  const bool batched = argc == 4 && std::strcmp(argv[1], "--batched") == 0;
  const bool keep_open = batched || (argc == 4 && std::strcmp(argv[1], "--keep-open") == 0);
  if (keep_open) {
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor [--keep-open|--batched] MAILBOX PATHS\n");
    return 1;
  }
  std::unordered_map<std::string, int> kept;
  if (keep_open) {  // every destination stays open: as many descriptors as may be had
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = limit.rlim_max;
      (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
  }
  const int in = ::open(argv[1], O_RDONLY);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0) return 1;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const char* data = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0));
  if (data == MAP_FAILED) return 1;
  std::vector<std::string> paths;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    if (line.rfind("-> ", 0) == 0) {
      std::string p = line.substr(3);
      for (char& c : p) {
        if (c == '\\') c = '/';
      }
      paths.push_back(p);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const char* mail = data;
  const char* end = data + size;
  std::size_t calls = 0;
  Waiting waiting;
  static char delimiter_line[] = "\f\r\n";
  for (const std::string& path : paths) {
    const char* cut = nullptr;  // the LF in front of the delimiter line
    for (const char* p = mail; (p = static_cast<const char*>(std::memchr(p, '\f', end - p)));
         ++p) {
      if (p > mail && p[-1] == '\n' && end - p >= 3 && p[1] == '\r' && p[2] == '\n') {
        cut = p - 1;
        break;
      }
    }
    const char* mail_end = cut ? cut + 1 : end;
    if (keep_open) {
      const auto known = kept.find(path);
      if (known != kept.end() && batched) {
        std::vector<struct iovec>& pieces = waiting.pieces[known->second];
        pieces.push_back({delimiter_line, 3});
        pieces.push_back({const_cast<char*>(mail), std::size_t(mail_end - mail)});
        waiting.bytes += 3 + std::size_t(mail_end - mail);
        mail = cut ? cut + 4 : end;
        if (waiting.bytes >= kBatchBytes) {
          const long made = write_waiting(waiting);
          if (made < 0) return 2;
          calls += static_cast<std::size_t>(made);
        }
        continue;
      }
      if (known != kept.end()) {
        struct iovec parts[2] = {{delimiter_line, 3}, {const_cast<char*>(mail), std::size_t(mail_end - mail)}};
        if (::writev(known->second, parts, 2) < 0) return 2;
        ++calls;
        mail = cut ? cut + 4 : end;
        continue;
      }
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    ++calls;
    if (fd < 0 && errno == ENOENT) {
      make_parents(path);
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return 2;
    ::flock(fd, LOCK_EX);
    struct stat held {};
    ::fstat(fd, &held);
    // the delimiter line (when the file holds mails already) and the mail in one call
    struct iovec parts[2] = {{delimiter_line, 3}, {const_cast<char*>(mail), std::size_t(mail_end - mail)}};
    const int first = held.st_size > 0 ? 0 : 1;
    if (::writev(fd, parts + first, 2 - first) < 0) return 2;
    calls += 3;
    if (keep_open) {
      kept.emplace(path, fd);
    } else {
      ::close(fd);
      ++calls;
    }
    mail = cut ? cut + 4 : end;
  }
  const long made = write_waiting(waiting);
  if (made < 0) return 2;
  calls += static_cast<std::size_t>(made);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu mails, %.3f s, %.1f system calls per mail\n", paths.size(), s,
              static_cast<double>(calls) / static_cast<double>(paths.size()));
  return 0;
}
