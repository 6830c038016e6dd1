#include "output/plan_refusal.h"

#include <string>

#include "output/destination_macros.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "text/destination_names.h"
#include "text/report.h"
#include "text/sjis.h"

void report_refusal(const MailPlan& plan, const DosReader& in, const MailToPlan& mail,
                    const PlanSettings& settings) {
  const char* const path = plan.path.data();
  switch (plan.refusal) {
    case Msg::destination_name_refused: {
      // The message names the destination as the INI file writes it.
      const NameProblem problem = destination_name_problem(mail.destination);
      print_error(Msg::destination_name_refused, mail.destination,
                  destination_name_reason(problem).c_str());
      return;
    }
    case Msg::path_too_long: {
      std::string joined = settings.output_dir;
      joined += mail.destination;
      print_error(Msg::path_too_long, joined.c_str());
      return;
    }
    case Msg::macro_yy_failed:
    case Msg::macro_y_failed:
    case Msg::macro_m_failed:
      report_macro_failed(plan.refusal);
      return;
    case Msg::run_stopped:
      print_error(Msg::run_stopped, stop_signal(), in.path.c_str(),
                  static_cast<long long>(plan.start));
      return;
    case Msg::destination_open_failed:
      print_error(Msg::destination_open_failed, path);
      print_failure_reason(path, plan.refusal_error);
      return;
    case Msg::permission_denied:
      print_permission_denied(path);
      // A read-only file: on Windows, the line that says how to take the attribute off.
      if (plan.refusal_read_only) print_read_only_reason(path);
      return;
    default:
      print_error(plan.refusal, path);
      return;
  }
}
