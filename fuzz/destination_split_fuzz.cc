// The splitting of a destination back into its mails. The input's first byte picks the
// delimiter (a form feed, or a byte that text often holds), its second the size of the pieces
// the file arrives in; the rest is the file. The split must not depend on the pieces, and must
// give what a plain reading line by line gives: a line is a delimiter line when, its CR bytes
// left out, it is the delimiter byte alone, and every other byte belongs to a mail.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "verify/destination_mails.h"

namespace {

struct Mail {
  std::int64_t offset;
  std::string bytes;
  bool last;
};

// The plain reading, line by line.
std::vector<Mail> split_by_lines(std::string_view file, char delimiter) {
  std::vector<Mail> mails;
  Mail current{0, {}, false};
  std::size_t at = 0;
  while (at < file.size()) {
    const std::size_t lf = file.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? file.size() : lf + 1;
    const std::string_view line = file.substr(at, end - at);
    std::string text;
    for (const char c : line.substr(0, lf == std::string_view::npos ? line.size() : line.size() - 1)) {
      if (c != '\r') text.push_back(c);
    }
    if (lf != std::string_view::npos && text.size() == 1 && text[0] == delimiter) {
      mails.push_back(current);
      current = Mail{static_cast<std::int64_t>(end), {}, false};
    } else {
      current.bytes.append(line);
    }
    at = end;
  }
  current.last = true;
  mails.push_back(current);
  return mails;
}

std::vector<StoredMail> split_in_pieces(std::string_view file, char delimiter, std::size_t piece) {
  std::vector<StoredMail> mails;
  DestinationSplit split;
  destination_split_start(split, static_cast<unsigned char>(delimiter),
                          [&](const StoredMail& m) { mails.push_back(m); });
  for (std::size_t at = 0; at < file.size(); at += piece) {
    destination_split_feed(split, file.substr(at, piece));
  }
  destination_split_end(split);
  return mails;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr char kDelimiters[] = {'\x0c', '\r', '\n', 'a', '~', '\x81'};
  const char delimiter = kDelimiters[data[0] % sizeof kDelimiters];
  const std::size_t piece = 1 + data[1] % 17;
  const std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::vector<Mail> want = split_by_lines(file, delimiter);
  for (const std::size_t each : {piece, file.size() + 1}) {
    const std::vector<StoredMail> got = split_in_pieces(file, delimiter, each);
    if (got.size() != want.size()) std::abort();
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string& bytes = want[i].bytes;
      const bool ends_cr_lf = bytes.size() >= 2 && bytes.ends_with("\r\n");
      if (got[i].offset != want[i].offset || got[i].last != want[i].last ||
          !(got[i].whole == digest_of(bytes)) || got[i].ends_cr_lf != ends_cr_lf ||
          (ends_cr_lf && !(got[i].without_line_end == digest_of(std::string_view(bytes).substr(0, bytes.size() - 2)))) ||
          !(got[i].head == digest_of(std::string_view(bytes).substr(0, kMailHeadBytes)))) {
        std::abort();
      }
    }
  }
  return 0;
}
