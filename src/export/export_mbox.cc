// The mbox format (export/mail_export.h): mboxrd, each mail behind its envelope line, LF line
// ends, an empty line behind each mail.
#include <algorithm>
#include <cstring>

#include "export/export_store.h"
#include "platform/dos_files.h"
#include "platform/durability.h"
#include "text/report.h"

namespace {

// The mbox text of a mail goes out in pieces of about this size: a big mail is not held whole.
constexpr std::size_t kMboxPiece = 64 * 1024;

// The address of the envelope line: Return-Path:'s, else From:'s, else MAILER-DAEMON, as mbox
// readers expect something without blanks there.
std::string envelope_address(const ExportPlan& plan) {
  for (const NamedField name : {NamedField::return_path, NamedField::from}) {
    const FieldValue& value = plan.field(name);
    if (!value.found) continue;
    std::string_view v = value.as_stored;
    std::string_view address;
    const std::size_t open = v.find('<');
    if (open != std::string_view::npos) {
      const std::size_t close = v.find('>', open);
      address = v.substr(open + 1, close == std::string_view::npos ? 0 : close - open - 1);
    } else {
      const std::size_t at = v.find('@');
      if (at != std::string_view::npos) {
        const std::size_t start = v.find_last_of(" \t", at);
        const std::size_t end = v.find_first_of(" \t", at);
        address = v.substr(start == std::string_view::npos ? 0 : start + 1,
                           (end == std::string_view::npos ? v.size() : end) -
                               (start == std::string_view::npos ? 0 : start + 1));
      }
    }
    // A quoted local part with a blank in it is cut at the blank: half a quoted string is no
    // address.
    bool plain = !address.empty() && std::count(address.begin(), address.end(), '"') % 2 == 0;
    for (const char c : address) {
      const auto u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u >= 0x7F) plain = false;
    }
    if (plain) return std::string(address);
  }
  return "MAILER-DAEMON";
}

// Whether a line's start tells that it is quoted: it begins with "From " behind any ">"; and
// whether so much of it cannot tell yet (">>Fro" of a line that goes on).
bool begins_as_from_line(std::string_view line) {
  const std::size_t quotes = line.find_first_not_of('>');
  return quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
}

bool undecided(std::string_view start) {
  const std::size_t quotes = start.find_first_not_of('>');
  const std::string_view rest = quotes == std::string_view::npos ? "" : start.substr(quotes);
  return rest.size() < 5 && std::string_view("From ").starts_with(rest);
}

// Compares the next bytes of the mbox that is there with `bytes`; false when they differ.
bool compare_mbox(ExportTarget& t, std::string_view bytes) {
  while (!bytes.empty()) {
    if (t.compared_left.empty()) t.compared_left = dos_read_stored(t.compared);
    if (t.compared_left.empty()) return false;
    const std::size_t n = std::min(bytes.size(), t.compared_left.size());
    if (bytes.substr(0, n) != t.compared_left.substr(0, n)) return false;
    bytes.remove_prefix(n);
    t.compared_left.remove_prefix(n);
  }
  return true;
}

// The mail's mbox text so far into the mbox, or compared with the mbox that is there (false
// when it differs); the text is then emptied.
bool put_text(ExportTarget& t) {
  if (t.comparing) {
    t.differs = !compare_mbox(t, t.text);
  } else {
    dos_write_stored(t.mbox, t.text);
  }
  t.text.clear();
  return !t.differs;
}

bool open_mbox(ExportTarget& t) {
  const char* partial = t.partial.c_str();
  // What a stopped export left is removed, under its lock: an export of the same input at this
  // moment holds it while it writes and renames it, and is waited for. Removed by its name: a
  // link there is removed, never what it points to.
  if (dos_exists(partial)) {
    DosWriter left;
    if (dos_open_append(left, partial) == OpenResult::opened) {
      (void)dos_remove(partial);
      (void)dos_close_writer(left);
    } else {
      (void)dos_remove(partial);
    }
  }
  const OpenResult opened = dos_create_new(t.mbox, partial);
  if (opened != OpenResult::opened) {
    print_error(Msg::destination_open_failed, opened == OpenResult::exists ? partial : t.target.c_str());
    return false;
  }
  return true;
}

bool open_compared_mbox(ExportTarget& t) { return dos_open_read(t.compared, t.target.c_str()); }

bool begin_mbox_mail(ExportTarget& t, const ExportPlan& plan, int /*number*/) {
  const std::int64_t seconds = mail_seconds(t, plan_date(plan));
  t.text.assign("From ").append(envelope_address(plan)).append(" ").append(envelope_date(seconds)).append("\n");
  t.holding = false;
  return true;
}

bool take_mbox_line(ExportTarget& t, std::string_view piece, bool first, bool last) {
  if (first && !last && undecided(piece)) {
    t.held.assign(piece);
    t.holding = true;
    return true;
  }
  if (t.holding) {
    t.held.append(piece);
    if (!last && undecided(t.held)) return true;
    t.holding = false;
    if (begins_as_from_line(t.held)) t.text.push_back('>');
    t.text.append(t.held);
  } else {
    if (first && begins_as_from_line(piece)) t.text.push_back('>');
    t.text.append(piece);
  }
  if (last) t.text.push_back('\n');
  return t.text.size() < kMboxPiece || put_text(t);
}

bool take_mbox_stored(ExportTarget& t, std::string_view stored) {
  const char* p = stored.data();
  const char* const end = p + stored.size();
  while (p < end) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    const std::string_view line(p, static_cast<std::size_t>(cr - p));
    if (!line.empty() && (line[0] == 'F' || line[0] == '>') && begins_as_from_line(line)) {
      t.text.push_back('>');
    }
    t.text.append(line).push_back('\n');
    p = cr + 2;
    if (t.text.size() >= kMboxPiece && !put_text(t)) return false;
  }
  return true;
}

bool commit_mbox_mail(ExportTarget& t) {
  t.text.push_back('\n');
  return put_text(t);
}

void take_back_mbox_mail(ExportTarget& t) { t.text.clear(); }

bool finish_mbox(ExportTarget& t) {
  if (t.comparing) return t.compared_left.empty() && dos_read_stored(t.compared).empty() &&
                          !t.compared.read_failed;
  if (t.dry_run) return true;
  if (dos_flush(t.mbox)) return true;
  print_error(Msg::destination_write_failed, t.target.c_str());
  return false;
}

bool close_mbox(ExportTarget& t) {
  if (t.comparing) {
    dos_close(t.compared);
    return true;
  }
  return t.dry_run || dos_close_writer(t.mbox);
}

void discard_mbox(ExportTarget& t) {
  if (t.mbox.fd != kNoFile || t.mbox.created) (void)dos_discard(t.mbox);
}

}  // namespace

const ExportStore& mbox_store() {
  static constexpr ExportStore kStore{
      .open = open_mbox,
      .open_compared = open_compared_mbox,
      .begin = begin_mbox_mail,
      .take = take_mbox_line,
      .take_stored = take_mbox_stored,
      .commit = commit_mbox_mail,
      .take_back = take_back_mbox_mail,
      .finish = finish_mbox,
      .close = close_mbox,
      .discard = discard_mbox,
  };
  return kStore;
}
