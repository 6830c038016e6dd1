#include "resume/run_record.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "platform/dos_files.h"
#include "platform/dos_listing.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/durability.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "platform/own_file.h"
#include "platform/system_file.h"
#include "split/mailbox_scanner.h"
#include "text/input_renames.h"
#include "text/record_names.h"
#include "text/report.h"

namespace {

// The first line's mark. Each line of a record of this kind ends with a check of its text (see
// checked_line); one of the kind before has no check, and is read as it always was.
constexpr std::string_view kMagic = "mailsift-run 2";
constexpr std::string_view kMagicUnchecked = "mailsift-run 1";

// Standard input, output and error, the input, the record, a destination and one to look into
// a directory with.
constexpr std::size_t kFilesForARecord = 7;

// A destination's end as a "to" line gave it.
struct DestinationEnd {
  std::int64_t size = 0;
  bool made = false;
};

// What names an input's content beside its identity, which a file deleted and written anew may
// be given again: its size, its time, a digest of its first and last bytes, and the time it was
// last written in the system's finest steps, which a rewrite between those bytes moves too
// (whatever its length, and within the two seconds of a DOS time). Records of an older run
// have no such time.
struct ContentMark {
  std::int64_t size = -1;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint64_t digest = 0;
  std::optional<std::int64_t> written_at;
};

// Whether the input holds `now` what it held `then`, as far as the mark of then tells.
bool same_content(const ContentMark& then, const ContentMark& now) {
  return then.size == now.size && then.date == now.date && then.time == now.time &&
         then.digest == now.digest && (!then.written_at || then.written_at == now.written_at);
}

// What the record says of one input.
struct InputRecord {
  bool opened = false;
  DosFileId id;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::int64_t size = -1;
  std::optional<std::int64_t> written_at;  // none in an older run's record
  bool done = false;
  DosFileId done_id;
  std::optional<ContentMark> done_mark;  // what it held then (none in an older run's record)
  // Taken up from a record that stays (see take_up_record): the input's number there.
  std::size_t index_there = 0;
  // The "to" line that a stop (a power cut) tore as it was written: what of it is whole. The mail
  // it speaks of and the destination's end in front of it, when their numbers are, and the start
  // of the destination's name (empty when none of it is there).
  struct TornTo {
    std::optional<std::int64_t> start;
    std::optional<DestinationEnd> at;
    std::string path_start;
  };
  std::optional<TornTo> torn_to;
  // By the offset of the mail that was about to be written: the ends of its destination.
  std::unordered_map<std::int64_t, std::unordered_map<std::string, DestinationEnd>> ends;
};

// Where the checking of the current input stands for one destination.
struct Expected {
  std::int64_t offset = 0;
  bool made = false;
  bool changed = false;
  // Known from a torn line alone, which did not keep where the mail would begin: the mail that
  // begins there in the input is looked for at the destination's end, and noted anew when found.
  std::optional<std::int64_t> torn_mail;
};

struct Record {
  bool active = false;           // a record is kept for this run
  bool read_only = false;        // a dry run's: what it says of the inputs, nothing written
  bool worth_keeping = false;    // it tells of a mail written or an input done
  std::string path;              // its DOS path
  DosWriter file;                // open and locked while active
  std::vector<InputRecord> inputs;  // what the stopped run left, by input index
  // The record of a stopped run of another command line that this run took up and left in its
  // place (see take_up_record): an input done here is noted done there too.
  std::string left_record;
  std::size_t input_count = 0;      // the inputs of the command line
  // The current input.
  std::size_t input = 0;
  bool checking = false;
  bool input_changed = false;  // said to have changed: a mail not found is no destination's change
  bool torn_used = false;      // the input's torn line was taken for the mail it speaks of
  std::unordered_map<std::string, Expected> expected;
  std::unordered_set<std::string> changed_said;
};

Record g_record;

std::uint64_t hash_bytes(std::uint64_t h, std::string_view bytes) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // The end of a field, so that fields that join into the same bytes hash apart.
  h ^= 0xff;
  h *= 1099511628211ull;
  return h;
}

constexpr std::uint64_t kHashStart = 14695981039346656037ull;

std::uint64_t hash_settings() {
  std::uint64_t h = kHashStart;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%d %d %d %d", run_settings.delimiter,
                run_settings.timestamp_copy, run_settings.rename_inputs,
                run_settings.decode_headers);
  h = hash_bytes(h, numbers);
  for (const char* const* entry = run_settings.cut_headers.data(); *entry != nullptr; ++entry) {
    h = hash_bytes(h, *entry);
  }
  for (int i = 0; pattern_header_at(i) != nullptr; ++i) {
    h = hash_bytes(h, pattern_header_at(i));
    h = hash_bytes(h, pattern_search_at(i));
    h = hash_bytes(h, pattern_destination_at(i));
  }
  const char* fallback = pattern_destination_at(pattern_fallback_index("**"));
  return hash_bytes(h, fallback == nullptr ? "" : fallback);
}

std::string header_line(std::string_view magic = kMagic) {
  char line[96];
  std::snprintf(line, sizeof line, "%.*s %016llx %016llx\n", static_cast<int>(magic.size()),
                magic.data(), static_cast<unsigned long long>(hash_settings()),
                static_cast<unsigned long long>(hash_bytes(kHashStart, run_settings.output_dir.data())));
  return line;
}

