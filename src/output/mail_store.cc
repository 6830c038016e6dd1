#include "output/mail_store.h"

#include <array>
#include <string_view>

#include "output/plan_refusal.h"
#include "platform/dos_reader.h"

int store_mail(const MailStore& store, DosReader& in, const MailToPlan& mail,
               const PlanSettings& settings) {
  MailPlan plan;
  plan_begin(plan, mail, settings, *store.filled);
  if (!plan.refused) {
    if (store.view.look != nullptr) plan_from_view(plan, store.view, DosFileId{in.device, in.inode});
    if (store.reach != nullptr) store.reach(store, plan, in);
  }
  if (plan.refused) report_refusal(plan, in, mail, settings);
  StoredSink sink;
  switch (store.begin(store, plan, plan.refused ? -1 : 0, in, sink)) {
    case MailBegun::write:
      break;
    case MailBegun::there:
      return 0;
    case MailBegun::failed:
      return -1;
  }
  std::array<char, 5> room;
  const std::string_view separator = plan_separator(plan, room);
  if (store.takes_separator && !separator.empty()) (void)sink.take(sink.context, separator, false);
  if (!plan_mail_bytes(in, plan, sink)) {
    store.take_back(store, plan, in);
    return -1;
  }
  return store.commit(store, plan, in) ? 0 : -1;
}
