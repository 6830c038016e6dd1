// The calls on an open file in which the systems differ, for the reader and writer code that
// all systems share (dos_reader.cc, dos_writer_text.cc). Each system's files define them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/file_handle.h"
#include "platform/writer_take_back.h"

struct DosReader;
struct DosWriter;

// Reads up to `size` bytes at the file position: the count, 0 at the end, -1 on an error.
[[nodiscard]] long long file_read(FileHandle file, char* into, std::size_t size);

// Reads up to `size` bytes at a byte offset, leaving the file position alone: the count, 0 at
// the end, -1 on an error.
[[nodiscard]] long long file_read_at(FileHandle file, char* into, std::size_t size,
                                     std::int64_t offset);

// Writes up to `size` bytes at the file position: the count written, -1 on an error (errno
// tells which).
[[nodiscard]] long long file_write(FileHandle file, const char* from, std::size_t size);

// Writes the pieces one after the other, in one call where the system has one (writev): the
// count written, which may stop inside a piece, or -1 on an error (errno tells which).
[[nodiscard]] long long file_write_gathered(FileHandle file, std::span<const std::string_view> parts);

// Moves the file position to a byte offset from the start.
[[nodiscard]] bool file_seek(FileHandle file, std::int64_t offset);

// The first Ctrl-Z of bytes just read (where a text file ends), or nullptr; every byte of an
// input goes through it. The C library's memchr where it is fast (glibc's), the blocks of
// text/stored_text where it may not be (the msvcrt of the Windows build: a byte loop under Wine).
[[nodiscard]] const char* first_ctrl_z_read(const char* bytes, std::size_t size);

// Where a file of `size` bytes ends for text mode, seen from its last bytes: in front of the
// Ctrl-Z end marks that end it (one or more Ctrl-Z bytes at its very end), else at `size`; and
// whether the text's last line lacks its line feed there. False (errno set) when the file could
// not be read.
struct TextEnd {
  std::int64_t at = 0;
  bool open_line = false;
};
[[nodiscard]] bool file_text_end(FileHandle file, std::int64_t size, TextEnd& end);

// Cuts the file to `size` bytes and leaves its position there; false (errno set) on a failure.
[[nodiscard]] bool file_truncate(FileHandle file, std::int64_t size);

// An existing destination of `size` bytes, just opened and locked: where its text ends and
// whether its last line is open. Its Ctrl-Z end marks are taken off (the file is cut to the
// end of its text), so that the mail appended stands where text mode reads, and remembered to be
// put back should that mail be taken back. False (errno set) when the file could not be read or
// cut: no mail may be appended behind an end that is not known.
[[nodiscard]] bool writer_learn_text_end(DosWriter& writer, std::int64_t size);

// The end marks taken off by writer_learn_text_end, written back behind `size_before` of the
// file (the writer's or another handle of the same file) once the mail is taken back; false
// when they could not be.
bool writer_put_back_end_marks(const DosWriter& writer, FileHandle file);

// The writer's part of what taking its mail back is decided from (writer_take_back.h); the
// system adds what it finds of the file. `kept_open`: the file is still open under our lock.
[[nodiscard]] TakeBackFacts take_back_facts(const DosWriter& writer, bool kept_open);

// Whether an errno says that the process or the system has no descriptor left for a file.
[[nodiscard]] inline bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

// How many files the process may hold open at once; 0 when the system sets no such bound.
[[nodiscard]] std::size_t open_files_allowed();

// Makes the reader of a file just opened by the system's dos_open_read: its buffers, handle and
// path. False when memory ran out (the file is still open then).
[[nodiscard]] bool dos_reader_start(DosReader& reader, FileHandle file, const char* dos_path);

// How this run left the end of the files it wrote: a file that still has the size we left it
// with needs no look at its last byte before the next mail. One slot per file identity hash; a
// collision only costs that look.
struct KnownEnd {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  bool open_line = false;
};

// The slot of that file identity: its size and open line hold only when device and inode match.
[[nodiscard]] KnownEnd& known_end(std::uint64_t device, std::uint64_t inode);
