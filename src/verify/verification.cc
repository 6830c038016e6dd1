#include "verify/verification.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/destination_view.h"
#include "output/mail_plan.h"
#include "output/mail_store.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "split/mailbox_scanner.h"
#include "split/run_summary.h"
#include "text/report.h"
#include "text/sjis.h"
#include "verify/destination_mails.h"
#include "verify/mail_digest.h"

namespace {

enum class MailState : std::uint8_t { found, missing, torn, doubled, skipped, unchecked };

// One mail of an input: what a run writes for it, reduced to its fingerprint.
struct ExpectedMail {
  std::int64_t offset = 0;
  MailDigest digest;
  std::uint32_t input = 0;
  std::int32_t destination = -1;   // -1: skipped by the INI
  bool ends_open = false;          // its last line has no line end
  MailState state = MailState::missing;
  std::uint32_t key = 0;           // its tally
};

enum class DestinationState { pending, read, absent, unreadable };

struct Destination {
  std::string path;                // as the run builds it, for the report
  int same_as = -1;                // another name of the destination read under that index
  DestinationState state = DestinationState::pending;
  std::int64_t mails = 0;
  std::int64_t unaccounted = 0;
  std::int64_t longest_expected = 0;
  std::vector<StoredMail> others;  // unaccounted mails that may be a torn copy
  // Their fingerprints (whole, and without the writer's fix of an open line) and lengths,
  // made when a mail of the destination is missing.
  std::unordered_multimap<MailDigest, std::size_t, MailDigestHash> copies;
  std::vector<std::uint64_t> short_lengths;  // distinct, below kMailHeadBytes, ascending
  std::unordered_multimap<MailDigest, std::uint64_t, MailDigestHash> long_lengths;  // by head
  bool copies_indexed = false;
};

struct Input {
  std::string path;
  bool failed = false;  // not read to its end: not every mail of it was decided
};

// The mails of one key (one destination file, one fingerprint): how many the inputs hold, how
// many the destination holds, and one of them, whose key it is.
struct Tally {
  std::uint32_t expected = 0;
  std::uint32_t found = 0;
  std::uint32_t assigned = 0;
  std::uint32_t mail = 0;  // index in the mails
  bool ends_open = false;
};

// What a destination's name leads to, looked at once, not once a mail: the same for all its mails.
struct LookedAt {
  DosFileId id;        // the file's identity, zero when there is none
  bool device = false;
};

struct Verification {
  std::vector<Input> inputs;
  std::unordered_map<std::string, LookedAt> looked_at;  // by destination path
  // In input order, each input's mails together (a mail's number is its place among them); a
  // deque grows without copying what it holds.
  std::deque<ExpectedMail> mails;
  std::unordered_map<std::size_t, std::int64_t> torn_lengths;  // how much of a torn mail is there
  std::vector<Destination> destinations;
  std::map<std::string, std::int32_t> destination_index;
  // The tallies, found by key in a table of open addressing that holds their numbers (from 1;
  // 0 is a free slot): a few bytes a mail, where a node-based map would take eighty.
  std::vector<Tally> tallies;
  std::vector<std::uint32_t> slots;
  std::uint32_t current_input = 0;
  bool explain = false;
  FilledPaths filled;  // the paths of the plans, for the next mails of a month
};

// Made when a verification starts: nothing is allocated before main sets up what running out of
// memory does.
std::optional<Verification> g;

std::int32_t destination_named(const char* path) {
  const auto [it, added] =
      g->destination_index.emplace(path, static_cast<std::int32_t>(g->destinations.size()));
  if (added) {
    Destination d;
    d.path = path;
    g->destinations.push_back(std::move(d));
  }
  return it->second;
}

// A mail's bytes as they are handed over: into its fingerprint, and its last byte kept.
struct Fingerprinting {
  DigestState digest;
  char last = '\n';
};

bool fingerprint_piece(void* context, std::string_view bytes, bool /*bulk*/) {
  auto& f = *static_cast<Fingerprinting*>(context);
  digest_feed(f.digest, bytes);
  if (!bytes.empty()) f.last = bytes.back();
  return true;
}

// Hands the bytes that a run writes for the mail to the sink (the writer's own function for
// them), leaving the input behind the mail; false when the input could not be read.
bool mail_bytes(DosReader& in, std::int64_t start, bool (*take)(void*, std::string_view, bool),
                void* context) {
  MailPlan plan;
  plan.start = start;
  plan.delimiter = run_settings.delimiter;
  plan.cut_headers = run_settings.cut_headers.data();
  return plan_mail_bytes(in, plan, StoredSink{context, take});
}

// The destination tree as verify sees it, for the run's plan of a mail: of what the disk has, what
// stays true once the run is over, looked at once a name. The input itself is refused as the run
// refuses it (and the run's record, by the plan); a device drops its mails on purpose when the
// destination names it (/dev/null, NUL), not when a file was replaced by a link to one. What this
// user may do with the file now, and whether it is there at all, is no fact of where the run put
// a mail: every other name is a file the run wrote into, and one that cannot be read is said so
// when it is read.
DestinationSeen verify_look(void*, const char* path, const DosFileId& input) {
  auto [it, added] = g->looked_at.try_emplace(path);
  if (added) {
    const DestinationSeen seen = disk_look(path, DosFileId{});
    it->second.id = seen.id;
    it->second.device = seen.exists && seen.device && !seen.link;
  }
  const DosFileId& id = it->second.id;
  DestinationSeen seen;
  seen.exists = seen.takes_mail = seen.may_write = seen.may_read_write = true;
  seen.is_input = id.inode != 0 && id.device == input.device && id.inode == input.inode;
  seen.device = it->second.device;
  return seen;
}

// The mails' own bytes are compared, without separators: how a file's text ends does not matter.
bool verify_ends_open_line(void*, const char*) { return false; }

// The scanner's mail, decided as the run decides it (its plan: the path, the file the lookup in
// any case finds, the refusals) and its fingerprint. A mail the run refuses is in no
// destination: the input stops there, as the run's does, and is not vouched for.
struct Taken {
  ExpectedMail mail;
  Fingerprinting print;
};
Taken g_taken;

MailBegun begin_check(const MailStore&, MailPlan& plan, int planned, DosReader&,
                      StoredSink& sink) {
  g_taken = Taken{};
  ExpectedMail& mail = g_taken.mail;
  mail.offset = plan.start;
  mail.input = g->current_input;
  if (planned != 0) {
    if (plan.refused && plan.has_path) {
      mail.state = MailState::unchecked;
      g->mails.push_back(mail);
    }
    return MailBegun::failed;
  }
  mail.destination = destination_named(plan.path.data());
  sink = {&g_taken.print, fingerprint_piece};
  return MailBegun::write;
}

bool commit_check(const MailStore&, const MailPlan& plan, DosReader&) {
  ExpectedMail& mail = g_taken.mail;
  mail.digest = digest_value(g_taken.print.digest);
  mail.ends_open = mail.digest.length > 0 && g_taken.print.last != '\n';
  // A mail that the INI drops into a device (/dev/null, NUL) is meant to be in no file.
  if (plan.drops) {
    mail.destination = -1;
    mail.state = MailState::skipped;
  }
  g->mails.push_back(mail);
  return true;
}

void take_back_check(const MailStore&, const MailPlan&, DosReader& in) {
  print_error(Msg::mailbox_read_failed, in.path.c_str());
}

void skip_check(const MailStore&, std::int64_t start) {
  ExpectedMail mail;
  mail.offset = start;
  mail.input = g->current_input;
  mail.state = MailState::skipped;
  g->mails.push_back(mail);
}

// Reads every input as a run would; false when a signal asked to stop.
bool read_inputs(const std::vector<std::string>& args, std::size_t first) {
  MailStore store;
  store.view = {nullptr, verify_look, verify_ends_open_line};
  store.filled = &g->filled;
  store.open_input = dos_open_read;
  store.begin = begin_check;
  store.commit = commit_check;
  store.take_back = take_back_check;
  store.skipped = skip_check;
  store.takes_separator = false;
  store.checks_only = true;
  for (std::size_t i = first; i < args.size(); ++i) {
    g->current_input = static_cast<std::uint32_t>(g->inputs.size());
    Input input;
    input.path = args[i];
    g->inputs.push_back(std::move(input));
    DosReader in;
    const int result = process_mailbox(in, args[i].c_str(), store);
    dos_close(in);
    g->inputs.back().failed = result != 0;
    if (stop_signal() != 0) return false;
  }
  return true;
}

// Names of one file are one destination: it is read once, and its mails are matched together.
void join_names_of_one_file() {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::int32_t> by_identity;
  for (std::size_t i = 0; i < g->destinations.size(); ++i) {
    const DosEntry entry = dos_probe(g->destinations[i].path.c_str());
    if (!entry.exists || entry.inode == 0) continue;
    const auto [it, added] =
        by_identity.emplace(std::pair{entry.device, entry.inode}, static_cast<std::int32_t>(i));
    if (!added) g->destinations[i].same_as = it->second;
  }
}

std::int32_t file_of(std::int32_t destination) {
  const int same = g->destinations[static_cast<std::size_t>(destination)].same_as;
  return same >= 0 ? same : destination;
}

std::size_t slot_of(std::int32_t file, const MailDigest& digest) {
  const std::size_t hash =
      MailDigestHash{}(digest) ^ (static_cast<std::size_t>(file) * 0x9e3779b97f4a7c15ull);
  return (hash ^ (hash >> 29)) & (g->slots.size() - 1);
}

// The tally of a key; nullptr when no mail of the inputs has it.
Tally* find_tally(std::int32_t file, const MailDigest& digest) {
  for (std::size_t i = slot_of(file, digest);; i = (i + 1) & (g->slots.size() - 1)) {
    if (g->slots[i] == 0) return nullptr;
    Tally& tally = g->tallies[g->slots[i] - 1];
    const ExpectedMail& mail = g->mails[tally.mail];
    if (mail.digest == digest && file_of(mail.destination) == file) return &tally;
  }
}

void count_expected() {
  std::size_t room = 2;
  while (room < 2 * g->mails.size()) room *= 2;  // at most half full: probes stay short
  g->slots.assign(room, 0);
  g->tallies.reserve(g->mails.size());  // at most one a mail: no copy of them while they grow
  for (std::size_t m = 0; m < g->mails.size(); ++m) {
    ExpectedMail& mail = g->mails[m];
    if (mail.destination < 0) continue;
    const std::int32_t file = file_of(mail.destination);
    std::size_t i = slot_of(file, mail.digest);
    for (; g->slots[i] != 0; i = (i + 1) & (g->slots.size() - 1)) {
      const ExpectedMail& other = g->mails[g->tallies[g->slots[i] - 1].mail];
      if (other.digest == mail.digest && file_of(other.destination) == file) break;
    }
    if (g->slots[i] == 0) {
      Tally tally;
      tally.mail = static_cast<std::uint32_t>(m);
      g->tallies.push_back(tally);
      g->slots[i] = static_cast<std::uint32_t>(g->tallies.size());
    }
    mail.key = g->slots[i] - 1;
    Tally& tally = g->tallies[mail.key];
    ++tally.expected;
    tally.ends_open = mail.ends_open;
    Destination& d = g->destinations[static_cast<std::size_t>(file)];
    d.longest_expected = std::max<std::int64_t>(d.longest_expected, mail.digest.length);
  }
}

// A mail of the destination: one of the inputs' (as written, or with the line end that the
// writer gives an open last line when it appends another mail: never to the file's last mail,
// which nothing follows), or another one.
void account_stored_mail(std::int32_t file, Destination& d, const StoredMail& stored) {
  Tally* found = find_tally(file, stored.whole);
  if (found == nullptr && stored.ends_cr_lf && !stored.last) {
    found = find_tally(file, stored.without_line_end);
    if (found != nullptr && !found->ends_open) found = nullptr;
  }
  if (found != nullptr) {
    ++found->found;
    ++d.mails;
    return;
  }
  // An empty end (a file that is empty, or that ends in a delimiter line) is a mail only when
  // an input has an empty one there.
  if (stored.last && stored.whole.length == 0) return;
  ++d.mails;
  ++d.unaccounted;
  if (static_cast<std::int64_t>(stored.whole.length) <= d.longest_expected + 2) d.others.push_back(stored);
}

// Reads each destination once, its other names skipped; false when a signal asked to stop.
bool read_destinations() {
  for (std::size_t i = 0; i < g->destinations.size(); ++i) {
    if (stop_signal() != 0) return false;
    Destination& d = g->destinations[i];
    if (d.same_as >= 0) continue;
    const DosEntry entry = dos_probe(d.path.c_str());
    if (!entry.exists) {
      d.state = DestinationState::absent;
      continue;
    }
    DosReader file;
    // A FIFO or a socket is never opened: it is no destination a run writes.
    int why = entry.directory ? EISDIR : EINVAL;
    const bool opened = !entry.directory && entry.takes_mail && dos_open_read(file, d.path.c_str());
    if (!opened) {
      if (!entry.directory && entry.takes_mail) why = errno;
      print_error(Msg::destination_open_failed, d.path.c_str());
      print_failure_reason(d.path.c_str(), why);
      d.state = DestinationState::unreadable;
      continue;
    }
    // A run that appends to it meanwhile is waited for: its mail is never read half.
    const InputLock lock = dos_lock_input(file);
    if (lock == InputLock::stopped) {
      dos_close(file);
      return false;
    }
    const auto file_index = static_cast<std::int32_t>(i);
    const bool read = read_destination_mails(file, run_settings.delimiter, [&](const StoredMail& m) {
      account_stored_mail(file_index, d, m);
    });
    dos_close(file);
    if (!read) {
      print_error(Msg::mailbox_read_failed, d.path.c_str());
      d.state = DestinationState::unreadable;
      continue;
    }
    d.state = DestinationState::read;
  }
  return stop_signal() == 0;
}

// Each mail's state from the counts of its key: the first ones found, the rest missing, all of
// them doubled when the destination holds more copies than the inputs.
void decide_states() {
  for (ExpectedMail& mail : g->mails) {
    if (mail.destination < 0) continue;
    const std::int32_t file = file_of(mail.destination);
    const Destination& d = g->destinations[static_cast<std::size_t>(file)];
    if (d.state == DestinationState::unreadable) {
      mail.state = MailState::unchecked;
      continue;
    }
    Tally& tally = g->tallies[mail.key];
    ++tally.assigned;
    if (tally.found > tally.expected) {
      mail.state = MailState::doubled;
    } else {
      mail.state = tally.assigned <= tally.found ? MailState::found : MailState::missing;
    }
  }
}

// The line that names a mail in the report: its Subject: line, else its first line.
ShownLine heading_of(DosReader& in, std::int64_t start) {
  ShownLine shown;
  TextLine line;
  if (!dos_seek(in, start)) return shown;
  bool first = true;
  while (dos_next_line(in, kMailLineMax, line)) {
    if (line.continued) continue;
    if (is_delimiter_line(line, run_settings.delimiter) || is_empty_line(line)) break;
    if (first) show_line(shown, line.text);
    first = false;
    if (begins_with_nocase(line.text, "Subject:")) {
      show_line(shown, line.text);
      break;
    }
  }
  return shown;
}

// The unaccounted mails of a destination by fingerprint, as a missing mail's prefixes are
// compared with them: made once for the destination, however many of its mails are missing.
// A prefix is compared at each length that a short copy has, and at the lengths of the long
// copies that begin with the same kMailHeadBytes bytes: a few for each mail, whatever the
// number of mails in the destination.
void index_copies(Destination& d) {
  if (d.copies_indexed) return;
  d.copies_indexed = true;
  for (std::size_t i = 0; i < d.others.size(); ++i) {
    const StoredMail& m = d.others[i];
    // A torn copy with a mail behind it got the line end that the writer gives an open line.
    for (const MailDigest* digest : {&m.whole, m.ends_cr_lf ? &m.without_line_end : nullptr}) {
      if (digest == nullptr || digest->length == 0) continue;
      d.copies.emplace(*digest, i);
      if (digest->length < kMailHeadBytes) {
        d.short_lengths.push_back(digest->length);
      } else {
        d.long_lengths.emplace(m.head, digest->length);
      }
    }
  }
  std::sort(d.short_lengths.begin(), d.short_lengths.end());
  d.short_lengths.erase(std::unique(d.short_lengths.begin(), d.short_lengths.end()),
                        d.short_lengths.end());
}

// The mail's bytes fed into a fingerprint that is compared with the copies at the lengths where
// one of them may be a beginning of the mail: the longest one, not yet taken, wins.
struct PrefixSearch {
  Destination* d = nullptr;
  std::uint64_t mail_length = 0;
  DigestState digest;
  std::vector<std::uint64_t> stops;  // lengths to compare at, ascending
  std::size_t next = 0;
  std::size_t best = SIZE_MAX;       // index in d->others
  std::uint64_t best_length = 0;
};

void compare_prefix(PrefixSearch& p) {
  const MailDigest prefix = digest_value(p.digest);
  if (p.digest.length == kMailHeadBytes) {
    // The long copies that begin as this mail does: their lengths are the later stops.
    const auto [first, last] = p.d->long_lengths.equal_range(prefix);
    for (auto it = first; it != last; ++it) {
      if (it->second < p.mail_length) p.stops.push_back(it->second);
    }
    std::sort(p.stops.begin() + static_cast<std::ptrdiff_t>(p.next) + 1, p.stops.end());
  }
  const auto [first, last] = p.d->copies.equal_range(prefix);
  for (auto it = first; it != last; ++it) {
    if (p.d->others[it->second].offset < 0) continue;  // another mail's copy already
    p.best = it->second;
    p.best_length = p.digest.length;
    return;
  }
}

bool feed_prefix(void* context, std::string_view bytes, bool /*bulk*/) {
  auto& p = *static_cast<PrefixSearch*>(context);
  while (!bytes.empty() && p.next < p.stops.size()) {
    if (p.stops[p.next] <= p.digest.length) {  // a length met twice
      ++p.next;
      continue;
    }
    const std::uint64_t room = p.stops[p.next] - p.digest.length;
    if (room > bytes.size()) break;
    digest_feed(p.digest, bytes.substr(0, room));
    bytes.remove_prefix(room);
    compare_prefix(p);
    ++p.next;
  }
  digest_feed(p.digest, bytes);
  return true;
}

// Whether an unaccounted mail of the destination is the start of this missing mail, as a crash
// leaves a mail: the mail is torn then, and that copy is its own.
void look_for_torn_copy(DosReader& in, std::size_t index) {
  ExpectedMail& mail = g->mails[index];
  Destination& d = g->destinations[static_cast<std::size_t>(file_of(mail.destination))];
  if (d.others.empty()) return;
  index_copies(d);
  PrefixSearch search;
  search.d = &d;
  search.mail_length = mail.digest.length;
  for (const std::uint64_t length : d.short_lengths) {
    if (length < search.mail_length) search.stops.push_back(length);
  }
  if (kMailHeadBytes < search.mail_length) search.stops.push_back(kMailHeadBytes);
  (void)mail_bytes(in, mail.offset, feed_prefix, &search);
  if (search.best == SIZE_MAX) return;
  mail.state = MailState::torn;
  g->torn_lengths[index] = static_cast<std::int64_t>(search.best_length);
  d.others[search.best].offset = -1;  // taken: it is this mail's copy
  --d.unaccounted;
}

const char* state_word(MailState state) {
  switch (state) {
    case MailState::found: return message_format(Msg::verify_word_found);
    case MailState::missing: return message_format(Msg::verify_word_missing);
    case MailState::torn: return message_format(Msg::verify_word_torn);
    case MailState::doubled: return message_format(Msg::verify_word_doubled);
    case MailState::skipped: return message_format(Msg::verify_word_skipped);
    case MailState::unchecked: break;
  }
  return message_format(Msg::verify_word_unchecked);
}

struct Counts {
  int read = 0, found = 0, skipped = 0, missing = 0, torn = 0, doubled = 0, unchecked = 0;
};

void count(Counts& c, const ExpectedMail& mail) {
  ++c.read;
  switch (mail.state) {
    case MailState::found: ++c.found; break;
    case MailState::doubled: ++c.found; ++c.doubled; break;
    case MailState::missing: ++c.missing; break;
    case MailState::torn: ++c.torn; break;
    case MailState::skipped: ++c.skipped; break;
    case MailState::unchecked: ++c.unchecked; break;
  }
}

const char* destination_path_of(const ExpectedMail& mail) {
  return g->destinations[static_cast<std::size_t>(mail.destination)].path.c_str();
}

// One input's part of the report; its mails lie in [from, to) of the list.
void report_input(const Input& input, std::size_t from, std::size_t to, Counts& all) {
  Counts c;
  bool needs_reading = g->explain;
  for (std::size_t i = from; i < to; ++i) {
    const MailState s = g->mails[i].state;
    needs_reading = needs_reading || s == MailState::missing || s == MailState::doubled;
  }
  DosReader in;
  const bool opened = needs_reading && dos_open_read(in, input.path.c_str()) &&
                      dos_lock_input(in) == InputLock::held;
  for (std::size_t i = from; i < to; ++i) {
    if (opened && g->mails[i].state == MailState::missing) look_for_torn_copy(in, i);
    count(c, g->mails[i]);
  }
  print_output(Msg::verify_input, input.path.c_str(), c.read, c.found, c.skipped, c.missing, c.torn,
               c.doubled);
  for (std::size_t i = from; i < to; ++i) {
    const ExpectedMail& mail = g->mails[i];
    const bool problem = mail.state == MailState::missing || mail.state == MailState::torn ||
                         mail.state == MailState::doubled;
    if (!problem && !g->explain) continue;
    const ShownLine shown = opened ? heading_of(in, mail.offset) : ShownLine{};
    const auto offset = static_cast<long long>(mail.offset);
    const auto number = static_cast<int>(i - from + 1);
    if (mail.state == MailState::missing) {
      print_output(Msg::verify_missing, input.path.c_str(), number, offset, shown.text.data(),
                   destination_path_of(mail));
    } else if (mail.state == MailState::torn) {
      print_output(Msg::verify_torn, input.path.c_str(), number, offset, shown.text.data(),
                   destination_path_of(mail), static_cast<long long>(g->torn_lengths[i]));
    } else if (mail.state == MailState::doubled) {
      print_output(Msg::verify_doubled, input.path.c_str(), number, offset, shown.text.data(),
                   destination_path_of(mail), static_cast<int>(g->tallies[mail.key].found));
    }
    if (!g->explain) continue;
    if (mail.destination < 0) {
      print_output(Msg::verify_mail_skipped, number, offset, state_word(mail.state), shown.text.data());
    } else {
      print_output(Msg::verify_mail, number, offset, state_word(mail.state), shown.text.data(),
                   destination_path_of(mail));
    }
  }
  dos_close(in);
  all.read += c.read;
  all.found += c.found;
  all.skipped += c.skipped;
  all.missing += c.missing;
  all.torn += c.torn;
  all.doubled += c.doubled;
  all.unchecked += c.unchecked;
}

void report_destinations() {
  for (const Destination& d : g->destinations) {
    if (d.same_as >= 0) continue;
    switch (d.state) {
      case DestinationState::read:
        print_output(Msg::verify_destination, d.path.c_str(), static_cast<int>(d.mails),
                     static_cast<int>(d.unaccounted));
        break;
      case DestinationState::absent:
        print_output(Msg::verify_destination_absent, d.path.c_str());
        break;
      case DestinationState::unreadable:
      case DestinationState::pending:
        print_output(Msg::verify_destination_unread, d.path.c_str());
        break;
    }
  }
}

}  // namespace

