// The Maildir format (export/mail_export.h): one file a mail in cur, named by its time and number
// with the seen flag, LF line ends, its modification time that of Date:.
#include <cstdio>

#include "export/export_store.h"
#include "platform/dos_listing.h"

namespace {

bool open_maildir(ExportTarget& t) { return open_mail_folders(t, true); }

bool open_compared_maildir(ExportTarget& t) { return open_compared_mail_folders(t, true); }

bool begin_maildir_mail(ExportTarget& t, const ExportPlan& plan, int number) {
  const std::int64_t seconds = mail_seconds(t, plan_date(plan));
  char name[96];
  std::snprintf(name, sizeof name, "%lld.M%d.mailsift%c2,S", static_cast<long long>(seconds),
                number, maildir_info_separator());
  std::string shown = t.target + t.separator + "cur" + t.separator + name;
  return begin_mail_file(t, name, name, std::move(shown), seconds);
}

bool take_maildir_line(ExportTarget& t, std::string_view piece, bool /*first*/, bool last) {
  return put_mail_file_bytes(t, piece) && (!last || put_mail_file_bytes(t, "\n"));
}

bool take_maildir_stored(ExportTarget& t, std::string_view stored) {
  if (t.reading.file != kNoFile) {
    std::string lf;
    append_lf_lines(lf, stored);
    return put_mail_file_bytes(t, lf);
  }
  // Written: the LF lines go straight into the bytes gathered for the file, which are then
  // written out as any others.
  append_lf_lines(t.text, stored);
  return put_mail_file_bytes(t, {});
}

bool finish_folders(ExportTarget& /*t*/) { return true; }
bool close_folders(ExportTarget& /*t*/) { return true; }

}  // namespace

const ExportStore& maildir_store() {
  static constexpr ExportStore kStore{
      .open = open_maildir,
      .open_compared = open_compared_maildir,
      .begin = begin_maildir_mail,
      .take = take_maildir_line,
      .take_stored = take_maildir_stored,
      .commit = commit_mail_file,
      .take_back = take_back_mail_file,
      .finish = finish_folders,
      .close = close_folders,
      .discard = discard_mail_folders,
  };
  return kStore;
}
