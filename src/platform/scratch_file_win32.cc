/*
 * Keeps scratch bytes in a temporary file that Windows deletes when its last handle closes.
 * Creation yields an append-only writer, and each reading works on a duplicate of that handle, so
 * reader and writer share one file position. A copied file passes through a 64 KiB buffer into the
 * writer as stored bytes.
 */
#include "platform/scratch_file.h"

#include <windows.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/system_file.h"
#include "platform/win32_support.h"

bool scratch_create(DosWriter& w) {
  std::array<wchar_t, MAX_PATH + 1> dir{};
  std::array<wchar_t, MAX_PATH + 1> name{};
  // With 0 as its number, GetTempFileNameW picks a free name and creates an empty file under it,
  // which is why the open below uses CREATE_ALWAYS.
  if (::GetTempPathW(static_cast<DWORD>(dir.size()), dir.data()) == 0 ||
      ::GetTempFileNameW(dir.data(), L"msf", 0, name.data()) == 0) {
    set_errno_from(::GetLastError());
    return false;
  }
  // Appending only (no FILE_WRITE_DATA): every write goes to the end. Removed with its last
  // handle.
  const HANDLE file = ::CreateFileW(name.data(), GENERIC_READ | FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Taken before DeleteFileW, which may replace the last error. The delete is needed because the
    // file already exists under its name although no handle was opened.
    set_errno_from(::GetLastError());
    (void)::DeleteFileW(name.data());
    return false;
  }
  w = DosWriter{};
  w.fd = file_handle_of(file);
  w.created = true;
  return true;
}

bool scratch_open_read(DosReader& reader, const DosWriter& scratch, const char* dos_path) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, win32_handle(scratch.fd), self, &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    set_errno_from(::GetLastError());
    return false;
  }
  // Seeking the duplicate moves the writer's position too, which append-only access makes harmless
  // to later writes.
  if (!file_seek(file_handle_of(copy), 0) || !dos_reader_start(reader, file_handle_of(copy), dos_path)) {
    ::CloseHandle(copy);
    errno = ENOMEM;
    return false;
  }
  return true;
}

bool scratch_copy_file(DosWriter& scratch, const char* dos_path) {
  std::wstring path;
  if (!wide_path(dos_path, path)) return false;
  const HANDLE file = open_for_reading(path);
  if (file == INVALID_HANDLE_VALUE) {
    set_errno_from(::GetLastError());
    return false;
  }
  std::array<char, 64 * 1024> chunk;
  bool copied = true;
  for (;;) {
    const long long got = file_read(file_handle_of(file), chunk.data(), chunk.size());
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    dos_write_stored_now(scratch, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  ::CloseHandle(file);
  return copied && scratch.error == 0;
}