// Whether `text` begins with the first line of a record of this run's settings and output
// directory, of either kind; which kind into `checked`.
bool begins_with_header(std::string_view text, bool& checked) {
  for (const std::string_view magic : {kMagic, kMagicUnchecked}) {
    const std::string header = header_line(magic);
    if (text.size() >= header.size() - 1 &&
        text.compare(0, header.size() - 1, header, 0, header.size() - 1) == 0) {
      checked = magic == kMagic;
      return true;
    }
  }
  return false;
}

// A line's check: " *" and eight hexadecimal digits of a hash of its text, behind the text. A
// line that a stop tore, or that a power cut left half written (its bytes zeros, or another
// line's), fails it, wherever the line stands, and is known for torn.
constexpr std::size_t kCheckSize = 10;

std::string check_of(std::string_view text) {
  char check[16];
  std::snprintf(check, sizeof check, " *%08llx",
                static_cast<unsigned long long>(hash_bytes(kHashStart, text) & 0xffffffffull));
  return check;
}

std::string checked_line(std::string_view text) {
  std::string line(text);
  line += check_of(text);
  line += '\n';
  return line;
}

// Takes a line's check off it when the check is there and right.
bool take_check(std::string_view& line) {
  if (line.size() < kCheckSize) return false;
  const std::string_view text = line.substr(0, line.size() - kCheckSize);
  if (line.substr(text.size()) != check_of(text)) return false;
  line = text;
  return true;
}

// Appends one line and writes it out at once: it is in the file before the mail it speaks of.
// False after a message when it could not be written.
bool append_line(std::string_view line) {
  dos_write_stored(g_record.file, line);
  if (dos_flush(g_record.file)) return true;
  print_error(Msg::destination_write_failed, g_record.path.c_str());
  return false;
}

// The most bytes a record is read for. A run notes a few lines for each input and destination
// (one more each time a destination is opened again): far less than this for any run. A larger
// file at the record's name is no record of a run, and is not read.
constexpr std::size_t kRecordBound = 64u << 20;

// The whole record as it is on disk; `size` is what the file holds, and nothing is read when
// that is more than kRecordBound.
std::string read_record(DosWriter& file, std::int64_t& size) {
  std::string text;
  size = dos_file_size(file);
  if (size <= 0 || static_cast<std::uint64_t>(size) > kRecordBound) return text;
  text.resize(static_cast<std::size_t>(size));
  std::size_t have = 0;
  while (have < text.size()) {
    const long long got = dos_read_back(file, text.data() + have, text.size() - have,
                                       static_cast<std::int64_t>(have));
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  text.resize(have);
  return text;
}

// The next blank-separated field of a line, taken off it.
std::string_view take_field(std::string_view& rest) {
  const std::size_t blank = rest.find(' ');
  const std::string_view field = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return field;
}

template <typename Number>
bool take_number(std::string_view& rest, Number& value) {
  const std::string_view field = take_field(rest);
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size() && !field.empty();
}

// The input a line speaks of; nothing for a number that is no input of this command line.
InputRecord* input_of(std::string_view& rest, std::vector<InputRecord>& inputs, std::size_t count) {
  std::size_t index = 0;
  if (!take_number(rest, index) || index >= count) return nullptr;
  if (inputs.size() <= index) inputs.resize(index + 1);
  return &inputs[index];
}

// What a "to" line torn by a stop says: each field followed by its blank is whole; the last
// may be cut, and so may the destination's name (and the check behind it, which no name holds).
// The input is the one its number names, or, when that is cut too, the input last opened.
void parse_torn_line(std::string_view rest, std::vector<InputRecord>& inputs, std::size_t count,
                     std::size_t last_opened) {
  constexpr std::string_view kTo = "to ";
  if (rest.empty() || rest.substr(0, kTo.size()) != kTo.substr(0, rest.size())) return;
  rest.remove_prefix(rest.size() < kTo.size() ? rest.size() : kTo.size());
  const auto whole_field = [&rest] { return rest.find(' ') != std::string_view::npos; };
  InputRecord* input = nullptr;
  if (whole_field()) {
    input = input_of(rest, inputs, count);
  } else if (last_opened < count && last_opened < inputs.size()) {
    input = &inputs[last_opened];
    rest = {};
  }
  if (input == nullptr) return;
  InputRecord::TornTo torn;
  std::int64_t start = 0;
  int made = 0;
  DestinationEnd at;
  if (whole_field() && take_number(rest, start)) {
    torn.start = start;
    if (whole_field() && take_number(rest, made) && whole_field() && take_number(rest, at.size)) {
      at.made = made == 1;
      torn.at = at;
      std::string_view name = rest.substr(0, rest.find(" *"));
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      torn.path_start = std::string(name);
    }
  }
  input->torn_to = std::move(torn);
}

// Reads the lines behind the first. A line that a stop cut short (no line end), or in a record
// whose lines are checked one whose check fails, is torn: only what it keeps whole is read.
// CR bytes are dropped: the record is written as text, with CR LF line ends.
void parse_lines(std::string_view text, std::vector<InputRecord>& inputs, std::size_t count,
                 bool checked) {
  std::size_t last_opened = SIZE_MAX;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view rest = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    if (!take_check(rest) && (checked || end == std::string_view::npos)) {
      parse_torn_line(rest, inputs, count, last_opened);
      continue;
    }
    const std::string_view kind = take_field(rest);
    std::size_t index = 0;
    std::string_view number = rest;
    const bool numbered = take_number(number, index);
    InputRecord* input = input_of(rest, inputs, count);
    if (input == nullptr) continue;
    if (kind == "input") {
      DosFileId id;
      if (take_number(rest, id.device) && take_number(rest, id.inode) &&
          take_number(rest, input->date) && take_number(rest, input->time) &&
          take_number(rest, input->size)) {
        std::int64_t written_at = 0;
        input->written_at.reset();
        if (take_number(rest, written_at)) input->written_at = written_at;
        input->opened = true;
        input->id = id;
        if (numbered) last_opened = index;
      }
    } else if (kind == "to") {
      std::int64_t start = 0;
      int made = 0;
      DestinationEnd at;
      if (take_number(rest, start) && take_number(rest, made) && take_number(rest, at.size) &&
          !rest.empty()) {
        at.made = made == 1;
        input->ends[start][std::string(rest)] = at;
      }
    } else if (kind == "done") {
      if (take_number(rest, input->done_id.device) && take_number(rest, input->done_id.inode)) {
        input->done = true;
        ContentMark mark;
        if (take_number(rest, mark.size) && take_number(rest, mark.date) &&
            take_number(rest, mark.time) && take_number(rest, mark.digest)) {
          std::int64_t written_at = 0;
          if (take_number(rest, written_at)) mark.written_at = written_at;
          input->done_mark = mark;
        }
      }
    }
  }
}

