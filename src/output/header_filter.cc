#include "output/header_filter.h"

bool header_field_kept_by_list(const char* const* cut_headers, std::string_view line) {
  bool has_exclusion = false;
  for (const char* const* entry = cut_headers; *entry != nullptr; ++entry) {
    if ((*entry)[0] == '!') {
      has_exclusion = true;
      if (begins_with_nocase(line, *entry + 1)) return false;
    } else if (begins_with_nocase(line, *entry)) {
      return true;
    }
  }
  return has_exclusion;
}
