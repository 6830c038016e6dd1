#include "platform/dos_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/system_file.h"
#include "text/stored_text.h"

namespace {

constexpr std::size_t kReaderCapacity = 256 * 1024;
static_assert(kReaderCapacity >= 2 * kMailLineMax);

// Makes room at the end of the buffer and reads more. Bytes from the last seek target on are
// kept when they leave room for a whole line, so that the next pass over a header finds it here.
bool refill(DosReader& r) {
  if (r.at_end_of_file) return false;
  std::size_t keep = r.pos;
  const std::int64_t mark = r.keep_from - r.buffer_offset;
  if (mark >= 0 && static_cast<std::size_t>(mark) < r.pos &&
      r.end - static_cast<std::size_t>(mark) + kMailLineMax <= r.capacity) {
    keep = static_cast<std::size_t>(mark);
  }
  if (r.end - keep + kMailLineMax > r.capacity) keep = r.pos;
  r.memo_count = r.memo_cursor = 0;  // positions move
  if (keep > 0) {
    std::memmove(r.buffer.get(), r.buffer.get() + keep, r.end - keep);
    r.moved += static_cast<std::int64_t>(r.end - keep);
    r.buffer_offset += static_cast<std::int64_t>(keep);
    r.pos -= keep;
    r.end -= keep;
  }
  const long long got = file_read(r.fd, r.buffer.get() + r.end, r.capacity - r.end);
  ++r.reads;
  if (got <= 0) {
    r.at_end_of_file = true;
    r.read_failed = got < 0;
    return false;
  }
  if (r.ctrl_z_at == INT64_MAX) {
    if (const char* z = first_ctrl_z_read(r.buffer.get() + r.end, static_cast<std::size_t>(got))) {
      r.ctrl_z_at = r.buffer_offset + (z - r.buffer.get());
    }
  }
  r.end += static_cast<std::size_t>(got);
  return true;
}

// Adds a line just read to the memo when it goes on from the memo's last line.
void remember_line(DosReader& r, std::size_t start, std::size_t limit, const TextLine& line) {
  if (r.memo_paused) return;
  // A line with a CR inside is a copy, overwritten by the next such line: not remembered.
  const bool in_buffer = line.text.data() != r.line_copy.get();
  if (!in_buffer || r.memo_count == kLineMemoSize ||
      (r.memo_count > 0 && r.memo[r.memo_count - 1].stop != start)) {
    r.memo_count = 0;
  }
  if (in_buffer) {
    r.memo[r.memo_count++] = {start,           r.pos,          limit,
                              line.text,       line.as_written, line.has_line_end,
                              line.continued,  line.more};
  }
  r.memo_cursor = r.memo_count;
}

// End of the readable text inside the buffer: the buffer's end or the Ctrl-Z byte.
std::size_t text_end(const DosReader& r) {
  const std::int64_t z = r.ctrl_z_at - r.buffer_offset;
  return z < static_cast<std::int64_t>(r.end) ? static_cast<std::size_t>(z < 0 ? 0 : z) : r.end;
}

// The line's text without CR bytes: a view into the buffer when the only CRs end it (CR LF),
// else a copy.
std::string_view drop_cr(DosReader& r, std::size_t from, std::size_t to) {
  const char* base = r.buffer.get();
  while (to > from && base[to - 1] == '\r') --to;
  const char* first_cr = static_cast<const char*>(std::memchr(base + from, '\r', to - from));
  if (first_cr == nullptr) return {base + from, to - from};
  char* out = r.line_copy.get();
  std::size_t n = static_cast<std::size_t>(first_cr - (base + from));
  std::memcpy(out, base + from, n);
  for (const char* p = first_cr; p < base + to; ++p) {
    if (*p != '\r') out[n++] = *p;
  }
  return {out, n};
}

// The last line feed in [from, to), or nullptr.
const char* last_line_feed(const char* from, const char* to) {
  while (to > from) {
    if (*--to == '\n') return to;
  }
  return nullptr;
}

}  // namespace

BodyCopy dos_pass_body(DosReader& r, const StoredSink& sink, const StoredBodyEnd& body_end) {
  if (body_end.scan == nullptr || r.line_open) {
    return BodyCopy::by_lines;
  }
  r.memo_count = r.memo_cursor = 0;
  for (;;) {
    const std::size_t avail = text_end(r) > r.pos ? text_end(r) : r.pos;
    const char* from = r.buffer.get() + r.pos;
    const char* to = r.buffer.get() + avail;
    const char* last_lf = last_line_feed(from, to);
    if (last_lf != nullptr) {
      const auto lines = static_cast<std::size_t>(last_lf + 1 - from);
      const DelimitedBytes scan = body_end.scan(from, lines, body_end.context);
      if (!scan.stored) return BodyCopy::by_lines;
      const bool taken = sink.take(sink.context, std::string_view(from, scan.line), true);
      r.pos += scan.behind;
      if (scan.line < lines) return BodyCopy::body_end;
      if (!taken) return BodyCopy::end_of_text;
      continue;
    }
    const bool text_ended = avail < r.end || r.at_end_of_file;
    if (text_ended) return avail > r.pos ? BodyCopy::by_lines : BodyCopy::end_of_text;
    // No whole line left in the buffer: a long one, or the buffer's end.
    if (avail - r.pos >= kMailLineMax || !refill(r)) {
      return text_end(r) > r.pos ? BodyCopy::by_lines : BodyCopy::end_of_text;
    }
  }
}

