// One mail made standard for an export: its bytes split into lines at line feeds. Whatever the
// bytes, a mail without a header comes back as it was, and a mail whose header fields are all
// text (nothing reported as not Shift-JIS or UTF-8) comes back with a header of ASCII alone
// (a field written anew may take fewer lines than it came in: it is folded again).
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "export/header_words.h"
#include "export/mail_standard.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> mail;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
    mail.emplace_back(bytes.substr(start, stop - start));
    start = stop + 1;
  }
  const StandardMail standard = make_standard(mail);
  if (standard.no_header) {
    if (standard.lines != mail) std::abort();
    return 0;
  }
  if (!standard.bad_header_lines.empty()) return 0;
  for (const std::string& line : standard.lines) {
    if (line.empty()) break;  // the end of the top-level header
    for (const char c : line) {
      if (static_cast<unsigned char>(c) >= 0x80) std::abort();
    }
  }
  return 0;
}
