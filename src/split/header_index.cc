#include "split/header_index.h"

#include <bit>
#include <cstring>

#include "config/run_settings.h"
#include "output/header_filter.h"
#include "platform/dos_reader.h"
#include "split/header_lines.h"
#include "text/charsets.h"
#include "text/stored_text.h"
#include "text/mail_lines.h"
#include "text/sjis.h"

namespace {

constexpr std::uint64_t bit(int item) { return std::uint64_t{1} << item; }

// Whether the line begins with the item's name; `line_word` is ascii_upper_word of the line. A name
// holds no zero byte, so a line shorter than its first 8 bytes fails the word comparison.
bool begins_with_item(std::string_view text, std::uint64_t line_word, const HeaderItem& item) {
  if ((line_word & item.prefix_mask) != item.prefix) return false;
  // The word matched the first 8 bytes: the rest is compared.
  return item.name.size() <= 8 || begins_with_nocase(text.substr(8), item.name.substr(8));
}

int add_item(HeaderIndex& x, std::string_view name) {
  for (int k = 0; k < x.item_count; ++k) {
    const std::string_view known = x.items[static_cast<std::size_t>(k)].name;
    if (known.size() == name.size() && begins_with_nocase(known, name)) return k;
  }
  const int k = x.item_count++;
  HeaderItem& item = x.items[static_cast<std::size_t>(k)];
  item.name = name;
  item.prefix = ascii_upper_word(name);
  item.prefix_mask = name.size() >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * name.size())) - 1;
  if (name.size() < 3) {
    for (std::uint64_t& items : x.by_third_byte) items |= bit(k);
  } else {
    const auto third = static_cast<unsigned char>(name[2]);
    x.by_third_byte[third] |= bit(k);
    if (third >= 'A' && third <= 'Z') x.by_third_byte[third + 0x20] |= bit(k);
    if (third >= 'a' && third <= 'z') x.by_third_byte[third - 0x20] |= bit(k);
  }
  if (name.empty()) {
    x.empty_names |= bit(k);
    for (std::uint64_t& items : x.by_first_byte) items |= bit(k);
    return k;
  }
  const auto first = static_cast<unsigned char>(name[0]);
  x.by_first_byte[first] |= bit(k);
  if (first >= 'A' && first <= 'Z') x.by_first_byte[first + 0x20] |= bit(k);
  if (first >= 'a' && first <= 'z') x.by_first_byte[first - 0x20] |= bit(k);
  return k;
}

// The items whose first line lies in front of the position.
std::uint64_t items_before(const HeaderIndex& x, std::int64_t position) {
  std::uint64_t before = 0;
  for (std::uint64_t left = x.found; left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    if (x.items[static_cast<std::size_t>(k)].at < position) before |= bit(k);
  }
  return before;
}

std::uint64_t unseen_items(const HeaderIndex& x) {
  const std::uint64_t all = x.item_count >= 64 ? ~std::uint64_t{0} : bit(x.item_count) - 1;
  return all & ~x.found;
}

// Notes the header line `text` (no later piece of a line), which begins at `at`, as the first
// line of each wanted item whose name it begins with; `line_end` as HeaderItem::line_end. The
// items still wanted. Asked of every header line: taken into the reading's loop, not called.
[[gnu::always_inline]] inline std::uint64_t note_items(HeaderIndex& x, std::string_view text,
                                                       std::int64_t at, std::int64_t line_end,
                                                       std::uint64_t wanted) {
  std::uint64_t candidates =
      (text.empty() ? x.empty_names : x.by_first_byte[static_cast<unsigned char>(text[0])]) & wanted;
  if (text.size() >= 3) candidates &= x.by_third_byte[static_cast<unsigned char>(text[2])];
  const std::uint64_t line_word = candidates != 0 ? ascii_upper_word(text) : 0;
  while (candidates != 0) {
    const int k = std::countr_zero(candidates);
    candidates &= candidates - 1;
    HeaderItem& item = x.items[static_cast<std::size_t>(k)];
    if (begins_with_item(text, line_word, item)) {
      item.at = at;
      item.line_end = line_end;
      x.found |= bit(k);
      wanted &= ~bit(k);
    }
  }
  return wanted;
}

// Reads the lines from `from` on and records the first line of each wanted item. Stops at the
// line start `until`, once no item is wanted, at the empty line or at the end of the text (both
// end the header: `ended`). Later pieces of a long line are no lines of their own. The line
// start where it stopped.
// With `kept`, the lines are also taken into the kept header until it is complete.
std::int64_t sweep(HeaderIndex& x, DosReader& in, std::int64_t from, std::int64_t until,
                   std::uint64_t wanted, KeptHeader* kept = nullptr) {
  if (!dos_seek(in, from)) {
    x.ended = true;
    return from;
  }
  TextLine line;
  std::int64_t start = from;
  std::int64_t piece_start = from;
  bool inside_line = false;
  bool keeping = kept != nullptr;
  for (;;) {
    if (!inside_line) {
      start = dos_tell(in);
      if (start >= until || (wanted == 0 && !keeping)) return start;
    }
    piece_start = dos_tell(in);
    if (!dos_next_line(in, kMailLineMax, line)) {
      x.ended = true;
      if (keeping) kept_header_text_ended(*kept, piece_start);
      return dos_tell(in);
    }
    inside_line = line.more;
    if (keeping) keeping = kept_header_line(*kept, piece_start, line, dos_tell(in));
    if (line.continued) continue;
    if (is_empty_line(line)) {
      x.empty_at = start;
      x.empty_behind = dos_tell(in);
      x.ended = true;
      return x.empty_behind;
    }
    wanted = note_items(x, line.text, start, -1, wanted);
  }
}

