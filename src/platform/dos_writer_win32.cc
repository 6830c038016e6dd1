#include "platform/dos_writer.h"

#include <windows.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos_reader.h"
#include "platform/host_entry.h"
#include "platform/kept_files.h"
#include "platform/system_file.h"
#include "platform/win32_support.h"
#include "platform/writer_take_back.h"

namespace {

constexpr int kOpenAttempts = 8;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Reading sees the last byte. DELETE, which lets a file this run made be taken back, is asked
// for on new files alone: a reader that shares the file for reading and writing, as editors,
// viewers, backups and indexers do, does not share its deletion, and would keep every mail out.
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kAccessToNewFile = kAccess | DELETE;

enum class LockResult { locked, failed, stopped, is_input };

bool is_input(HANDLE file, const DosReader* input) {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  return input != nullptr && file_identity(file, device, inode) && device == input->device &&
         inode == input->inode;
}

// As on every system, no lock is waited for while this run holds another that could close a
// circle of runs waiting for each other: before a wait, every destination kept open is closed.
// A run that sorts its input keeps the input's lock, its claim on it, while it waits for a
// destination that a writer holds (a run or a program, which goes on and lets it go): were the
// claim let go there, another run could claim the input and sort it from its start, and every
// mail would be written twice. A destination that bears the mark of an input (see mark_input)
// may be the input of another run, which may wait for ours: the mark is held from before a run
// looks at a destination until it is done with the input, so of two runs that wait for each
// other's input, the later to look sees the other's mark. It waits with its input's lock given
// up, takes it back without waiting, and when that would wait, lets the destination go, waits
// for the input instead, and all starts over. The input itself, busy by our own lock, is never
// waited for.
bool claim_kept_while_waiting(HANDLE file, const DosReader* input) {
  return input != nullptr && input->claim && input->locked && input->marks_input &&
         !marked_as_input(file);
}

LockResult lock_destination(HANDLE file, DosReader* input) {
  for (;;) {
    WholeLock got = lock_whole_file(file, true, false);
    if (got == WholeLock::taken) return LockResult::locked;
    if (got == WholeLock::failed) return LockResult::failed;
    if (is_input(file, input)) return LockResult::is_input;
    if (stop_signal() != 0) return LockResult::stopped;
    close_kept_files();  // a failed closing is reported by the keeper
    const bool keep_claim = claim_kept_while_waiting(file, input);
    const bool input_let_go = !keep_claim && input != nullptr && dos_unlock_input(*input);
    got = lock_whole_file(file, true, true);
    if (got == WholeLock::stopped) return LockResult::stopped;
    if (got == WholeLock::failed) return LockResult::failed;
    if (!input_let_go || dos_relock_input(*input, false) == InputLock::held) {
      return LockResult::locked;
    }
    unlock_whole_file(file);
    if (dos_relock_input(*input, true) == InputLock::stopped) return LockResult::stopped;
  }
}

// What the writer needs to know of a file it holds locked.
struct Held {
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool read_only = false;
  bool directory = false;
  bool going = false;  // deleted by a run that took it back while we waited for the lock
};

bool look_at(HANDLE file, Held& held) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    set_errno_from(::GetLastError());
    return false;
  }
  held.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  held.device = info.dwVolumeSerialNumber;
  held.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  held.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  held.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  FILE_STANDARD_INFO standard{};
  held.going =
      info.nNumberOfLinks == 0 ||
      (::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
       standard.DeletePending);
  return true;
}

bool seek_to(HANDLE file, std::int64_t offset, DWORD from) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return ::SetFilePointerEx(file, to, nullptr, from) != 0;
}

// The file as the writer keeps it, its position at its end for appending.
bool start(DosWriter& w, HANDLE file, const char* dos_path, bool created, const Held& held) {
  if (!seek_to(file, 0, FILE_END)) {
    set_errno_from(::GetLastError());
    return false;
  }
  w = DosWriter{};
  w.fd = file_handle_of(file);
  w.host = dos_path;
  w.created = created;
  w.size_before = created ? 0 : held.size;
  w.device = held.device;
  w.inode = held.inode;
  if (!created) {
    // How the file ended when this run left it, else where its text ends.
    const KnownEnd& known = known_end(w.device, w.inode);
    if (known.device == w.device && known.inode == w.inode && known.size == held.size) {
      w.ends_open_line = known.open_line;
    } else if (!writer_learn_text_end(w, held.size)) {
      w = DosWriter{};
      return false;
    }
  }
  return true;
}

// A character device (NUL) takes mails and keeps none: no lock, nothing to cut back.
void start_device(DosWriter& w, HANDLE file, const char* dos_path) {
  w = DosWriter{};
  w.fd = file_handle_of(file);
  w.host = dos_path;
  w.is_device = true;
}

