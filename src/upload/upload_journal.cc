#include "upload/upload_journal.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace {

// The blank-separated numbers behind a line's word; false when one is no number.
bool numbers_of(std::string_view rest, std::vector<std::uint64_t>& numbers) {
  numbers.clear();
  while (!rest.empty()) {
    if (rest.front() != ' ') return false;
    rest.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc{} || end == rest.data()) return false;
    numbers.push_back(value);
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  return true;
}

}  // namespace

JournalState read_journal(std::string_view text) {
  JournalState state;
  std::vector<std::uint64_t> n;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // cut short by a stop
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    if (blank == std::string_view::npos || !numbers_of(line.substr(blank), n)) continue;
    if (word == "uidvalidity" && n.size() == 1 && n[0] <= UINT32_MAX) {
      if (n[0] != state.uidvalidity) {
        for (auto& [number, mail] : state.mails) mail.done = false;
      }
      state.uidvalidity = static_cast<std::uint32_t>(n[0]);
    } else if (word == "sent" && n.size() == 2 && n[0] <= INT32_MAX) {
      JournalMail& mail = state.mails[static_cast<int>(n[0])];
      if (!(mail.done && mail.size == n[1])) mail = JournalMail{.size = n[1]};
    } else if (word == "done" && n.size() == 3 && n[0] <= INT32_MAX && n[2] <= UINT32_MAX) {
      state.mails[static_cast<int>(n[0])] =
          JournalMail{.size = n[1], .done = true, .uid = static_cast<std::uint32_t>(n[2])};
    }
  }
  return state;
}

std::string journal_uidvalidity_line(std::uint32_t uidvalidity) {
  return "uidvalidity " + std::to_string(uidvalidity) + "\n";
}

std::string journal_sent_line(int number, std::uint64_t size) {
  return "sent " + std::to_string(number) + " " + std::to_string(size) + "\n";
}

std::string journal_done_line(int number, std::uint64_t size, std::uint32_t uid) {
  return "done " + std::to_string(number) + " " + std::to_string(size) + " " + std::to_string(uid) + "\n";
}

bool journal_lines_must_precede(std::string_view lines) {
  return lines.starts_with("sent ") || lines.find("\nsent ") != std::string_view::npos;
}

std::string journal_file_name(std::string_view account, std::string_view folder) {
  // FNV-1a, 64 bits: a name, not a secret.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto feed = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ull;
    }
  };
  feed(account);
  feed(std::string_view("\0", 1));
  feed(folder);
  char name[48];
  std::snprintf(name, sizeof name, "upload-%016llx.journal", static_cast<unsigned long long>(hash));
  return name;
}
