#include "platform/dos_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/system_file.h"

bool dos_exists(const char* dos_path) {
  struct stat st {};
  return ::lstat(host_path(dos_path).c_str(), &st) == 0;
}

bool dos_get_attributes(const char* dos_path, std::uint16_t& attributes) {
  // As spelled first: what exists so is what the lookup would find, for one call (each
  // directory in front of a new one is asked for).
  struct stat st {};
  if (::stat(host_path_as_spelled(dos_path).c_str(), &st) != 0 &&
      ::stat(host_path(dos_path).c_str(), &st) != 0) {
    return false;
  }
  attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  return true;
}

bool dos_make_directory(const char* dos_path) {
  // A name the run knows to be new in its directory is made as spelled without a lookup; one
  // that another program made meanwhile fails here as it would after the lookup.
  const std::string spelled = host_path_as_spelled(dos_path);
  const std::optional<std::string> known_new = host_path_known_new(dos_path, spelled);
  const std::string host = known_new ? *known_new : host_path(dos_path);
  if (::mkdir(host.c_str(), 0777) != 0) return false;
  note_host_entry_made(host);
  return true;
}

DosMadeName dos_made_name(const char* dos_path, bool directory) {
  return {host_path(dos_path), directory};
}

bool dos_remove_made(const DosMadeName& name) {
  return (name.directory ? ::rmdir(name.host.c_str()) : ::unlink(name.host.c_str())) == 0;
}

bool dos_names_file(const char* dos_path, const DosFileId& id) {
  struct stat st {};
  if (::stat(host_path(dos_path).c_str(), &st) != 0) return false;
  return st.st_dev == id.device && st.st_ino == id.inode;
}

DosEntry dos_probe(const char* dos_path) {
  DosEntry entry;
  entry.host = host_path(dos_path);
  struct stat st {};
  if (::stat(entry.host.c_str(), &st) != 0) {
    entry.missing = errno == ENOENT;
    // A link to nothing is an entry that can be neither opened nor created.
    entry.exists = ::lstat(entry.host.c_str(), &st) == 0;
    if (entry.exists) entry.missing = false;
    return entry;
  }
  entry.exists = true;
  struct stat own {};
  entry.link = ::lstat(entry.host.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  entry.directory = S_ISDIR(st.st_mode);
  entry.takes_mail = S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
  entry.char_device = S_ISCHR(st.st_mode);
  entry.read_only = !(st.st_mode & S_IWUSR);
  const int wanted = entry.directory ? W_OK | X_OK : W_OK;
  entry.may_write = ::faccessat(AT_FDCWD, entry.host.c_str(), wanted, AT_EACCESS) == 0;
  entry.may_read_write = ::faccessat(AT_FDCWD, entry.host.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  entry.device = st.st_dev;
  entry.inode = st.st_ino;
  return entry;
}

bool dos_ends_open_line(const char* dos_path) {
  const int fd = ::open(host_path(dos_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  TextEnd end;
  const bool open_line = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         file_text_end(fd, st.st_size, end) && end.open_line;
  ::close(fd);
  return open_line;
}

bool dos_rename(const char* from_dos_path, const char* to_dos_path) {
  const std::string from = host_path(from_dos_path);
  const std::string to = host_path(to_dos_path);
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link cannot replace a file either.
    if (::link(from.c_str(), to.c_str()) != 0 || ::unlink(from.c_str()) != 0) return false;
  }
  note_host_entry_made(to);
  return true;
}

bool dos_get_file_time(const DosReader& file, std::uint16_t& date, std::uint16_t& time) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return false;
  pack_dos_time(st.st_mtime, date, time);
  return true;
}

std::int64_t dos_file_written_at(const DosReader& file) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Every operating-system error is a plain failure of the call here: nothing to set.
CriticalErrorGuard::CriticalErrorGuard() = default;
CriticalErrorGuard::~CriticalErrorGuard() = default;
