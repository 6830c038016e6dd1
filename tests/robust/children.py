"""The child processes of the robustness tests: a bounded wait until one waits for a file lock,
and the end of one that a failing test would leave running.

A blocked request shows in /proc/locks as "ID: -> KIND ADVISORY MODE PID MAJ:MIN:INODE START END".
A process is always asked for, and signalled, through the Popen object that started it: one
that ended is never taken for another that got its number meanwhile.
"""
import contextlib
import os
import signal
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


def holds_open(process, path):
    """Whether the process has the file open now (Wine's processes hold the files they use)."""
    wanted = os.path.realpath(path)
    try:
        names = os.listdir('/proc/%d/fd' % process.pid)
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink('/proc/%d/fd/%s' % (process.pid, name)) == wanted:
                return True
        except OSError:
            pass
    return False


def wait_until_open(process, path, seconds=SECONDS):
    """True once the process has the file open; False when it ended first or the time ran out.
    A run of mailsift.exe under Wine waits for a lock by trying it again and again, which
    /proc/locks does not show: that it opened the file it then locks is what can be seen."""
    deadline = time.monotonic() + seconds
    while process.poll() is None:
        if holds_open(process, path):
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


def outcome(returncode):
    """A child's end as a sentence: its status, or the signal that ended it (Popen gives -N)."""
    if returncode is not None and returncode < 0:
        try:
            name = signal.Signals(-returncode).name
        except ValueError:
            name = 'signal %d' % -returncode
        return 'ended by %s (signal %d)' % (name, -returncode)
    return 'status %s' % returncode
