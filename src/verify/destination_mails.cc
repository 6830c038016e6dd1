#include "verify/destination_mails.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dos_reader.h"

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
  s.may_be_delimiter = false;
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

void destination_split_feed(DestinationSplit& s, std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (!s.in_line) {
      s.in_line = true;
      s.may_be_delimiter = true;
      s.delimiter_seen = false;
      s.crs_before = s.crs_after = 0;
    }
    if (s.may_be_delimiter) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '\r') {
        ++(s.delimiter_seen ? s.crs_after : s.crs_before);
        ++p;
      } else if (c == s.delimiter && !s.delimiter_seen) {
        s.delimiter_seen = true;
        ++p;
      } else if (c == '\n' && s.delimiter_seen) {
        // A delimiter line: the mail in front of it ends where the line begins.
        ++p;
        s.offset += p - bytes.data();
        bytes.remove_prefix(static_cast<std::size_t>(p - bytes.data()));
        p = bytes.data();
        end_mail(s, false);
        s.mail_start = s.offset;
        s.in_line = false;
        s.may_be_delimiter = false;
      } else {
        release_held_line(s);
      }
      continue;
    }
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
    feed_mail(s, std::string_view(p, static_cast<std::size_t>(stop - p)));
    if (lf != nullptr) s.in_line = false;
    p = stop;
  }
  s.offset += end - bytes.data();
}

void destination_split_end(DestinationSplit& s) {
  if (s.may_be_delimiter) release_held_line(s);
  end_mail(s, true);
}

bool read_destination_mails(DosReader& file, int delimiter,
                            std::function<void(const StoredMail&)> each) {
  DestinationSplit split;
  destination_split_start(split, delimiter, std::move(each));
  for (;;) {
    const std::string_view bytes = dos_read_stored(file);
    if (file.read_failed) return false;
    if (bytes.empty()) break;
    destination_split_feed(split, bytes);
  }
  destination_split_end(split);
  return true;
}
