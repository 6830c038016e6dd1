// The "-> " line that the run and the dry run show for each mail they take, and what -v says of
// it behind: where the mail went, and whether it made the file.
#pragma once

#include <string>

#include "output/mail_plan.h"

// The "-> " line of the mail (unless `quiet`), and what -v says of it (written_to).
void show_plan(const MailPlan& plan, bool quiet);

// The same for a mail to a destination kept open: its "-> " line is made with the first mail
// into `shown_line` (the kept writer's) and written from there for the next ones.
void show_plan(const MailPlan& plan, bool quiet, std::string& shown_line);

// The destination that the last mail went to, as the "-> " line shows it, and whether that mail
// made the file (with any directories for it); for the explanation of -v.
struct WrittenTo {
  std::string path;
  bool made = false;
};
extern WrittenTo written_to;
