// The mail files of a Maildir or an .eml folder (export/export_store.h): each written under a
// name of its own in tmp and moved into place whole, or compared with the one that is there.
#include <array>
#include <cstring>

#include "export/export_store.h"
#include "platform/dos_files.h"
#include "text/report.h"

namespace {

// A mail file's bytes go out in pieces of about this size: a big mail is never held whole.
constexpr std::size_t kFilePiece = 64 * 1024;

// Whether the next bytes of the file that is there are these.
bool same_as_there(ExportTarget& t, std::string_view bytes) {
  std::array<char, 16384> block;
  while (!bytes.empty()) {
    const std::size_t want = std::min(bytes.size(), block.size());
    std::size_t got = 0;
    while (got < want) {
      const long long n = own_read(t.reading, block.data() + got, want - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    if (std::memcmp(block.data(), bytes.data(), want) != 0) return false;
    bytes.remove_prefix(want);
  }
  return true;
}

bool write_out(ExportTarget& t) {
  if (!t.writing_failed && !t.text.empty() && !own_append(t.writing, t.text)) t.writing_failed = true;
  t.text.clear();
  return !t.writing_failed;
}

// The mail file could not be made or moved into place: what was made of it goes, and it is said
// (false).
bool mail_file_failed(ExportTarget& t, OwnResult made) {
  (void)own_remove(t.tmp, t.tmp_name);
  print_error(made == OwnResult::exists ? Msg::destination_open_failed
                                        : Msg::destination_write_failed,
              t.shown.c_str());
  return false;
}

}  // namespace

void append_lf_lines(std::string& out, std::string_view stored) {
  const char* p = stored.data();
  const char* const end = p + stored.size();
  while (p < end) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    if (cr == nullptr) cr = end;
    out.append(p, static_cast<std::size_t>(cr - p));
    if (cr == end) break;
    out.push_back('\n');
    p = cr + 2;  // behind the LF that follows each CR of such lines
  }
}

bool begin_mail_file(ExportTarget& t, std::string name, std::string tmp_name, std::string shown,
                     std::int64_t seconds) {
  t.file_name = std::move(name);
  t.tmp_name = std::move(tmp_name);
  t.shown = std::move(shown);
  t.seconds = seconds;
  t.text.clear();
  t.writing_failed = false;
  const OwnResult there = own_open_existing(t.files, t.file_name, t.reading);
  if (there == OwnResult::done) return true;  // compared as its bytes come
  if (t.comparing || there == OwnResult::differs) {
    t.differs = true;
    return false;
  }
  if (there != OwnResult::absent) {
    print_error(Msg::destination_open_failed, t.shown.c_str());
    return false;
  }
  OwnResult made = own_create(t.tmp, t.tmp_name, t.writing);
  // What a stop left of this mail in the making is no mail of anyone's: made again.
  if (made == OwnResult::exists && own_remove(t.tmp, t.tmp_name) == OwnResult::done) {
    made = own_create(t.tmp, t.tmp_name, t.writing);
  }
  return made == OwnResult::done || mail_file_failed(t, made);
}

bool put_mail_file_bytes(ExportTarget& t, std::string_view bytes) {
  if (t.reading.file != kNoFile) {
    if (same_as_there(t, bytes)) return true;
    own_close(t.reading);
    t.differs = true;
    return false;
  }
  t.text.append(bytes);
  if (t.text.size() >= kFilePiece) (void)write_out(t);
  return true;
}

bool commit_mail_file(ExportTarget& t) {
  if (t.reading.file != kNoFile) {
    // Done before when the file that is there ends here too.
    char more = 0;
    const bool ends = own_read(t.reading, &more, 1) == 0;
    own_close(t.reading);
    if (!ends) t.differs = true;
    return ends;
  }
  if (!write_out(t)) {
    own_abandon(t.writing);
    print_error(Msg::destination_write_failed, t.shown.c_str());
    return false;
  }
  // The time of Date: to the second, which IMAP servers give as the mail's arrival.
  OwnResult made = own_finish(t.writing, t.seconds);
  if (made == OwnResult::done) made = own_move(t.tmp, t.tmp_name, t.files, t.file_name);
  return made == OwnResult::done || mail_file_failed(t, made);
}

void take_back_mail_file(ExportTarget& t) {
  own_close(t.reading);
  own_abandon(t.writing);
  t.text.clear();
}

bool open_mail_folders(ExportTarget& t, bool maildir) {
  const char* partial = t.partial.c_str();
  OwnFolder folder;
  // A partial folder of the other format (a stopped export into a Maildir, now into .eml
  // files, or the other way) is no start of this one: it is made anew.
  if (own_folder(partial, folder) && dos_exists((t.partial + t.separator + "cur").c_str()) != maildir) {
    (void)own_remove_folder(folder);
  }
  if ((!dos_exists(partial) && !dos_make_directory(partial)) || !own_folder(partial, folder)) {
    print_error(Msg::destination_open_failed, t.target.c_str());
    return false;
  }
  if (!maildir) {
    t.files = folder;
    t.tmp = folder;
    return true;
  }
  for (const char* sub : {"cur", "new", "tmp"}) {
    const std::string dir = t.partial + t.separator + sub;
    OwnFolder made;
    if ((!dos_exists(dir.c_str()) && !dos_make_directory(dir.c_str())) ||
        !own_folder(dir.c_str(), made)) {
      print_error(Msg::destination_open_failed, (t.target + t.separator + sub).c_str());
      return false;
    }
    if (sub[0] == 'c') t.files = made;
    if (sub[0] == 't') t.tmp = made;
  }
  return true;
}

bool open_compared_mail_folders(ExportTarget& t, bool maildir) {
  const std::string files = maildir ? t.target + t.separator + "cur" : t.target;
  return own_folder(files.c_str(), t.files);
}

void discard_mail_folders(ExportTarget& t) {
  OwnFolder folder;
  if (own_folder(t.partial.c_str(), folder)) (void)own_remove_folder(folder);
}
