#include "verify/destination_mails.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dos_reader.h"
#include "text/stored_text.h"

namespace {

// Feeds the mail's bytes two behind, so that its fingerprint without a last CR LF is at hand
// when the mail ends.
void feed_mail(DestinationSplit& s, std::string_view bytes) {
  if (bytes.empty()) return;
  if (s.head.length < kMailHeadBytes) {
    digest_feed(s.head, bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(
                            bytes.size(), kMailHeadBytes - s.head.length))));
  }
  if (bytes.size() >= 2) {
    digest_feed(s.digest, std::string_view(s.lag, static_cast<std::size_t>(s.lag_size)));
    digest_feed(s.digest, bytes.substr(0, bytes.size() - 2));
    std::memcpy(s.lag, bytes.data() + bytes.size() - 2, 2);
    s.lag_size = 2;
    return;
  }
  if (s.lag_size == 2) {
    digest_feed(s.digest, std::string_view(s.lag, 1));
    s.lag[0] = s.lag[1];
    s.lag_size = 1;
  }
  s.lag[s.lag_size++] = bytes[0];
}

void feed_crs(DestinationSplit& s, std::int64_t count) {
  static constexpr char kCrs[64] = {'\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                    '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                    '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                    '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                    '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                    '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                                    '\r', '\r', '\r', '\r'};
  while (count > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, sizeof kCrs));
    feed_mail(s, std::string_view(kCrs, n));
    count -= static_cast<std::int64_t>(n);
  }
}

// The line held back as a possible delimiter line turned out to be mail text.
void release_held_line(DestinationSplit& s) {
  feed_crs(s, s.crs_before);
  if (s.delimiter_seen) {
    const char d = static_cast<char>(s.delimiter);
    feed_mail(s, std::string_view(&d, 1));
  }
  feed_crs(s, s.crs_after);
  s.crs_before = s.crs_after = 0;
  s.delimiter_seen = false;
  s.at_line_start = false;
}

void end_mail(DestinationSplit& s, bool last) {
  StoredMail mail;
  mail.offset = s.mail_start;
  mail.last = last;
  mail.ends_cr_lf = s.lag_size == 2 && s.lag[0] == '\r' && s.lag[1] == '\n';
  if (mail.ends_cr_lf) mail.without_line_end = digest_value(s.digest);
  digest_feed(s.digest, std::string_view(s.lag, static_cast<std::size_t>(s.lag_size)));
  mail.whole = digest_value(s.digest);
  mail.head = digest_value(s.head);
  s.digest = DigestState{};
  s.head = DigestState{};
  s.lag_size = 0;
  if (s.each) s.each(mail);
}

}  // namespace

void destination_split_start(DestinationSplit& split, int delimiter,
                             std::function<void(const StoredMail&)> each) {
  split = DestinationSplit{};
  split.delimiter = delimiter;
  split.each = std::move(each);
}

// Delimiter lines are rare and hold the delimiter byte: the bytes are searched for that byte,
// and everything between two of them that begin a line is fed to the mail in one piece. A line
// is a delimiter line when, CR bytes left out, it is the delimiter byte alone; the CR bytes at a
// line's start are held back until the byte behind them tells.
void destination_split_feed(DestinationSplit& s, std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const char d = static_cast<char>(s.delimiter);
  const auto advance = [&](const char* to) {
    s.offset += to - p;
    p = to;
  };
  if (d == '\r' || d == '\n') {
    // Text mode leaves neither byte in a line's text: no line is a delimiter line.
    feed_mail(s, bytes);
    advance(end);
    return;
  }
  while (p < end) {
    if (s.delimiter_seen) {
      // The line so far: CR bytes, the delimiter byte, CR bytes.
      if (*p == '\r') {
        ++s.crs_after;
        advance(p + 1);
      } else if (*p == '\n') {
        advance(p + 1);
        end_mail(s, false);
        s.mail_start = s.offset;
        s.delimiter_seen = false;
        s.crs_before = s.crs_after = 0;
        s.at_line_start = true;
      } else {
        release_held_line(s);
      }
      continue;
    }
    if (s.at_line_start && s.crs_before > 0) {
      // CR bytes held from the last piece: what follows them decides.
      if (*p == '\r') {
        ++s.crs_before;
        advance(p + 1);
        continue;
      }
      if (*p == d) {
        s.delimiter_seen = true;
        advance(p + 1);
        continue;
      }
      release_held_line(s);
    }
    const char* run = p;
    const void* found = std::memchr(p, s.delimiter, static_cast<std::size_t>(end - p));
    if (found == nullptr) {
      // Text to the end of the piece; CR bytes behind its last line feed may begin a delimiter
      // line, and are held.
      const char* tail = end;
      while (tail > p && tail[-1] == '\r') --tail;
      const bool line_start = tail > p ? tail[-1] == '\n' : s.at_line_start;
      if (!line_start) tail = end;
      feed_mail(s, std::string_view(run, static_cast<std::size_t>(tail - run)));
      s.crs_before = end - tail;
      s.at_line_start = line_start;
      advance(end);
      break;
    }
    const char* q = static_cast<const char*>(found);
    const char* line = q;
    while (line > p && line[-1] == '\r') --line;
    const bool line_start = line > p ? line[-1] == '\n' : s.at_line_start;
    if (!line_start) {
      // The byte inside a line of text.
      feed_mail(s, std::string_view(run, static_cast<std::size_t>(q + 1 - run)));
      s.at_line_start = false;
      advance(q + 1);
      continue;
    }
    feed_mail(s, std::string_view(run, static_cast<std::size_t>(line - run)));
    s.crs_before = q - line;
    s.delimiter_seen = true;
    advance(q + 1);
  }
}

void destination_split_end(DestinationSplit& s) {
  if (s.delimiter_seen || s.crs_before > 0) release_held_line(s);
  end_mail(s, true);
}

bool read_destination_mails(DosReader& file, int delimiter,
                            std::function<void(const StoredMail&)> each) {
  DestinationSplit split;
  destination_split_start(split, delimiter, std::move(each));
  for (;;) {
    std::string_view bytes = dos_read_stored(file);
    if (file.read_failed) return false;
    if (bytes.empty()) break;
    // The text ends at the first Ctrl-Z, as text mode reads the file: what stands behind it
    // is no mail that a reader of the destination sees.
    const char* const end_mark = first_ctrl_z(bytes.data(), bytes.size());
    if (end_mark != nullptr) bytes = bytes.substr(0, static_cast<std::size_t>(end_mark - bytes.data()));
    destination_split_feed(split, bytes);
    if (end_mark != nullptr) break;
  }
  destination_split_end(split);
  return true;
}
