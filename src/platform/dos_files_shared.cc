#include "platform/dos_files.h"

#include <ctime>

#include "platform/dos_reader.h"

void pack_dos_time(std::time_t when, std::uint16_t& date, std::uint16_t& time) {
  // The program has one thread: the C library's static result is copied at once.
  const std::tm* converted = std::localtime(&when);
  const std::tm local = converted != nullptr ? *converted : std::tm{};
  if (converted == nullptr || local.tm_year < 80) {
    date = (0 << 9) | (1 << 5) | 1;
    time = 0;
    return;
  }
  if (local.tm_year > 207) {
    date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                    local.tm_mday);
  time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

std::time_t unpack_dos_time(std::uint16_t date, std::uint16_t time) {
  std::tm local{};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

DosFileId dos_file_id(const DosReader& file) { return {file.device, file.inode}; }
