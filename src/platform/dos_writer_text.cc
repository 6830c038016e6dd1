#include "platform/dos_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/dos_reader.h"
#include "platform/system_file.h"

namespace {

// Only one mail is written at a time, and it is flushed before the next one begins: one buffer
// serves all the destinations kept open.
std::array<char, 64 * 1024> g_out;

std::array<KnownEnd, 1024> g_known_ends;

}  // namespace

KnownEnd& known_end(std::uint64_t device, std::uint64_t inode) {
  return g_known_ends[(inode ^ (device << 5)) % g_known_ends.size()];
}

namespace {

bool write_all(DosWriter& w, const char* data, std::size_t size) {
  // The progress lines reach their file before the bytes of the mails they name: after a crash
  // the last line names the destination of the one mail that may be torn.
  console_flush();
  while (size > 0) {
    const long long n = file_write(w.fd, data, size);
    if (n < 0) {
      w.error = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    w.written += n;
  }
  return true;
}

void put(DosWriter& w, const char* data, std::size_t size) {
  if (w.error != 0 || size == 0) return;  // (an empty piece may point nowhere)
  if (w.used + size > g_out.size()) {
    if (!write_all(w, g_out.data(), w.used)) return;
    w.used = 0;
    if (size > g_out.size()) {
      if (write_all(w, data, size)) w.last_byte = data[size - 1];
      return;
    }
  }
  std::memcpy(g_out.data() + w.used, data, size);
  w.used += size;
  w.last_byte = data[size - 1];
}

}  // namespace

void dos_write(DosWriter& w, std::string_view text) {
  while (!text.empty()) {
    const void* lf = std::memchr(text.data(), '\n', text.size());
    const std::size_t n =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    put(w, text.data(), n);
    if (lf == nullptr) return;
    put(w, "\r\n", 2);
    text.remove_prefix(n + 1);
  }
}

void dos_write_stored(DosWriter& w, std::string_view bytes) { put(w, bytes.data(), bytes.size()); }

// What is buffered and then the bytes, in one call where the file takes them all at once: a
// mail's body goes from the reader's buffer to the file without a copy of its own.
void dos_write_stored_now(DosWriter& w, std::string_view bytes) {
  if (w.error != 0) return;
  console_flush();  // as write_all does: the progress line goes first
  std::array<std::string_view, 2> parts = {std::string_view(g_out.data(), w.used), bytes};
  std::size_t first = w.used > 0 ? 0 : 1;
  while (first < parts.size()) {
    const long long n =
        file_write_gathered(w.fd, std::span<const std::string_view>(parts).subspan(first));
    if (n < 0) {
      w.error = errno;
      return;
    }
    w.written += n;
    auto done = static_cast<std::size_t>(n);
    while (first < parts.size() && done >= parts[first].size()) {
      done -= parts[first].size();
      ++first;
    }
    if (first < parts.size()) parts[first].remove_prefix(done);
  }
  w.used = 0;
  if (!bytes.empty()) w.last_byte = bytes.back();
}

void dos_write_line(DosWriter& w, std::string_view text, bool has_line_end) {
  put(w, text.data(), text.size());
  if (has_line_end) put(w, "\r\n", 2);
}

void dos_copy_line(DosWriter& w, const TextLine& line) {
  if (!line.as_written.empty()) {
    put(w, line.as_written.data(), line.as_written.size());
  } else {
    dos_write_line(w, line.text, line.has_line_end);
  }
}

bool dos_flush(DosWriter& w) {
  if (w.error == 0 && w.used > 0 && write_all(w, g_out.data(), w.used)) w.used = 0;
  return w.error == 0;
}

void dos_piece_kept(DosWriter& w) {
  if (w.written > 0 || w.used > 0) w.ends_open_line = w.last_byte != '\n';
  w.end_marks = 0;
  w.size_before += w.written;
  w.written = 0;
  w.created = false;
}

bool file_text_end(FileHandle file, std::int64_t size, TextEnd& end) {
  end = TextEnd{size, false};
  std::array<char, 512> tail;
  while (end.at > 0) {
    const std::int64_t from = end.at > static_cast<std::int64_t>(tail.size())
                                  ? end.at - static_cast<std::int64_t>(tail.size())
                                  : 0;
    const auto want = static_cast<std::size_t>(end.at - from);
    const long long got = file_read_at(file, tail.data(), want, from);
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) != want) {
      errno = EIO;  // shorter than its size under our lock: its end is not known
      return false;
    }
    std::size_t n = want;
    while (n > 0 && tail[n - 1] == 0x1A) --n;
    end.at = from + static_cast<std::int64_t>(n);
    if (n > 0) {
      end.open_line = tail[n - 1] != '\n';
      return true;
    }
  }
  return true;
}

bool writer_learn_text_end(DosWriter& w, std::int64_t size) {
  TextEnd end;
  if (!file_text_end(w.fd, size, end)) return false;
  if (end.at < size && !file_truncate(w.fd, end.at)) return false;
  w.end_marks = size - end.at;
  w.size_before = end.at;
  w.ends_open_line = end.open_line;
  return true;
}

bool writer_put_back_end_marks(const DosWriter& w, FileHandle file) {
  if (w.end_marks == 0) return true;
  if (!file_seek(file, w.size_before)) return false;
  std::array<char, 64> marks;
  marks.fill(0x1A);
  for (std::int64_t left = w.end_marks; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, marks.size()));
    const long long put = file_write(file, marks.data(), n);
    if (put <= 0) return false;
    left -= put;
  }
  return true;
}

TakeBackFacts take_back_facts(const DosWriter& w, bool kept_open) {
  TakeBackFacts facts;
  facts.is_device = w.is_device;
  facts.created = w.created;
  facts.size_before = w.size_before;
  facts.written = w.written;
  facts.end_marks = w.end_marks;
  facts.kept_open = kept_open;
  return facts;
}

bool dos_same_file(const DosWriter& writer, const DosReader& reader) {
  return writer.inode != 0 && writer.device == reader.device && writer.inode == reader.inode;
}

bool dos_line_open_at(const DosWriter& writer, std::int64_t offset, bool& open) {
  open = false;
  if (offset <= 0) return true;
  char last = '\n';
  const long long got = file_read_at(writer.fd, &last, 1, offset - 1);
  if (got != 1) {
    if (got == 0) errno = EIO;  // shorter than the record knew it: not as it was left
    return false;
  }
  open = last != '\n';
  return true;
}

long long dos_read_back(const DosWriter& writer, char* into, std::size_t size, std::int64_t offset) {
  return file_read_at(writer.fd, into, size, offset);
}

BodyCopy dos_copy_body(DosReader& r, DosWriter& out, const StoredBodyEnd& body_end) {
  const StoredSink into_file = {&out, [](void* writer, std::string_view bytes, bool) {
                                  auto& w = *static_cast<DosWriter*>(writer);
                                  dos_write_stored_now(w, bytes);
                                  return w.error == 0;
                                }};
  return dos_pass_body(r, into_file, body_end);
}

void dos_piece_begins_at(DosWriter& w, std::int64_t offset, bool made, bool ends_open_line) {
  w.size_before = offset;
  w.created = made;
  w.ends_open_line = ends_open_line;
}

void dos_stamp_on_close(DosWriter& w, std::uint16_t date, std::uint16_t time) {
  w.stamp = true;
  w.stamp_date = date;
  w.stamp_time = time;
}
