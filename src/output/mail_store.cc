#include "output/mail_store.h"

#include <array>
#include <string_view>

int store_mail(const MailStore& store, DosReader& in, const MailToPlan& mail,
               const PlanSettings& settings) {
  MailPlan plan;
  DosWriter* destination = nullptr;
  const int planned =
      plan_destination(plan, in, mail, settings, *store.filled, store.opening, destination);
  StoredSink sink;
  switch (store.begin(store, plan, planned, in, destination, sink)) {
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
    store.take_back(store, plan, in, destination);
    return -1;
  }
  return store.commit(store, plan, in, destination) ? 0 : -1;
}
