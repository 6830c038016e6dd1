/*
 * Holds the single copy of the current mail's state and reports where processing stopped.
 */
#include "output/current_mail.h"

#include "text/report.h"

MailDate mail_date;
InputTimestamp input_timestamp;
MailPlace mail_place;

void report_where_the_file_stopped() {
  print_error(Msg::mail_stopped_at, mail_place.input, mail_place.number,
              static_cast<long long>(mail_place.offset));
}
