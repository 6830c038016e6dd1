/*
 * Flushes written files to disk one by one by reopening the names noted, and cuts, measures and
 * removes files through Win32 calls. dos_sync_note() queues a name in g_to_sync when g_noted has
 * not seen it; dos_sync_noted() walks the queue and then clears both through dos_sync_forget().
 * The two must be cleared together: a name left in g_noted alone would not be queued again, and
 * its file would go unflushed.
 */
#include "platform/durability.h"

#include <windows.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/system_file.h"
#include "platform/win32_support.h"

namespace {

// Each file written, once.
std::vector<std::string> g_to_sync;
std::unordered_set<std::string> g_noted;

}  // namespace

void dos_sync_note(const char* dos_path, const DosWriter& writer) {
  if (writer.is_device) return;
  // insert().second is true at first sight, so A.TXT noted twice is queued once. Names are
  // compared byte by byte: "a.txt" beside it is a second entry, which costs one more flush.
  if (g_noted.insert(dos_path).second) g_to_sync.emplace_back(dos_path);
}

bool dos_sync_noted() {
  bool all = true;
  for (const std::string& dos_path : g_to_sync) {
    std::wstring wide;
    if (!wide_path(dos_path, wide)) continue;
    // Windows has no call for a whole volume that a user may make: each file is flushed, and
    // with it its entry in the directory.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    // A refused flush makes the result false, but the loop goes on, so that the remaining files
    // are still flushed.
    if (::GetFileType(file) == FILE_TYPE_DISK && !::FlushFileBuffers(file)) all = false;
    ::CloseHandle(file);
  }
  dos_sync_forget();
  return all;
}

void dos_sync_forget() {
  g_to_sync.clear();
  g_noted.clear();
}

bool dos_cut_to(DosWriter& writer, std::int64_t size) {
  const HANDLE file = win32_handle(writer.fd);
  LARGE_INTEGER to{};
  to.QuadPart = size;
  // SetEndOfFile() cuts at the file position, so the position must be moved first.
  if (!::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) return false;
  // Appending goes on at the end, wherever the cut left the position.
  LARGE_INTEGER none{};
  return ::SetFilePointerEx(file, none, nullptr, FILE_END) != 0;
}

std::int64_t dos_file_size(const DosWriter& writer) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(win32_handle(writer.fd), &size)) return -1;
  return size.QuadPart;
}

std::int64_t dos_input_size(const DosReader& reader) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(win32_handle(reader.fd), &size)) return -1;
  return size.QuadPart;
}

bool dos_remove(const char* dos_path) {
  std::wstring wide;
  if (!wide_path(dos_path, wide)) return false;
  if (::DeleteFileW(wide.c_str())) return true;
  // GetLastError() is read straight after the failed call, before another system call can
  // overwrite it.
  set_errno_from(::GetLastError());
  return false;
}

std::size_t dos_files_allowed() { return open_files_allowed(); }
