// --export: each mailbox file as a mailbox that mail clients and servers read, its mails made
// standard (export/mail_standard.h). The inputs are only read, and an output that exists is
// never written to: when it holds what the export would write (an export done before), its
// input is done; otherwise its input is refused with a message. The others are exported anyway.
// An output is made under its name with ".mailsift-part" behind it and takes its own name once
// it is whole, so a stop at any moment (a kill, memory that runs out) never leaves a part of
// one under its name. The same command again makes a partial mbox anew and takes a partial
// Maildir or .eml folder up where it stopped: each mail file there is whole (written under a
// name of its own, in tmp for a Maildir, then moved into place), and one that is there is not
// written twice.
//
// FORMAT, for an input NAME.EXT (NAME.000 of a renamed input is named NAME-000; a folder of an
// input NAME without an extension is NAME-maildir or NAME-eml):
// - mbox: NAME.mbox in the mboxrd form: each mail behind an envelope line "From ADDRESS DATE"
//   (the address of Return-Path: or From:, the date of Date: in UTC, else the input's time),
//   ">" in front of each line that begins with "From " behind any ">", LF line ends, an empty
//   line behind each mail;
// - maildir: the Maildir NAME/ (cur, new, tmp), one file a mail in cur, named by its time and
//   number with the seen flag ("TIME.MN.mailsift:2,S"; on Windows ";" stands for ":"), LF line
//   ends, its modification time that of Date: to the second (an IMAP server gives it as the
//   mail's arrival);
// - eml: the folder NAME/, one file a mail, "NNNNN YYYY-MM-DD SUBJECT.eml" (its number, the
//   date of Date: as written, the subject decoded, cut and made safe for file names; where the host's names are UTF-8,
//   with the letters that CP932 lacks), CR LF,
//   its modification time that of Date: too.
// A directory argument exports every file below it that begins as a mailbox does (a header
// field line or the delimiter line), but for .mbox and .eml files and Maildirs, into a tree of
// the same shape. Outputs go beside their inputs, or under the output directory.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class ExportFormat { mbox, maildir, eml };

// The format of a --export value; nothing for any other name.
[[nodiscard]] std::optional<ExportFormat> export_format_named(std::string_view name);

struct ExportRun {
  ExportFormat format = ExportFormat::mbox;
  int delimiter = 0;             // the delimiter line's byte
  bool dry_run = false;          // read and report, write nothing
  bool has_output_dir = false;   // the outputs go under output_dir, not beside their inputs
  std::string output_dir;        // empty (the current directory) or ending in a separator
};

// Exports each FILE or DIR in turn, reporting each input's mails (exported, header lines
// encoded, parts relabelled, those that could not be made standard and why; an input that
// fails has its message, what the export made of it is removed (the partial mbox, or the
// partial Maildir or folder with the mail files in it) and its line counts nothing). A signal
// that asks the run to stop (stop_signal()) ends it between two mails, with its message. 0
// when every input was exported (now or before); -1 when any input could not be read or
// written, or another output is in the way, or a signal stopped the export, each said in its
// message.
[[nodiscard]] int export_inputs(const ExportRun& run, std::span<const std::string> inputs);

// The name an input's output is named by: its file name without the extension, but a number
// stays behind "-" (NAME.000 -> NAME-000).
[[nodiscard]] std::string export_stem(std::string_view path);