OpenResult give_up(HANDLE file, OpenResult result) {
  const int why = errno;
  ::CloseHandle(file);
  errno = why;
  return result;
}

// Why an existing file could not be opened: its read-only attribute, or another failure.
OpenResult refused(const std::wstring& path, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return OpenResult::absent;
  if (error == ERROR_SHARING_VIOLATION) {
    set_errno_from(error);
    return OpenResult::in_use;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (error == ERROR_ACCESS_DENIED && exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return OpenResult::failed;
  }
  if (error == ERROR_ACCESS_DENIED && exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return OpenResult::read_only;
  }
  set_errno_from(error);
  return OpenResult::failed;
}

bool remove_open(HANDLE file) {
  FILE_DISPOSITION_INFO remove{TRUE};
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove) != 0;
}

// Carries out what taking the mail back does to a file we hold locked (writer_take_back.h).
std::int64_t take_back(const DosWriter& w, HANDLE file, const TakeBack& answer) {
  switch (answer.act) {
    case TakeBackAct::leave:
      return answer.left;
    case TakeBackAct::remove:
      return remove_open(file) ? -1 : answer.left;
    case TakeBackAct::truncate:
      if (!seek_to(file, answer.size, FILE_BEGIN) || !::SetEndOfFile(file)) return answer.left;
      (void)writer_put_back_end_marks(w, file_handle_of(file));  // the mail is gone either way
      return -1;
  }
  return answer.left;
}

// Open, lock, then look: the size to roll back to and the read-only attribute are read under
// the lock, and a file that a run took back (deleted) while we waited is opened anew.
OpenResult append_to(DosWriter& w, const char* dos_path, DosReader* input) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return OpenResult::failed;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const HANDLE file = ::CreateFileW(path.c_str(), kAccess, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return refused(path, ::GetLastError());
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_CHAR) {
      start_device(w, file, dos_path);
      return OpenResult::opened;
    }
    if (type != FILE_TYPE_DISK) {
      errno = EINVAL;  // a pipe would hand the mail to whoever reads it
      return give_up(file, OpenResult::failed);
    }
    const LockResult locked = lock_destination(file, input);
    if (locked == LockResult::stopped) return give_up(file, OpenResult::stopped);
    if (locked == LockResult::failed) return give_up(file, OpenResult::lock_failed);
    if (locked == LockResult::is_input) return give_up(file, OpenResult::is_input);
    Held held;
    if (!look_at(file, held)) return give_up(file, OpenResult::failed);
    if (held.going) {
      ::CloseHandle(file);
      continue;
    }
    if (is_input(file, input)) return give_up(file, OpenResult::is_input);
    if (held.read_only) return give_up(file, OpenResult::read_only);
    return start(w, file, dos_path, false, held) ? OpenResult::opened
                                                 : give_up(file, OpenResult::failed);
  }
  return OpenResult::absent;
}

// CREATE_NEW fails when the name exists. Another run may open the new file before our lock
// and append its mail first; then the file is no longer ours to take back, and is appended to.
OpenResult create(DosWriter& w, const char* dos_path, DosReader* input) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return OpenResult::failed;
  const HANDLE file = ::CreateFileW(path.c_str(), kAccessToNewFile, kShareAll, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    set_errno_from(error);
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? OpenResult::exists
                                                                        : OpenResult::failed;
  }
  const LockResult locked = lock_destination(file, input);
  Held held;
  if (locked != LockResult::locked || !look_at(file, held)) {
    // Nobody wrote into it yet: the empty file goes again.
    if (locked == LockResult::locked) (void)remove_open(file);
    const OpenResult result = locked == LockResult::stopped  ? OpenResult::stopped
                              : locked == LockResult::failed ? OpenResult::lock_failed
                                                             : OpenResult::failed;
    return give_up(file, result);
  }
  if (held.going) {
    ::CloseHandle(file);
    return OpenResult::absent;  // another run took it back meanwhile: look again
  }
  const bool ours = held.size == 0;
  return start(w, file, dos_path, ours, held) ? OpenResult::opened
                                              : give_up(file, OpenResult::failed);
}

// Takes our bytes back from a file whose lock we gave up with its closing: opened again by its
// name, looked at and locked.
std::int64_t take_back_closed(const DosWriter& w, DosReader* input) {
  TakeBackFacts facts = take_back_facts(w, false);
  if (takes_back_nothing(facts)) return -1;
  std::wstring path;
  if (!wide_path(w.host, path)) return -1;
  const HANDLE file = ::CreateFileW(path.c_str(), w.created ? kAccessToNewFile : kAccess, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  facts.found = FileFound::gone;  // a file that cannot be opened again counts as gone here
  if (file == INVALID_HANDLE_VALUE) return decide_take_back(facts).left;
  Held held;
  if (look_at(file, held) && held.device == w.device && held.inode == w.inode) {
    if (lock_destination(file, input) != LockResult::locked) {
      facts.found = FileFound::unreachable;
    } else if (look_at(file, held) && !held.going) {
      facts.found = FileFound::ours;
      facts.size_now = held.size;
    }
  }
  const std::int64_t left = take_back(w, file, decide_take_back(facts));
  ::CloseHandle(file);
  return left;
}

}  // namespace

