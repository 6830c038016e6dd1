#include "resume/sorted_ledger.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "config/run_settings.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "platform/failure_reason.h"
#include "platform/own_file.h"
#include "platform/system_file.h"
#include "resume/run_record.h"
#include "text/record_names.h"
#include "text/report.h"

namespace {

constexpr std::string_view kFirstLine = "mailsift-sorted 1\n";
constexpr std::size_t kBlock = 64 * 1024;

struct Ledger {
  bool usable = false;   // read, or absent, or set aside: it may be written at the end
  int error = 0;         // not usable: why
  std::string path;      // its DOS path in the output folder
  std::vector<InputIdentity> found;  // sorted: as the run found it
  std::vector<InputIdentity> added;  // sorted: the inputs this run sorted that it did not know
};

bool holds(const std::vector<InputIdentity>& entries, const InputIdentity& input) {
  return std::binary_search(entries.begin(), entries.end(), input);
}
Ledger g_ledger;

std::uint64_t hash_bytes(std::uint64_t h, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 1099511628211ull;
  }
  return h;
}

// Reads `size` bytes at `offset` whole; false when the file gives fewer.
bool read_block(FileHandle file, char* into, std::size_t size, std::int64_t offset) {
  std::size_t have = 0;
  while (have < size) {
    const long long got = file_read_at(file, into + have, size - have,
                                       offset + static_cast<std::int64_t>(have));
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

std::string with_suffix(const std::string& path, std::string_view suffix) {
  std::string named(path);
  named += suffix;
  return named;
}

}  // namespace

std::optional<InputIdentity> input_identity(const DosReader& input) {
  const std::int64_t size = dos_file_size(input);
  if (size <= 0) return std::nullopt;
  std::vector<char> block(kBlock);
  std::uint64_t h = 14695981039346656037ull;
  const std::size_t front = size < static_cast<std::int64_t>(2 * kBlock) ? static_cast<std::size_t>(size) : kBlock;
  for (std::size_t at = 0; at < front; at += kBlock) {
    const std::size_t part = std::min(kBlock, front - at);
    if (!read_block(input.fd, block.data(), part, static_cast<std::int64_t>(at))) return std::nullopt;
    h = hash_bytes(h, block.data(), part);
  }
  if (front < static_cast<std::size_t>(size)) {
    if (!read_block(input.fd, block.data(), kBlock, size - static_cast<std::int64_t>(kBlock))) {
      return std::nullopt;
    }
    h = hash_bytes(h, block.data(), kBlock);
  }
  return InputIdentity{size, h};
}

std::optional<InputIdentity> input_identity_of(const char* path) {
  // A FIFO is not opened twice: its writer would find no reader between the two openings.
  const DosEntry entry = dos_probe(path);
  if (!entry.exists || !entry.takes_mail || entry.char_device) return std::nullopt;
  DosReader in;
  if (!dos_open_read(in, path)) return std::nullopt;
  const std::optional<InputIdentity> identity = input_identity(in);
  dos_close(in);
  return identity;
}

std::string ledger_text(std::vector<InputIdentity> entries) {
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::string text(kFirstLine);
  for (const InputIdentity& entry : entries) {
    std::array<char, 48> line{};
    std::snprintf(line.data(), line.size(), "%lld %016llx\n", static_cast<long long>(entry.size),
                  static_cast<unsigned long long>(entry.hash));
    text += line.data();
  }
  return text;
}

std::optional<std::vector<InputIdentity>> ledger_entries(std::string_view text) {
  if (text.substr(0, kFirstLine.size()) != kFirstLine) return std::nullopt;
  text.remove_prefix(kFirstLine.size());
  std::vector<InputIdentity> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() - blank - 1 != 16) return std::nullopt;
    InputIdentity entry;
    const auto size = std::from_chars(line.data(), line.data() + blank, entry.size);
    const auto hash = std::from_chars(line.data() + blank + 1, line.data() + line.size(), entry.hash, 16);
    if (size.ec != std::errc() || size.ptr != line.data() + blank || entry.size <= 0 ||
        hash.ec != std::errc() || hash.ptr != line.data() + line.size()) {
      return std::nullopt;
    }
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void ledger_start() {
  g_ledger = Ledger{};
  g_ledger.path = std::string(run_settings.output_dir.data()) + std::string(kSortedLedgerName);
  std::string text;
  const OwnRead read = own_file_load(g_ledger.path.c_str(), kLedgerLimit, text);
  // A folder that cannot hold the ledger's name holds no destination either.
  if (read == OwnRead::absent || (read == OwnRead::failed && (errno == ENAMETOOLONG || errno == ENOTDIR))) {
    g_ledger.usable = true;
    return;
  }
  if (read == OwnRead::failed) {
    g_ledger.error = errno;
    print_error(Msg::ledger_unusable, g_ledger.path.c_str(), system_failure_text(errno).c_str());
    return;
  }
  if (read == OwnRead::read) {
    if (std::optional<std::vector<InputIdentity>> entries = ledger_entries(text)) {
      g_ledger.found = std::move(*entries);
      g_ledger.usable = true;
      return;
    }
  }
  // Damaged, too large, a link or no file: what it says is not trusted, and it is kept for a
  // look, out of the way of the ledger this run writes.
  const std::string aside = with_suffix(g_ledger.path, ".bad");
  if (run_settings.dry_run) {
    print_error(Msg::ledger_set_aside_preview, g_ledger.path.c_str(), aside.c_str());
    return;
  }
  if (!own_file_set_aside(g_ledger.path.c_str(), aside.c_str())) {
    g_ledger.error = errno;
    print_error(Msg::ledger_unusable, g_ledger.path.c_str(), system_failure_text(errno).c_str());
    return;
  }
  print_error(Msg::ledger_set_aside, g_ledger.path.c_str(), aside.c_str());
  g_ledger.usable = true;
}

bool ledger_holds(const InputIdentity& input) {
  return holds(g_ledger.found, input) || holds(g_ledger.added, input);
}

bool ledger_held_before(const InputIdentity& input) { return holds(g_ledger.found, input); }

void ledger_add(const InputIdentity& input) {
  if (holds(g_ledger.found, input)) return;
  const auto at = std::lower_bound(g_ledger.added.begin(), g_ledger.added.end(), input);
  if (at != g_ledger.added.end() && *at == input) return;
  g_ledger.added.insert(at, input);
}

bool ledger_finish() {
  if (run_settings.dry_run || g_ledger.added.empty()) return true;
  int error = g_ledger.error;
  if (g_ledger.usable) {
    // Made from the ledger as it is in the hold of the update: what another run into this
    // folder noted since this run read it is kept, and what this run notes is kept by the next.
    const bool written = own_file_update(
        g_ledger.path.c_str(), kLedgerLimit, [](OwnRead read, std::string_view text) {
          std::vector<InputIdentity> entries = g_ledger.found;
          entries.insert(entries.end(), g_ledger.added.begin(), g_ledger.added.end());
          if (read == OwnRead::read) {
            if (std::optional<std::vector<InputIdentity>> theirs = ledger_entries(text)) {
              entries.insert(entries.end(), theirs->begin(), theirs->end());
            }
          }
          return ledger_text(std::move(entries));
        });
    // An output folder that is not there holds no mail of this run (its destinations lie
    // elsewhere, or none was written): nothing to keep.
    if (written || errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) {
      g_ledger.found.insert(g_ledger.found.end(), g_ledger.added.begin(), g_ledger.added.end());
      std::sort(g_ledger.found.begin(), g_ledger.found.end());
      g_ledger.added.clear();
      return true;
    }
    error = errno;
  }
  // The run's record is what tells the same command again that these inputs are sorted; it
  // notes them in the ledger then. Without a record nothing would, and a status of 2 would ask
  // for the very rerun that sorts them again: the run ends as done, saying that the next run
  // will not know them.
  if (resume_recording()) {
    print_error(Msg::ledger_write_failed_record_kept, g_ledger.path.c_str(),
                system_failure_text(error).c_str());
    print_error(Msg::ledger_rerun_hint);
    return false;
  }
  if (g_ledger.usable) {
    print_error(Msg::ledger_write_failed, g_ledger.path.c_str(), system_failure_text(error).c_str());
  }
  return true;
}
