#include "output/mail_preview.h"

#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <string>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/mail_shown.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/scratch_file.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

std::map<std::string, PreviewMade> g_made;
// Whether the last line of what the dry run has appended to a file lacks its end, by file.
std::map<std::string, bool> g_open_line;
std::string g_opened_key;  // the file of the mail being foreseen
bool g_opened_on_disk = false;  // ... which the dry run finds on the disk as it is there
std::string g_input_key;   // the file being read
// What the run would have appended to files that are inputs too, by file.
std::set<std::string> g_input_keys;
std::map<std::string, DosWriter> g_kept_for_inputs;
// Names that an input was renamed to, by file: the name of the file on the disk that they hold.
std::map<std::string, std::string> g_renamed_from;

std::string folded(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
  return key;
}

// The file a name leads to, as a key: see the header.
std::string file_key(const std::string& path, const DosEntry& entry) {
  if (entry.exists && (entry.device != 0 || entry.inode != 0)) {
    return "#" + std::to_string(entry.device) + ":" + std::to_string(entry.inode);
  }
  const std::ptrdiff_t end = directory_part_end(path);
  std::size_t name_from = 0;
  if (end != kNoPosition) {
    name_from = static_cast<std::size_t>(end);
    if (name_from < path.size() && (path[name_from] == '\\' || path[name_from] == '/')) ++name_from;
  }
  const std::string name = path.substr(name_from);
  const std::string directory = directory_of(path);
  if (name.empty() || directory == path) return "=" + folded(entry.host);
  const std::string above = file_key(directory, dos_probe(directory.c_str()));
  return name == "." ? above : above + "/" + folded(name);
}

std::string file_key(const std::string& path) { return file_key(path, dos_probe(path.c_str())); }

PreviewMade made_under(const std::string& key) {
  const auto found = g_made.find(key);
  return found == g_made.end() ? PreviewMade::nothing : found->second;
}

// The names that the dry run's view looked at last, and their keys: the plan asks how the file's
// text ends right after it looked at the file, it looks at directories in front of a file that
// is not there, and the store acts on the plan behind that.
struct Looked {
  std::string path;
  std::string key;
};
std::array<Looked, 4> g_looked;
std::size_t g_looked_next = 0;

const std::string& remember_key(const char* path, std::string key) {
  Looked& slot = g_looked[g_looked_next];
  g_looked_next = (g_looked_next + 1) % g_looked.size();
  slot = {path, std::move(key)};
  return slot.key;
}

const std::string& key_of(const char* path) {
  for (const Looked& looked : g_looked) {
    if (!looked.key.empty() && looked.path == path) return looked.key;
  }
  return remember_key(path, file_key(path));
}

// What the dry run sees under a name: what it made or renamed away, else what the disk has.
DestinationSeen overlay_look(void*, const char* path, const DosFileId& input) {
  const DosEntry entry = dos_probe(path);
  const int why = errno;
  const std::string& key = remember_key(path, file_key(path, entry));
  DestinationSeen seen;
  switch (made_under(key)) {
    case PreviewMade::file:  // an earlier mail made it, or an input was renamed to it
      seen.exists = seen.takes_mail = seen.may_write = seen.may_read_write = true;
      seen.is_input = key == g_input_key;
      return seen;
    case PreviewMade::directory:
      seen.exists = seen.directory = seen.may_write = seen.may_read_write = true;
      return seen;
    case PreviewMade::gone:
      seen.missing = true;
      return seen;
    case PreviewMade::nothing:
      break;
  }
  return seen_on_disk(entry, why, input);
}

// How a file's text ends for the dry run: as its last mail left it, else as the disk has it.
bool overlay_ends_open_line(void*, const char* path) {
  const auto appended = g_open_line.find(key_of(path));
  return appended != g_open_line.end() ? appended->second : dos_ends_open_line(path);
}

// Remembers the directories that a plan makes in front of its file: the leading parts of the
// path from `from` to `to` bytes long that end at a separator or at `to`.
void note_directories(const char* path, std::size_t from, std::size_t to) {
  if (to == 0) return;
  const std::string directories(path, to);
  auto end = static_cast<std::ptrdiff_t>(from);
  while (end != kNoPosition && end < static_cast<std::ptrdiff_t>(to)) {
    g_made[file_key(directories.substr(0, static_cast<std::size_t>(end)))] = PreviewMade::directory;
    end = sjis_next_separator(directories.c_str(), end + 1);
  }
  g_made[file_key(directories)] = PreviewMade::directory;
}

// Where the bytes of a mail go in a dry run: their last one decides the next separator, and a
// file that is an input too keeps them all.
struct Passed {
  char last = '\n';
  DosWriter* kept = nullptr;
};

bool pass_on(void* context, std::string_view stored, bool) {
  auto& passed = *static_cast<Passed*>(context);
  if (stored.empty()) return true;
  passed.last = stored.back();
  if (passed.kept != nullptr) dos_write_stored_now(*passed.kept, stored);
  return true;
}

// The scratch file of an input that the mail goes to, begun with what the file holds on the
// disk; nullptr when the destination is no input, or no scratch file can be had (the later
// reading then sees the disk alone).
DosWriter* kept_for_input(const MailPlan& plan) {
  if (g_input_keys.count(g_opened_key) == 0) return nullptr;
  const auto found = g_kept_for_inputs.find(g_opened_key);
  if (found != g_kept_for_inputs.end()) return &found->second;
  DosWriter scratch;
  if (!scratch_create(scratch)) return nullptr;
  if (g_opened_on_disk && !scratch_copy_file(scratch, plan.path.data())) {
    (void)dos_close_writer(scratch);
    return nullptr;
  }
  return &g_kept_for_inputs.emplace(g_opened_key, std::move(scratch)).first->second;
}

}  // namespace

