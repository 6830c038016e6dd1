#include "text/record_names.h"

#include <cctype>
#include <cstdio>

#include "text/sjis.h"

std::string run_record_name(std::uint64_t inputs_hash) {
  char name[40];
  std::snprintf(name, sizeof name, ".mailsift-%016llx.run",
                static_cast<unsigned long long>(inputs_hash));
  return name;
}

bool names_a_run_record(std::string_view path) {
  // Asked of every mail's destination: the fixed length and the extension turn nearly every
  // path away before its name is looked for.
  constexpr std::string_view kFront = ".mailsift-", kBack = ".run";
  // 10 + 16 + 4 = 30 bytes, so the name, if there is one, is the last 30 bytes of the path.
  constexpr std::size_t kLength = kFront.size() + 16 + kBack.size();
  if (path.size() < kLength) return false;
  const std::string_view name = path.substr(path.size() - kLength);
  if (path.size() > kLength) {
    const char before = path[path.size() - kLength - 1];
    if (before != '\\' && before != '/' && before != ':') return false;
  }
  // Lowers only `a`, so `b` must already be lowercase and at least as long.
  const auto same = [](std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
  };
  if (!same(name.substr(kLength - kBack.size()), kBack) ||
      !same(name.substr(0, kFront.size()), kFront)) {
    return false;
  }
  for (const char c : name.substr(kFront.size(), 16)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool names_the_sorted_ledger(const char* path) {
  const std::ptrdiff_t separator = sjis_last_separator(path);
  // Behind the separator, or behind the drive of "D:NAME".
  const char* start = path + (separator != kNoPosition ? separator + 1
                              : (path[0] != '\0' && path[1] == ':') ? 2 : 0);
  const std::string_view name(start);
  if (name.size() < kSortedLedgerName.size()) return false;
  for (std::size_t i = 0; i < kSortedLedgerName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kSortedLedgerName[i]) return false;
  }
  return true;
}
