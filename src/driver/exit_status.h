// The exit statuses of a run; the manual page and the README document them.
#pragma once

enum ExitStatus : int {
  kExitDone = 0,            // every mailbox file was processed
  kExitUsage = 1,           // no arguments, a bad option, or the INI file missing or invalid
  kExitMailboxFailed = 2,   // a mailbox file failed; the files before it stay processed
  kExitCheckWarnings = 3,   // --check found warnings and no error
  kExitMailMissing = 4,     // --verify found a mail missing from its destination, torn or doubled
  kExitSignalBase = 128,    // plus the signal (SIGINT, SIGTERM, SIGHUP) that stopped the run
  kExitNoMemory = 255,      // no work memory
};
