// Text-mode appending to a destination file: every line feed is written as CR LF. A destination
// is held under an exclusive lock from its opening to its closing, and a new one is locked before
// any other run can write to it (before its name appears, where the file system has unnamed
// files), so runs that write the same files at once never interleave their mails. After every
// lock the open file is checked to still be the one its path names. What is written goes in
// pieces (a mail, for the run), each kept whole or taken back whole (dos_discard).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

struct DosReader;
struct TextLine;

struct DosWriter {
  FileHandle fd = kNoFile;
  std::string host;            // host path of the open file (Windows: the DOS path itself)
  bool created = false;        // the opening made the file, and no piece is kept in it yet
  std::int64_t size_before = 0; // the file's size before the piece being written
  std::int64_t written = 0;    // bytes of that piece that reached the file
  std::uint64_t device = 0;    // identity of the open file, to find it again after its closing
  std::uint64_t inode = 0;
  bool is_device = false;      // a character device such as /dev/null: nothing to cut back
  bool ends_open_line = false; // the file existed and its text's last byte is no line feed
  // Ctrl-Z end marks that the opening cut off the file's end (size_before is then where its text
  // ended): put back when the piece is taken back, gone for good once one is kept.
  std::int64_t end_marks = 0;
  char last_byte = '\n';       // the last byte written
  std::size_t used = 0;        // bytes waiting in the buffer
  int error = 0;               // errno of the first failed write, 0 while all went well
  bool stamp = false;          // the file takes this date and time when it is closed
  std::uint16_t stamp_date = 0;
  std::uint16_t stamp_time = 0;
};

enum class OpenResult {
  opened,       // open and locked
  exists,       // dos_create_new: another entry of that name exists
  absent,       // dos_open_append: no such file (any more)
  read_only,    // the file exists with its owner's write bit clear
  write_only,   // the file may be written but not read: its last byte cannot be seen
  is_input,     // the file is the input being read
  lock_failed,  // the file system refused the lock (errno tells why): nothing was written
  stopped,      // a signal asked the run to stop while it waited for the lock
  in_use,       // another program holds the file open and shares it with no writer (Windows)
  failed,       // errno tells why; a FIFO, socket or directory fails with EINVAL or EISDIR
};

// The functions below that open a destination take the input being read, when there is one:
// its lock is given up while they wait for the destination's lock, unless nothing but a writer
// can hold that (see dos_writer_posix.cc and dos_writer_win32.cc: a run that sorts the input
// keeps its claim then), and
// they answer is_input, without waiting, when the destination is that very file.

// Opens an existing file for appending and locks it. Read-only is the owner's write bit clear,
// for every user, root included, as the DOS attribute would be. ends_open_line tells whether
// its last line lacks a line end (a mail torn by a crash, or a file not written by us). Only
// files and character devices (/dev/null) take mails.
[[nodiscard]] OpenResult dos_open_append(DosWriter& writer, const char* dos_path,
                                         DosReader* input = nullptr);

// Opens a destination for appending, or creates it when it does not exist (`created` tells
// which), locked either way. Results as for dos_open_append; `failed` with errno ENOENT when a
// directory of its path is missing.
[[nodiscard]] OpenResult dos_open_destination(DosWriter& writer, const char* dos_path,
                                              DosReader* input = nullptr);

// Creates a new file, locked before another process can write to it; `exists` when the name is
// taken, `failed` with errno ENOENT when a directory of the path is missing. Where the file
// system has no unnamed files (NFS, CIFS, vfat), the file is created by name in append mode and
// locked before anything is written; when another run wrote into it first, it is appended to
// like an existing file (`created` false).
[[nodiscard]] OpenResult dos_create_new(DosWriter& writer, const char* dos_path,
                                        DosReader* input = nullptr);

// Writes text, every line feed as CR LF. Errors are remembered and reported by flush and close.
void dos_write(DosWriter& writer, std::string_view text);

// Writes one line read in text mode (text without its line end), the line end as CR LF.
void dos_write_line(DosWriter& writer, std::string_view text, bool has_line_end);

// Writes a line as text mode gives it, taking its stored bytes when they are what would be
// written anyway.
void dos_copy_line(DosWriter& writer, const TextLine& line);

// Writes bytes as they are: text that is in its written form already (CR LF line ends).
void dos_write_stored(DosWriter& writer, std::string_view bytes);

// The same, and writes out what is buffered with them at once, so the bytes need not stay valid
// behind the call.
void dos_write_stored_now(DosWriter& writer, std::string_view bytes);

// Writes out what is buffered; false when any write so far failed.
[[nodiscard]] bool dos_flush(DosWriter& writer);

// Sets the file's modification time from DOS date and time words.
[[nodiscard]] bool dos_set_file_time(DosWriter& writer, std::uint16_t date, std::uint16_t time);

// The piece about to be written begins at `offset` of the file, and the file counts as made for
// it when `made` (a rerun found where the stopped run's piece began, or an empty file that the
// stopped run made for it): taking the piece back cuts the file there, or removes the file.
// `ends_open_line`: the bytes in front of `offset` end in an open line.
void dos_piece_begins_at(DosWriter& writer, std::int64_t offset, bool made, bool ends_open_line);

// The file takes this date and time when it is closed.
void dos_stamp_on_close(DosWriter& writer, std::uint16_t date, std::uint16_t time);

// The piece just written is in the file (flushed) and kept: the next one is appended behind it,
// and taking that one back leaves this one.
void dos_piece_kept(DosWriter& writer);

// Flushes, stamps the date and time when asked for, and closes; false when anything written did
// not reach the file.
[[nodiscard]] bool dos_close_writer(DosWriter& writer);

// Takes back everything written since the opening (truncates the file to its size then, or
// removes the file that the opening created) and closes it if it is still open. Once closed, the
// file is locked again and taken back only when nothing was appended behind our bytes: another
// run's piece is never cut. -1 when nothing of ours is left; else the size in front of the part
// of a piece that stays in the file (the cut failed, or another piece stands behind it).
std::int64_t dos_discard(DosWriter& writer, DosReader* input = nullptr);

// Whether the file's bytes in front of `offset` end in an open line (its byte there is no line
// feed; never at offset 0), into `open`; false (errno set) when that byte cannot be read.
[[nodiscard]] bool dos_line_open_at(const DosWriter& writer, std::int64_t offset, bool& open);

// Reads back up to `size` bytes of the open file from `offset`: the count, 0 at its end, -1 on
// an error.
[[nodiscard]] long long dos_read_back(const DosWriter& writer, char* into, std::size_t size,
                                      std::int64_t offset);

// Whether the open destination is the very file being read.
[[nodiscard]] bool dos_same_file(const DosWriter& writer, const DosReader& reader);

// Copies the body from where the reader stands into the file, as dos_pass_body hands it over
// (platform/dos_reader.h): up to the body's end, where it is stored as text mode writes.
enum class BodyCopy;
struct StoredBodyEnd;
[[nodiscard]] BodyCopy dos_copy_body(DosReader& reader, DosWriter& writer,
                                     const StoredBodyEnd& body_end);
