#include "output/plan_opening.h"

#include <cerrno>
#include <string>

#include "output/destination_macros.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "text/destination_names.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

// Makes the directories in front of the file name; true when they all exist now.
bool make_parent_directories(MailPlan& plan, const DestinationOpening& how) {
  char* const path = plan.path.data();
  const std::ptrdiff_t separator = sjis_last_separator(path);
  if (separator == kNoPosition) return false;
  const char kept = path[separator];
  path[separator] = '\0';
  const int made = how.make_directories(path);
  path[separator] = kept;
  return made == 0;
}

DestinationFound found_in(const DosWriter& writer) {
  DestinationFound found;
  found.created = writer.created;
  found.ends_open_line = writer.ends_open_line;
  found.is_device = writer.is_device;
  return found;
}

}  // namespace

void plan_from_writer(MailPlan& plan, const DosWriter& writer) {
  plan_found(plan, OpenResult::opened, found_in(writer));
}

int plan_destination(MailPlan& plan, DosReader& in, const MailToPlan& mail,
                     const PlanSettings& settings, FilledPaths& filled,
                     const DestinationOpening& how, DosWriter*& writer) {
  writer = nullptr;
  plan_begin(plan, mail, settings, filled);
  if (plan.refused) {
    report_refusal(plan, in, mail, settings);
    return -1;
  }
  bool directories_made = false;
  OpenResult answer = OpenResult::failed;
  for (;;) {
    answer = how.open(writer, plan.path.data(), in);
    // Only a failure to open the file at all may be one of a directory missing in front of it.
    if (answer != OpenResult::failed && answer != OpenResult::exists &&
        answer != OpenResult::absent) {
      break;
    }
    if (directories_made || !make_parent_directories(plan, how)) {
      answer = OpenResult::failed;
      break;
    }
    directories_made = true;
  }
  DestinationFound found;
  if (answer == OpenResult::opened) {
    found = found_in(*writer);
    found.directories_made = directories_made;
  } else {
    found.error = errno;
  }
  plan_found(plan, answer, found);
  if (!plan.refused) return 0;
  report_refusal(plan, in, mail, settings);
  return -1;
}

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
