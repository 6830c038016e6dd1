// Text-mode reading of a file, as DOS gives it: every CR byte is dropped, a Ctrl-Z byte ends the
// text, and a line longer than the caller's limit arrives in pieces. Tell and seek speak of byte
// offsets of the file as stored (CR bytes counted). The reader is buffered, and a seek that lands
// inside the buffer does no I/O: the scanner's passes over a mail's header cost no system call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

#include "text/mail_lines.h"

inline constexpr std::size_t kMailLineMax = 64 * 1024;    // a mailbox line held whole
inline constexpr std::size_t kConfigLineMax = 8 * 1024;   // a configuration line held whole

// Where a line read from the buffer lies, so that reading it again after a seek back (the next
// pattern's pass over the same header) costs no search.
// The memo is forgotten whenever the buffer's bytes move, so it may point into the buffer.
struct LineMemo {
  std::size_t start = 0;    // buffer position of the line
  std::size_t stop = 0;     // behind its line end
  std::size_t limit = 0;    // the limit it was read with
  std::string_view text;    // its text, without CR bytes, in the buffer
  std::string_view as_written;
  bool has_line_end = false;
  bool continued = false;
  bool more = false;
};

inline constexpr std::size_t kLineMemoSize = 128;

struct DosReader {
  FileHandle fd = kNoFile;
  std::string path;                   // the DOS path it was opened by, for messages
  std::unique_ptr<char[]> buffer;     // bytes as stored
  std::unique_ptr<char[]> line_copy;  // a line with CR bytes inside, CRs taken out
  std::size_t capacity = 0;
  std::int64_t buffer_offset = 0;     // stored offset of buffer[0]
  std::size_t pos = 0;
  std::size_t end = 0;
  std::int64_t ctrl_z_at = INT64_MAX; // stored offset of the first Ctrl-Z byte seen
  std::int64_t keep_from = 0;         // last seek target, kept in the buffer while room allows
  bool at_end_of_file = false;
  bool read_failed = false;
  bool line_open = false;             // the last piece did not end its line
  long reads = 0;                     // read calls made (tests count them)
  std::int64_t moved = 0;             // bytes moved to the buffer's front (tests count them)
  // Consecutive lines read from the buffer, oldest first; the next read at memo[memo_cursor]'s
  // start repeats it.
  std::array<LineMemo, kLineMemoSize> memo{};
  std::size_t memo_count = 0;
  std::size_t memo_cursor = 0;
  bool memo_paused = false;           // lines that will not be read again (a body being copied)
  std::uint64_t device = 0;           // identity of the open file
  std::uint64_t inode = 0;
  bool shares_flock = false;          // the kinds of shared lock the file system gave
  bool shares_record = false;
  bool locked = false;                // those locks are held now
  bool claim = false;                 // the lock is an exclusive one (see dos_lock_input)
  bool marks_input = false;           // Windows: the input's mark is held with the lock
                                      // (see mark_input in win32_support.h)
};

// Opens the file that the DOS path names for reading; false (errno set) when it cannot be opened
// or is a directory.
[[nodiscard]] bool dos_open_read(DosReader& reader, const char* dos_path);

// The size of the open file now, in bytes; -1 when it cannot be had (a pipe).
[[nodiscard]] std::int64_t dos_file_size(const DosReader& reader);

// Reads the next line or piece of at most `limit` stored bytes, line feed included. False at the
// end of the text (the end of the file, a Ctrl-Z byte, or a read error: see read_failed).
[[nodiscard]] bool dos_read_line(DosReader& reader, std::size_t limit, TextLine& line);

// A line read before and read again after a seek back comes from the memo; inline, as every
// pass over a header repeats such lines.
[[nodiscard]] inline bool dos_read_line_again(DosReader& r, std::size_t limit, TextLine& line) {
  if (r.memo_cursor >= r.memo_count) return false;
  const LineMemo& m = r.memo[r.memo_cursor];
  if (m.start != r.pos || m.limit != limit) return false;
  line.text = m.text;
  line.as_written = m.as_written;
  line.has_line_end = m.has_line_end;
  line.continued = m.continued;
  line.more = m.more;
  r.line_open = m.more;
  r.pos = m.stop;
  ++r.memo_cursor;
  return true;
}

// The next line: the one the memo keeps for this place and limit, else one read afresh (as
// dos_read_line).
[[nodiscard]] inline bool dos_next_line(DosReader& r, std::size_t limit, TextLine& line) {
  return dos_read_line_again(r, limit, line) || dos_read_line(r, limit, line);
}

// The stored bytes [from, to) as they lie in the buffer, when they all do (nothing is read);
// valid until the next read.
[[nodiscard]] inline bool dos_stored_view(const DosReader& r, std::int64_t from, std::int64_t to,
                                          std::string_view& view) {
  if (from < r.buffer_offset || to < from ||
      to > r.buffer_offset + static_cast<std::int64_t>(r.end)) {
    return false;
  }
  view = std::string_view(r.buffer.get() + (from - r.buffer_offset), static_cast<std::size_t>(to - from));
  return true;
}

