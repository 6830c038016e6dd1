// The floor of a design: replays a run of mailsift with nothing but the work that the design
// cannot do without. For mail i of MAILBOX it writes to the i-th path of PATHS (the "-> PATH"
// lines of mailsift's standard output) the bytes that mailsift writes there: the delimiter line
// when the file holds mails already, the header without its "Received: " lines (the filter of a
// configuration without CUTHEADER lines), the body. It creates the file and its directories when
// missing. The mailbox is read 256 KiB at a time, as mailsift reads it (--mapped maps it whole
// instead: on tmpfs the page faults of the mapping cost more than the reads); the header is looked
// at only for the lines to drop, the mail's end found by memchr: no routing, no line reader. Before each mail's write, as mailsift does,
// its "-> PATH" line goes to standard output in one unbuffered write (--quiet leaves it out).
//   per mail (default): the destination is opened for appending, locked, its size looked at (is
//     a delimiter line due), the mail written in one call and the file closed: 5 calls a mail.
//   --keep-open: every destination stays open and locked once opened; a mail is one write.
//   --batched: kept open and mapped, and the mails of each MiB of the mailbox wait, as pieces of the
//     mapping, until one write per destination takes them all: the floor of any design that
//     writes several mails at once, with no copy of their bytes. No progress lines: there is no
//     moment before a mail's write to print one at.
//
//   c++ -O2 -std=c++20 -o floor bench/floor.cc
//   ./floor [--quiet] [--mapped] [--keep-open|--batched] MAILBOX PATHS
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

bool is_received_line(const char* line, const char* end) {
  static constexpr char kName[] = "received: ";
  if (end - line < 10) return false;
  for (int i = 0; i < 10; ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != kName[i]) return false;
  }
  return true;
}

// The pieces of the mail [mail, mail_end) as mailsift writes it: the header without its
// "Received: " lines, up to and with the empty line, then the body in one piece.
void add_mail_pieces(std::vector<struct iovec>& pieces, const char* mail, const char* mail_end) {
  const char* kept = mail;  // start of the run of kept lines
  const char* line = mail;
  while (line < mail_end) {
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', mail_end - line));
    const char* next = lf ? lf + 1 : mail_end;
    if ((*line == '\r' && line + 1 < mail_end && line[1] == '\n') || *line == '\n') break;
    if (is_received_line(line, next)) {
      if (line > kept) pieces.push_back({const_cast<char*>(kept), std::size_t(line - kept)});
      kept = next;
    }
    line = next;
  }
  if (mail_end > kept) pieces.push_back({const_cast<char*>(kept), std::size_t(mail_end - kept)});
}

// The mailbox as the floor sees it: all of it mapped, or a window read a chunk at a time that
// always holds the current mail whole.
struct Input {
  int fd = -1;
  bool mapped = false;
  std::vector<char> window;
  const char* begin = nullptr;  // the bytes held: [begin, end)
  const char* end = nullptr;
  bool at_end = false;
};

constexpr std::size_t kChunk = 256 * 1024;

// Moves what is held from `mail` on to the window's front and reads behind it; false at the
// end of the file. A mail longer than the window makes it grow.
bool read_more(Input& in, const char*& mail) {
  if (in.mapped || in.at_end) return false;
  const std::size_t held = static_cast<std::size_t>(in.end - mail);
  if (held + kChunk > in.window.size()) {
    std::vector<char> grown(held + kChunk);
    if (held > 0) std::memcpy(grown.data(), mail, held);
    in.window.swap(grown);
  } else if (held > 0) {
    std::memmove(in.window.data(), mail, held);
  }
  const ssize_t got = ::read(in.fd, in.window.data() + held, in.window.size() - held);
  in.begin = mail = in.window.data();
  in.end = in.begin + held + (got > 0 ? got : 0);
  if (got <= 0) in.at_end = true;
  return got > 0;
}

