#include <cerrno>

#include "platform/win32_support.h"

bool wide_path(std::string_view dos_path, std::wstring& wide) {
  if (dos_path.empty() || !wide_of_cp932(dos_path, wide)) {
    errno = dos_path.empty() ? ENOENT : EINVAL;
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}
