// The dry run: every mail's plan (output/mail_plan.h) made over the dry run's view of the
// destination tree, and shown; no file or directory is changed. What the real run would have made (destinations,
// their directories, the new names of renamed inputs) and what it would have renamed away is
// remembered, so that later mails and inputs of the same dry run find it as the run would.
//
// What is remembered is keyed by the file a name leads to, not by its spelling: an existing
// entry by its identity (so "IN.TXT" and "./IN.TXT" are one file), a name that does not exist by
// the entry of its directory and the name with ASCII letters folded, as the lookup in any case
// finds a name that does not exist as spelled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/mail_store.h"

struct DosReader;

// The store of the dry run (output/mail_store.h): does what the local files' store does, short
// of writing: the same plan, the same "-> " line, the same message and failure where the real
// run would fail. The listener hears of the inputs alone.
[[nodiscard]] MailStore dry_run_store(const StoreListener* listener);

// A mail through the dry run's store without a listener; on 0 the input stands right behind the
// mail's delimiter line, or at its end.
[[nodiscard]] int preview_mail(DosReader& input, std::int64_t start, const char* destination,
                               const KeptHeader* header = nullptr);

// The destination tree as the dry run sees it (output/destination_view.h): the disk, with what
// the dry run has made or renamed away so far on top of it.
[[nodiscard]] DestinationView dry_run_view();

// What make_directory_path would do, making nothing: 0 when every directory of the path exists
// or could be made (the dry run then remembers the ones it would make, also the ones in front of
// a failure), -1 otherwise.
[[nodiscard]] int preview_directory_path(const char* path);

// What a dry run has made of a name so far.
enum class PreviewMade { nothing, file, directory, gone };
[[nodiscard]] PreviewMade preview_made(const char* dos_path);
void preview_note(const char* dos_path, PreviewMade made);

// Whether the name is there for the dry run (on the disk and not renamed away, or made by it);
// a file made by it, or one renamed away.
[[nodiscard]] bool preview_exists(const char* dos_path);
void preview_note_made(const char* dos_path);
void preview_note_gone(const char* dos_path);
[[nodiscard]] bool preview_gone(const char* dos_path);

// An input renamed by the dry run: the new name is made, the old one gone, and a later reading
// of the new name reads what the old one held.
void preview_note_renamed(const char* from_dos_path, const char* to_dos_path);

// The input files of the run, in any order. A mail that the dry run sends to one of them is
// kept (in a scratch file, with what the file held before), so that reading that input later
// reads what the run would read: the mails that earlier inputs appended to it, or made it with.
void preview_expect_inputs(const char* const* dos_paths, std::size_t count);

// Opens an input for the dry run: what the run would find under the name (see above), or
// nothing when the dry run renamed it away. False (errno) when it cannot be opened.
[[nodiscard]] bool preview_open_input(DosReader& input, const char* dos_path);

// Forgets everything the dry run made (tests).
void preview_forget();