// The record's name for these inputs: hidden, and no mailbox wildcard takes it.
std::string record_name(const std::vector<std::string>& args, std::size_t first) {
  std::uint64_t h = kHashStart;
  for (std::size_t i = first; i < args.size(); ++i) h = hash_bytes(h, args[i]);
  return run_record_name(h);
}

// Whether `text` is a record made with this run's settings and output directory; if so, its
// inputs (those of this command line's `count`) are read into `inputs`.
bool read_record_text(std::string_view text, std::vector<InputRecord>& inputs, std::size_t count) {
  const std::size_t body = text.find('\n');
  bool checked = false;
  if (body == std::string_view::npos || !begins_with_header(text, checked)) return false;
  parse_lines(text.substr(body + 1), inputs, count, checked);
  return true;
}

// The whole of a record, read without waiting for its lock; empty when it cannot be read, or is
// no file of this run's own (see own_file.h) or larger than any record.
std::string read_without_lock(const char* path) {
  std::string text;
  std::int64_t size = 0;
  if (own_file_read(path, kRecordBound, text, size) != OwnFile::opened) text.clear();
  return text;
}

// Says that the file at the record's name is not one this run may use, and why.
void say_refused(const char* path, OwnFile why) {
  print_error(Msg::resume_record_refused, path);
  switch (why) {
    case OwnFile::link:
      print_error(Msg::reason_record_is_link, path);
      break;
    case OwnFile::other_names:
      print_error(Msg::reason_record_other_names, path);
      break;
    case OwnFile::not_a_file:
      print_error(Msg::reason_record_not_a_file, path);
      break;
    case OwnFile::not_owned:
      print_error(Msg::reason_record_not_owned, path);
      break;
    default:
      break;
  }
}

// Whether a refusal is of what stands at the name (rather than a failure to open or read it).
bool refuses_what_is_there(OwnFile result) {
  return result == OwnFile::link || result == OwnFile::other_names ||
         result == OwnFile::not_a_file || result == OwnFile::not_owned;
}

// The name that the rename of a sorted input gave the file `id` that was `path`: the first free
// one of the numbered names was taken, so the file is among them. Empty when it is none of them.
std::string renamed_name(const char* path, const DosFileId& id) {
  for (int counter = 0; counter <= kLastRenameCounter; ++counter) {
    std::string candidate = renamed_input_name(path, counter);
    if (dos_names_file(candidate.c_str(), id)) return candidate;
  }
  return {};
}

// Whether `path` names the input the record speaks of: an input it opened and did not finish
// by its identity then, one it finished by the identity it had when done, under its name or
// under the name its rename gave it.
bool names_input(const char* path, const InputRecord& input) {
  if (!input.done) return dos_names_file(path, input.id);
  if (dos_names_file(path, input.done_id)) return true;
  return !dos_exists(path) && !renamed_name(path, input.done_id).empty();
}

// The most inputs a record is read for when it may be of another command line than this one.
constexpr std::size_t kOtherRecordInputs = 65536;

