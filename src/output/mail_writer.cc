#include "output/mail_writer.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/directory_maker.h"
#include "output/mail_shown.h"
#include "platform/dos_reader.h"
#include "platform/dos_files.h"
#include "platform/dos_writer.h"
#include "platform/failure_reason.h"
#include "platform/durability.h"
#include "output/kept_destinations.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

// Takes the mail back after a failure of the copy; -1. The destination is closed with it. When
// the cut fails too, the destination keeps a torn mail, and the user is told where it begins.
int abandon(DosWriter& kept, DosReader& in, Msg message, const char* name, const char* path) {
  DosWriter out = take_kept_destination(kept);
  const std::int64_t left = dos_discard(out, &in);
  print_error(message, name);
  if (left >= 0) print_error(Msg::partial_mail_left, path, static_cast<long long>(left));
  return -1;
}

// Whether the destination of the mail being written was opened for it (not kept open).
bool g_opened_for_mail = false;

// The kept destination of the mail being written, and its writer.
KeptDestination* g_kept = nullptr;
DosWriter* g_writer = nullptr;

OpenResult open_kept(DosWriter*& out, const char* path, DosReader& in) {
  g_kept = find_kept_destination(path);
  out = g_kept != nullptr ? &g_kept->writer : nullptr;
  g_opened_for_mail = out == nullptr;
  if (out == nullptr) {
    DosWriter opened;
    watch_destination_opening(&opened);
    const OpenResult result = dos_open_destination(opened, path, &in);
    if (result != OpenResult::opened) {
      watch_destination_opening(nullptr);
      return result;
    }
    g_kept = &keep_destination_open(path, std::move(opened));
    out = &g_kept->writer;
  }
  if (dos_same_file(*out, in)) {
    (void)close_kept_destination(*out);
    out = nullptr;
    return OpenResult::is_input;
  }
  return OpenResult::opened;
}

// Makes the directories in front of the file name; true when they all exist now.
bool make_parent_directories(MailPlan& plan) {
  char* const path = plan.path.data();
  const std::ptrdiff_t separator = sjis_last_separator(path);
  if (separator == kNoPosition) return false;
  const char kept = path[separator];
  path[separator] = '\0';
  const int made = make_directory_path(path);
  path[separator] = kept;
  return made == 0;
}

DestinationFound found_in(const DosWriter& writer) {
  DestinationFound found;
  found.created = writer.created;
  found.ends_open_line = writer.ends_open_line;
  found.is_device = writer.is_device;
  return found;
}

// The run's way to its destination: kept open from an earlier mail, else opened (or made, with
// the directories in front of it) and locked. The plan is made from what the opening finds under
// the lock: what the disk's view (output/destination_view.h) would foresee, unless the tree
// changes between a look and the lock (another program makes, removes or locks the file). The
// run looks at nothing before it opens: a look would cost the system calls that the opening makes
// again, at every destination that is not held open.
void reach_destination(const MailStore&, MailPlan& plan, DosReader& in) {
  g_writer = nullptr;
  bool directories_made = false;
  OpenResult answer = OpenResult::failed;
  for (;;) {
    answer = open_kept(g_writer, plan.path.data(), in);
    // Only a failure to open the file at all may be one of a directory missing in front of it.
    if (answer != OpenResult::failed && answer != OpenResult::exists &&
        answer != OpenResult::absent) {
      break;
    }
    if (directories_made || !make_parent_directories(plan)) {
      answer = OpenResult::failed;
      break;
    }
    directories_made = true;
  }
  DestinationFound found;
  if (answer == OpenResult::opened) {
    found = found_in(*g_writer);
    found.directories_made = directories_made;
  } else {
    found.error = errno;
  }
  plan_found(plan, answer, found);
}

// Header lines are gathered in the writer's buffer; a body's bulk goes out with them at once,
// from the reader's buffer.
bool into_file(void* writer, std::string_view stored, bool bulk) {
  auto& out = *static_cast<DosWriter*>(writer);
  if (bulk) {
    dos_write_stored_now(out, stored);
  } else {
    dos_write_stored(out, stored);
  }
  return out.error == 0;
}

// Compares the bytes a run writes for a mail with those of the destination from `at` on.
struct Comparison {
  const DosWriter* file = nullptr;
  std::int64_t at = 0;
  std::int64_t matched = 0;
  bool differs = false;
  bool read_failed = false;  // the destination could not be read there (errno tells why)
};

