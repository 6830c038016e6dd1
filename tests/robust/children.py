"""The child processes of the robustness tests: a bounded wait until one waits for a file lock,
and the end of one that a failing test would leave running.

A blocked request shows in /proc/locks as "ID: -> KIND ADVISORY MODE PID MAJ:MIN:INODE START END".
A process is always asked for, and signalled, through the Popen object that started it: one
that ended is never taken for another that got its number meanwhile.
"""
import contextlib
import time

# A busy machine may take its time to bring a started process to its lock.
SECONDS = 30


def waiting_pids():
    """The numbers of the processes that wait for a lock now."""
    pids = set()
    with open('/proc/locks') as f:
        for line in f:
            fields = line.split()
            if len(fields) > 5 and fields[1] == '->':
                pids.add(int(fields[5]))
    return pids


def wait_until_blocked(process, seconds=SECONDS):
    """True once the process waits for a lock; False when it ended first or the time ran out."""
    deadline = time.monotonic() + seconds
    while process.poll() is None:
        if process.pid in waiting_pids():
            # Still the same process: it had not ended when the table was read.
            return process.poll() is None
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return False


def end(process):
    """Kills the process if it still runs, and reaps it (its pipes drained and closed)."""
    if process.poll() is None:
        process.kill()
    process.communicate()


@contextlib.contextmanager
def ended_at_the_end(processes):
    """Whatever the block raises, every process in the list (which it may add to) is ended
    behind it: no child outlives a failed test, nor holds a lock for the next one."""
    try:
        yield processes
    finally:
        for process in processes:
            end(process)
