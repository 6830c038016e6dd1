// Where an export puts the mails of one input: one of the formats (export/export_mbox.cc,
// export_maildir.cc, export_eml.cc), behind one small struct of callbacks. The output is made
// under its partial name (or, when a whole one is there, opened to be compared with what the
// export would write); then each mail is begun, takes its lines in their standard form
// (export/export_plan.h), and is committed, or taken back when its lines could not all be had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export/export_plan.h"
#include "export/mail_time.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/own_files.h"

// One input's output, and what has been said of it.
struct ExportStore;

struct ExportTarget {
  const ExportStore& store;  // the format
  int delimiter = 0;      // the delimiter line's byte
  bool dry_run = false;   // read and report, write nothing
  std::string input{};    // the mailbox file
  std::string target{};   // the mbox file, or the directory of the mails
  char separator = '\\';
  std::int64_t file_time = 0;  // the input's modification time, for mails without Date:
  std::string partial{};  // the target's name while it is not whole
  // The target is there already: the export writes nothing and compares, mail by mail, what it
  // would write with what is there. The same bytes are an export done before (a stop came after
  // it); anything else is no output of this input, which is then refused.
  bool comparing = false;
  bool differs = false;   // what is there is not what this export writes
  // The formats' own: the mbox, and the mbox that is there when comparing.
  DosWriter mbox{};
  DosReader compared{};
  std::string_view compared_left{};  // bytes of it read and not yet compared
  // Where the mail files are (cur of a Maildir, or the .eml folder), and where a mail file is
  // written before it is moved there; the mail file being written, or compared.
  OwnFolder files{};
  OwnFolder tmp{};
  OwnWriting writing{};
  OwnReading reading{};
  bool writing_failed = false;
  std::string file_name{};  // the mail file's name in `files`
  std::string tmp_name{};   // its name in `tmp` while it is written
  std::string shown{};      // its path for messages
  std::int64_t seconds = 0;  // its time
  std::string text{};     // bytes of the mail gathered for the next write, their room kept
  std::string held{};     // a line's start that cannot yet tell whether it is quoted (mbox)
  bool holding = false;
  int mails = 0;
  int encoded = 0;
  int relabelled = 0;
  int not_standard = 0;
  int in_utf8 = 0;  // mails with text in UTF-8 under a label of Japanese or none
};

struct ExportStore {
  // The output under its partial name, no mail in it yet; false after the message.
  bool (*open)(ExportTarget& target) = nullptr;
  // The whole output that is there, for the comparison; false when it cannot be what this export
  // writes (no file, no folder of that form).
  bool (*open_compared)(ExportTarget& target) = nullptr;
  // Mail `number`, whose plan is made, begins; false after the message (or with `differs`).
  bool (*begin)(ExportTarget& target, const ExportPlan& plan, int number) = nullptr;
  // A piece of a line of the mail in its standard form (export/export_plan.h, StandardLines);
  // false when what is there differs.
  bool (*take)(ExportTarget& target, std::string_view piece, bool first, bool last) = nullptr;
  // Lines that need no change, as stored (export/export_plan.h, StoredLines).
  bool (*take_stored)(ExportTarget& target, std::string_view stored) = nullptr;
  // The mail is whole; false after the message (or with `differs`).
  bool (*commit)(ExportTarget& target) = nullptr;
  // The mail's lines could not all be had: what was begun of it goes.
  void (*take_back)(ExportTarget& target) = nullptr;
  // Every mail is in: the output written out (or the comparison at the end of what is there);
  // false when it is not whole.
  bool (*finish)(ExportTarget& target) = nullptr;
  // Lets go of the output (its name taken or not); false when what was written did not reach it.
  bool (*close)(ExportTarget& target) = nullptr;
  // What the export made of the input goes, after a failure.
  void (*discard)(ExportTarget& target) = nullptr;
};

[[nodiscard]] const ExportStore& mbox_store();
[[nodiscard]] const ExportStore& maildir_store();
[[nodiscard]] const ExportStore& eml_store();

// The mail's time: its Date:'s, else the input's.
[[nodiscard]] inline std::int64_t mail_seconds(const ExportTarget& target,
                                               const std::optional<MailTime>& date) {
  return date ? utc_seconds(*date) : target.file_time;
}

// Appends CR LF lines with LF line ends instead.
void append_lf_lines(std::string& out, std::string_view stored);

// The mail files of a Maildir or an .eml folder: mail file `name` is written whole under
// `tmp_name` in tmp and then moved to its name, so that a stop never leaves a part of a mail
// where readers look. A file of that name that is there already holds this mail when it has its
// bytes: an export stopped behind it made it, and it is not made twice. Each returns false after
// the message, or with `differs`.
[[nodiscard]] bool begin_mail_file(ExportTarget& target, std::string name, std::string tmp_name,
                                   std::string shown, std::int64_t seconds);
[[nodiscard]] bool put_mail_file_bytes(ExportTarget& target, std::string_view bytes);
[[nodiscard]] bool commit_mail_file(ExportTarget& target);
void take_back_mail_file(ExportTarget& target);
// The folders of mail files: made (a Maildir's cur, new and tmp, or one folder) or opened for
// the comparison, and taken back.
[[nodiscard]] bool open_mail_folders(ExportTarget& target, bool maildir);
[[nodiscard]] bool open_compared_mail_folders(ExportTarget& target, bool maildir);
void discard_mail_folders(ExportTarget& target);
