#include "output/mail_shown.h"

#include "text/report.h"

WrittenTo written_to;

void show_plan(const MailPlan& plan, bool quiet) {
  if (!quiet) print_output(Msg::written_to, plan.path.data());
  written_to.path.assign(plan.path.data());
  written_to.made = plan.creates;
}

void show_plan(const MailPlan& plan, bool quiet, std::string& shown_line) {
  if (shown_line.empty()) shown_line = shown_output(Msg::written_to, plan.path.data());
  if (!quiet) print_shown_output(shown_line);
  written_to.path.assign(plan.path.data());
  written_to.made = plan.creates;
}
