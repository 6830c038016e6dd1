#include "output/mail_writer.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/directory_maker.h"
#include "platform/dos_reader.h"
#include "platform/dos_files.h"
#include "platform/dos_writer.h"
#include "platform/failure_reason.h"
#include "platform/durability.h"
#include "platform/open_destinations.h"
#include "text/report.h"

const WriteRecord* write_record = nullptr;

namespace {

// Takes the mail back after a failure of the copy; -1. The destination is closed with it. When
// the cut fails too, the destination keeps a torn mail, and the user is told where it begins.
int abandon(DosWriter& kept, DosReader& in, Msg message, const char* name, const char* path) {
  DosWriter out = dos_take_open_destination(kept);
  const std::int64_t left = dos_discard(out, &in);
  print_error(message, name);
  if (left >= 0) print_error(Msg::partial_mail_left, path, static_cast<long long>(left));
  return -1;
}

// Whether the destination of the mail being written was opened for it (not kept open).
bool g_opened_for_mail = false;

OpenResult open_kept(DosWriter*& out, const char* path, DosReader& in) {
  out = dos_find_open_destination(path);
  g_opened_for_mail = out == nullptr;
  if (out == nullptr) {
    DosWriter opened;
    dos_watch_opening(&opened);
    const OpenResult result = dos_open_destination(opened, path, &in);
    if (result != OpenResult::opened) {
      dos_watch_opening(nullptr);
      return result;
    }
    out = &dos_keep_open_destination(path, std::move(opened));
  }
  if (dos_same_file(*out, in)) {
    (void)dos_close_open_destination(*out);
    out = nullptr;
    return OpenResult::is_input;
  }
  return OpenResult::opened;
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
Found already_written(MailPlan& plan, DosWriter& out, DosReader& in) {
  // A device keeps nothing: what went to it is not missed, and it proves nothing.
  if (out.is_device) return Found::written;
  const char* path = plan.path.data();
  std::optional<ExpectedAt> at = write_record->expected(path, plan.start);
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
      out.created = true;
      plan_from_writer(plan, out);
    }
    write_record->reached(in, plan.start, nullptr, 0);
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
    write_record->reached(in, plan.start, nullptr, 0);
    return Found::to_write;
  }
  if (!c.differs) {
    write_record->found(path, plan.start, at->offset, at->offset + c.matched, out);
    if (run_settings.timestamp_copy == 1) {
      out.stamp = true;
      out.stamp_date = input_timestamp.file_date;
      out.stamp_time = input_timestamp.file_time;
    }
    return Found::written;
  }
  const std::int64_t size = dos_file_size(out);
  if (size < 0) return Found::unreadable;
  if (at->offset > size || at->offset + c.matched != size) {
    write_record->changed(path);  // other bytes where the mail should be: not ours to cut
    return Found::to_write;
  }
  // The file ends inside the mail, or where it begins: the stop came before it was whole.
  const bool torn = size > at->offset;
  if (torn && !dos_cut_to(out, at->offset)) {
    write_record->changed(path);
    return Found::to_write;
  }
  write_record->reached(in, plan.start, torn ? path : nullptr, at->offset);
  out.size_before = at->offset;
  out.created = there.creates;
  out.ends_open_line = there.ends_open_line;
  plan.creates = there.creates;
  plan.appended = there.appended;
  plan.ends_open_line = there.ends_open_line;
  return Found::to_write;
}

}  // namespace

const DestinationOpening kRunOpening = {open_kept, make_directory_path};

int report_failed_closings() {
  int result = 0;
  std::string path;
  while (dos_take_failed_closing(path)) {
    print_error(Msg::destination_write_failed, path.c_str());
    result = -1;
  }
  return result;
}

int write_mail(DosReader& in, std::int64_t start, const char* destination, const KeptHeader* header) {
  MailPlan plan;
  DosWriter* kept = nullptr;
  const int planned = plan_destination(plan, in, start, destination, kRunOpening, kept);
  if (!plan.has_path) return -1;
  if (report_failed_closings() != 0) {
    // An earlier mail failed when its file was closed to make room for this one: the run stops
    // in front of this mail, and a file made for it goes again.
    if (planned == 0) {
      DosWriter unused = dos_take_open_destination(*kept);
      (void)dos_discard(unused, &in);
    }
    return -1;
  }
  if (planned != 0) return -1;
  DosWriter& out = *kept;
  plan.header = header;
  if (write_record != nullptr) {
    const Found found = write_record->checking() ? already_written(plan, out, in) : Found::to_write;
    if (found == Found::written) return 0;
    if (found == Found::unreadable) {
      // Whether the stopped run's mail is there cannot be told: writing it could double it or
      // write behind a torn one. The mail fails, and the rerun after the mending resumes here.
      const int why = errno;
      (void)abandon(out, in, Msg::mailbox_read_failed, plan.path.data(), plan.path.data());
      print_failure_reason(plan.path.data(), why);
      return -1;
    }
    if (write_record->before_write(plan.path.data(), start, g_opened_for_mail, out) != 0) {
      return -1;
    }
  }
  std::array<char, 5> room;
  const std::string_view separator = plan_separator(plan, room);
  if (!separator.empty()) dos_write_stored(out, separator);
  show_plan(plan, out.shown_line);
  if (!plan_mail_bytes(in, plan, {&out, into_file})) {
    return abandon(out, in, Msg::mailbox_read_failed, in.path.c_str(), plan.path.data());
  }
  // The whole mail goes out now, in as few writes as it needs: a crash tears this mail alone.
  if (!dos_flush(out)) {
    return abandon(out, in, Msg::destination_write_failed, plan.path.data(), plan.path.data());
  }
  dos_mail_written(out);
  if (run_settings.timestamp_copy == 1) {
    out.stamp = true;
    out.stamp_date = input_timestamp.file_date;
    out.stamp_time = input_timestamp.file_time;
  }
  return 0;
}

void take_back_mails_in_flight() {
  dos_take_back_open_destinations([](const std::string& path, std::int64_t at) {
    print_error(Msg::partial_mail_left, path.c_str(), static_cast<long long>(at));
  });
}

int close_destinations() {
  (void)dos_close_open_destinations();
  return report_failed_closings();
}

int close_destination_of(const DosReader& input) {
  (void)dos_close_open_destination_of(input.device, input.inode);
  return report_failed_closings();
}
