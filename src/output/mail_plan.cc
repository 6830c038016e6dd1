#include "output/mail_plan.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "output/destination_macros.h"
#include "output/directory_maker.h"
#include "text/destination_names.h"
#include "text/mail_lines.h"
#include "text/record_names.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

// The output directory and the destination. A destination that names a drive, or a host path
// from the root, stands alone; a leading backslash is left out, so "\NEWS\A.TXT" lands under the
// output directory.
bool build_path(std::span<char> path, const char* destination, const PlanSettings& settings) {
  const bool names_drive = destination[0] != '\0' && destination[1] == ':';
  const bool from_root = destination[0] == '/';
  if (destination[0] == '\\') ++destination;
  path[0] = '\0';
  if (settings.output_dir[0] != '\0' && !names_drive && !from_root) {
    if (!append_string(path, settings.output_dir)) return false;
  }
  return append_string(path, destination);
}


FilledPath& filled_slot(FilledPaths& filled, std::string_view destination, const MailDate& date) {
  std::size_t key = std::hash<std::string_view>{}(destination);
  key ^= reinterpret_cast<std::uintptr_t>(date.month) >> 2;
  key ^= static_cast<unsigned char>(date.year[2]) * 31u + static_cast<unsigned char>(date.year[3]);
  return filled.slots[key % filled.slots.size()];
}

// destination_path, remembered for the next mails of the same month.
bool filled_path(std::span<char> path, const char* destination, const PlanSettings& settings,
                 const MailDate& date, FilledPaths& filled, Msg& fault) {
  FilledPath& slot = filled_slot(filled, destination, date);
  if (slot.month == date.month && slot.year == date.year && slot.destination == destination &&
      slot.output_dir == settings.output_dir && slot.path.size() < path.size()) {
    std::memcpy(path.data(), slot.path.c_str(), slot.path.size() + 1);
    return true;
  }
  if (!destination_path(path, destination, settings, date, fault)) return false;
  slot = {settings.output_dir, destination, date.year, date.month, path.data()};
  return true;
}

// Copies the stored bytes of a line, or its text with CR LF, to the sink; false when it refuses.
bool pass_line(const StoredSink& sink, const TextLine& line) {
  if (!line.as_written.empty()) return sink.take(sink.context, line.as_written, false);
  if (!line.text.empty() && !sink.take(sink.context, line.text, false)) return false;
  return !line.has_line_end || sink.take(sink.context, "\r\n", false);
}

}  // namespace

bool destination_path(std::span<char> path, const char* destination, const PlanSettings& settings,
                      const MailDate& date, Msg& fault) {
  // A name that Windows takes for something else (a device, a stream, a name it changes) is
  // refused on every system, so that an INI file does the same on each of them.
  if (destination_name_problem(destination).fault != NameFault::none) {
    fault = Msg::destination_name_refused;
    return false;
  }
  if (!build_path(path, destination, settings)) {
    fault = Msg::path_too_long;
    return false;
  }
  return sjis_strchr(destination, '%') == kNoPosition ||
         fill_destination_macros(path.data(), path.size(), destination, date, fault) == 0;
}

void plan_begin(MailPlan& plan, const MailToPlan& mail, const PlanSettings& settings,
                FilledPaths& filled) {
  // Each fact of the last mail's plan is set again; the path is written over.
  plan.start = mail.start;
  plan.path[0] = '\0';
  plan.has_path = plan.refused = false;
  plan.refusal = Msg::destination_open_failed;
  plan.refusal_error = 0;
  plan.refusal_read_only = false;
  plan.creates = plan.makes_directories = plan.appended = plan.ends_open_line = false;
  plan.drops = false;
  plan.directories_from = plan.directories_to = 0;
  plan.header = mail.header;
  plan.delimiter = settings.delimiter;
  plan.cut_headers = settings.cut_headers;
  if (!filled_path(plan.path, mail.destination, settings, *mail.date, filled, plan.refusal)) {
    plan.refused = true;
    return;
  }
  plan.has_path = true;
  if (names_a_run_record(plan.path.data())) {
    plan.refused = true;
    plan.refusal = Msg::destination_is_run_record;
  } else if (names_the_sorted_ledger(plan.path.data())) {
    plan.refused = true;
    plan.refusal = Msg::destination_is_sorted_ledger;
  }
}

