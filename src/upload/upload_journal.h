// The journal of the uploads into one folder of one account: what is known to be there, so that
// the same command again sends only what is missing. A mail is known by its number in its
// destination file and its size; the lines are appended, one per event:
//   uidvalidity V          the folder's UIDVALIDITY when the lines below were written
//   sent N SIZE            mail N was about to be sent (in flight until its "done")
//   done N SIZE UID        the server took mail N (UID from APPENDUID, else 0)
// A line cut short by a stop is no line. The lines are kept under a name of the account and
// folder in the run's state directory, a file of its owner's alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct JournalMail {
  std::uint64_t size = 0;
  bool done = false;        // the server took it, under the journal's UIDVALIDITY
  std::uint32_t uid = 0;    // its UID there, 0 when unknown
};

struct JournalState {
  std::uint32_t uidvalidity = 0;        // 0: none recorded
  std::map<int, JournalMail> mails{};   // by number in the destination file
};

// What the journal's lines say. Mails recorded under an earlier UIDVALIDITY than the last
// one are no longer known to be done: they are as if in flight.
[[nodiscard]] JournalState read_journal(std::string_view text);

[[nodiscard]] std::string journal_uidvalidity_line(std::uint32_t uidvalidity);
[[nodiscard]] std::string journal_sent_line(int number, std::uint64_t size);
[[nodiscard]] std::string journal_done_line(int number, std::uint64_t size, std::uint32_t uid);

// Whether the lines hold a promise that must be on the disk before the server is sent
// anything: a "sent" line. The others may reach the disk later, since a rerun that lacks them
// asks the server about those mails (a "done" line is written only once it is true).
[[nodiscard]] bool journal_lines_must_precede(std::string_view lines);

// The journal's file name for the account ("USER@HOST:PORT") and the folder as the server
// names it: "upload-" and sixteen hex digits of a hash of both, ".journal".
[[nodiscard]] std::string journal_file_name(std::string_view account, std::string_view folder);