// Every item not found has no line noted: only the found ones are looked at.
void forget_items(HeaderIndex& x, std::uint64_t items) {
  for (std::uint64_t left = items & x.found; left != 0; left &= left - 1) {
    HeaderItem& item = x.items[static_cast<std::size_t>(std::countr_zero(left))];
    item.at = item.line_end = -1;
  }
  x.found &= ~items;
}

void forget_all(HeaderIndex& x, std::int64_t mail_start) {
  forget_items(x, x.found);
  x.empty_at = x.empty_behind = -1;
  x.ended = false;
  x.frontier = mail_start;
}

// The header of a mail that begins at `mail_start` read straight from the reader's buffer, as
// nearly every header can be: it lies there whole up to its empty line, every line ended by
// CR LF, no other CR, none longer than a line is held, no delimiter line in front of the empty
// line. One pass over its bytes then finds the first line of every item, the empty line and
// the lines the copy keeps, and each found line can be looked at again where it lies. False
// where the header is not so: then the line reader takes it from the start (what was noted here
// is forgotten first).
bool scan_buffered_header(HeaderIndex& x, DosReader& in, std::int64_t mail_start) {
  const int delimiter = run_settings.delimiter;
  // Text mode drops or stops at those bytes: only the line reader knows their lines.
  if (delimiter == '\r' || delimiter == '\n' || delimiter == 0x1A) return false;
  const std::string_view text = dos_buffered_text(in, mail_start);
  if (text.empty()) return false;
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* const* const cut_headers = run_settings.cut_headers.data();
  KeptHeader& kept = x.kept;
  kept_header_begin(kept, mail_start, plan_settings(run_settings));
  bool keeping = true;
  HeaderFilter filter;
  std::uint64_t wanted = unseen_items(x);
  for (const char* p = base;;) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const std::size_t window = left < kMailLineMax ? left : kMailLineMax;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', window));
    if (lf == nullptr || lf == p || lf[-1] != '\r') return false;
    const std::string_view line(p, static_cast<std::size_t>(lf - 1 - p));
    const std::int64_t at = mail_start + (p - base);
    const std::int64_t behind = at + (lf + 1 - p);
    p = lf + 1;
    if (line.empty()) {
      if (!stored_as_written(base, static_cast<std::size_t>(p - base))) return false;
      if (keeping && kept_header_take(kept, at, behind)) {
        kept.complete = true;
        kept.end = behind;
      } else {
        kept.start = -1;
      }
      kept.open = false;
      x.empty_at = at;
      x.empty_behind = behind;
      x.ended = true;
      x.frontier = behind;
      x.text_in_utf8 =
          lines_read_as_utf8(text.substr(0, static_cast<std::size_t>(at - mail_start)));
      return true;
    }
    if (line.size() == 1 && static_cast<unsigned char>(line[0]) == delimiter) return false;
    wanted = note_items(x, line, at, behind, wanted);
    if (keeping && header_filter_keeps(filter, cut_headers, line)) {
      keeping = kept_header_take(kept, at, behind);
    }
  }
}

}  // namespace

void header_index_start(HeaderIndex& x) {
  x = HeaderIndex{};
  x.date_item = add_item(x, "Date:");
  for (int i = 0; pattern_header_at(i) != nullptr; ++i) {
    const int k = add_item(x, pattern_header_at(i));
    x.item_of_pattern[static_cast<std::size_t>(i)] = k;
    x.patterns_of_item[static_cast<std::size_t>(k)] |= std::uint64_t{1} << i;
  }
}

bool header_index_mail(HeaderIndex& x, DosReader& in, std::int64_t mail_start) {
  const bool known_stretch = mail_start < x.frontier &&
                             (x.empty_at < 0 || x.empty_at >= mail_start);
  x.kept.start = -1;
  x.kept.open = false;
  KeptHeader* kept = nullptr;
  if (!known_stretch) {
    forget_all(x, mail_start);
    x.base = mail_start;
    if (scan_buffered_header(x, in, mail_start)) return true;
    forget_all(x, mail_start);
  }
  // The header that is not whole in the buffer is read for its text on its own: the sweeps
  // below stop where the patterns' names are found, and seek to where they begin.
  x.text_in_utf8 = header_in_utf8(in, mail_start);
  if (!known_stretch) {
    kept_header_begin(x.kept, mail_start, plan_settings(run_settings));
    kept = &x.kept;
  } else {
    // The names whose first line lies in front of this mail: their next line, if any, is
    // somewhere between here and the frontier, or behind it.
    const std::uint64_t passed = items_before(x, mail_start);
    forget_items(x, passed);
    if (passed != 0) (void)sweep(x, in, mail_start, x.frontier, passed);
  }
  x.base = mail_start;
  if (!x.ended) x.frontier = sweep(x, in, x.frontier, INT64_MAX, unseen_items(x), kept);
  return x.frontier > mail_start;
}

std::uint64_t header_index_patterns_found(const HeaderIndex& x) {
  std::uint64_t found = 0;
  for (std::uint64_t left = x.found; left != 0; left &= left - 1) {
    found |= x.patterns_of_item[static_cast<std::size_t>(std::countr_zero(left))];
  }
  return found;
}
