#include "output/current_mail.h"

MailDate mail_date;
InputTimestamp input_timestamp;