VerifyOutcome verify_inputs(const std::vector<std::string>& args, std::size_t first, bool explain) {
  g.emplace();
  g->explain = explain;
  if (!read_inputs(args, first)) return VerifyOutcome::stopped;
  join_names_of_one_file();
  count_expected();
  if (!read_destinations()) {
    print_error(Msg::verify_stopped, stop_signal());
    return VerifyOutcome::stopped;
  }
  decide_states();
  Counts all;
  std::size_t from = 0;
  for (std::uint32_t i = 0; i < g->inputs.size(); ++i) {
    std::size_t to = from;
    while (to < g->mails.size() && g->mails[to].input == i) ++to;
    if (g->inputs[i].failed && from == to) continue;  // said by its message
    report_input(g->inputs[i], from, to, all);
    from = to;
  }
  report_destinations();
  bool any_unread = std::any_of(g->inputs.begin(), g->inputs.end(), [](const Input& in) { return in.failed; });
  any_unread = any_unread || all.unchecked > 0;
  if (any_unread) {
    print_output(Msg::verify_not_read, all.unchecked, all.missing, all.torn);
  } else if (all.missing + all.torn > 0) {
    print_output(Msg::verify_some_missing, all.missing, all.torn);
  } else {
    print_output(Msg::verify_all_found, all.read - all.skipped, all.skipped, all.doubled);
  }
  // A mail there twice is as wrong as one not there: the archive no longer is the mailbox.
  const bool missing = all.missing + all.torn + all.doubled > 0;
  g.reset();
  if (any_unread) return VerifyOutcome::unreadable;
  return missing ? VerifyOutcome::missing : VerifyOutcome::accounted;
}
