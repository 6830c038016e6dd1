#include "output/mail_preview.h"

#include <array>
#include <map>

#include "config/run_settings.h"
#include "output/directory_maker.h"
#include "output/mail_writer.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

std::map<std::string, PreviewMade> g_made;

std::string folded(const std::string& host) {
  std::string key = host;
  for (char& c : key) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
  return key;
}

// Whether creating the file would succeed: its directory is there and may be written, or the
// directories the writer would make for it could be made.
bool could_create(const char* path) {
  const std::ptrdiff_t separator = sjis_last_separator(path);
  if (separator == kNoPosition) return dos_probe(".").may_write;
  const std::string directory(path, static_cast<std::size_t>(separator == 0 ? 1 : separator));
  const DosEntry entry = dos_probe(directory.c_str());
  if (entry.exists) return entry.directory && entry.may_write;
  if (preview_made_at(entry.host) == PreviewMade::directory) return true;
  return separator != 0 && preview_directory_path(directory.c_str()) == 0;
}

// Whether the writer's opening of a destination that exists would fail, and with which message,
// in the writer's order: a directory cannot be opened at all; a file it may not both read and
// write is refused (as read-only, or because a torn last line could not be seen); then what the
// opened file is decides.
bool refused(const DosEntry& entry, bool directory, const DosReader& input, Msg& message) {
  if (directory) {
    message = Msg::destination_open_failed;
  } else if (!entry.may_read_write) {
    const bool denied = entry.read_only || entry.may_write;
    message = denied ? Msg::permission_denied : Msg::destination_open_failed;
  } else if (!entry.takes_mail) {
    message = Msg::destination_open_failed;
  } else if (entry.device == input.device && entry.inode == input.inode) {
    message = Msg::destination_is_input;
  } else if (entry.read_only) {
    message = Msg::permission_denied;
  } else {
    return false;
  }
  return true;
}

// The opening of the destination as the writer would do it; `made` tells whether the mail would
// create the file. 0, or -1 after the writer's message.
int preview_open(const char* path, const DosReader& input, bool& made) {
  made = false;
  const DosEntry entry = dos_probe(path);
  const PreviewMade earlier = preview_made_at(entry.host);
  if (earlier == PreviewMade::file) return 0;  // an earlier mail made it
  const bool directory = entry.directory || earlier == PreviewMade::directory;
  const bool there = earlier == PreviewMade::gone ? false : entry.exists || directory;
  Msg message = Msg::destination_open_failed;
  if (there) {
    if (!refused(entry, directory, input, message)) return 0;
  } else if (could_create(path)) {
    preview_note_at(entry.host, PreviewMade::file);
    made = true;
    return 0;
  }
  print_error(message, path);
  return -1;
}

// Reads the mail to its delimiter line, as the copy would; false when the input fails.
bool pass_mail(DosReader& in, std::int64_t start) {
  if (!dos_seek(in, start)) return false;
  dos_pause_memo(in);
  TextLine line;
  while (dos_next_line(in, kMailLineMax, line)) {
    if (is_delimiter_line(line, run_settings.delimiter)) break;
  }
  return !in.read_failed;
}

}  // namespace

PreviewMade preview_made_at(const std::string& host) {
  const auto found = g_made.find(folded(host));
  return found == g_made.end() ? PreviewMade::nothing : found->second;
}

void preview_note_at(const std::string& host, PreviewMade made) { g_made[folded(host)] = made; }

bool preview_exists(const char* dos_path) {
  const DosEntry entry = dos_probe(dos_path);
  const PreviewMade made = preview_made_at(entry.host);
  if (made == PreviewMade::nothing) return entry.exists;
  return made != PreviewMade::gone;
}

void preview_note_made(const char* dos_path) {
  preview_note_at(dos_probe(dos_path).host, PreviewMade::file);
}

void preview_note_gone(const char* dos_path) {
  preview_note_at(dos_probe(dos_path).host, PreviewMade::gone);
}

bool preview_gone(const char* dos_path) {
  return preview_made_at(dos_probe(dos_path).host) == PreviewMade::gone;
}

void preview_forget() { g_made.clear(); }

int preview_mail(DosReader& in, std::int64_t start, const char* destination) {
  std::array<char, kPathRoom> path;
  if (destination_path(path, destination) != 0) return -1;
  bool made = false;
  if (preview_open(path.data(), in, made) != 0) return -1;
  print_output(Msg::written_to, path.data());
  note_written_to(path.data(), made);
  if (!pass_mail(in, start)) {
    print_error(Msg::mailbox_read_failed, in.path.c_str());
    return -1;
  }
  return 0;
}
