#include "text/record_names.h"

#include <cctype>
#include <cstdio>

std::string run_record_name(std::uint64_t inputs_hash) {
  char name[40];
  std::snprintf(name, sizeof name, ".mailsift-%016llx.run",
                static_cast<unsigned long long>(inputs_hash));
  return name;
}

bool names_a_run_record(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  constexpr std::string_view kFront = ".mailsift-", kBack = ".run";
  if (name.size() != kFront.size() + 16 + kBack.size()) return false;
  const auto same = [](std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
  };
  if (!same(name.substr(0, kFront.size()), kFront) ||
      !same(name.substr(name.size() - kBack.size()), kBack)) {
    return false;
  }
  for (const char c : name.substr(kFront.size(), 16)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
