// A destination file read back into its mails, in one pass and with a fingerprint for each: the
// writer puts a delimiter line (the delimiter byte and CR LF) between two mails, and ends an open
// last line with CR LF before it, so the mails are what stands between delimiter lines, the file's
// start and its end. A line is a delimiter line as the text-mode reader sees it: the delimiter
// byte alone once CR bytes are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "verify/mail_digest.h"

struct DosReader;

// How many first bytes of a mail the head fingerprint covers: a torn copy of a mail begins with
// the same ones, and few other mails do.
inline constexpr std::uint64_t kMailHeadBytes = 256;

// One mail as the destination holds it.
struct StoredMail {
  std::int64_t offset = 0;  // where its bytes begin in the file
  MailDigest whole;         // its bytes up to the next delimiter line or the end
  // Its bytes without a last CR LF, which the writer adds to a mail that ended without a line
  // end when another mail follows; valid when ends_cr_lf.
  MailDigest without_line_end;
  bool ends_cr_lf = false;
  bool last = false;        // the file's last mail (nothing follows it)
  MailDigest head;          // its first kMailHeadBytes bytes (all of them, when shorter)
};

// The splitting as a state that takes the file's bytes in pieces of any size.
struct DestinationSplit {
  int delimiter = 0;
  std::function<void(const StoredMail&)> each;
  std::int64_t offset = 0;        // of the next byte fed
  std::int64_t mail_start = 0;
  DigestState digest;             // the mail's bytes but the last two
  DigestState head;               // its first kMailHeadBytes bytes
  char lag[2] = {};               // the mail's last two bytes, fed behind
  int lag_size = 0;
  // The line being read: at its start, or with only CR bytes since (held back, as they belong
  // to a delimiter line if the delimiter byte follows); or the delimiter byte seen behind them,
  // and more CR bytes held, until the line feed says it is a delimiter line.
  bool at_line_start = true;
  bool delimiter_seen = false;
  std::int64_t crs_before = 0;
  std::int64_t crs_after = 0;
};

// Starts the splitting of a destination file at its first byte, mails ended by `delimiter`.
void destination_split_start(DestinationSplit& split, int delimiter,
                             std::function<void(const StoredMail&)> each);
// Takes the next bytes of the file; `each` is called for every mail that they complete.
void destination_split_feed(DestinationSplit& split, std::string_view bytes);
// The end of the file: the last mail (possibly empty) goes to `each`.
void destination_split_end(DestinationSplit& split);

// Reads the open destination from its start to the end of its text (the file's end, or its
// first Ctrl-Z) in its stored bytes and hands each mail
// to `each`; false when a read failed (read_failed is set then).
[[nodiscard]] bool read_destination_mails(DosReader& file, int delimiter,
                                          std::function<void(const StoredMail&)> each);
