/*
 * Checks the decision of console_is_ours_alone on facts given by hand, so no real console, process
 * list or Explorer is needed to cover each way of starting.
 */
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/win32_support.h"

namespace {

// The window waits for a key only where it would close unread: made for this process alone.
TEST(Win32Console, WaitsForAKeyOnlyInAWindowOfItsOwn) {
  struct Case {
    ConsoleFacts facts;
    bool waits;
    const char* why;
  };
  // Four of the refused rows differ from the first in a single fact, so dropping one of the four
  // conditions makes a row fail.
  const Case cases[] = {
      {{1, true, true, true}, true, "started from Explorer: a double click or a file dropped on it"},
      {{2, true, true, false}, false, "started from cmd.exe or PowerShell, which share the console"},
      {{3, true, true, false}, false, "from a batch file run in a console"},
      {{2, true, true, true}, false, "cmd.exe started from Explorer, and mailsift in it"},
      {{1, true, false, true}, false, "its output redirected to a file or a pipe"},
      {{1, false, true, true}, false, "a console without a window"},
      {{1, true, true, false}, false, "a terminal that outlives it: Wine on a Unix terminal"},
      {{0, false, false, false}, false, "no console at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(console_is_ours_alone(c.facts), c.waits);
  }
}

}  // namespace
