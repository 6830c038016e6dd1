#include "output/mail_writer.h"

#include <array>
#include <string>
#include <string_view>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/directory_maker.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/open_destinations.h"
#include "text/report.h"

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

OpenResult open_kept(DosWriter*& out, const char* path, DosReader& in) {
  out = dos_find_open_destination(path);
  if (out == nullptr) {
    DosWriter opened;
    const OpenResult result = dos_open_destination(opened, path, &in);
    if (result != OpenResult::opened) return result;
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
  std::array<char, 5> room;
  dos_write_stored(out, plan_separator(plan, room));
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

int close_destinations() {
  (void)dos_close_open_destinations();
  return report_failed_closings();
}

int close_destination_of(const DosReader& input) {
  (void)dos_close_open_destination_of(input.device, input.inode);
  return report_failed_closings();
}