// What the record `text` says of these inputs, in this command line's order, when it is the
// record of a stopped run of them: it has this run's settings and output directory, it speaks
// of at least one of the files this command line names, and the input it stopped in is among
// them. The stopped run may have named them otherwise ("./A.TXT", "a.txt", a full path), in
// another order, or among others that it had sorted whole (`leaves_done` then). Nothing
// otherwise: a record of an input this run does not sort is left for the run that does.
std::optional<std::vector<InputRecord>> inputs_of_record(std::string_view text,
                                                         const std::vector<std::string>& args,
                                                         std::size_t first,
                                                         bool* leaves_done = nullptr) {
  const std::size_t count = args.size() - first;
  std::vector<InputRecord> theirs;
  if (!read_record_text(text, theirs, count > kOtherRecordInputs ? count : kOtherRecordInputs)) {
    return std::nullopt;
  }
  std::vector<InputRecord> ours(count);
  std::vector<bool> taken(count, false);
  bool any = false;
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    InputRecord& input = theirs[i];
    if (!input.opened && !input.done) continue;
    // The same place first: a command line typed otherwise names its files in their order.
    std::size_t at = i < count && !taken[i] && names_input(args[first + i].c_str(), input) ? i : count;
    for (std::size_t j = 0; at == count && j < count; ++j) {
      if (j != i && !taken[j] && names_input(args[first + j].c_str(), input)) at = j;
    }
    if (at == count) {
      // Sorted whole: nothing of it is left to resume here, but the stopped run's own command
      // line, run again, must still find it done.
      if (input.done) {
        if (leaves_done != nullptr) *leaves_done = true;
        continue;
      }
      return std::nullopt;
    }
    taken[at] = true;
    ours[at] = std::move(input);
    ours[at].index_there = i;
    any = true;
  }
  if (!any) return std::nullopt;
  return ours;
}

// The record that a stopped run of these inputs left under another name than `own` (its command
// line named them otherwise, see inputs_of_record), and what it says of them, read without
// waiting for its lock. Nothing when the current directory holds none.
struct RecordFound {
  std::string path;
  std::vector<InputRecord> inputs;
};
std::optional<RecordFound> record_typed_otherwise(const std::vector<std::string>& args,
                                                  std::size_t first, const std::string& own) {
  std::vector<DosListingEntry> entries;
  if (args.size() <= first || !dos_list_directory(".", entries)) return std::nullopt;
  for (const DosListingEntry& entry : entries) {
    if (!entry.file || entry.name == own || !names_a_run_record(entry.name)) continue;
    auto inputs = inputs_of_record(read_without_lock(entry.name.c_str()), args, first);
    if (inputs) return RecordFound{entry.name, std::move(*inputs)};
  }
  return std::nullopt;
}

// The record's lines, each made in one place: an input opened, a destination's end in front of
// a mail, an input done.
std::string input_line(std::size_t index, const DosFileId& id, std::uint16_t date,
                       std::uint16_t time, std::int64_t size,
                       const std::optional<std::int64_t>& written_at) {
  char line[160];
  std::snprintf(line, sizeof line, "input %zu %llu %llu %u %u %lld", index,
                static_cast<unsigned long long>(id.device), static_cast<unsigned long long>(id.inode),
                static_cast<unsigned>(date), static_cast<unsigned>(time), static_cast<long long>(size));
  std::string text(line);
  if (written_at) {
    std::snprintf(line, sizeof line, " %lld", static_cast<long long>(*written_at));
    text += line;
  }
  return checked_line(text);
}

std::string to_line(std::size_t index, std::int64_t mail_start, bool made, std::int64_t size,
                    std::string_view path) {
  char head[96];
  std::snprintf(head, sizeof head, "to %zu %lld %d %lld ", index, static_cast<long long>(mail_start),
                made ? 1 : 0, static_cast<long long>(size));
  std::string line(head);
  line += path;
  return checked_line(line);
}

std::string done_line(std::size_t index, const DosFileId& id,
                      const std::optional<ContentMark>& mark) {
  char line[160];
  std::snprintf(line, sizeof line, "done %zu %llu %llu", index,
                static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.inode));
  std::string text(line);
  if (mark) {
    std::snprintf(line, sizeof line, " %lld %u %u %llu", static_cast<long long>(mark->size),
                  static_cast<unsigned>(mark->date), static_cast<unsigned>(mark->time),
                  static_cast<unsigned long long>(mark->digest));
    text += line;
    if (mark->written_at) {
      std::snprintf(line, sizeof line, " %lld", static_cast<long long>(*mark->written_at));
      text += line;
    }
  }
  return checked_line(text);
}

