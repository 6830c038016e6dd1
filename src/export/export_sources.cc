#include "export/export_sources.h"

#include "platform/dos_listing.h"
#include "platform/dos_reader.h"
#include "platform/host_entry.h"
#include "text/jis_encode.h"
#include "text/mail_lines.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

constexpr std::size_t kShownLineMax = 60;  // bytes of a header line quoted in a message
constexpr int kDepthMax = 64;              // directories below a directory argument

bool ends_with_nocase(std::string_view name, std::string_view end) {
  return name.size() >= end.size() && begins_with_nocase(name.substr(name.size() - end.size()), end);
}

// A header line for a message: cut, and each byte that is no Shift-JIS character as "?", so
// that a terminal shows what is there.
std::string shown_line(std::string_view line) {
  line = line.substr(0, sjis_cut_length(line, kShownLineMax));
  std::string shown;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (sjis_char_length(line, i) == 2) {
      shown.append(line.substr(i++, 2));
    } else {
      shown.push_back(c < 0x20 || c == 0x7F || (c >= 0x80 && (c < 0xA1 || c > 0xDF)) ? '?' : line[i]);
    }
  }
  return shown;
}

// Whether a file below a directory argument is a mailbox: it begins with a header field line,
// or one of its first lines is the delimiter line (a mailbox may begin with empty lines, an
// envelope line or a mail without a header, and is still one).
bool begins_as_mailbox(const std::string& path, int delimiter) {
  constexpr int kLinesLookedAt = 64;
  DosReader in;
  if (!dos_open_read(in, path.c_str())) return false;
  TextLine line;
  bool mailbox = false;
  for (int n = 0; !mailbox && n < kLinesLookedAt && dos_next_line(in, kMailLineMax, line); ++n) {
    if (is_delimiter_line(line, delimiter)) {
      mailbox = true;
    } else if (n == 0) {
      mailbox = !field_name(line.text).empty();
    }
  }
  dos_close(in);
  return mailbox;
}

bool is_maildir(const std::vector<DosListingEntry>& entries) {
  int found = 0;
  for (const DosListingEntry& entry : entries) {
    if (entry.directory && (entry.name == "cur" || entry.name == "new" || entry.name == "tmp")) ++found;
  }
  return found == 3;
}

bool visit_tree(const std::string& dir, int delimiter, std::vector<std::string>& folders,
                const std::function<bool(const std::string&, const std::vector<std::string>&)>& visit) {
  std::vector<DosListingEntry> entries;
  if (!dos_list_directory(dir.c_str(), entries)) {
    print_error(Msg::export_directory_unreadable, dir.c_str());
    return false;
  }
  if (is_maildir(entries) || folders.size() > kDepthMax) return true;
  const char separator = dir.back();
  bool all_done = true;
  for (const DosListingEntry& entry : entries) {
    if (stop_signal() != 0) return false;
    const std::string path = dir + entry.name;
    // An output that a stopped export left is no mailbox.
    if (ends_with_nocase(entry.name, kPartialOutput)) continue;
    if (entry.directory) {
      folders.push_back(entry.name);
      all_done = visit_tree(path + separator, delimiter, folders, visit) && all_done;
      folders.pop_back();
    } else if (entry.file && !ends_with_nocase(entry.name, ".mbox") &&
               !ends_with_nocase(entry.name, ".eml") && begins_as_mailbox(path, delimiter)) {
      all_done = visit(path, folders) && all_done;
    }
  }
  return all_done;
}

}  // namespace

bool read_next_mail(DosReader& in, int delimiter, std::vector<std::string>& mail,
                    std::vector<std::string>& spare) {
  for (std::string& old : mail) {
    if (old.capacity() <= kKeptLineRoom && spare.size() < kKeptLines) spare.push_back(std::move(old));
  }
  mail.clear();
  TextLine line;
  bool any = false;
  while (dos_next_line(in, kMailLineMax, line)) {
    any = true;
    if (is_delimiter_line(line, delimiter)) return true;
    if (line.continued && !mail.empty()) {
      mail.back().append(line.text);
    } else if (spare.empty()) {
      mail.emplace_back(line.text);
    } else {
      mail.push_back(std::move(spare.back()));
      spare.pop_back();
      mail.back().assign(line.text);
    }
  }
  return any;
}

bool holds_text(const std::vector<std::string>& mail) {
  for (const std::string& line : mail) {
    if (!line.empty()) return true;
  }
  return false;
}

bool each_mailbox_below(
    const std::string& dir, int delimiter,
    const std::function<bool(const std::string& path, const std::vector<std::string>& folders)>& visit) {
  std::vector<std::string> folders;
  return visit_tree(dir, delimiter, folders, visit);
}

bool report_not_standard(const char* input, int number, const StandardMail& standard) {
  if (standard.no_header) print_error(Msg::export_no_header, input, number);
  for (const std::string& line : standard.bad_header_lines) {
    print_error(Msg::export_header_not_text, input, number, shown_line(line).c_str());
  }
  for (const std::string& line : standard.long_header_lines) {
    print_error(Msg::export_header_too_long, input, number, static_cast<int>(line.size()),
                shown_line(line).c_str());
  }
  if (standard.parts_not_text > 0) {
    print_error(Msg::export_body_not_text, input, number, standard.parts_not_text);
  }
  return standard.no_header || !standard.bad_header_lines.empty() ||
         !standard.long_header_lines.empty() || standard.parts_not_text > 0;
}
