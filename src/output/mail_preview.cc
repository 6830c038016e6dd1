#include "output/mail_preview.h"

#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <string>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/directory_maker.h"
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
std::string g_opened_key;  // the file of the last foreseen opening
bool g_opened_on_disk = false;  // ... which the dry run found on the disk as it is there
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

// Where the directory part of a DOS path ends; a root stays whole with its separator ("\X",
// "D:\X", "\\?\D:\X"). kNoPosition for a name without a directory.
std::ptrdiff_t directory_end(const std::string& path) {
  const std::ptrdiff_t separator = sjis_last_separator(path.c_str());
  const auto root = static_cast<std::ptrdiff_t>(dos_root_length(path));
  if (separator == kNoPosition || separator < root) return root > 0 ? root : kNoPosition;
  return separator + 1 <= root ? root : separator;
}

std::string directory_of(const std::string& path) {
  const std::ptrdiff_t end = directory_end(path);
  if (end == kNoPosition) return ".";
  std::string directory = path.substr(0, static_cast<std::size_t>(end));
  if (directory.back() == ':') directory += '.';  // "D:" alone: the drive's current directory
  return directory;
}

// The file a name leads to, as a key: see the header.
std::string file_key(const std::string& path, const DosEntry& entry) {
  if (entry.exists && (entry.device != 0 || entry.inode != 0)) {
    return "#" + std::to_string(entry.device) + ":" + std::to_string(entry.inode);
  }
  const std::ptrdiff_t end = directory_end(path);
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

DosWriter g_stand_in;  // the writer of a foreseen opening: nothing is open

// Whether a file could be made under the name: its directory is there (or made by the dry run)
// and may be written. A missing directory is `failed` with ENOENT, as for the opening.
OpenResult foresee_creation(const std::string& path, const std::string& key) {
  const std::string directory = directory_of(path);
  const DosEntry entry = dos_probe(directory.c_str());
  const PreviewMade made = made_under(file_key(directory, entry));
  const bool there = entry.exists && made != PreviewMade::gone;
  if (made == PreviewMade::directory || (there && entry.directory && entry.may_write)) {
    g_made[key] = PreviewMade::file;
    g_stand_in.created = true;
    return OpenResult::opened;
  }
  if (!there && (entry.missing || made == PreviewMade::gone)) {
    errno = ENOENT;
  } else {
    errno = there && !entry.directory ? ENOTDIR : EACCES;
  }
  return OpenResult::failed;
}

// The answers of dos_open_destination, in its order: a directory cannot be opened at all; a file
// that may not be both read and written is refused (as read-only, or because a torn last line
// could not be seen); then what the opened file is decides. A name that does not exist is made
// where its directory allows it.
OpenResult foresee_open(DosWriter*& out, const char* path, DosReader& in) {
  g_stand_in = DosWriter{};
  out = &g_stand_in;
  const DosEntry entry = dos_probe(path);
  const std::string key = file_key(path, entry);
  const PreviewMade earlier = made_under(key);
  g_opened_key = key;
  g_opened_on_disk = false;
  const auto appended = g_open_line.find(key);
  if (appended != g_open_line.end()) g_stand_in.ends_open_line = appended->second;
  if (earlier == PreviewMade::file) {  // an earlier mail made it
    return key == g_input_key ? OpenResult::is_input : OpenResult::opened;
  }
  if (earlier == PreviewMade::directory) {
    errno = EISDIR;
    return OpenResult::failed;
  }
  // A failure comes with the errno that the opening would meet, for the reason said with it.
  if (entry.exists && earlier != PreviewMade::gone) {
    if (entry.directory) {
      errno = EISDIR;
      return OpenResult::failed;
    }
    if (!entry.may_read_write) {
      if (entry.read_only || entry.may_write) return OpenResult::read_only;
      // A link to nothing is in the way of the file that the opening would make.
      errno = entry.takes_mail ? EACCES : EEXIST;
      return OpenResult::failed;
    }
    if (!entry.takes_mail) {
      errno = EINVAL;
      return OpenResult::failed;
    }
    if (entry.device == in.device && entry.inode == in.inode) return OpenResult::is_input;
    if (entry.read_only) return OpenResult::read_only;
    if (appended == g_open_line.end()) g_stand_in.ends_open_line = dos_ends_open_line(path);
    g_opened_on_disk = true;
    return OpenResult::opened;
  }
  // A name that the system refuses to look at is no name a file can be made under.
  if (!entry.missing && earlier != PreviewMade::gone) return OpenResult::failed;
  return foresee_creation(path, key);
}

// A component of a directory path, as the dry run sees it: on the disk and not renamed away,
// or made by the dry run.
bool seen_as_directory(const char* path) {
  const DosEntry entry = dos_probe(path);
  const PreviewMade made = made_under(file_key(path, entry));
  if (made != PreviewMade::nothing) return made == PreviewMade::directory;
  return entry.exists && entry.directory;
}

// mkdir as the dry run foresees it: the name is free (missing, or renamed away), and the
// directory it goes in is there and may be written, or would have been made by the dry run.
bool foresee_directory(const char* path) {
  const DosEntry entry = dos_probe(path);
  const std::string key = file_key(path, entry);
  const PreviewMade made = made_under(key);
  const bool free = made == PreviewMade::gone || (made == PreviewMade::nothing && entry.missing);
  // The errno of a failure is the one the run's making meets, for the reason said with it.
  if (!free) {
    if (entry.exists) errno = ENOTDIR;  // a file in the way
    return false;
  }
  const std::string directory = directory_of(path);
  const DosEntry above = dos_probe(directory.c_str());
  const PreviewMade above_made = made_under(file_key(directory, above));
  const bool room = above_made == PreviewMade::directory ||
                    (above_made == PreviewMade::nothing && above.exists && above.directory &&
                     above.may_write);
  if (!room) {
    errno = !above.exists ? ENOENT : above.directory ? EACCES : ENOTDIR;
    return false;
  }
  g_made[key] = PreviewMade::directory;
  return true;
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

const DestinationOpening kDryRunOpening = {foresee_open, preview_directory_path};

int preview_directory_path(const char* path) {
  return walk_directory_path(path, {seen_as_directory, foresee_directory}) == 0 ? 0 : -1;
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

MailBegun begin_preview(const MailStore&, MailPlan& plan, int planned, DosReader&, DosWriter*,
                        StoredSink& sink) {
  if (planned != 0) return MailBegun::failed;
  show_plan(plan, run_settings.quiet);
  g_passed = Passed{};
  g_passed.kept = kept_for_input(plan);
  sink = {&g_passed, pass_on};
  return MailBegun::write;
}

bool commit_preview(const MailStore&, const MailPlan&, DosReader&, DosWriter*) {
  g_open_line[g_opened_key] = g_passed.last != '\n';
  return true;
}

void take_back_preview(const MailStore&, const MailPlan&, DosReader& in, DosWriter*) {
  print_error(Msg::mailbox_read_failed, in.path.c_str());
}

}  // namespace

MailStore dry_run_store(const StoreListener* listener) {
  MailStore store;
  store.opening = kDryRunOpening;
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