// The mark of the open input's content. The bytes looked at are few: the first and the last
// block, where a mailbox written anew or appended to differs first.
ContentMark content_mark(const DosReader& in) {
  ContentMark mark;
  mark.size = dos_input_size(in);
  (void)dos_get_file_time(in, mark.date, mark.time);
  mark.written_at = dos_file_written_at(in);
  std::array<char, 4096> block{};
  const auto bytes_at = [&](std::int64_t offset) {
    const long long got = file_read_at(in.fd, block.data(), block.size(), offset);
    return std::string_view(block.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
  };
  const std::int64_t size = static_cast<std::int64_t>(block.size());
  std::uint64_t h = hash_bytes(kHashStart, bytes_at(0));
  mark.digest = hash_bytes(h, mark.size > size ? bytes_at(mark.size - size) : std::string_view());
  return mark;
}

// Whether the file at `path` holds what the input held when it was done.
bool holds_marked_content(const char* path, const ContentMark& mark) {
  DosReader in;
  if (!dos_open_read(in, path)) return false;
  const bool same = same_content(mark, content_mark(in));
  dos_close(in);
  return same;
}

// Whether every destination that the input's mails went to still reaches past where it ended
// in front of the first of them: emptied or removed, it no longer holds them. A device keeps
// nothing to look at.
bool destinations_still_there(const InputRecord& input) {
  for (const auto& [start, ends] : input.ends) {
    for (const auto& [path, end] : ends) {
      const DosEntry entry = dos_probe(path.c_str());
      if (entry.char_device) continue;
      DosReader out;
      if (!entry.exists || !dos_open_read(out, path.c_str())) return false;
      const std::int64_t size = dos_file_size(out);
      dos_close(out);
      if (size <= end.size) return false;
    }
  }
  return true;
}

// The lines that say what the record says of the inputs, in their order.
std::string record_lines(const std::vector<InputRecord>& inputs) {
  std::string lines;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const InputRecord& input = inputs[i];
    if (input.opened) {
      lines += input_line(i, input.id, input.date, input.time, input.size, input.written_at);
    }
    for (const auto& [start, ends] : input.ends) {
      for (const auto& [path, end] : ends) lines += to_line(i, start, end.made, end.size, path);
    }
    if (input.done) lines += done_line(i, input.done_id, input.done_mark);
  }
  return lines;
}

bool same_id(const DosFileId& a, const DosFileId& b) {
  return a.device == b.device && a.inode == b.inode;
}

void start_input_state(std::size_t index) {
  g_record.input = index;
  g_record.checking = false;
  g_record.input_changed = false;
  g_record.torn_used = false;
  g_record.expected.clear();
  g_record.changed_said.clear();
  // What the sync before this input's rename must reach is noted as its mails are written.
  dos_sync_forget();
}

const InputRecord* current_record() {
  return g_record.input < g_record.inputs.size() ? &g_record.inputs[g_record.input] : nullptr;
}

// The "to" line: the destination's end in front of the mail at mail_start.
int note_end(const char* path, std::int64_t mail_start, bool made, std::int64_t size) {
  g_record.worth_keeping = true;
  return append_line(to_line(g_record.input, mail_start, made, size, path)) ? 0 : -1;
}

// Notes the input done in the record this run took up and left in place, so that the stopped
// run's command line, run again, skips it rather than look for its mails where that run alone
// noted them. Not waited for: a run that holds that record now looks for the mails by their
// bytes; nor made again when it is gone.
void note_done_in_left_record(std::size_t index, const DosFileId& id, const ContentMark& mark) {
  if (g_record.left_record.empty() || index >= g_record.inputs.size() ||
      !g_record.inputs[index].opened) {
    return;
  }
  DosWriter left;
  if (own_file_open(left, g_record.left_record.c_str(), OwnOpen{false, false}) != OwnFile::opened) {
    return;
  }
  std::int64_t size = 0;
  std::vector<InputRecord> unused;
  const std::string text = read_record(left, size);
  if (read_record_text(text, unused, 0)) {
    dos_write_stored(left, done_line(g_record.inputs[index].index_there, id, mark));
  }
  (void)dos_close_writer(left);
}

// What became of the record of a stopped run that named these inputs otherwise.
enum class TakeUp { taken, not_taken, stopped };

// Takes up the record `other` (see record_typed_otherwise) into this run's own record, open,
// locked and empty: waits while its run is going on, reads it again then, writes what it says of
// these inputs in this command line's order into this run's record and removes it. A rerun of
// either command line finds the one record that is left; each speaks of its inputs in the order
// of the command line its name is made of.
TakeUp take_up_record(const std::string& other, const std::vector<std::string>& args,
                      std::size_t first) {
  DosWriter held;
  switch (own_file_open(held, other.c_str())) {
    case OwnFile::opened:
      break;
    case OwnFile::stopped:
      return TakeUp::stopped;
    default:
      return TakeUp::not_taken;
  }
  std::int64_t size = 0;
  const std::string text = read_record(held, size);
  bool leaves_done = false;
  std::optional<std::vector<InputRecord>> inputs =
      inputs_of_record(text, args, first, &leaves_done);
  TakeUp result = TakeUp::not_taken;
  if (inputs) {
    if (append_line(header_line()) && append_line(record_lines(*inputs))) {
      g_record.inputs = std::move(*inputs);
      g_record.worth_keeping = true;
      result = TakeUp::taken;
    } else {
      (void)dos_cut_to(g_record.file, 0);  // begun anew below; the stopped run's record stays
    }
  }
  // Removed while it is locked, as a finished run removes its own: a run that waits for it finds
  // it gone. One that its run removed while this one waited was made again, empty, by the open.
  // One that tells of inputs sorted whole that this command line does not name stays, unless
  // they were renamed then: without it, the stopped run's command line run again would sort
  // them a second time. What this run sorts of it is found there by its bytes.
  const bool keep = leaves_done && run_settings.rename_inputs != 1;
  if (result == TakeUp::taken && keep) g_record.left_record = other;
  if ((result == TakeUp::taken && !keep) || size == 0) (void)dos_remove(other.c_str());
  (void)dos_close_writer(held);
  return result;
}


