// The .eml format (export/mail_export.h): one file a mail in a folder, named by its number, date
// and subject, CR LF line ends, its modification time that of Date:.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "export/export_sources.h"
#include "export/export_store.h"
#include "platform/dos_files.h"
#include "platform/dos_listing.h"
#include "platform/host_entry.h"
#include "platform/host_text.h"
#include "text/header_decode.h"
#include "text/sjis.h"

namespace {

constexpr std::size_t kSubjectInNameMax = 60;  // bytes of the subject in an .eml file's name

// "YYYY-MM-DD": the date as the Date: line writes it, else the input's local date.
std::string name_date(const ExportTarget& t, const std::optional<MailTime>& date) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (date) {
    year = date->year;
    month = date->month;
    day = date->day;
  } else {
    std::uint16_t dos_date = 0;
    std::uint16_t dos_time = 0;
    pack_dos_time(static_cast<std::time_t>(t.file_time), dos_date, dos_time);
    year = 1980 + (dos_date >> 9);
    month = (dos_date >> 5) & 15;
    day = dos_date & 31;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year % 10000, month, day);
  return text;
}

// The length of the longest start of UTF-8 text of at most max bytes that ends on a character
// boundary.
std::size_t utf8_cut_length(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The subject as a reader sees it, cut and with what no file name may hold replaced: in CP932,
// or where the host's names are UTF-8 and the subject holds a letter that CP932 lacks, in
// UTF-8 with every letter kept. Read from the field as the export writes it, where raw 8-bit
// text is already read as what it is (Western text is no Shift-JIS), as a mail client reads it.
std::string name_subject(const ExportPlan& plan) {
  const FieldValue& field = plan.field(NamedField::subject);
  if (!field.found) return {};
  // Unfolded: the blank that begins a continuation line (a tab, most often) is a blank.
  std::string value = field.standard;
  std::replace(value.begin(), value.end(), '\t', ' ');
  std::string subject = decoded_header_line(value);
  bool utf8 = false;
  // The view has the geta mark where CP932 lacks a letter.
  if (host_names_are_utf8() && subject.find("\x81\xAC") != std::string::npos) {
    std::optional<std::string> every_letter = decoded_header_line_utf8(value);
    if (every_letter && !utf8_to_cp932(*every_letter)) {
      subject = std::move(*every_letter);
      utf8 = true;
    }
  }
  subject.resize(utf8 ? utf8_cut_length(subject, kSubjectInNameMax)
                      : sjis_cut_length(subject, kSubjectInNameMax));
  std::string safe;
  for (std::size_t i = 0; i < subject.size(); ++i) {
    const auto c = static_cast<unsigned char>(subject[i]);
    if (!utf8 && sjis_is_lead(c) && i + 1 < subject.size() &&
        sjis_is_trail(static_cast<unsigned char>(subject[i + 1]))) {
      safe.append(subject, i++, 2);
    } else if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) {
      safe.push_back('_');
    } else {
      safe.push_back(subject[i]);
    }
  }
  // Windows drops blanks and dots at a name's end; a name must not begin with blanks either.
  while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
  const std::size_t first = safe.find_first_not_of(' ');
  safe.erase(0, first == std::string::npos ? safe.size() : first);
  // Bytes that are no text would make no file name (on Windows none at all).
  if (utf8 ? !is_utf8(safe) : !cp932_to_utf8(safe)) return {};
  return safe;
}

bool open_eml(ExportTarget& t) { return open_mail_folders(t, false); }

bool open_compared_eml(ExportTarget& t) { return open_compared_mail_folders(t, false); }

bool begin_eml_mail(ExportTarget& t, const ExportPlan& plan, int number) {
  const std::optional<MailTime> date = plan_date(plan);
  char number_text[16];
  std::snprintf(number_text, sizeof number_text, "%05d ", number);
  std::string name = number_text + name_date(t, date);
  const std::string subject = name_subject(plan);
  if (!subject.empty()) name += " " + subject;
  name += ".eml";
  std::string shown = t.target + t.separator + name;
  // The mail in the making has a name of its own, which no reader takes for a mail.
  char tmp_name[32];
  std::snprintf(tmp_name, sizeof tmp_name, "%05d%s", number, std::string(kPartialOutput).c_str());
  return begin_mail_file(t, std::move(name), tmp_name, std::move(shown), mail_seconds(t, date));
}

bool take_eml_line(ExportTarget& t, std::string_view piece, bool /*first*/, bool last) {
  return put_mail_file_bytes(t, piece) && (!last || put_mail_file_bytes(t, "\r\n"));
}

bool take_eml_stored(ExportTarget& t, std::string_view stored) {
  return put_mail_file_bytes(t, stored);
}

bool finish_folder(ExportTarget& /*t*/) { return true; }
bool close_folder(ExportTarget& /*t*/) { return true; }

}  // namespace

const ExportStore& eml_store() {
  static constexpr ExportStore kStore{
      .open = open_eml,
      .open_compared = open_compared_eml,
      .begin = begin_eml_mail,
      .take = take_eml_line,
      .take_stored = take_eml_stored,
      .commit = commit_mail_file,
      .take_back = take_back_mail_file,
      .finish = finish_folder,
      .close = close_folder,
      .discard = discard_mail_folders,
  };
  return kStore;
}
