#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/failure_reason.h"
#include "platform/win32_support.h"

namespace {

// The Windows errors whose errno says less than they do.
Msg specific_message(DWORD error) {
  // An error added here also overrides the switch in failure_reason(), which asks for the specific
  // text first.
  switch (error) {
    case ERROR_SHARING_VIOLATION:
      return Msg::windows_in_use;
    case ERROR_LOCK_VIOLATION:
      return Msg::windows_locked;
    case ERROR_WRITE_PROTECT:
      return Msg::windows_write_protected;
    case ERROR_NOT_READY:
      return Msg::windows_not_ready;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return Msg::windows_no_network_path;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return Msg::windows_invalid_name;
    default:
      return Msg::reason_system;
  }
}

// The errnos of the platform layer, in the words of the Windows messages.
Msg errno_message(int error) {
  // failure_reason() gets this far just for errnos its own switch lacks, such as ENOMEM and EIO;
  // the other cases serve direct callers of system_failure_text().
  switch (error) {
    case EACCES:
    case EPERM:
      return Msg::windows_access_denied;
    case ENOENT:
      return Msg::windows_not_found;
    case EEXIST:
      return Msg::windows_exists;
    case ENOSPC:
      return Msg::windows_disk_full;
    case ENAMETOOLONG:
      return Msg::windows_name_too_long;
    case EINVAL:
      return Msg::windows_invalid_name;
    case EISDIR:
      return Msg::windows_is_a_folder;
    case ENOMEM:
      return Msg::windows_no_memory;
    case EIO:
      return Msg::windows_io_error;
    default:
      return Msg::reason_system;
  }
}

}  // namespace

std::string system_failure_text(int error) {
  const Msg specific = specific_message(win32_error_behind(error));
  if (specific != Msg::reason_system) return message_format(specific);
  const Msg common = errno_message(error);
  return common != Msg::reason_system ? message_format(common) : std::strerror(error);
}

std::string specific_failure_text(int error) {
  const Msg specific = specific_message(win32_error_behind(error));
  // The empty string is what sends failure_reason() on to its switch.
  return specific != Msg::reason_system ? message_format(specific) : std::string();
}

void print_permission_denied(const char* name) {
  print_error(Msg::windows_permission_denied, name, message_format(Msg::windows_access_denied));
}

void print_read_only_reason(const char* name) {
  print_error(Msg::reason_read_only_attribute, name, name);
}