// The stored bytes from `from` to the end of what the buffer holds of the text (never past a
// Ctrl-Z byte), as they lie there; empty when `from` is not in the buffer. Nothing is read, and
// the view is valid until the next read.
[[nodiscard]] inline std::string_view dos_buffered_text(const DosReader& r, std::int64_t from) {
  const std::int64_t end = r.buffer_offset + static_cast<std::int64_t>(r.end);
  const std::int64_t text_end = r.ctrl_z_at < end ? r.ctrl_z_at : end;
  if (from < r.buffer_offset || from >= text_end) return {};
  return {r.buffer.get() + (from - r.buffer_offset), static_cast<std::size_t>(text_end - from)};
}

// Between mails: when fewer than `room` bytes from here on are in the buffer, the file has
// more and `enough` (the caller's test, with its `context`) does not find what the buffer holds
// from here enough (a mail that ends in it), moves what is left to the buffer's front and reads
// on, so that a mail of that size is matched and copied without a read (and a move of its
// bytes) in its middle. A read that fails leaves read_failed, as it would have where the mail
// needed it.
void dos_read_ahead(DosReader& reader, std::size_t room,
                    bool (*enough)(std::string_view held, const void* context), const void* context);

// Stored offset of the next byte to read.
[[nodiscard]] std::int64_t dos_tell(const DosReader& reader);

// Moves to a stored offset (the start of a line); false (and read_failed) when the file cannot
// be positioned.
[[nodiscard]] bool dos_seek(DosReader& reader, std::int64_t offset);


enum class BodyCopy {
  body_end,     // copied up to the line that ends the body (the delimiter line), read, not copied
  end_of_text,  // copied up to the end of the text
  by_lines,     // stopped at a line start: what follows needs reading line by line
};

// Where bytes in their written form (CR LF line ends) go: a file, a comparison, a count. `take`
// gets them while they are valid (a view into the reader's buffer, good until the next read) and
// answers false to stop the copy (a write failed). `bulk` tells that many lines come at once.
struct StoredSink {
  void* context = nullptr;
  bool (*take)(void* context, std::string_view stored, bool bulk) = nullptr;
};

// Hands the lines from here up to the line that ends the body (where `body_end` finds it, as the
// mailbox's grammar says: text/mail_lines.h) or the end of the text to the sink, as long as they
// are stored just as text mode writes them (every line ended by CR LF, no other CR): such bytes
// go out as they are, many lines at a time. A sink that refuses them ends the copy with
// end_of_text or body_end, wherever it stood. Without a scan, the answer is by_lines at once.
[[nodiscard]] BodyCopy dos_pass_body(DosReader& reader, const StoredSink& sink,
                                     const StoredBodyEnd& body_end);

// The lines up to the next seek will not be read again: they need no memo.
inline void dos_pause_memo(DosReader& reader) { reader.memo_paused = true; }

// Whether the text ended at a Ctrl-Z byte that bytes other than Ctrl-Z follow: the rest of the
// file, never read as text, is then data that a text-mode reading lost. The Ctrl-Z's stored
// offset goes to `offset`. A Ctrl-Z at the very end (or followed only by more Ctrl-Z bytes)
// is the end mark of a text file and gives false; so does a file with no Ctrl-Z in its text.
// A read error on the way counts as data behind the mark.
[[nodiscard]] bool dos_text_cut_short(const DosReader& reader, std::int64_t& offset);

// The shared lock of an input: a flock() lock and an fcntl() read lock over the whole file, so
// that a program appending a mail under either kind of exclusive lock is waited for and its
// mail never read half. With `claim` set before, the flock() lock (on Windows the lock of the
// whole file) is an exclusive one: the claim of a run that sorts the file, by which two such
// runs read it in turn, never at once. A kind the file system cannot give (ENOLCK, EOPNOTSUPP) is done without,
// and a file that can be locked in no way is read as it is.
enum class InputLock {
  held,     // locked (or read without a lock the file system cannot give)
  busy,     // would have to wait
  stopped,  // a signal asked the run to stop while it waited
};

// Locks a mailbox file just opened, waiting for a writer that holds it.
[[nodiscard]] InputLock dos_lock_input(DosReader& reader);

// Gives the lock up (while the writer waits for a destination); true when one was held.
bool dos_unlock_input(DosReader& reader);

// Takes the lock back, waiting for it or not; mails appended while it was given up are read on.
[[nodiscard]] InputLock dos_relock_input(DosReader& reader, bool wait);

// Reads the next bytes of the file as they are stored, with no text-mode conversion, into the
// reader's own buffer, for a reader that reads nothing as text: what was read (empty at the end),
// or nothing, with read_failed set, on an error.
[[nodiscard]] std::string_view dos_read_stored(DosReader& reader);

// Closes the file, if open; the reader's buffers stay for the next file.
void dos_close(DosReader& reader);
