#include "output/mail_writer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/destination_macros.h"
#include "output/directory_maker.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/durability.h"
#include "platform/open_destinations.h"
#include "platform/host_entry.h"
#include "resume/run_record.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

using PathBuffer = std::array<char, kPathRoom>;

// The output directory and the destination. A destination that names a drive, or a host path
// from the root, stands alone; a leading backslash is left out, so "\NEWS\A.TXT" lands under the
// output directory.
bool build_path(std::span<char> path, const char* destination) {
  const bool names_drive = destination[0] != '\0' && destination[1] == ':';
  const bool from_root = destination[0] == '/';
  if (destination[0] == '\\') ++destination;
  path[0] = '\0';
  if (run_settings.output_dir[0] != '\0' && !names_drive && !from_root) {
    if (!append_string(path, run_settings.output_dir.data())) return false;
  }
  return append_string(path, destination);
}

void report_path_too_long(const char* destination) {
  std::string joined = run_settings.output_dir.data();
  joined += destination;
  print_error(Msg::destination_open_failed, joined.c_str());
}

// Makes the directories in front of the file name; true when they all exist now.
bool make_parent_directories(PathBuffer& path) {
  const std::ptrdiff_t separator = sjis_last_separator(path.data());
  if (separator == kNoPosition) return false;
  const char kept = path[static_cast<std::size_t>(separator)];
  path[static_cast<std::size_t>(separator)] = '\0';
  const int made = make_directory_path(path.data());
  path[static_cast<std::size_t>(separator)] = kept;
  return made == 0;
}

// Opens the destination for appending or creates it, creating its directories when needed.
// 0 with the file open and locked; -1 after the message.
int open_destination(DosWriter& out, PathBuffer& path, DosReader& in, std::int64_t start) {
  bool directories_made = false;
  for (;;) {
    switch (dos_open_destination(out, path.data(), &in)) {
      case OpenResult::opened:
        return 0;
      case OpenResult::read_only:
      case OpenResult::write_only:  // appended blind, a torn last line would swallow the mail
        print_error(Msg::permission_denied, path.data());
        return -1;
      case OpenResult::is_input:
        print_error(Msg::destination_is_input, path.data());
        return -1;
      case OpenResult::lock_failed:
        print_error(Msg::destination_write_failed, path.data());
        return -1;
      case OpenResult::stopped:
        print_error(Msg::run_stopped, stop_signal(), in.path.c_str(), static_cast<long long>(start));
        return -1;
      default:
        break;
    }
    if (directories_made || !make_parent_directories(path)) break;
    directories_made = true;
  }
  print_error(Msg::destination_open_failed, path.data());
  return -1;
}

// Copies the mail's lines up to its delimiter line with the header filtered; a long line's later
// pieces go where its first piece went. False when the input could not be read.
bool copy_mail(DosReader& in, std::int64_t start, DosWriter& out) {
  if (!dos_seek(in, start)) return false;
  bool in_header = true;
  bool keep = true;
  TextLine line;
  while (dos_next_line(in, kMailLineMax, line)) {
    if (!line.continued) {
      if (is_delimiter_line(line, run_settings.delimiter)) break;
      if (in_header && line.has_line_end && line.text.empty()) {
        // The empty line ends the header; the body goes out in bulk where it is stored as it
        // is written, else line by line.
        in_header = false;
        keep = true;
        dos_copy_line(out, line);
        const BodyCopy body = dos_copy_body(in, out, run_settings.delimiter);
        if (body != BodyCopy::by_lines || out.error != 0) return !in.read_failed;
        dos_pause_memo(in);
        continue;
      }
      if (in_header) {
        keep = header_line_kept(run_settings.cut_headers.data(), line.text.data(), line.text.size());
      }
    }
    if (keep) dos_copy_line(out, line);
    if (out.error != 0) return true;  // reported by the flush
  }
  return !in.read_failed;
}

// Takes the mail back after a failure of the copy; -1. The destination is closed with it. When
// the cut fails too, the destination keeps a torn mail, and the user is told where it begins.
int abandon(DosWriter& kept, DosReader& in, Msg message, const char* name, const char* path) {
  DosWriter out = dos_take_open_destination(kept);
  const std::int64_t left = dos_discard(out, &in);
  print_error(message, name);
  if (left >= 0) print_error(Msg::partial_mail_left, path, static_cast<long long>(left));
  return -1;
}