// Handles are bounded by memory alone.
std::size_t open_files_allowed() { return 0; }

// Windows gathers only page-aligned buffers of unbuffered files: parts that fit are copied
// together and go in one write (a mail's buffered head and its body: a copy of a few KiB costs
// less than a second WriteFile, and a crash cannot come between them); larger ones one after
// another.
bool file_truncate(FileHandle file, std::int64_t size) {
  if (seek_to(win32_handle(file), size, FILE_BEGIN) && ::SetEndOfFile(win32_handle(file))) return true;
  set_errno_from(::GetLastError());
  return false;
}

long long file_write_gathered(FileHandle file, std::span<const std::string_view> parts) {
  static std::array<char, 256 * 1024> gathered;
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  if (parts.size() > 1 && size <= gathered.size()) {
    std::size_t at = 0;
    for (const std::string_view part : parts) {
      if (!part.empty()) std::memcpy(gathered.data() + at, part.data(), part.size());
      at += part.size();
    }
    return file_write(file, gathered.data(), size);
  }
  long long total = 0;
  for (const std::string_view part : parts) {
    const long long n = file_write(file, part.data(), part.size());
    if (n < 0) return total > 0 ? total : -1;
    total += n;
    if (static_cast<std::size_t>(n) < part.size()) break;
  }
  return total;
}

long long file_write(FileHandle file, const char* from, std::size_t size) {
  DWORD done = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (::WriteFile(win32_handle(file), from, wanted, &done, nullptr)) return done;
  set_errno_from(::GetLastError());
  return -1;
}

OpenResult dos_open_append(DosWriter& w, const char* dos_path, DosReader* input) {
  return append_to(w, dos_path, input);
}

OpenResult dos_create_new(DosWriter& w, const char* dos_path, DosReader* input) {
  const OpenResult result = create(w, dos_path, input);
  return result == OpenResult::absent ? OpenResult::exists : result;
}

// The file system ignores case: the name as written finds the destination in any case.
OpenResult dos_open_destination(DosWriter& w, const char* dos_path, DosReader* input) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    OpenResult result = append_to(w, dos_path, input);
    if (result != OpenResult::absent) return result;
    result = create(w, dos_path, input);
    if (result != OpenResult::exists && result != OpenResult::absent) return result;
    // else another run made it, or took it back while we waited: look again
  }
  return OpenResult::failed;
}

bool dos_set_file_time(DosWriter& w, std::uint16_t date, std::uint16_t time) {
  FILETIME local{};
  FILETIME written{};
  return ::DosDateTimeToFileTime(date, time, &local) &&
         ::LocalFileTimeToFileTime(&local, &written) &&
         ::SetFileTime(win32_handle(w.fd), nullptr, nullptr, &written);
}

bool dos_close_writer(DosWriter& w) {
  const bool flushed = dos_flush(w);
  if (w.stamp) (void)dos_set_file_time(w, w.stamp_date, w.stamp_time);
  if (flushed && !w.is_device && (w.written > 0 || w.size_before > 0)) {
    // Recorded while the lock is held: nobody has written behind us.
    const bool open_line = w.written > 0 ? w.last_byte != '\n' : w.ends_open_line;
    known_end(w.device, w.inode) = {w.device, w.inode, w.size_before + w.written, open_line};
  }
  const bool closed = ::CloseHandle(win32_handle(w.fd)) != 0;
  if (flushed && !closed) {
    set_errno_from(::GetLastError());
    w.error = errno;
    known_end(w.device, w.inode) = KnownEnd{};
  }
  w.fd = kNoFile;
  return flushed && closed;
}

std::int64_t dos_discard(DosWriter& w, DosReader* input) {
  w.used = 0;
  if (w.fd == kNoFile) return take_back_closed(w, input);
  // Still under our lock, which no other program gets past: the file is as we left it, unless
  // something stranger happened. A run that opened the file and waits for its lock finds it
  // deleted once it has the lock.
  const HANDLE file = win32_handle(w.fd);
  TakeBackFacts facts = take_back_facts(w, true);
  Held now;
  if (!takes_back_nothing(facts)) {
    facts.found = look_at(file, now) && !now.going ? FileFound::ours : FileFound::unreachable;
    facts.size_now = now.size;
  }
  const std::int64_t left = take_back(w, file, decide_take_back(facts));
  ::CloseHandle(file);
  w.fd = kNoFile;
  return left;
}