long write_pieces(int fd, const std::vector<struct iovec>& pieces) {
  long calls = 0;
  for (std::size_t at = 0; at < pieces.size(); at += IOV_MAX) {
    const int n = static_cast<int>(std::min<std::size_t>(IOV_MAX, pieces.size() - at));
    if (::writev(fd, pieces.data() + at, n) < 0) return -1;
    ++calls;
  }
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  bool batched = false;
  bool keep_open = false;
  bool mapped = false;
  for (; argc > 1 && argv[1][0] == '-'; ++argv, --argc) {
    if (std::strcmp(argv[1], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[1], "--batched") == 0) {
      batched = keep_open = true;
    } else if (std::strcmp(argv[1], "--mapped") == 0) {
      mapped = true;
    } else if (std::strcmp(argv[1], "--keep-open") == 0) {
      keep_open = true;
    } else {
      break;
    }
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor [--quiet] [--mapped] [--keep-open|--batched] MAILBOX PATHS\n");
    return 1;
  }
  if (batched) quiet = mapped = true;  // the waiting pieces point into the mapping
  std::unordered_map<std::string, int> kept;
  if (keep_open) {  // every destination stays open: as many descriptors as may be had
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = limit.rlim_max;
      (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
  }
  Input in;
  in.fd = ::open(argv[1], O_RDONLY);
  in.mapped = mapped;
  if (in.fd < 0) return 1;
  if (mapped) {
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return 1;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in.fd, 0);
    if (data == MAP_FAILED) return 1;
    in.begin = static_cast<const char*>(data);
    in.end = in.begin + size;
    in.at_end = true;
  } else {
    in.window.resize(kChunk);
  }
  // For each mail its path to open and its progress line as mailsift printed it.
  std::vector<std::string> paths;
  std::vector<std::string> shown;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    if (line.rfind("-> ", 0) == 0) {
      shown.push_back(line + "\n");
      std::string p = line.substr(3);
      for (char& c : p) {
        if (c == '\\') c = '/';
      }
      paths.push_back(p);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const char* mail = in.begin;
  if (!mapped) (void)read_more(in, mail);
  std::size_t calls = 0;
  Waiting waiting;
  std::vector<struct iovec> pieces;
  static char delimiter_line[] = "\f\r\n";
  for (std::size_t n = 0; n < paths.size(); ++n) {
    const std::string& path = paths[n];
    const char* cut = nullptr;  // the LF in front of the delimiter line
    for (const char* p = mail;;) {
      p = static_cast<const char*>(std::memchr(p, '\f', in.end - p));
      if (p == nullptr || in.end - p < 3) {  // no whole delimiter line held: read on
        const std::ptrdiff_t looked = (p != nullptr ? p : in.end) - mail;
        if (!read_more(in, mail)) break;
        p = mail + looked;
        continue;
      }
      if (p > mail && p[-1] == '\n' && p[1] == '\r' && p[2] == '\n') {
        cut = p - 1;
        break;
      }
      ++p;
    }
    const char* end = in.end;
    const char* mail_end = cut ? cut + 1 : end;
    const char* next_mail = cut ? cut + 4 : end;
    if (!quiet) {
      if (::write(1, shown[n].data(), shown[n].size()) < 0) return 2;
      ++calls;
    }
    int fd = -1;
    bool made = false;
    const auto known = keep_open ? kept.find(path) : kept.end();
    if (known != kept.end()) {
      fd = known->second;
    } else {
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      ++calls;
      if (fd < 0 && errno == ENOENT) {
        make_parents(path);
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      }
      if (fd < 0) return 2;
      ::flock(fd, LOCK_EX);
      struct stat held {};
      ::fstat(fd, &held);
      calls += 2;
      made = held.st_size == 0;
      if (keep_open) kept.emplace(path, fd);
    }
    if (batched && !made) {
      std::vector<struct iovec>& waiting_pieces = waiting.pieces[fd];
      waiting_pieces.push_back({delimiter_line, 3});
      add_mail_pieces(waiting_pieces, mail, mail_end);
      waiting.bytes += 3 + std::size_t(mail_end - mail);
      mail = next_mail;
      if (waiting.bytes >= kBatchBytes) {
        const long written = write_waiting(waiting);
        if (written < 0) return 2;
        calls += static_cast<std::size_t>(written);
      }
      continue;
    }
    // the delimiter line (when the file holds mails already) and the mail in one call
    pieces.clear();
    if (!made) pieces.push_back({delimiter_line, 3});
    add_mail_pieces(pieces, mail, mail_end);
    const long written = write_pieces(fd, pieces);
    if (written < 0) return 2;
    calls += static_cast<std::size_t>(written);
    if (!keep_open) {
      ::close(fd);
      ++calls;
    }
    mail = next_mail;
  }
  const long made = write_waiting(waiting);
  if (made < 0) return 2;
  calls += static_cast<std::size_t>(made);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%zu mails, %.3f s, %.1f system calls per mail\n", paths.size(), s,
               static_cast<double>(calls) / static_cast<double>(paths.size()));
  return 0;
}
