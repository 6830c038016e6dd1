// The dry run of the writer: every decision that write_mail makes for a mail, and no change to
// any file or directory. What the real run would have made (new destinations, their directories,
// new names of renamed inputs) is remembered, so that later mails of the same dry run find it as
// the real run would find it.
#pragma once

#include <cstdint>
#include <string>

struct DosReader;

// Does what write_mail does for the mail that begins at `start`, short of writing: the same path,
// the same "-> " line, the same message and -1 where the real run would fail (a macro without
// its value, a read-only destination, one that is the input, one that cannot be opened or
// created); on 0 the input stands right behind the mail's delimiter line, or at its end.
[[nodiscard]] int preview_mail(DosReader& input, std::int64_t start, const char* destination);

// What a dry run has made so far, by host path; names are compared as the lookup compares a
// name that does not exist as spelled, ASCII letters without regard to case.
enum class PreviewMade { nothing, file, directory, gone };
[[nodiscard]] PreviewMade preview_made_at(const std::string& host);
void preview_note_at(const std::string& host, PreviewMade made);

// The same by DOS path: whether the name is there for the dry run (on the disk and not renamed
// away, or made by it); a file made by it, or one renamed away.
[[nodiscard]] bool preview_exists(const char* dos_path);
void preview_note_made(const char* dos_path);
void preview_note_gone(const char* dos_path);
[[nodiscard]] bool preview_gone(const char* dos_path);

// Forgets everything the dry run made (tests).
void preview_forget();