bool dos_read_line(DosReader& r, std::size_t limit, TextLine& line) {
  if (limit == 0 || limit > kMailLineMax) limit = kMailLineMax;
  if (dos_read_line_again(r, limit, line)) return true;
  for (;;) {
    const std::size_t avail = text_end(r) > r.pos ? text_end(r) : r.pos;
    const std::size_t window = avail - r.pos < limit ? avail - r.pos : limit;
    const char* start = r.buffer.get() + r.pos;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', window));
    const bool text_ended = avail < r.end || r.at_end_of_file;
    if (lf != nullptr || window == limit || (text_ended && window > 0)) {
      const std::size_t stop = lf != nullptr ? static_cast<std::size_t>(lf - r.buffer.get()) + 1
                                             : r.pos + window;
      line.has_line_end = lf != nullptr;
      line.continued = r.line_open;
      line.more = lf == nullptr && window == limit;
      line.text = drop_cr(r, r.pos, lf != nullptr ? stop - 1 : stop);
      const std::size_t line_start = r.pos;
      const std::size_t stored = stop - line_start;
      const bool crlf = line.has_line_end && stored == line.text.size() + 2 &&
                        line.text.data() == r.buffer.get() + line_start;
      const bool plain = !line.has_line_end && stored == line.text.size();
      line.as_written = crlf || plain ? std::string_view(r.buffer.get() + line_start, stored)
                                      : std::string_view();
      r.line_open = line.more;
      r.pos = stop;
      remember_line(r, line_start, limit, line);
      return true;
    }
    if (text_ended || !refill(r)) {
      if (text_end(r) > r.pos) continue;  // the refill failed but left a last line to give out
      return false;
    }
  }
}

void dos_read_ahead(DosReader& r, std::size_t room,
                    bool (*enough)(std::string_view held, const void* context), const void* context) {
  if (r.at_end_of_file || r.end - r.pos >= room || !r.buffer) return;
  // What the buffer holds may be enough as it is: the rest is moved when it holds a part of a
  // mail alone, not up to `room` bytes for every read.
  const std::size_t text = text_end(r);
  if (enough != nullptr && text > r.pos &&
      enough(std::string_view(r.buffer.get() + r.pos, text - r.pos), context)) {
    return;
  }
  r.keep_from = dos_tell(r);  // what lies in front is done with
  (void)refill(r);
}

std::int64_t dos_tell(const DosReader& reader) {
  return reader.buffer_offset + static_cast<std::int64_t>(reader.pos);
}

bool dos_seek(DosReader& r, std::int64_t offset) {
  r.line_open = false;
  r.memo_paused = false;
  r.keep_from = offset;
  if (offset >= r.buffer_offset && offset <= r.buffer_offset + static_cast<std::int64_t>(r.end)) {
    r.pos = static_cast<std::size_t>(offset - r.buffer_offset);
    const auto first = r.memo.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(r.memo_count);
    const auto hit = std::lower_bound(first, last, r.pos,
                                      [](const LineMemo& m, std::size_t pos) { return m.start < pos; });
    r.memo_cursor = static_cast<std::size_t>(hit - first);
    return true;
  }
  r.memo_count = r.memo_cursor = 0;
  r.pos = r.end = 0;
  if (!file_seek(r.fd, offset)) {
    r.at_end_of_file = r.read_failed = true;
    return false;
  }
  r.buffer_offset = offset;
  r.at_end_of_file = false;
  return true;
}

bool dos_text_cut_short(const DosReader& r, std::int64_t& offset) {
  if (r.ctrl_z_at == INT64_MAX) return false;
  offset = r.ctrl_z_at;
  std::array<char, 64 * 1024> chunk;
  for (std::int64_t at = r.ctrl_z_at + 1;;) {
    const long long got = file_read_at(r.fd, chunk.data(), chunk.size(), at);
    if (got < 0) return true;
    if (got == 0) return false;
    const auto n = static_cast<std::size_t>(got);
    if (std::find_if(chunk.data(), chunk.data() + n, [](char c) { return c != 0x1A; }) !=
        chunk.data() + n) {
      return true;
    }
    at += got;
  }
}

std::string_view dos_read_stored(DosReader& r) {
  const long long got = file_read(r.fd, r.buffer.get(), r.capacity);
  if (got < 0) {
    r.read_failed = true;
    return {};
  }
  return {r.buffer.get(), static_cast<std::size_t>(got)};
}

bool dos_reader_start(DosReader& reader, FileHandle file, const char* dos_path) {
  reader = DosReader{};
  reader.buffer.reset(new (std::nothrow) char[kReaderCapacity]);
  reader.line_copy.reset(new (std::nothrow) char[kMailLineMax]);
  if (!reader.buffer || !reader.line_copy) return false;
  reader.fd = file;
  reader.path = dos_path;
  reader.capacity = kReaderCapacity;
  return true;
}
