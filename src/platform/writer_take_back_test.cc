#include "platform/writer_take_back.h"

#include <gtest/gtest.h>

namespace {

constexpr auto kOurs = FileFound::ours;
constexpr auto kGone = FileFound::gone;
constexpr auto kUnreachable = FileFound::unreachable;
constexpr auto kLeave = TakeBackAct::leave;
constexpr auto kRemove = TakeBackAct::remove;
constexpr auto kTruncate = TakeBackAct::truncate;

struct Row {
  const char* why;
  TakeBackFacts facts;  // is_device, created, size_before, written, end_marks, kept_open, found,
                        // size_now
  TakeBackAct act;
  std::int64_t size;
  std::int64_t left;
};

// An appended mail: 40 bytes of ours behind 100 bytes of others.
const Row kRows[] = {
    {"a device keeps nothing to cut", {true, false, 0, 40, 0, true, kOurs, 0}, kLeave, 0, -1},
    {"a device, closed: not looked at again", {true, true, 0, 40, 0, false, kGone, 0}, kLeave, 0, -1},
    {"nothing of ours written, no file made, no mark taken",
     {false, false, 100, 0, 0, true, kOurs, 120}, kLeave, 0, -1},
    {"nothing of ours, closed: another run's growth is not ours to answer for",
     {false, false, 100, 0, 0, false, kOurs, 180}, kLeave, 0, -1},
    {"kept open and as we left it: cut back to where the mail began",
     {false, false, 100, 40, 0, true, kOurs, 140}, kTruncate, 100, 100},
    {"end marks taken off count as ours even with no byte written: they go back",
     {false, false, 100, 0, 2, true, kOurs, 100}, kTruncate, 100, 100},
    {"kept open, a file we made: it goes",
     {false, true, 0, 40, 0, true, kOurs, 40}, kRemove, 0, 0},
    {"kept open, a file we made and wrote nothing into yet: it goes",
     {false, true, 0, 0, 0, true, kOurs, 0}, kRemove, 0, 0},
    {"kept open, a program that does not lock changed it: left as it is",
     {false, false, 100, 40, 0, true, kOurs, 150}, kLeave, 0, 100},
    {"kept open, cut shorter by someone else: still left as it is",
     {false, false, 100, 40, 0, true, kOurs, 90}, kLeave, 0, 100},
    {"kept open, cannot be looked at or no longer named: left, the mail may be in it",
     {false, true, 0, 40, 0, true, kUnreachable, 40}, kLeave, 0, 0},
    {"closed, found again as we left it: cut back",
     {false, false, 100, 40, 3, false, kOurs, 140}, kTruncate, 100, 100},
    {"closed, a file we made, found as we left it: it goes",
     {false, true, 0, 40, 0, false, kOurs, 40}, kRemove, 0, 0},
    {"closed, another run's mail stands behind ours: neither is cut",
     {false, false, 100, 40, 0, false, kOurs, 200}, kLeave, 0, 100},
    {"closed, a made file another run appended to: neither is cut",
     {false, true, 0, 40, 0, false, kOurs, 90}, kLeave, 0, 0},
    {"closed, shorter than where our mail began: nothing of ours is left",
     {false, false, 100, 40, 0, false, kOurs, 60}, kLeave, 0, -1},
    {"closed, removed or replaced meanwhile: nothing of ours is left",
     {false, true, 0, 40, 0, false, kGone, 0}, kLeave, 0, -1},
    {"closed, cannot be opened or locked again: the mail may still be in it",
     {false, false, 100, 40, 0, false, kUnreachable, 0}, kLeave, 0, 100},
};

TEST(WriterTakeBack, DecidesFromWhatWasFound) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.why);
    const TakeBack answer = decide_take_back(row.facts);
    EXPECT_EQ(answer.act, row.act);
    if (row.act == kTruncate) {
      EXPECT_EQ(answer.size, row.size);
    }
    EXPECT_EQ(answer.left, row.left);
  }
}

}  // namespace
