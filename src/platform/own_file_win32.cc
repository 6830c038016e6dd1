#include "platform/own_file.h"

#include <cerrno>
#include <vector>
#include <cstring>
#include <string>
#include <windows.h>

#include "platform/dos_writer.h"
#include "platform/system_file.h"
#include "platform/win32_support.h"

namespace {

constexpr int kOpenAttempts = 8;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kMoveAttempts = 100;  // of a replacing move that another run's move holds up
// The reparse point itself is opened, never what it points to: a link is then seen for what it
// is by its attributes.
constexpr DWORD kNoLinks = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

struct Looked {
  OwnFile judged = OwnFile::opened;
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool going = false;  // deleted by a run that finished while this one waited for its lock
};

// What the open file is. Who owns it is not asked: the current directory of a Windows user is
// the user's own, and its files carry access rules rather than one owner's bits.
bool look_at(HANDLE file, Looked& looked) {
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    looked.judged = OwnFile::not_a_file;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    set_errno_from(::GetLastError());
    return false;
  }
  looked.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  looked.device = info.dwVolumeSerialNumber;
  looked.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  FILE_STANDARD_INFO standard{};
  looked.going =
      info.nNumberOfLinks == 0 ||
      (::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
       standard.DeletePending);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    looked.judged = OwnFile::link;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    looked.judged = OwnFile::not_a_file;
  } else if (info.nNumberOfLinks > 1) {
    looked.judged = OwnFile::other_names;
  } else {
    looked.judged = OwnFile::opened;
  }
  return true;
}

OwnFile failed_open(DWORD error) {
  set_errno_from(error);
  return OwnFile::failed;
}

OwnFile drop(HANDLE file, OwnFile result) {
  const int why = errno;
  ::CloseHandle(file);
  errno = why;
  return result;
}

}  // namespace

OwnFile own_file_open(DosWriter& w, const char* dos_path, OwnOpen how) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return OwnFile::failed;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, how.make ? OPEN_ALWAYS : OPEN_EXISTING, kNoLinks,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (!how.make && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
        return OwnFile::absent;
      }
      return failed_open(error);
    }
    // Made here, it goes again when it cannot be locked: nothing is left behind.
    const bool made = how.make && ::GetLastError() != ERROR_ALREADY_EXISTS;
    Looked looked;
    if (!look_at(file, looked)) return drop(file, OwnFile::failed);
    if (looked.judged != OwnFile::opened) return drop(file, looked.judged);
    const WholeLock locked = lock_whole_file(file, true, how.wait);
    if (locked != WholeLock::taken) {
      const OwnFile result = locked == WholeLock::stopped ? OwnFile::stopped
                             : locked == WholeLock::busy  ? OwnFile::busy
                                                          : OwnFile::failed;
      const int why = errno;
      ::CloseHandle(file);
      if (made) (void)::DeleteFileW(path.c_str());
      errno = why;
      return result;
    }
    if (!look_at(file, looked)) return drop(file, OwnFile::failed);
    if (looked.going) {
      ::CloseHandle(file);
      continue;
    }
    if (looked.judged != OwnFile::opened) return drop(file, looked.judged);
    LARGE_INTEGER none{};
    if (!::SetFilePointerEx(file, none, nullptr, FILE_END)) {
      set_errno_from(::GetLastError());
      return drop(file, OwnFile::failed);
    }
    w = DosWriter{};
    w.fd = file_handle_of(file);
    w.host = dos_path;
    w.created = looked.size == 0;
    w.size_before = looked.size;
    w.device = looked.device;
    w.inode = looked.inode;
    return OwnFile::opened;
  }
  errno = EAGAIN;
  return OwnFile::failed;
}