namespace {

// What the opening of a path would answer, foreseen from what the view sees of it.
struct OpeningForeseen {
  OpenResult answer = OpenResult::failed;
  DestinationFound found;
};

OpeningForeseen failure(int error) {
  OpeningForeseen foreseen;
  foreseen.found.error = error;
  return foreseen;
}

// Whether a file could be made under the name: its directory is there and may be written. A
// missing directory is a failure with ENOENT, as for the opening.
OpeningForeseen foresee_creation(const DestinationView& view, const char* path,
                                 const DosFileId& input) {
  const DestinationSeen above = view.look(view.context, directory_of(path).c_str(), input);
  if (above.directory && above.may_write) {
    OpeningForeseen foreseen;
    foreseen.answer = OpenResult::opened;
    foreseen.found.created = true;
    return foreseen;
  }
  return failure(above.missing ? ENOENT : above.exists && !above.directory ? ENOTDIR : EACCES);
}

// The answers of the opening (dos_open_destination), in its order; a failure comes with the
// errno that the opening would meet, for the reason said with it.
OpeningForeseen foresee_opening(const DestinationView& view, const char* path,
                                const DosFileId& input) {
  const DestinationSeen seen = view.look(view.context, path, input);
  if (!seen.exists) {
    // A name that the system refuses to look at is no name a file can be made under.
    if (!seen.missing) return failure(seen.error);
    return foresee_creation(view, path, input);
  }
  if (seen.directory) return failure(EISDIR);
  OpeningForeseen foreseen;
  if (!seen.may_read_write) {
    if (seen.read_only || seen.may_write) {
      foreseen.answer = OpenResult::read_only;
      return foreseen;
    }
    // A link to nothing is in the way of the file that the opening would make.
    return failure(seen.takes_mail ? EACCES : EEXIST);
  }
  if (!seen.takes_mail) return failure(EINVAL);
  if (seen.is_input) {
    foreseen.answer = OpenResult::is_input;
    return foreseen;
  }
  if (seen.read_only) {
    foreseen.answer = OpenResult::read_only;
    return foreseen;
  }
  foreseen.answer = OpenResult::opened;
  foreseen.found.ends_open_line = view.ends_open_line(view.context, path);
  foreseen.found.is_device = seen.device;
  return foreseen;
}

// The walk of make_directory_path over the view: a component is made when its name is free and
// the directory it goes in may be written, or was made by the walk itself; once one is made,
// every one behind it is new too.
struct ForeseenWalk {
  const DestinationView* view = nullptr;
  const DosFileId* input = nullptr;
  DirectoriesForeseen result;
  bool making = false;
};

bool walk_is_directory(void* context, const char* path) {
  auto& walk = *static_cast<ForeseenWalk*>(context);
  return !walk.making && walk.view->look(walk.view->context, path, *walk.input).directory;
}

bool walk_make(void* context, const char* path) {
  auto& walk = *static_cast<ForeseenWalk*>(context);
  const DestinationView& view = *walk.view;
  if (!walk.making) {
    const DestinationSeen seen = view.look(view.context, path, *walk.input);
    if (!seen.missing) {
      walk.result.error = seen.exists ? ENOTDIR : seen.error;  // a file in the way
      return false;
    }
    const DestinationSeen above = view.look(view.context, directory_of(path).c_str(), *walk.input);
    if (!above.directory || !above.may_write) {
      walk.result.error = !above.exists ? ENOENT : above.directory ? EACCES : ENOTDIR;
      return false;
    }
    walk.making = true;
    walk.result.from = std::strlen(path);
  }
  walk.result.to = std::strlen(path);
  return true;
}

}  // namespace

DirectoriesForeseen foresee_directories(const DestinationView& view, const char* path,
                                        const DosFileId& input) {
  ForeseenWalk walk;
  walk.view = &view;
  walk.input = &input;
  const int walked = walk_directory_path(path, {&walk, walk_is_directory, walk_make});
  walk.result.made_all = walked == 0;
  if (walked == -2) walk.result.error = ENOMEM;
  return walk.result;
}

void plan_from_view(MailPlan& plan, const DestinationView& view, const DosFileId& input) {
  const char* const path = plan.path.data();
  OpeningForeseen foreseen = foresee_opening(view, path, input);
  // Only a failure to open the file at all may be one of a directory missing in front of it.
  const std::ptrdiff_t separator =
      foreseen.answer == OpenResult::failed ? sjis_last_separator(path) : kNoPosition;
  if (separator != kNoPosition) {
    const std::string directory(path, static_cast<std::size_t>(separator));
    const DirectoriesForeseen made = foresee_directories(view, directory.c_str(), input);
    plan.directories_from = made.from;
    plan.directories_to = made.to;
    if (!made.made_all) {
      if (made.error != 0) foreseen.found.error = made.error;
    } else if (made.to > 0) {
      // The file is made in the directory made for it.
      foreseen = OpeningForeseen{};
      foreseen.answer = OpenResult::opened;
      foreseen.found.created = true;
      foreseen.found.directories_made = true;
    }
    // else nothing was missing in front of it: the opening fails again, as it did
  }
  plan_found(plan, foreseen.answer, foreseen.found);
}

void plan_mail(MailPlan& plan, const MailToPlan& mail, const PlanSettings& settings,
               FilledPaths& filled, const DestinationView& view, const DosFileId& input) {
  plan_begin(plan, mail, settings, filled);
  if (!plan.refused) plan_from_view(plan, view, input);
}

