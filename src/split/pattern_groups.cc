#include "split/pattern_groups.h"

#include <bit>
#include <cstring>
#include <string>

#include "config/run_settings.h"
#include "split/header_lines.h"
#include "text/header_decode.h"
#include "text/mail_lines.h"
#include "text/sjis.h"

namespace {

constexpr PatternSet bit(int pattern) { return PatternSet{1} << pattern; }

// The patterns in front of the lowest one of the set.
constexpr PatternSet before_lowest(PatternSet set) { return (set & (~set + 1)) - 1; }

// The patterns that are still worth looking for: wanted, not yet found, and in front of the
// first one found.
PatternSet still_sought(PatternSet wanted, PatternSet found) {
  PatternSet sought = wanted & ~found;
  if (found != 0) sought &= before_lowest(found);
  return sought;
}

int first_of(PatternSet set) { return set == 0 ? -1 : std::countr_zero(set); }

// The next place from `at` on where a sought pattern may begin: when they all begin with one
// byte (the list tags "[name:" of one header), memchr finds it.
const char* next_candidate(const PatternGroups& g, PatternSet sought, const char* at,
                           const char* end) {
  const auto k = static_cast<std::size_t>(std::countr_zero(sought));
  const auto byte = static_cast<unsigned char>(g.search[k][0]);
  if ((sought & ~g.beginning_with[byte]) == 0) {
    const void* hit = std::memchr(at, byte, static_cast<std::size_t>(end - at));
    return hit != nullptr ? static_cast<const char*>(hit) : end;
  }
  // A few first bytes, all of one header name's patterns: a place where one of them stands.
  if (g.first_bytes[k].count > 0 && (sought & ~g.same_header[k]) == 0) {
    return first_of_sought(g.first_bytes[k], at, end);
  }
  while (at < end && (g.beginning_with[static_cast<unsigned char>(*at)] & sought) == 0) ++at;
  return at;
}

// Searches `text` for the sought patterns and adds those found to `found`.
void search_text(const PatternGroups& g, PatternSet wanted, std::string_view text,
                 PatternSet& found) {
  PatternSet sought = still_sought(wanted, found) & ~g.always;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); sought != 0; ++at) {
    at = next_candidate(g, sought, at, end);
    if (at == end) break;
    PatternSet here = g.beginning_with[static_cast<unsigned char>(*at)] & sought;
    here &= at + 1 < end ? g.second_byte[static_cast<unsigned char>(at[1])] : g.one_byte;
    const std::size_t left = static_cast<std::size_t>(end - at);
    while (here != 0) {
      const int k = std::countr_zero(here);
      here &= here - 1;
      const std::string_view s = g.search[static_cast<std::size_t>(k)];
      if (s.size() <= left && std::memcmp(at, s.data(), s.size()) == 0) {
        found |= bit(k);
        // Nothing behind a pattern found is sought any more.
        sought = still_sought(wanted, found) & ~g.always;
        here &= sought;
      }
    }
  }
}

// The search of one line that arrives in pieces, raw and (DECODE_HEADERS=1) decoded.
struct LineSearch {
  const PatternGroups& groups;
  PatternSet wanted;
  PatternSet found = 0;
  std::string raw_tail;  // the last bytes of the pieces so far
  HeaderDecoder decoder;
  std::string view;  // the tail of the decoded view so far, then the next piece's view

  // Searches the next piece; true once nothing is left to seek.
  bool piece(std::string_view text, bool first, bool last) {
    const std::size_t room = groups.longest > 0 ? groups.longest - 1 : 0;
    if (!first && room > 0) {
      std::string across = raw_tail;
      across.append(text.substr(0, room));
      search_text(groups, wanted, across, found);
    }
    search_text(groups, wanted, text, found);
    if (run_settings.decode_headers == 1 && still_sought(wanted, found) != 0) {
      decode_header_piece(decoder, text, last, view);
      search_text(groups, wanted, view, found);
      if (view.size() > room) view.erase(0, view.size() - room);
    }
    if (!last && room > 0) keep_tail(raw_tail, text, room);
    return still_sought(wanted, found) == 0;
  }
};

}  // namespace

void pattern_groups_start(PatternGroups& g) {
  g = PatternGroups{};
  for (int i = 0; pattern_header_at(i) != nullptr; ++i) {
    const std::string_view header = pattern_header_at(i);
    const std::string_view search = pattern_search_at(i);
    g.count = i + 1;
    g.search[static_cast<std::size_t>(i)] = search;
    for (int j = 0; j <= i; ++j) {
      const std::string_view other = pattern_header_at(j);
      if (other.size() == header.size() && begins_with_nocase(other, header)) {
        g.same_header[static_cast<std::size_t>(i)] |= bit(j);
        g.same_header[static_cast<std::size_t>(j)] |= bit(i);
      }
    }
    if (search.empty() || search == "*") {
      g.always |= bit(i);
    } else {
      g.beginning_with[static_cast<unsigned char>(search[0])] |= bit(i);
      if (search.size() == 1) {
        g.one_byte |= bit(i);
        for (PatternSet& second : g.second_byte) second |= bit(i);
      } else {
        g.second_byte[static_cast<unsigned char>(search[1])] |= bit(i);
      }
      if (search.size() > g.longest) g.longest = search.size();
    }
  }
  for (int i = 0; i < g.count; ++i) {
    SoughtBytes& bytes = g.first_bytes[static_cast<std::size_t>(i)];
    for (PatternSet left = g.same_header[static_cast<std::size_t>(i)] & ~g.always; left != 0;
         left &= left - 1) {
      if (!sought_bytes_add(bytes, g.search[static_cast<std::size_t>(std::countr_zero(left))][0])) {
        bytes = SoughtBytes{};
        break;
      }
    }
  }
}

PatternSet patterns_in_text(const PatternGroups& g, PatternSet wanted, std::string_view text) {
  PatternSet found = wanted & g.always;
  search_text(g, wanted, text, found);
  return found;
}

int first_pattern_in_line(const PatternGroups& g, PatternSet wanted, DosReader& in,
                          TextLine& line) {
  // A line of one piece, as nearly every header line is, needs no state for later pieces.
  if (!line.more && run_settings.decode_headers != 1) {
    return first_of(patterns_in_text(g, wanted, line.text));
  }
  LineSearch search{g, wanted, wanted & g.always, {}, {}, {}};
  bool done = search.piece(line.text, true, !line.more);
  while (line.more) {
    if (!read_mail_line(in, line)) break;
    if (!done) done = search.piece(line.text, false, !line.more);
  }
  return first_of(search.found);
}

int first_pattern_in_whole_line(const PatternGroups& g, PatternSet wanted, std::string_view text) {
  LineSearch search{g, wanted, wanted & g.always, {}, {}, {}};
  (void)search.piece(text, true, true);
  return first_of(search.found);
}