bool against_file(void* context, std::string_view stored, bool /*bulk*/) {
  auto& c = *static_cast<Comparison*>(context);
  std::array<char, 16 * 1024> have;
  while (!stored.empty()) {
    const std::size_t want = stored.size() < have.size() ? stored.size() : have.size();
    const long long got = dos_read_back(*c.file, have.data(), want, c.at + c.matched);
    if (got < 0) {
      c.read_failed = true;
      return false;
    }
    const auto n = static_cast<std::size_t>(got);
    std::size_t same = 0;
    while (same < n && have[same] == stored[same]) ++same;
    c.matched += static_cast<std::int64_t>(same);
    // Other bytes, or the file's end; a read that gave fewer bytes than asked for goes on.
    if (same < n || n == 0) {
      c.differs = true;
      return false;
    }
    stored.remove_prefix(same);
  }
  return true;
}

enum class Found { written, to_write, unreadable };

bool into_count(void* count, std::string_view stored, bool /*bulk*/) {
  *static_cast<std::int64_t*>(count) += static_cast<std::int64_t>(stored.size());
  return true;
}

// Where the mail would begin if it were the destination's last bytes, as the run writes it
// into a file it makes, or behind what the file held (a line left open ended first); nothing
// when the file cannot hold it so. False when the file or the input cannot be read.
bool place_at_end(MailPlan& plan, const DosWriter& out, DosReader& in,
                  std::optional<ExpectedAt>& place) {
  place.reset();
  std::int64_t mail = 0;
  if (!plan_mail_bytes(in, plan, {&mail, into_count})) return false;
  const std::int64_t size = dos_file_size(out);
  if (size < 0) return false;
  for (const bool creates : {true, false}) {
    for (const bool open_line : {false, true}) {
      if (creates && open_line) continue;
      MailPlan there = plan;
      there.creates = creates;
      there.appended = !creates;
      there.ends_open_line = open_line;
      std::array<char, 5> room;
      const std::int64_t at = size - mail - static_cast<std::int64_t>(plan_separator(there, room).size());
      if (creates ? at != 0 : at <= 0) continue;
      bool open = false;
      if (!creates && !dos_line_open_at(out, at, open)) return false;
      if (!creates && open != open_line) continue;
      place = ExpectedAt{at, creates, false, false};
      return true;
    }
  }
  return true;
}

// A rerun after a stop: whether the mail is in its destination already, as the bytes a run
// writes for it (the plan's separator and mail bytes) at the place where the stopped run put it.
// The first mail that is not there whole is where the rerun resumes: what a stop tore off of it
// is cut away, and the plan and writer are set as they were in front of it, so that it is
// written as the stopped run would have written it. A destination that holds other bytes there
// was changed since: the mail is appended to it again, never taken for written. One that cannot
// be read there tells nothing: `unreadable` (errno set), and nothing may be written.
Found already_written(const StoreListener& record, MailPlan& plan, DosWriter& out, DosReader& in) {
  // A device keeps nothing: what went to it is not missed, and it proves nothing.
  if (out.is_device) return Found::written;
  const char* path = plan.path.data();
  std::optional<ExpectedAt> at = record.expected(path, plan.start);
  // Told of by a torn line alone: looked for at the destination's end, and where it is not
  // there whole, the stopped run did not write it (no cut, no change: nothing else is known).
  const bool at_end = at && at->at_end;
  if (at_end && !place_at_end(plan, out, in, at)) return Found::unreadable;
  if (!at) {
    // The stopped run never noted this destination for this mail: it stopped in front of it.
    // An empty file is one that it made for the mail and was stopped in before its line, so
    // the mail goes in as into a file it makes (an empty file that was there before would
    // have had an empty mail in front, a delimiter line: nothing is lost without it).
    if (out.size_before == 0 && !out.created) {
      dos_piece_begins_at(out, 0, true, false);
      plan_found(plan, OpenResult::opened, found_in(out));
    }
    record.reached(in, plan.start, nullptr, 0);
    return Found::to_write;
  }
  if (at->changed) return Found::to_write;
  MailPlan there = plan;
  there.creates = at->made && at->offset == 0;
  there.appended = !there.creates;
  if (there.appended && !dos_line_open_at(out, at->offset, there.ends_open_line)) {
    return Found::unreadable;
  }
  Comparison c{&out, at->offset};
  std::array<char, 5> room;
  const bool separator_there = against_file(&c, plan_separator(there, room), false);
  const bool read = !separator_there || plan_mail_bytes(in, there, {&c, against_file});
  if (c.read_failed) return Found::unreadable;
  if (!read) return Found::to_write;  // the writing meets the same failure and says it
  if (c.differs && at_end) {
    record.reached(in, plan.start, nullptr, 0);
    return Found::to_write;
  }
  if (!c.differs) {
    record.found(path, plan.start, at->offset, at->offset + c.matched, out);
    if (run_settings.timestamp_copy == 1) {
      dos_stamp_on_close(out, input_timestamp.file_date, input_timestamp.file_time);
    }
    return Found::written;
  }
  const std::int64_t size = dos_file_size(out);
  if (size < 0) return Found::unreadable;
  if (at->offset > size || at->offset + c.matched != size) {
    record.changed(path);  // other bytes where the mail should be: not ours to cut
    return Found::to_write;
  }
  // The file ends inside the mail, or where it begins: the stop came before it was whole.
  const bool torn = size > at->offset;
  if (torn && !dos_cut_to(out, at->offset)) {
    record.changed(path);
    return Found::to_write;
  }
  record.reached(in, plan.start, torn ? path : nullptr, at->offset);
  dos_piece_begins_at(out, at->offset, there.creates, there.ends_open_line);
  plan.creates = there.creates;
  plan.appended = there.appended;
  plan.ends_open_line = there.ends_open_line;
  return Found::to_write;
}

}  // namespace

