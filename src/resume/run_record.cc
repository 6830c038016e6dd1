#include "resume/run_record.h"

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
#include "platform/host_entry.h"
#include "split/mailbox_scanner.h"
#include "text/input_renames.h"
#include "text/record_names.h"
#include "text/report.h"

namespace {

constexpr std::string_view kMagic = "mailsift-run 1";

// Standard input, output and error, the input, the record, a destination and one to look into
// a directory with.
constexpr std::size_t kFilesForARecord = 7;

// A destination's end as a "to" line gave it.
struct DestinationEnd {
  std::int64_t size = 0;
  bool made = false;
};

// What the record says of one input.
struct InputRecord {
  bool opened = false;
  DosFileId id;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::int64_t size = -1;
  bool done = false;
  DosFileId done_id;
  // By the offset of the mail that was about to be written: the ends of its destination.
  std::unordered_map<std::int64_t, std::unordered_map<std::string, DestinationEnd>> ends;
};

// Where the checking of the current input stands for one destination.
struct Expected {
  std::int64_t offset = 0;
  bool made = false;
  bool changed = false;
};

struct Record {
  bool active = false;           // a record is kept for this run
  bool read_only = false;        // a dry run's: what it says of the inputs, nothing written
  bool worth_keeping = false;    // it tells of a mail written or an input done
  std::string path;              // its DOS path
  DosWriter file;                // open and locked while active
  std::vector<InputRecord> inputs;  // what the stopped run left, by input index
  std::size_t input_count = 0;      // the inputs of the command line
  // The current input.
  std::size_t input = 0;
  bool checking = false;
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

std::string header_line() {
  char line[96];
  std::snprintf(line, sizeof line, "%.*s %016llx %016llx\n", static_cast<int>(kMagic.size()),
                kMagic.data(), static_cast<unsigned long long>(hash_settings()),
                static_cast<unsigned long long>(hash_bytes(kHashStart, run_settings.output_dir.data())));
  return line;
}

// Appends one line and writes it out at once: it is in the file before the mail it speaks of.
// False after a message when it could not be written.
bool append_line(std::string_view line) {
  dos_write_stored(g_record.file, line);
  if (dos_flush(g_record.file)) return true;
  print_error(Msg::destination_write_failed, g_record.path.c_str());
  return false;
}

// The whole record as it is on disk.
std::string read_record(DosWriter& file) {
  std::string text;
  const std::int64_t size = dos_file_size(file);
  if (size <= 0) return text;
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

// Reads the lines behind the first; a line that a stop cut short (no line end) is not one.
// CR bytes are dropped: the record is written as text, with CR LF line ends.
void parse_lines(std::string_view text, std::vector<InputRecord>& inputs, std::size_t count) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return;
    std::string_view rest = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    const std::string_view kind = take_field(rest);
    InputRecord* input = input_of(rest, inputs, count);
    if (input == nullptr) continue;
    if (kind == "input") {
      DosFileId id;
      if (take_number(rest, id.device) && take_number(rest, id.inode) &&
          take_number(rest, input->date) && take_number(rest, input->time) &&
          take_number(rest, input->size)) {
        input->opened = true;
        input->id = id;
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
  const std::string header = header_line();
  const std::size_t body = text.find('\n');
  if (body == std::string_view::npos ||
      text.compare(0, header.size() - 1, header, 0, header.size() - 1) != 0) {
    return false;
  }
  parse_lines(text.substr(body + 1), inputs, count);
  return true;
}

// The whole of a file, read without waiting for its lock; empty when it cannot be read.
std::string read_without_lock(const char* path) {
  std::string text;
  DosReader reader;
  if (!dos_open_read(reader, path)) return text;
  for (std::string_view got; !(got = dos_read_stored(reader)).empty();) text.append(got);
  dos_close(reader);
  return text;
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
// another order, or among others that it had sorted whole. Nothing otherwise: a record of an
// input this run does not sort is left for the run that does.
std::optional<std::vector<InputRecord>> inputs_of_record(std::string_view text,
                                                         const std::vector<std::string>& args,
                                                         std::size_t first) {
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
      if (input.done) continue;  // sorted whole: nothing of it is left to resume
      return std::nullopt;
    }
    taken[at] = true;
    ours[at] = std::move(input);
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
                       std::uint16_t time, std::int64_t size) {
  char line[128];
  std::snprintf(line, sizeof line, "input %zu %llu %llu %u %u %lld\n", index,
                static_cast<unsigned long long>(id.device), static_cast<unsigned long long>(id.inode),
                static_cast<unsigned>(date), static_cast<unsigned>(time), static_cast<long long>(size));
  return line;
}

std::string to_line(std::size_t index, std::int64_t mail_start, bool made, std::int64_t size,
                    std::string_view path) {
  char head[96];
  std::snprintf(head, sizeof head, "to %zu %lld %d %lld ", index, static_cast<long long>(mail_start),
                made ? 1 : 0, static_cast<long long>(size));
  std::string line(head);
  line += path;
  line += '\n';
  return line;
}

std::string done_line(std::size_t index, const DosFileId& id) {
  char line[96];
  std::snprintf(line, sizeof line, "done %zu %llu %llu\n", index,
                static_cast<unsigned long long>(id.device), static_cast<unsigned long long>(id.inode));
  return line;
}

// The lines that say what the record says of the inputs, in their order.
std::string record_lines(const std::vector<InputRecord>& inputs) {
  std::string lines;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const InputRecord& input = inputs[i];
    if (input.opened) lines += input_line(i, input.id, input.date, input.time, input.size);
    for (const auto& [start, ends] : input.ends) {
      for (const auto& [path, end] : ends) lines += to_line(i, start, end.made, end.size, path);
    }
    if (input.done) lines += done_line(i, input.done_id);
  }
  return lines;
}

bool same_id(const DosFileId& a, const DosFileId& b) {
  return a.device == b.device && a.inode == b.inode;
}

void start_input_state(std::size_t index) {
  g_record.input = index;
  g_record.checking = false;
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
  switch (dos_open_destination(held, other.c_str())) {
    case OpenResult::opened:
      break;
    case OpenResult::stopped:
      return TakeUp::stopped;
    default:
      return TakeUp::not_taken;
  }
  const std::string text = read_record(held);
  std::optional<std::vector<InputRecord>> inputs = inputs_of_record(text, args, first);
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
  if (result == TakeUp::taken || text.empty()) (void)dos_remove(other.c_str());
  (void)dos_close_writer(held);
  return result;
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
      print_output(Msg::resume_dry_run_record, path.c_str());
      g_record.read_only =
          read_record_text(read_without_lock(path.c_str()), g_record.inputs, g_record.input_count);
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
    print_error(Msg::resume_record_failed, g_record.path.c_str(), std::strerror(EMFILE));
    return 0;
  }
  switch (dos_open_destination(g_record.file, g_record.path.c_str())) {
    case OpenResult::opened:
      break;
    case OpenResult::stopped:
      return -1;
    default:
      print_error(Msg::resume_record_failed, g_record.path.c_str(), std::strerror(errno));
      return 0;
  }
  g_record.active = true;
  const std::string text = read_record(g_record.file);
  if (text.empty() && !other.empty()) {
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
  if (read_record_text(text, g_record.inputs, g_record.input_count)) {
    g_record.worth_keeping = !g_record.inputs.empty();
    return 0;
  }
  if (text.compare(0, kMagic.size(), kMagic) == 0) {
    // Other settings send the mails elsewhere: what the stopped run wrote proves nothing here.
    print_error(Msg::resume_settings_changed, g_record.path.c_str());
  }
  if ((!text.empty() && !dos_cut_to(g_record.file, 0)) || !append_line(header_line())) {
    // A record that cannot be written is no record: it goes, and the run goes on without.
    (void)dos_remove(g_record.path.c_str());
    (void)dos_close_writer(g_record.file);
    g_record.active = false;
  }
  return 0;
}

InputDone resume_begin_input(std::size_t index, const char* path) {
  start_input_state(index);
  InputDone result;
  if ((!g_record.active && !g_record.read_only) || index >= g_record.inputs.size()) return result;
  const InputRecord& input = g_record.inputs[index];
  if (!input.done || input.done_id.inode == 0) return result;
  if (dos_names_file(path, input.done_id)) {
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
  const InputRecord* before = current_record();
  if (before != nullptr && before->opened) {
    g_record.checking = true;
    if (!same_id(before->id, id) || before->date != date || before->time != time ||
        before->size != size) {
      // Each mail is still looked for by its bytes: a mail of the old file that is not that of
      // the new one is not found, and is written.
      print_error(Msg::resume_input_changed, in.path.c_str());
    }
  }
  (void)append_line(input_line(index, id, date, time, size));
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
  return append_line(done_line(index, id)) ? 0 : -1;
}

void resume_finish(int status) {
  if (!g_record.active) return;
  // Removed while it is locked: a run that waits for it finds it gone and starts its own. A
  // record of nothing written helps no rerun.
  if ((status == 0 || !g_record.worth_keeping) && !dos_remove(g_record.path.c_str())) {
    // Left as it is, it would tell the next run of these files that they are sorted already.
    const int why = errno;
    if (dos_cut_to(g_record.file, 0)) {
      print_error(Msg::resume_record_emptied, g_record.path.c_str(), std::strerror(why));
    } else {
      print_error(Msg::resume_record_stays, g_record.path.c_str(), std::strerror(errno));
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
        if (!expected.changed) expected = {end->second.size, end->second.made, false};
      }
    }
  }
  const auto known = g_record.expected.find(path);
  if (known == g_record.expected.end()) return std::nullopt;
  return ExpectedAt{known->second.offset, known->second.made, known->second.changed};
}

void resume_found(const char* path, std::int64_t end, const DosWriter& destination) {
  // Written by the stopped run for this input: on disk before the rename, as if written now.
  dos_sync_note(path, destination);
  Expected& expected = g_record.expected[path];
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
  if (g_record.changed_said.insert(path).second) print_error(Msg::resume_destination_changed, path);
}

int resume_before_write(const char* path, std::int64_t mail_start, bool opened,
                        DosWriter& destination) {
  const std::size_t input = g_record.input + 1;
  if (destination.noted_for_input == input && !opened) return 0;
  destination.noted_for_input = input;
  dos_sync_note(path, destination);
  if (!g_record.active) return 0;
  return note_end(path, mail_start, destination.created, destination.size_before);
}

const StoreListener kResumeListener = {resume_input_opened, resume_input_walked, resume_checking,
                                       resume_expected,     resume_found,        resume_reached,
                                       resume_changed,      resume_before_write};
