/*
 * Puts written files on disk through one remembered path for each device, and cuts, measures and
 * removes files by plain system calls. dos_sync_note() fills g_to_sync; dos_sync_noted() reopens
 * those paths, writes out their file systems and empties the list; dos_sync_forget() empties it
 * unwritten. The list is a plain global without a lock, so these calls belong on one thread.
 */
#include "platform/durability.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/system_file.h"

namespace {

// A file written on each file system, by its device.
std::vector<std::pair<dev_t, std::string>> g_to_sync;

}  // namespace

void dos_sync_note(const char* dos_path, const DosWriter& writer) {
  if (writer.is_device) return;
  const auto device = static_cast<dev_t>(writer.device);
  // The first file stands for its device: three files on device 5 and one on device 7 leave two
  // entries.
  for (const auto& noted : g_to_sync) {
    if (noted.first == device) return;
  }
  g_to_sync.emplace_back(device, dos_path);
}

bool dos_sync_noted() {
  bool all = true;
  bool lost_one = false;
  for (const auto& [device, dos_path] : g_to_sync) {
    const std::string host = host_path(dos_path);
    // O_NONBLOCK keeps the open from waiting should a FIFO have taken the name meanwhile.
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != device) {
      // Gone or replaced: the file system is not known by it any more.
      lost_one = true;
    } else if (::syncfs(fd) != 0) {
      all = false;
    }
    if (fd >= 0) ::close(fd);
  }
  // Runs once after the loop, however many names were lost. sync() reports no failure, so a lost
  // name leaves the result as it was.
  if (lost_one) ::sync();
  g_to_sync.clear();
  return all;
}

void dos_sync_forget() { g_to_sync.clear(); }

bool dos_cut_to(DosWriter& writer, std::int64_t size) {
  return ::ftruncate(static_cast<int>(writer.fd), size) == 0;
}

std::int64_t dos_file_size(const DosWriter& writer) {
  struct stat st {};
  if (::fstat(static_cast<int>(writer.fd), &st) != 0) return -1;
  return st.st_size;
}

std::int64_t dos_input_size(const DosReader& reader) {
  struct stat st {};
  if (::fstat(static_cast<int>(reader.fd), &st) != 0) return -1;
  return st.st_size;
}

bool dos_remove(const char* dos_path) { return ::unlink(host_path(dos_path).c_str()) == 0; }

std::size_t dos_files_allowed() { return open_files_allowed(); }