// The lines this run notes go behind the record's last, never into a line that a stop tore:
// such a line is ended, and stays torn by its check for a later rerun (which may need what it
// says, should this run be stopped before the mail it speaks of). In a record of the kind
// without checks, an ended line would be taken for whole: the torn piece goes.
void end_torn_line(std::string_view text) {
  if (text.empty() || text.back() == '\n') return;
  bool checked = false;
  if (begins_with_header(text, checked) && checked) {
    (void)append_line("\n");
  } else {
    (void)dos_cut_to(g_record.file, static_cast<std::int64_t>(text.rfind('\n') + 1));
  }
}

// What the file at the record's name holds.
enum class Held {
  record,          // a record of these settings and output directory
  empty,           // nothing: a record is begun
  other_settings,  // a record of other settings or another output directory: begun anew
  cut,             // a record cut short in its first line, before any mail: begun anew
  garbage,         // no record at all: left as it is, and the run does not start
  too_large,       // larger than any record: the same
};

Held held_in(std::string_view text, std::int64_t size) {
  if (static_cast<std::uint64_t>(size) > kRecordBound) return Held::too_large;
  if (text.empty()) return Held::empty;
  const std::size_t line_end = text.find('\n');
  if (line_end != std::string_view::npos) {
    bool checked = false;
    if (begins_with_header(text, checked)) return Held::record;
    const bool of_a_run = text.starts_with(kMagic) || text.starts_with(kMagicUnchecked);
    return of_a_run ? Held::other_settings : Held::garbage;
  }
  // Cut short in its first line: what is there begins as a record's first line of any settings,
  // of either kind.
  for (const std::string_view magic : {kMagic, kMagicUnchecked}) {
    const std::string header = header_line(magic);
    bool cut = text.size() < header.size();
    for (std::size_t i = 0; cut && i < text.size(); ++i) {
      const bool digit =
          i > magic.size() && std::isxdigit(static_cast<unsigned char>(header[i])) != 0;
      cut = digit ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == header[i];
    }
    if (cut) return Held::cut;
  }
  return Held::garbage;
}

// Says that what is at the record's name holds no record: it is not the run's to replace, and
// the stopped run's record may be what was put out of the way.
void say_no_record(const char* path, Held held, std::int64_t size) {
  print_error(Msg::resume_record_refused, path);
  if (held == Held::too_large) {
    print_error(Msg::reason_record_too_large, path, static_cast<long long>(size));
  } else {
    print_error(Msg::reason_record_garbage, path);
  }
}

}  // namespace

int resume_start(const std::vector<std::string>& args, std::size_t first) {
  g_record = Record{};
  g_record.input_count = args.size() > first ? args.size() - first : 0;
  if (run_settings.dry_run) {
    // The inputs a stopped run sorted whole are shown as the run takes them: skipped. The mails
    // of the others are all shown as written; the run skips those the stopped run wrote.
    const std::string path = record_name(args, first);
    if (dos_exists(path.c_str())) {
      std::string text;
      std::int64_t size = 0;
      const OwnFile read = own_file_read(path.c_str(), kRecordBound, text, size);
      if (refuses_what_is_there(read)) {
        say_refused(path.c_str(), read);
        return 1;
      }
      const Held held = held_in(text, size);
      if (held == Held::garbage || held == Held::too_large) {
        say_no_record(path.c_str(), held, size);
        return 1;
      }
      print_output(Msg::resume_dry_run_record, path.c_str());
      g_record.read_only = read_record_text(text, g_record.inputs, g_record.input_count);
    } else if (std::optional<RecordFound> other = record_typed_otherwise(args, first, path)) {
      print_output(Msg::resume_dry_run_record, other->path.c_str());
      g_record.inputs = std::move(other->inputs);
      g_record.read_only = true;
    }
    return 0;
  }
  g_record.path = record_name(args, first);
  // A rerun that names the inputs otherwise takes up the stopped run's record all the same:
  // sorted from the start, the mails that run wrote would be written twice.
  std::string other;
  if (!dos_exists(g_record.path.c_str())) {
    if (std::optional<RecordFound> found = record_typed_otherwise(args, first, g_record.path)) {
      other = std::move(found->path);
    }
  }
  // The record takes a descriptor for the whole run: where so few may be open that it would
  // leave none for a destination beside the input, the run goes on without it.
  const std::size_t allowed = dos_files_allowed();
  if (allowed != 0 && allowed < kFilesForARecord) {
    print_error(Msg::resume_record_failed, g_record.path.c_str(),
                system_failure_text(EMFILE).c_str());
    return 0;
  }
  // What stands at the record's name and is not the run's own file is never written through,
  // nor taken for no record: the stopped run's record may have been replaced by it, and a run
  // without it would write again every mail that run wrote.
  const OwnFile opened = own_file_open(g_record.file, g_record.path.c_str());
  if (opened == OwnFile::stopped) return -1;
  if (refuses_what_is_there(opened)) {
    say_refused(g_record.path.c_str(), opened);
    return 1;
  }
  if (opened != OwnFile::opened) {
    print_error(Msg::resume_record_failed, g_record.path.c_str(),
                system_failure_text(errno).c_str());
    return 0;
  }
  g_record.active = true;
  std::int64_t size = 0;
  const std::string text = read_record(g_record.file, size);
  if (size == 0 && !other.empty()) {
    switch (take_up_record(other, args, first)) {
      case TakeUp::taken:
        print_output(Msg::resume_record_typed_otherwise, other.c_str());
        return 0;
      case TakeUp::stopped:
        return -1;
      case TakeUp::not_taken:
        break;
    }
  }
  const Held held = held_in(text, size);
  if (held == Held::garbage || held == Held::too_large) {
    say_no_record(g_record.path.c_str(), held, size);
    (void)dos_close_writer(g_record.file);
    g_record.active = false;
    return 1;
  }
  if (held == Held::record && read_record_text(text, g_record.inputs, g_record.input_count)) {
    g_record.worth_keeping = !g_record.inputs.empty();
    end_torn_line(text);
    return 0;
  }
  if (held == Held::other_settings) {
    // Other settings send the mails elsewhere: what the stopped run wrote proves nothing here.
    print_error(Msg::resume_settings_changed, g_record.path.c_str());
  } else if (held == Held::cut) {
    // Cut before anything else was noted: no mail went out behind it.
    print_error(Msg::resume_record_set_aside, g_record.path.c_str());
    print_error(Msg::reason_record_cut, g_record.path.c_str());
  }
  if ((size != 0 && !dos_cut_to(g_record.file, 0)) || !append_line(header_line())) {
    // A record that cannot be written is no record: it goes, and the run goes on without.
    (void)dos_remove(g_record.path.c_str());
    (void)dos_close_writer(g_record.file);
    g_record.active = false;
  }
  return 0;
}

