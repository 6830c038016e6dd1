// The record of a run's progress, by which the same command line, run again after any stop
// (kill -9, a power cut, a signal, a failure once mended), picks up where the stopped run was:
// every mail ends up in its destination once and whole, as one run that was never stopped
// would have left it.
//
// The record is a small text file in the current directory, named for the input files of the
// command line (".mailsift-<hash>.run": hidden, and matched by no "*.TXT"), held under an
// exclusive lock for the whole run: runs of the same command line at once take their turns. A
// rerun that names the same files otherwise, in another order, or only some of them (the one
// the stop came in among them) finds the record by the files it speaks of and keeps it under
// its own name, in its own order. It says, line by line, appended as the run goes:
//   - which settings and output directory the run had (a rerun with others trusts nothing);
//   - each input as it is opened (its identity and time, also to the system's finest step);
//   - for each destination, before the first mail of an input goes to it (and whenever it is
//     opened again), where its end was and whether the run made it;
//   - each input that is done, once its destinations are on disk, with what it held then (its
//     size, time and first and last bytes: a file written anew may get the same identity; and
//     the time it was last written to the system's finest step, which a rewrite of the same
//     length between those bytes moves too).
// A rerun takes none of it on trust: a mail counts as written only when the destination holds,
// at the place the record and the mails before it say, exactly the bytes that this run would
// write for it (the writer compares the bytes that the mail's plan gives, the same that it
// writes, with the destination's: see output/mail_writer.cc). The first mail not
// there is where the rerun resumes; a torn mail in front of it is cut off. A destination whose
// bytes are other than expected has been changed by someone else: the mail is appended again,
// never skipped; an input said to be done is skipped only while it holds what it held then and
// its destinations still reach past where its mails began. A run that ends with status 0
// removes the record.
//
// The record is the run's own file (platform/own_file.h): a link, a file with other names,
// another user's file, or a file that holds no record at its name is never written through
// nor replaced; the run then starts nothing, since the stopped run's record may be what was
// put out of the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/mail_store.h"
#include "platform/dos_files.h"

struct DosReader;

// Before the first input: finds the record of a stopped run of these inputs (args[first] on) and
// reads it, or starts a new one, waiting while another run holds it. A record made with other
// settings or another output directory is said to be so and started anew. Without a record
// (the current directory takes no file) the run goes on as one that cannot resume, after a
// message. -1 when a signal stopped the wait (its number is stop_signal()); 1 after a message
// when what stands at the record's name is not a file of this run's own (a link, a file with
// other names, another user's): nothing may be sorted then, in a dry run either.
[[nodiscard]] int resume_start(const std::vector<std::string>& args, std::size_t first);

// The order in which the `count` inputs are sorted, by index: an input that the stopped run had
// begun and not finished comes first, so that what a stop tore off its last mail is cut away
// before another input's mail goes behind it (and the destination is not taken for changed);
// the others keep the command line's order. Asked before any input is sorted: an input that the
// record calls done whose destinations no longer reach past where its mails began is taken for
// begun from here on.
[[nodiscard]] std::vector<std::size_t> resume_input_order(std::size_t count);

// Input `index` (named `path`) is next; what the record says of it before it is opened (in a
// dry run too, from the record read as it is).
struct InputDone {
  bool done = false;        // the stopped run sorted it whole
  std::string renamed_to;   // and it is now under this name (empty: still under its own)
  // The stopped run sorted it whole, and it holds other bytes now: its mails are looked for by
  // their bytes, whatever the output folder's ledger says (the entry there is that run's own,
  // of what the input held then, which the ledger's hash may not tell from what it holds now).
  bool changed = false;
};
[[nodiscard]] InputDone resume_begin_input(std::size_t index, const char* path);
// The identity of the file that the record says was sorted as input `index`.
[[nodiscard]] DosFileId resume_sorted_file(std::size_t index);

// The input is open and claimed: from here its mails are checked against the destinations when
// the stopped run had begun it. Notes it in the record.
void resume_input_opened(const DosReader& input);

// The input was walked to its end: says where the rerun resumed when every mail was there.
void resume_input_walked(const DosReader& input);

// The input's mails are all in their destinations: with `renaming`, puts the destinations on
// disk first, so that a renamed input never stands for mails that a power cut took. Notes the
// input as done. -1 after a message when the destinations could not be put on disk.
[[nodiscard]] int resume_input_sorted(const DosReader& input, bool renaming);

// The run ends with this status: 0 removes the record, any other keeps it for the rerun.
void resume_finish(int status);

// The record as the listener of the run's store (output/mail_store.h): resume_input_opened,
// resume_input_walked and the functions below.
extern const StoreListener kResumeListener;

// For the writer.

// Whether this run keeps a record.
[[nodiscard]] bool resume_recording();

// Whether the mails of the current input are checked against their destinations.
[[nodiscard]] bool resume_checking();

// Where the mail at `mail_start` must stand in the destination `path` if the stopped run wrote
// it: the offset, and whether the stopped run made the file for it. Nothing when the stopped run
// never got to it: the rerun resumes at this mail.
[[nodiscard]] std::optional<ExpectedAt> resume_expected(const char* path, std::int64_t mail_start);

// The mail was found whole in `path`, ending at `end`.
void resume_found(const char* path, std::int64_t end, const DosWriter& destination);

// The rerun resumes at this mail (writes it and every one behind it), after cutting a torn mail
// off `cut_path` at `cut_at` when cut_path is not null: says so in one line.
void resume_reached(const DosReader& input, std::int64_t mail_start, const char* cut_path,
                    std::int64_t cut_at);

// The destination holds other bytes than the record says: said once; its mails are written.
void resume_changed(const char* path);

// A mail of the current input is about to be written to `path`, open as `destination`
// (`opened`: just opened, its end at its size_before; made by this run when `created`). The
// first mail of an input to a destination, and one behind its opening, note the destination's
// end in the record before the mail is written. -1 after a message when the record could not be
// written: the mail is not written either, or a rerun could not tell it from one never written.
// `noted_for_input` is kept with the open destination (0 once it is opened): the input, counted
// from 1, whose end this noted.
[[nodiscard]] int resume_before_write(const char* path, std::int64_t mail_start, bool opened,
                                      DosWriter& destination, std::size_t& noted_for_input);