OwnFile own_file_read(const char* dos_path, std::size_t bound, std::string& text,
                      std::int64_t& size) {
  text.clear();
  size = 0;
  std::wstring path;
  if (!wide_path(dos_path, path)) return OwnFile::failed;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    kNoLinks, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed_open(::GetLastError());
  Looked looked;
  if (!look_at(file, looked)) return drop(file, OwnFile::failed);
  if (looked.judged != OwnFile::opened) return drop(file, looked.judged);
  size = looked.size;
  if (looked.size < 0 || static_cast<std::uint64_t>(looked.size) > bound) {
    return drop(file, OwnFile::too_large);
  }
  text.resize(static_cast<std::size_t>(looked.size));
  std::size_t have = 0;
  while (have < text.size()) {
    const long long got = file_read(file_handle_of(file), text.data() + have, text.size() - have);
    if (got < 0) return drop(file, OwnFile::failed);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  text.resize(have);
  ::CloseHandle(file);
  return OwnFile::opened;
}

namespace {

// Whether the open file is a plain file: no directory, no reparse point (a link or a junction,
// opened as itself, not followed).
bool plain_file(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD part = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(file, bytes.data(), part, &wrote, nullptr) || wrote == 0) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

}  // namespace

OwnRead own_file_load(const char* dos_path, std::size_t limit, std::string& bytes) {
  bytes.clear();
  std::wstring path;
  if (!wide_path(dos_path, path)) return OwnRead::failed;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    set_errno_from(error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OwnRead::absent
                                                                          : OwnRead::failed;
  }
  OwnRead result = OwnRead::read;
  LARGE_INTEGER size{};
  if (!plain_file(file)) {
    result = OwnRead::not_a_file;
  } else if (!::GetFileSizeEx(file, &size)) {
    set_errno_from(::GetLastError());
    result = OwnRead::failed;
  } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    result = OwnRead::too_large;
  } else {
    bytes.resize(limit + 1);
    std::size_t have = 0;
    while (have < bytes.size()) {
      const std::size_t want = bytes.size() - have;
      DWORD got = 0;
      if (!::ReadFile(file, bytes.data() + have, want > 0x10000000 ? 0x10000000 : static_cast<DWORD>(want),
                      &got, nullptr)) {
        set_errno_from(::GetLastError());
        result = OwnRead::failed;
        break;
      }
      if (got == 0) break;
      have += got;
    }
    bytes.resize(have);
    if (result == OwnRead::read && have > limit) result = OwnRead::too_large;
  }
  ::CloseHandle(file);
  if (result != OwnRead::read) bytes.clear();
  return result;
}

namespace {

// The new file that an update holds while it reads and makes its bytes.
HANDLE g_update_in_hand = INVALID_HANDLE_VALUE;

struct UpdateInHand {
  explicit UpdateInHand(HANDLE file) { g_update_in_hand = file; }
  ~UpdateInHand() { g_update_in_hand = INVALID_HANDLE_VALUE; }
};

}  // namespace

void own_file_abandon_update() {
  if (g_update_in_hand == INVALID_HANDLE_VALUE) return;
  FILE_DISPOSITION_INFO gone{TRUE};
  (void)::SetFileInformationByHandle(g_update_in_hand, FileDispositionInfo, &gone, sizeof gone);
}

bool own_file_update(const char* dos_path, std::size_t limit, const OwnUpdate& make) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return false;
  // The new file has one name, and a run holds it open for itself alone (no sharing) from its
  // opening to its move: two runs that update the file at once take turns, the second reading
  // the file only once the first has moved its bytes over it. What a stopped run left under the
  // name is taken up by the next. A reparse point or a directory planted at the name is taken
  // away (DeleteFileW removes a link, not its target).
  const std::wstring fresh = path + L".new";
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    file = ::CreateFileW(fresh.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE && !plain_file(file)) {
      ::CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
      if (!::DeleteFileW(fresh.c_str())) {
        set_errno_from(::GetLastError());
        return false;
      }
      continue;
    }
    if (file != INVALID_HANDLE_VALUE) break;
    const DWORD error = ::GetLastError();
    if (attempt == kMoveAttempts || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
      set_errno_from(error);
      return false;
    }
    ::Sleep(20);  // another run is writing its ledger: it is done in a moment
  }
  const UpdateInHand in_hand(file);
  std::string current;
  const OwnRead read = own_file_load(dos_path, limit, current);
  const std::string bytes = make(read, current);
  LARGE_INTEGER start{};
  bool written = ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(file) &&
                 write_all(file, bytes) && ::FlushFileBuffers(file);
  DWORD error = written ? 0 : ::GetLastError();
  if (written) {
    // Moved while it is still held, so that no other run takes the name in between.
    const std::size_t name_bytes = path.size() * sizeof(wchar_t);
    std::vector<unsigned char> room(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->FileName, path.c_str(), name_bytes);
    if (!::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(room.size()))) {
      written = false;
      error = ::GetLastError();
    }
  }
  if (!written) {
    FILE_DISPOSITION_INFO gone{TRUE};
    (void)::SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  }
  ::CloseHandle(file);
  if (!written) set_errno_from(error);
  return written;
}

bool own_file_set_aside(const char* dos_path, const char* aside) {
  std::wstring from;
  std::wstring to;
  if (!wide_path(dos_path, from) || !wide_path(aside, to)) return false;
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  set_errno_from(::GetLastError());
  return false;
}