std::vector<std::size_t> resume_input_order(std::size_t count) {
  // Looked at before any mail of this run is written, which would make an emptied destination
  // reach past its old end again: an input done whose destinations no longer hold its mails is
  // one whose mails are looked for by their bytes.
  for (InputRecord& input : g_record.inputs) {
    if (input.done && input.opened && !destinations_still_there(input)) input.done = false;
  }
  std::vector<std::size_t> order;
  order.reserve(count);
  const auto begun = [](const InputRecord& input) { return input.opened && !input.done; };
  for (std::size_t i = 0; i < count && i < g_record.inputs.size(); ++i) {
    if (begun(g_record.inputs[i])) order.push_back(i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= g_record.inputs.size() || !begun(g_record.inputs[i])) order.push_back(i);
  }
  return order;
}

InputDone resume_begin_input(std::size_t index, const char* path) {
  start_input_state(index);
  InputDone result;
  if ((!g_record.active && !g_record.read_only) || index >= g_record.inputs.size()) return result;
  const InputRecord& input = g_record.inputs[index];
  if (!input.done && input.opened && input.id.inode != 0 && !dos_exists(path)) {
    // An input is renamed only once its mails are all on disk: renamed, it was done, whatever
    // a stop (a power cut) left of the line that said so.
    std::string renamed = renamed_name(path, input.id);
    if (!renamed.empty()) {
      g_record.inputs[index].done = true;
      g_record.inputs[index].done_id = input.id;
      result.done = true;
      result.renamed_to = std::move(renamed);
      return result;
    }
  }
  if (!input.done || input.done_id.inode == 0) return result;
  if (dos_names_file(path, input.done_id)) {
    // The same file may hold other mails now (written anew and given the same identity, or
    // appended to): its mails are then looked for in the destinations by their bytes, as those
    // of an input the stop came in (see also resume_input_order).
    if (input.done_mark && !holds_marked_content(path, *input.done_mark)) {
      g_record.inputs[index].done = false;
      result.changed = true;
      return result;
    }
    result.done = true;
    return result;
  }
  // Renamed, or about to be when the run stopped.
  std::string renamed = renamed_name(path, input.done_id);
  if (!renamed.empty()) {
    result.done = true;
    result.renamed_to = std::move(renamed);
    return result;
  }
  // The file of that name now is another one: it is sorted as any new input.
  g_record.inputs[index] = InputRecord{};
  return result;
}

DosFileId resume_sorted_file(std::size_t index) {
  return index < g_record.inputs.size() ? g_record.inputs[index].done_id : DosFileId{};
}

void resume_input_opened(const DosReader& in) {
  const std::size_t index = g_record.input;
  if (!g_record.active) return;
  const DosFileId id = dos_file_id(in);
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  (void)dos_get_file_time(in, date, time);
  const std::int64_t size = dos_input_size(in);
  const std::int64_t written_at = dos_file_written_at(in);
  const InputRecord* before = current_record();
  if (before != nullptr && before->opened) {
    g_record.checking = true;
    if (!same_id(before->id, id) || before->date != date || before->time != time ||
        before->size != size || (before->written_at && *before->written_at != written_at)) {
      // Each mail is still looked for by its bytes: a mail of the old file that is not that of
      // the new one is not found, and is written.
      print_error(Msg::resume_input_changed, in.path.c_str());
      g_record.input_changed = true;
    }
  }
  (void)append_line(input_line(index, id, date, time, size, written_at));
}