DestinationView dry_run_view() { return {nullptr, overlay_look, overlay_ends_open_line}; }

int preview_directory_path(const char* path) {
  const DirectoriesForeseen made = foresee_directories(dry_run_view(), path, DosFileId{});
  note_directories(path, made.from, made.to);
  return made.made_all ? 0 : -1;
}

PreviewMade preview_made(const char* dos_path) { return made_under(file_key(dos_path)); }

void preview_note(const char* dos_path, PreviewMade made) { g_made[file_key(dos_path)] = made; }

bool preview_exists(const char* dos_path) {
  const DosEntry entry = dos_probe(dos_path);
  const PreviewMade made = made_under(file_key(dos_path, entry));
  if (made == PreviewMade::nothing) return entry.exists;
  return made != PreviewMade::gone;
}

void preview_note_made(const char* dos_path) { preview_note(dos_path, PreviewMade::file); }

void preview_note_gone(const char* dos_path) { preview_note(dos_path, PreviewMade::gone); }

bool preview_gone(const char* dos_path) { return preview_made(dos_path) == PreviewMade::gone; }

void preview_forget() {
  g_looked = {};
  g_made.clear();
  g_open_line.clear();
  for (auto& [key, scratch] : g_kept_for_inputs) (void)dos_close_writer(scratch);
  g_kept_for_inputs.clear();
  g_renamed_from.clear();
  g_input_keys.clear();
  g_input_key.clear();
}

void preview_expect_inputs(const char* const* dos_paths, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) g_input_keys.insert(file_key(dos_paths[i]));
}

void preview_note_renamed(const char* from, const char* to) {
  const std::string from_key = file_key(from);
  const std::string to_key = file_key(to);
  const auto kept = g_kept_for_inputs.find(from_key);
  if (kept != g_kept_for_inputs.end()) {
    DosWriter moved = std::move(kept->second);
    g_kept_for_inputs.erase(kept);
    g_kept_for_inputs[to_key] = std::move(moved);
  } else {
    const auto earlier = g_renamed_from.find(from_key);
    g_renamed_from[to_key] = earlier != g_renamed_from.end() ? earlier->second : std::string(from);
  }
  const auto open_line = g_open_line.find(from_key);
  if (open_line != g_open_line.end()) g_open_line[to_key] = open_line->second;
  g_made[to_key] = PreviewMade::file;
  g_made[from_key] = PreviewMade::gone;
  // The new name is an input too when it is named later: mails sent to it are kept for it.
  if (g_input_keys.count(from_key) != 0) g_input_keys.insert(to_key);
}

bool preview_open_input(DosReader& in, const char* dos_path) {
  const DosEntry entry = dos_probe(dos_path);
  const std::string key = file_key(dos_path, entry);
  g_input_key = key;
  if (made_under(key) == PreviewMade::gone) {
    errno = ENOENT;
    return false;
  }
  const auto kept = g_kept_for_inputs.find(key);
  if (kept == g_kept_for_inputs.end()) {
    const auto renamed = g_renamed_from.find(key);
    if (renamed == g_renamed_from.end()) return dos_open_read(in, dos_path);
    if (!dos_open_read(in, renamed->second.c_str())) return false;
    in.path = dos_path;
    return true;
  }
  if (!scratch_open_read(in, kept->second, dos_path)) return false;
  in.device = entry.device;  // the file it stands for, when that is on the disk
  in.inode = entry.inode;
  return true;
}

namespace {

FilledPaths g_filled;  // the dry run's memo of paths
Passed g_passed;       // where the pieces of the mail being foreseen go

// What the run would make for the plan is remembered, also in front of a refusal that comes
// behind the directories it makes.
MailBegun begin_preview(const MailStore&, MailPlan& plan, int planned, DosReader&,
                        StoredSink& sink) {
  note_directories(plan.path.data(), plan.directories_from, plan.directories_to);
  if (planned != 0) return MailBegun::failed;
  g_opened_key = key_of(plan.path.data());
  g_opened_on_disk = plan.appended && made_under(g_opened_key) == PreviewMade::nothing;
  if (plan.creates) g_made[g_opened_key] = PreviewMade::file;
  show_plan(plan, run_settings.quiet);
  g_passed = Passed{};
  g_passed.kept = kept_for_input(plan);
  sink = {&g_passed, pass_on};
  return MailBegun::write;
}

bool commit_preview(const MailStore&, const MailPlan&, DosReader&) {
  g_open_line[g_opened_key] = g_passed.last != '\n';
  return true;
}

void take_back_preview(const MailStore&, const MailPlan&, DosReader& in) {
  print_error(Msg::mailbox_read_failed, in.path.c_str());
}

}  // namespace

MailStore dry_run_store(const StoreListener* listener) {
  MailStore store;
  store.view = dry_run_view();
  store.filled = &g_filled;
  store.open_input = preview_open_input;
  store.begin = begin_preview;
  store.commit = commit_preview;
  store.take_back = take_back_preview;
  store.listener = listener;
  return store;
}

int preview_mail(DosReader& in, std::int64_t start, const char* destination,
                 const KeptHeader* header) {
  const MailToPlan mail{start, destination, &mail_date, header};
  return store_mail(dry_run_store(nullptr), in, mail, plan_settings(run_settings));
}
