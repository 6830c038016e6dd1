#include "platform/dos_files.h"

#include <cstdint>
#include <ctime>
#include <map>

#include "platform/dos_reader.h"

namespace {

// Whether summer time was in force at the local times packed so far, by their DOS words. The
// words hold no such flag, and in the hour that repeats at the end of summer time the same
// words stand for two moments: unpacking words that this run packed takes the moment it packed
// (a destination stamped with its input's time keeps that time, not one an hour later).
std::map<std::uint32_t, int> g_daylight_of_words;

std::uint32_t words_key(std::uint16_t date, std::uint16_t time) {
  return (static_cast<std::uint32_t>(date) << 16) | time;
}

}  // namespace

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
  g_daylight_of_words[words_key(date, time)] = local.tm_isdst > 0 ? 1 : 0;
}

std::time_t unpack_dos_time(std::uint16_t date, std::uint16_t time) {
  std::tm local{};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  const auto packed = g_daylight_of_words.find(words_key(date, time));
  local.tm_isdst = packed != g_daylight_of_words.end() ? packed->second : -1;
  return std::mktime(&local);
}

DosFileId dos_file_id(const DosReader& file) { return {file.device, file.inode}; }
