// Whether a process waits for a file lock now, as Linux shows it, for the tests that must know
// that a thread or a child has come to its lock before they let it go.
#pragma once

#include <sys/types.h>

// /proc/locks shows a blocked request as "ID: -> KIND ADVISORY MODE PID DEVICE:INODE START END",
// the waiting process in its sixth field (a thread's requests show its process).
[[nodiscard]] bool waits_for_a_lock(pid_t pid);

// Waits, for at most `seconds`, until the process waits for a lock; whether it came to it.
[[nodiscard]] bool came_to_a_lock(pid_t pid, int seconds);
