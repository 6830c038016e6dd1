// The floor of a design: replays a run of mailsift with nothing but the work that the design
// cannot do without. For mail i of MAILBOX it writes to the i-th path of PATHS (the "-> PATH"
// lines of mailsift's standard output) the bytes that mailsift writes there: the delimiter line
// when the file holds mails already, the header without its "Received: " fields (the filter of a
// configuration without CUTHEADER lines), the body. It creates the file and its directories when
// missing. The mailbox is read 256 KiB at a time, as mailsift reads it (--mapped maps it whole
// instead: on tmpfs the page faults of the mapping cost more than the reads); the header is looked
// at only for the lines to drop, the mail's end found by memchr: no routing, no line reader. Before each mail's write, as mailsift does,
// its "-> PATH" line goes to standard output in one unbuffered write (--quiet leaves it out).
//   per mail (default): the destination is opened for appending, locked, its size looked at (is
//     a delimiter line due), the mail written in one call and the file closed: 5 calls a mail.
//   --keep-open: every destination stays open and locked once opened; a mail is one write.
//   --safe-making: kept open as mailsift keeps them (64 at most, the least used closed first), and
//     each file made as mailsift must make one to keep its promises, with nothing else: the
//     directory's listing read once when the run first comes to it (a name may exist in another
//     case), the directory looked at before the file is made (that listing still holds) and after
//     (it holds with the new name), the file made without a name (O_TMPFILE), locked and linked
//     under its name (nobody writes into it before its maker holds its lock), its identity taken
//     (fstat), and a line for the run's record written before its first mail (a rerun after a
//     crash finds what was written). A file closed to make room is opened again as mailsift does:
//     open, lock, fstat, and a stat that it is still the file of that name. The floor of the design
//     with its safety.
//   --batched: kept open and mapped, and the mails of each MiB of the mailbox wait, as pieces of the
//     mapping, until one write per destination takes them all: the floor of any design that
//     writes several mails at once, with no copy of their bytes. No progress lines: there is no
//     moment before a mail's write to print one at.
//
//   c++ -O2 -std=c++20 -o floor bench/floor.cc
//   ./floor [--quiet] [--mapped] [--keep-open|--safe-making|--batched] MAILBOX PATHS
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <dirent.h>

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
// "Received: " fields (each line with the continuation lines behind it, which begin with a
// blank or a tab), up to and with the empty line, then the body in one piece.
void add_mail_pieces(std::vector<struct iovec>& pieces, const char* mail, const char* mail_end) {
  const char* kept = mail;  // start of the run of kept lines
  const char* line = mail;
  bool dropping = false;    // inside a Received: field
  while (line < mail_end) {
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', mail_end - line));
    const char* next = lf ? lf + 1 : mail_end;
    if ((*line == '\r' && line + 1 < mail_end && line[1] == '\n') || *line == '\n') break;
    if (*line != ' ' && *line != '\t') dropping = is_received_line(line, next);
    if (dropping) {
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

// The files kept open by --safe-making: by path, with the turn of their last mail.
struct Kept {
  int fd = -1;
  std::size_t used = 0;
};
constexpr std::size_t kKeptMax = 64;

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Reads a directory's names once, as a case-insensitive lookup must; the count of calls.
std::size_t read_listing(const std::string& directory, std::vector<std::string>& names) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return 1;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return 4;
}

// Opens the path's file as mailsift does with the safety of its promises; -1 on failure.
int open_safely(const std::string& path, std::unordered_map<std::string, Kept>& kept,
                std::unordered_map<std::string, bool>& made_files,
                std::unordered_map<std::string, std::vector<std::string>>& listings, int record,
                std::size_t turn, bool& made, std::size_t& calls) {
  if (kept.size() >= kKeptMax) {
    auto least = kept.begin();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->second.used < least->second.used) least = it;
    }
    ::close(least->second.fd);
    kept.erase(least);
    ++calls;
  }
  struct stat held {};
  int fd = -1;
  if (made_files.count(path) != 0) {
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    ::fstat(fd, &held);
    struct stat named {};
    ::stat(path.c_str(), &named);
    calls += 4;
    made = false;
  } else {
    const std::string directory = parent_of(path);
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) {
      make_parents(path);
      calls += 4;
    }
    ++calls;
    auto listing = listings.find(directory);
    if (listing == listings.end()) {
      listing = listings.emplace(directory, std::vector<std::string>()).first;
      calls += read_listing(directory, listing->second);
    }
    fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) return -1;
    ::fstat(fd, &held);
    ::stat(directory.c_str(), &st);
    listing->second.push_back(path.substr(directory.size() + 1));
    char line[600];
    const int n = std::snprintf(line, sizeof line, "to 0 %zu 1 0 %s\n", turn, path.c_str());
    if (::write(record, line, static_cast<std::size_t>(n)) < 0) return -1;
    calls += 7;
    made_files.emplace(path, true);
    made = true;
  }
  kept.emplace(path, Kept{fd, turn});
  return fd;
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
  bool safe_making = false;
  for (; argc > 1 && argv[1][0] == '-'; ++argv, --argc) {
    if (std::strcmp(argv[1], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[1], "--batched") == 0) {
      batched = keep_open = true;
    } else if (std::strcmp(argv[1], "--mapped") == 0) {
      mapped = true;
    } else if (std::strcmp(argv[1], "--keep-open") == 0) {
      keep_open = true;
    } else if (std::strcmp(argv[1], "--safe-making") == 0) {
      safe_making = keep_open = true;
    } else {
      break;
    }
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: floor [--quiet] [--mapped] [--keep-open|--safe-making|--batched] MAILBOX PATHS\n");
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
  // --safe-making: the run's record, and what it knows of files and directories.
  std::unordered_map<std::string, Kept> safe_kept;
  std::unordered_map<std::string, bool> made_files;
  std::unordered_map<std::string, std::vector<std::string>> listings;
  int record = -1;
  if (safe_making) {
    record = ::open(".floor-record", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (record < 0) return 1;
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
    const auto known_safe = safe_making ? safe_kept.find(path) : safe_kept.end();
    if (known_safe != safe_kept.end()) {
      fd = known_safe->second.fd;
      known_safe->second.used = n;
    } else if (safe_making) {
      fd = open_safely(path, safe_kept, made_files, listings, record, n, made, calls);
      if (fd < 0) return 2;
    } else if (known != kept.end()) {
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
  if (record >= 0) ::unlink(".floor-record");
  const long made = write_waiting(waiting);
  if (made < 0) return 2;
  calls += static_cast<std::size_t>(made);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%zu mails, %.3f s, %.1f system calls per mail\n", paths.size(), s,
               static_cast<double>(calls) / static_cast<double>(paths.size()));
  return 0;
}
