#include "split/mail_date.h"

#include <cstring>
#include <string>

#include "text/report.h"


namespace {

struct MonthRow {
  std::string_view abbreviation;
  const char* number;
};

// Table order decides, not the place in the line.
constexpr std::array<MonthRow, 12> kMonths = {{{"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"},
                                                {"Apr", "04"}, {"May", "05"}, {"Jun", "06"},
                                                {"Jul", "07"}, {"Aug", "08"}, {"Sep", "09"},
                                                {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"}}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void read_year(std::string_view behind_month) {
  std::size_t i = 0;
  while (i < behind_month.size() && !is_digit(behind_month[i])) ++i;
  std::size_t run = 0;
  while (i + run < behind_month.size() && run < 4 && is_digit(behind_month[i + run])) ++run;
  const char* digits = behind_month.data() + i;
  if (run == 4) {
    std::memcpy(mail_date.year.data(), digits, 4);
  } else if (run == 2) {
    const char* century = (digits[0] == '0' || digits[0] == '1') ? "20" : "19";
    std::memcpy(mail_date.year.data(), century, 2);
    std::memcpy(mail_date.year.data() + 2, digits, 2);
  }
}

}  // namespace

void clear_mail_date() { mail_date = MailDate{}; }

int read_mail_date(std::string_view line, bool has_line_end) {
  for (const MonthRow& row : kMonths) {
    const std::size_t at = line.find(row.abbreviation);
    if (at == std::string_view::npos) continue;
    mail_date.month = row.number;
    read_year(line.substr(at));
    break;
  }
  if (mail_date.year[0] != '\0' && mail_date.month != nullptr) return 0;
  std::string quoted(line);
  if (has_line_end) quoted.push_back('\n');
  print_error(Msg::date_unreadable, quoted.c_str());
  return -1;
}