int report_failed_closings() {
  int result = 0;
  std::string path;
  while (take_failed_closing(path)) {
    print_error(Msg::destination_write_failed, path.c_str());
    result = -1;
  }
  return result;
}

namespace {

FilledPaths g_filled;  // the run's memo of paths, for the next mails of a month

MailBegun begin_mail(const MailStore& store, MailPlan& plan, int planned, DosReader& in,
                     StoredSink& sink) {
  DosWriter* const kept = g_writer;
  if (!plan.has_path) return MailBegun::failed;
  if (report_failed_closings() != 0) {
    // An earlier mail failed when its file was closed to make room for this one: the run stops
    // in front of this mail, and a file made for it goes again.
    if (planned == 0) {
      DosWriter unused = take_kept_destination(*kept);
      (void)dos_discard(unused, &in);
    }
    return MailBegun::failed;
  }
  if (planned != 0) return MailBegun::failed;
  DosWriter& out = *kept;
  if (store.listener != nullptr) {
    const StoreListener& record = *store.listener;
    const Found found = record.checking() ? already_written(record, plan, out, in) : Found::to_write;
    if (found == Found::written) return MailBegun::there;
    if (found == Found::unreadable) {
      // Whether the stopped run's mail is there cannot be told: writing it could double it or
      // write behind a torn one. The mail fails, and the rerun after the mending resumes here.
      const int why = errno;
      (void)abandon(out, in, Msg::mailbox_read_failed, plan.path.data(), plan.path.data());
      print_failure_reason(plan.path.data(), why);
      return MailBegun::failed;
    }
    if (record.before_write(plan.path.data(), plan.start, g_opened_for_mail, out,
                            g_kept->noted_for_input) != 0) {
      return MailBegun::failed;
    }
  }
  show_plan(plan, run_settings.quiet, g_kept->shown_line);
  sink = {&out, into_file};
  return MailBegun::write;
}

bool commit_mail(const MailStore&, const MailPlan& plan, DosReader& in) {
  DosWriter& out = *g_writer;
  // The whole mail goes out now, in as few writes as it needs: a crash tears this mail alone.
  if (!dos_flush(out)) {
    return abandon(out, in, Msg::destination_write_failed, plan.path.data(), plan.path.data()) == 0;
  }
  dos_piece_kept(out);
  if (run_settings.timestamp_copy == 1) {
    dos_stamp_on_close(out, input_timestamp.file_date, input_timestamp.file_time);
  }
  return true;
}

void take_back_mail(const MailStore&, const MailPlan& plan, DosReader& in) {
  (void)abandon(*g_writer, in, Msg::mailbox_read_failed, in.path.c_str(), plan.path.data());
}

}  // namespace

MailStore local_files_store(const StoreListener* listener) {
  MailStore store;
  store.filled = &g_filled;
  store.reach = reach_destination;
  store.open_input = dos_open_read;
  store.begin = begin_mail;
  store.commit = commit_mail;
  store.take_back = take_back_mail;
  store.listener = listener;
  return store;
}

int write_mail(DosReader& in, std::int64_t start, const char* destination, const KeptHeader* header) {
  const MailToPlan mail{start, destination, &mail_date, header};
  return store_mail(local_files_store(nullptr), in, mail, plan_settings(run_settings));
}

void take_back_mails_in_flight() {
  take_back_kept_destinations([](const std::string& path, std::int64_t at) {
    print_error(Msg::partial_mail_left, path.c_str(), static_cast<long long>(at));
  });
}

int close_destinations() {
  (void)close_kept_destinations();
  return report_failed_closings();
}

int close_destination_of(const DosReader& input) {
  (void)close_kept_destination_of(input.device, input.inode);
  return report_failed_closings();
}
