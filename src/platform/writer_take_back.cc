#include "platform/writer_take_back.h"

bool takes_back_nothing(const TakeBackFacts& f) {
  return f.is_device || (!f.created && f.written == 0 && f.end_marks == 0);
}

namespace {

TakeBack leave(std::int64_t left) { return TakeBack{TakeBackAct::leave, 0, left}; }

// The file is as we left it: our bytes are its end (or all of it, when we made it).
TakeBack cut(const TakeBackFacts& f) {
  if (f.created) return TakeBack{TakeBackAct::remove, 0, 0};
  return TakeBack{TakeBackAct::truncate, f.size_before, f.size_before};
}

}  // namespace

TakeBack decide_take_back(const TakeBackFacts& f) {
  if (takes_back_nothing(f)) return leave(-1);
  const bool as_left = f.found == FileFound::ours && f.size_now == f.size_before + f.written;
  if (f.kept_open) {
    // No program that locks wrote behind us; one that does not lock may have changed the file
    // while we held it: then it is left as it is, our mail in it or not.
    return as_left ? cut(f) : leave(f.size_before);
  }
  switch (f.found) {
    case FileFound::gone:
      return leave(-1);
    case FileFound::unreachable:
      return leave(f.size_before);
    case FileFound::ours:
      break;
  }
  if (as_left) return cut(f);
  // Another run's mail stands behind ours: ours stays, whatever it holds, and theirs is never
  // cut. A file shorter than ours was cut by someone else already.
  return leave(f.size_now > f.size_before ? f.size_before : -1);
}