void resume_input_walked(const DosReader& in) {
  if (!g_record.checking) return;
  // Every mail was there: the stopped run ended after the last one.
  g_record.checking = false;
  print_output(Msg::resume_resumed_at, in.path.c_str(), static_cast<long long>(dos_tell(in)));
}

int resume_input_sorted(const DosReader& in, bool renaming) {
  const std::size_t index = g_record.input;
  // On disk before the rename, with a record or without one: a power cut must not leave a
  // renamed input whose mails are lost.
  if (renaming && !dos_sync_noted()) {
    print_error(Msg::resume_sync_failed, in.path.c_str());
    return -1;
  }
  if (!g_record.active) return 0;
  const DosFileId id = dos_file_id(in);
  g_record.worth_keeping = true;
  const ContentMark mark = content_mark(in);
  if (!append_line(done_line(index, id, mark))) return -1;
  note_done_in_left_record(index, id, mark);
  return 0;
}

void resume_finish(int status) {
  if (!g_record.active) return;
  // Removed while it is locked: a run that waits for it finds it gone and starts its own. A
  // record of nothing written helps no rerun.
  if ((status == 0 || !g_record.worth_keeping) && !dos_remove(g_record.path.c_str())) {
    // Left as it is, it would tell the next run of these files that they are sorted already.
    const int why = errno;
    if (dos_cut_to(g_record.file, 0)) {
      print_error(Msg::resume_record_emptied, g_record.path.c_str(),
                  system_failure_text(why).c_str());
    } else {
      print_error(Msg::resume_record_stays, g_record.path.c_str(),
                  system_failure_text(errno).c_str());
    }
  }
  (void)dos_close_writer(g_record.file);
  g_record.active = false;
}

bool resume_recording() { return g_record.active; }

bool resume_checking() { return g_record.checking; }

std::optional<ExpectedAt> resume_expected(const char* path, std::int64_t mail_start) {
  const InputRecord* input = current_record();
  if (input != nullptr) {
    const auto at = input->ends.find(mail_start);
    if (at != input->ends.end()) {
      const auto end = at->second.find(path);
      // The destination was opened for this mail: its end then is where the mail begins.
      if (end != at->second.end()) {
        Expected& expected = g_record.expected[path];
        if (!expected.changed) expected = {end->second.size, end->second.made, false, std::nullopt};
      }
    }
    // The line that a stop tore as it was written, for this mail: the mail may have reached its
    // destination all the same (a power cut keeps writes in any order). It speaks of the first
    // mail that goes to a destination noted for none before, when its number is cut.
    const std::optional<InputRecord::TornTo>& torn = input->torn_to;
    if (torn && !g_record.torn_used && (!torn->start || *torn->start == mail_start) &&
        g_record.expected.find(path) == g_record.expected.end()) {
      g_record.torn_used = true;
      if (std::string_view(path).starts_with(torn->path_start)) {
        Expected& expected = g_record.expected[path];
        if (torn->at) {
          expected = {torn->at->size, torn->at->made, false, std::nullopt};
        } else {
          expected.torn_mail = mail_start;
        }
      }
    }
  }
  const auto known = g_record.expected.find(path);
  if (known == g_record.expected.end()) return std::nullopt;
  const Expected& expected = known->second;
  return ExpectedAt{expected.offset, expected.made, expected.changed,
                    expected.torn_mail == mail_start};
}

void resume_found(const char* path, std::int64_t mail_start, std::int64_t begin, std::int64_t end,
                  const DosWriter& destination) {
  // Written by the stopped run for this input: on disk before the rename, as if written now.
  dos_sync_note(path, destination);
  Expected& expected = g_record.expected[path];
  // Found by a torn line alone: noted whole now, for a rerun after another stop.
  if (expected.torn_mail == mail_start && g_record.active) {
    (void)note_end(path, mail_start, begin == 0, begin);
  }
  expected.torn_mail.reset();
  expected.offset = end;
  expected.made = false;
}

void resume_reached(const DosReader& in, std::int64_t mail_start, const char* cut_path,
                    std::int64_t cut_at) {
  g_record.checking = false;
  if (cut_path == nullptr) {
    print_output(Msg::resume_resumed_at, in.path.c_str(), static_cast<long long>(mail_start));
  } else {
    print_output(Msg::resume_resumed_cut, in.path.c_str(), static_cast<long long>(mail_start),
                 cut_path, static_cast<long long>(cut_at));
  }
}

void resume_changed(const char* path) {
  g_record.expected[path].changed = true;
  // Behind an input that changed, a mail not found is one the stopped run never had to write.
  if (g_record.input_changed) return;
  if (g_record.changed_said.insert(path).second) print_error(Msg::resume_destination_changed, path);
}

int resume_before_write(const char* path, std::int64_t mail_start, bool opened,
                        DosWriter& destination, std::size_t& noted_for_input) {
  const std::size_t input = g_record.input + 1;
  if (noted_for_input == input && !opened) return 0;
  noted_for_input = input;
  dos_sync_note(path, destination);
  if (!g_record.active) return 0;
  return note_end(path, mail_start, destination.created, destination.size_before);
}

const StoreListener kResumeListener = {resume_input_opened, resume_input_walked, resume_checking,
                                       resume_expected,     resume_found,        resume_reached,
                                       resume_changed,      resume_before_write};
