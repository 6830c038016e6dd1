#include "platform/failure_reason.h"

#include <cerrno>

FailureReason failure_reason(int error) {
  std::string specific = specific_failure_text(error);
  if (!specific.empty()) return {Msg::reason_system, std::move(specific)};
  switch (error) {
    case EACCES:
    case EPERM:
      return {Msg::reason_access_denied, {}};
    case EROFS:
      return {Msg::reason_read_only_file_system, {}};
    case ENAMETOOLONG:
      return {Msg::reason_name_too_long, {}};
    case EMFILE:
    case ENFILE:
      return {Msg::reason_no_descriptors, {}};
    case ENOENT:
      return {Msg::reason_not_found, {}};
    case ENOTDIR:
      return {Msg::reason_not_a_directory, {}};
    case EISDIR:
      return {Msg::reason_is_a_directory, {}};
    case ENOSPC:
      return {Msg::reason_no_space, {}};
    case EINVAL:  // what the writer says of a FIFO or a socket
    case ENXIO:
      return {Msg::reason_not_a_mail_file, {}};
    case EEXIST:  // what making a file says of a link to nothing
      return {Msg::reason_exists, {}};
    case ELOOP:
      return {Msg::reason_too_many_links, {}};
    case ENODEV:  // what the reader says of a device (a console, NUL)
      return {Msg::reason_a_device, {}};
    default:
      return {Msg::reason_system, system_failure_text(error)};
  }
}

void print_failure_reason(const char* name, int error) {
  const FailureReason reason = failure_reason(error);
  // The argument count must fit the format: reason_system takes the name and the text, the others
  // the name alone.
  if (reason.message == Msg::reason_system) {
    print_error(reason.message, name, reason.system_text.c_str());
  } else {
    print_error(reason.message, name);
  }
}
