#include "platform/own_file.h"

#include <windows.h>

#include <cerrno>

#include "platform/dos_writer.h"
#include "platform/system_file.h"
#include "platform/win32_support.h"

namespace {

constexpr int kOpenAttempts = 8;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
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