// The paths filled lately, by output directory, destination and date: mails of one month to one
// destination follow each other, and the path is the same for all of them.
struct FilledPath {
  std::string output_dir;
  std::string destination;
  std::array<char, 5> year{};
  const char* month = nullptr;
  std::string path;
};
std::array<FilledPath, 64> g_filled;

FilledPath& filled_slot(std::string_view destination) {
  std::size_t key = std::hash<std::string_view>{}(destination);
  key ^= reinterpret_cast<std::uintptr_t>(mail_date.month) >> 2;
  key ^= static_cast<unsigned char>(mail_date.year[2]) * 31u + static_cast<unsigned char>(mail_date.year[3]);
  return g_filled[key % g_filled.size()];
}

// The destination's path under the output directory with its macros filled; false after the
// message.
bool filled_path(PathBuffer& path, const char* destination) {
  FilledPath& slot = filled_slot(destination);
  if (slot.month == mail_date.month && slot.year == mail_date.year &&
      slot.destination == destination && slot.output_dir == run_settings.output_dir.data() &&
      slot.path.size() < path.size()) {
    std::memcpy(path.data(), slot.path.c_str(), slot.path.size() + 1);
    return true;
  }
  if (!build_path(path, destination)) {
    report_path_too_long(destination);
    return false;
  }
  if (sjis_strchr(destination, '%') != kNoPosition &&
      expand_destination_macros(path.data(), path.size(), destination) != 0) {
    return false;
  }
  slot = {run_settings.output_dir.data(), destination, mail_date.year, mail_date.month, path.data()};
  return true;
}

}  // namespace

int report_failed_closings() {
  int result = 0;
  std::string path;
  while (dos_take_failed_closing(path)) {
    print_error(Msg::destination_write_failed, path.c_str());
    result = -1;
  }
  return result;
}

namespace {

// A destination that is not there yet is noted in the record before it is made: a stop between
// its making and its first mail leaves an empty file that a rerun must take for one that the
// run made (no delimiter line in front of its first mail), not for one that was there before.
// A rerun that meets it missing has resumed here, unless it held mails: then it was removed.
int note_before_making(const char* path, DosReader& in, std::int64_t start) {
  if (!resume_recording() || dos_exists(path)) return 0;
  if (resume_checking()) {
    const std::optional<ExpectedAt> at = resume_expected(path, start);
    if (at && at->offset > 0) {
      resume_changed(path);
    } else {
      resume_reached(in, start, nullptr, 0);
    }
  }
  return resume_before_making(path, start);
}

// The destination kept open under the path, else opened (or created) and kept; nullptr after
// the message. `opened` tells whether it was opened for this mail.
DosWriter* destination_for(PathBuffer& path, DosReader& in, std::int64_t start, bool& opened) {
  DosWriter* out = dos_find_open_destination(path.data());
  opened = out == nullptr;
  if (out == nullptr) {
    if (note_before_making(path.data(), in, start) != 0) return nullptr;
    DosWriter made;
    if (open_destination(made, path, in, start) != 0) return nullptr;
    out = &dos_keep_open_destination(path.data(), std::move(made));
  }
  if (dos_same_file(*out, in)) {
    (void)dos_close_open_destination(*out);
    print_error(Msg::destination_is_input, path.data());
    return nullptr;
  }
  return out;
}

// The separator in front of the mail (when it is appended) and the mail's kept lines: what a run
// writes for it. False when the input could not be read.
bool put_mail(DosWriter& out, DosReader& in, std::int64_t start) {
  if (!out.created) {
    // A last line without its end (the mail a crash tore off) is ended first, so that the
    // delimiter line stands on its own and this mail does not run into the torn one.
    if (out.ends_open_line) dos_write(out, "\n");
    const char delimiter_line[2] = {static_cast<char>(run_settings.delimiter), '\n'};
    dos_write_line(out, std::string_view(delimiter_line, 1), true);
  }
  return copy_mail(in, start, out);
}

// A rerun after a stop: whether the mail is in its destination already, as the bytes a run
// writes for it at the place where the stopped run would have put it. A mail that is not there
// whole is where the rerun resumes; what a stop tore off of it is cut away first, so that the
// destination is as the stopped run left it before this mail. `out` is left ready for writing
// the mail at the file's end.
bool already_written(DosWriter& out, DosReader& in, std::int64_t start, const char* path) {
  // A device keeps nothing: whatever went to it is not missed, and it proves nothing.
  if (out.is_device) return true;
  const std::optional<ExpectedAt> at = resume_expected(path, start);
  if (!at) {
    resume_reached(in, start, nullptr, 0);
    return false;
  }
  if (at->changed) return false;
  const std::int64_t size = dos_file_size(out);
  const DosWriter as_opened = out;
  out.checking = true;
  out.size_before = at->offset;
  out.written = 0;
  out.created = at->made && at->offset == 0;
  out.ends_open_line = dos_line_open_at(out, at->offset);
  const bool read = put_mail(out, in, start);
  (void)dos_flush(out);
  const std::int64_t matched = out.written;
  const bool whole = read && !out.differs && out.error == 0;
  const DosWriter checked = out;
  out = as_opened;
  if (!read) return false;  // the writing meets the same failure and says it
  if (whole) {
    resume_found(path, at->offset + matched);
    if (run_settings.timestamp_copy == 1) {
      out.stamp = true;
      out.stamp_date = input_timestamp.file_date;
      out.stamp_time = input_timestamp.file_time;
    }
    return true;
  }
  if (size < 0 || at->offset > size || at->offset + matched != size) {
    // Other bytes where the mail should be: not ours to cut.
    resume_changed(path);
    return false;
  }
  // The file ends inside the mail, or where it should begin: the stop came before it was whole.
  if (size > at->offset && !dos_cut_to(out, at->offset)) {
    resume_changed(path);
    return false;
  }
  resume_reached(in, start, size > at->offset ? path : nullptr, at->offset);
  out.size_before = at->offset;
  out.created = checked.created;
  out.ends_open_line = checked.ends_open_line;
  return false;
}

}  // namespace