std::string_view plan_separator(const MailPlan& plan, std::array<char, 5>& room) {
  if (!plan.appended) return {};
  std::size_t n = 0;
  // A last line without its end (the mail a crash tore off) is ended first, so that the
  // delimiter line stands on its own and this mail does not run into the torn one.
  if (plan.ends_open_line) {
    room[n++] = '\r';
    room[n++] = '\n';
  }
  room[n++] = static_cast<char>(plan.delimiter);
  room[n++] = '\r';
  room[n++] = '\n';
  return {room.data(), n};
}

void kept_header_begin(KeptHeader& kept, std::int64_t start, const PlanSettings& settings) {
  kept.start = start;
  kept.delimiter = settings.delimiter;
  kept.cut_headers = settings.cut_headers;
  kept.run_count = 0;
  kept.end = -1;
  kept.complete = kept.mail_ends = false;
  kept.open = true;
  kept.filter = HeaderFilter{};
}

bool kept_header_line(KeptHeader& kept, std::int64_t at, const TextLine& line, std::int64_t behind) {
  if (!kept.open) return false;
  const bool delimiter = is_delimiter_line(line, kept.delimiter);
  const bool empty = is_empty_line(line);
  if (delimiter) {
    kept.complete = kept.mail_ends = true;
  } else if (line.continued || line.more || line.as_written.empty() ||
             static_cast<std::int64_t>(line.as_written.size()) != behind - at) {
    kept.start = -1;  // stored otherwise, or long: left to the copy line by line
  } else if (empty ||
             header_filter_keeps(kept.filter, kept.cut_headers, line.text)) {
    if (!kept_header_take(kept, at, behind)) kept.start = -1;
    kept.complete = empty;
  }
  kept.end = behind;
  kept.open = kept.start >= 0 && !kept.complete;
  return kept.open;
}

void kept_header_text_ended(KeptHeader& kept, std::int64_t) {
  // The file may grow before the mail is written (its lock is given up while a destination is
  // waited for), and the mail with it: the copy reads such a last mail line by line.
  kept.start = -1;
  kept.open = false;
}

namespace {

// The kept header's runs, handed over as they lie in the buffer; false (nothing handed over)
// when the plan has none for this mail or the buffer no longer holds them all.
bool pass_kept_header(DosReader& in, const MailPlan& plan, const StoredSink& sink, bool& go_on) {
  const KeptHeader* kept = plan.header;
  if (kept == nullptr || !kept->complete || kept->start != plan.start || kept->start < 0) return false;
  std::string_view view;
  for (std::size_t i = 0; i < kept->run_count; ++i) {
    if (!dos_stored_view(in, kept->runs[2 * i], kept->runs[2 * i + 1], view)) return false;
  }
  go_on = true;
  for (std::size_t i = 0; i < kept->run_count && go_on; ++i) {
    (void)dos_stored_view(in, kept->runs[2 * i], kept->runs[2 * i + 1], view);
    go_on = sink.take(sink.context, view, false);
  }
  return true;
}

// The mail's lines from where the input stands to its delimiter line, as the header filter and
// the body copy take them.
bool pass_lines(DosReader& in, const MailPlan& plan, const StoredSink& sink, bool in_header) {
  bool keep = true;
  HeaderFilter filter;
  TextLine line;
  while (dos_next_line(in, kMailLineMax, line)) {
    if (!line.continued) {
      if (is_delimiter_line(line, plan.delimiter)) break;
      if (in_header && is_empty_line(line)) {
        // The empty line ends the header; the body goes out in bulk where it is stored as it
        // is written, else line by line. A long line's later pieces go where its first went.
        in_header = false;
        keep = true;
        if (!pass_line(sink, line)) return !in.read_failed;
        const BodyCopy body = dos_pass_body(in, sink, delimiter_line_end(plan.delimiter));
        if (body != BodyCopy::by_lines) return !in.read_failed;
        dos_pause_memo(in);
        continue;
      }
      if (in_header) {
        keep = header_filter_keeps(filter, plan.cut_headers, line.text);
      }
    }
    if (keep && !pass_line(sink, line)) return !in.read_failed;
  }
  return !in.read_failed;
}

}  // namespace

bool plan_mail_bytes(DosReader& in, const MailPlan& plan, const StoredSink& sink) {
  bool go_on = true;
  if (pass_kept_header(in, plan, sink, go_on)) {
    // The header went out from the buffer; the body follows behind it.
    if (!dos_seek(in, plan.header->end)) return false;
    if (!go_on || plan.header->mail_ends) return !in.read_failed;
    const BodyCopy body = dos_pass_body(in, sink, delimiter_line_end(plan.delimiter));
    if (body != BodyCopy::by_lines) return !in.read_failed;
    dos_pause_memo(in);
    return pass_lines(in, plan, sink, false);
  }
  if (!dos_seek(in, plan.start)) return false;
  return pass_lines(in, plan, sink, true);
}