void note_written_to(const char* path, bool made) {
  written_to.path.assign(path);
  written_to.made = made;
}

bool header_line_kept(const char* const* cut_headers, const char* line, std::size_t length) {
  const std::string_view text(line, length);
  if (cut_headers[0] == nullptr) return !begins_with_nocase(text, "Received: ");
  bool has_exclusion = false;
  for (const char* const* entry = cut_headers; *entry != nullptr; ++entry) {
    if ((*entry)[0] == '!') {
      has_exclusion = true;
      if (begins_with_nocase(text, *entry + 1)) return false;
    } else if (begins_with_nocase(text, *entry)) {
      return true;
    }
  }
  return has_exclusion;
}

WrittenTo written_to;

int destination_path(std::span<char> path, const char* destination) {
  if (!build_path(path, destination)) {
    report_path_too_long(destination);
    return -1;
  }
  if (sjis_strchr(destination, '%') != kNoPosition &&
      expand_destination_macros(path.data(), path.size(), destination) != 0) {
    return -1;
  }
  return 0;
}

int write_mail(DosReader& in, std::int64_t start, const char* destination) {
  PathBuffer path;
  if (!filled_path(path, destination)) return -1;
  bool opened = false;
  DosWriter* const kept = destination_for(path, in, start, opened);
  if (report_failed_closings() != 0 || kept == nullptr) return -1;
  DosWriter& out = *kept;
  if (resume_checking() && already_written(out, in, start, path.data())) return 0;
  if (resume_before_write(path.data(), start, opened, out.created, out.size_before) != 0) return -1;
  print_output(Msg::written_to, path.data());
  note_written_to(path.data(), out.created);
  if (!put_mail(out, in, start)) {
    return abandon(out, in, Msg::mailbox_read_failed, in.path.c_str(), path.data());
  }
  // The whole mail goes out now, in as few writes as it needs: a crash tears this mail alone.
  if (!dos_flush(out)) return abandon(out, in, Msg::destination_write_failed, path.data(), path.data());
  dos_mail_written(out);
  if (run_settings.timestamp_copy == 1) {
    out.stamp = true;
    out.stamp_date = input_timestamp.file_date;
    out.stamp_time = input_timestamp.file_time;
  }
  return 0;
}

int close_destinations() {
  (void)dos_close_open_destinations();
  return report_failed_closings();
}

int close_destination_of(const DosReader& input) {
  (void)dos_close_open_destination_of(input.device, input.inode);
  return report_failed_closings();
}
