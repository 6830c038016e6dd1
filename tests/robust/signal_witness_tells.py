#!/usr/bin/env python3
"""The signal witness (tests/support/signal_witness.c) tells who ended a test: a Python process
that loaded it is ended by a signal in each way a test may be, and must say on standard error
which signal it was, how it came and from which process, end by that same signal, and leave no
child of its own behind.

  SIGTERM sent by this test      "ended by SIGTERM (signal 15), sent with kill() by process PID
                                  (COMMAND LINE)", this test's number and command line
  SIGINT sent by this test       the same for SIGINT
  SIGXCPU of a CPU time limit    "ended by SIGXCPU (signal 24), sent by the kernel"

usage: signal_witness_tells.py --witness LIB
"""
import argparse
import os
import resource
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from children import ended_at_the_end, outcome  # noqa: E402

# The child: loads the witness, starts a child of its own (whose number it prints; it holds none
# of the child's pipes, so that the child's end is seen whatever becomes of it), then waits, or
# spins (for the CPU time limit).
CHILD = '''
import subprocess, sys, time
sys.path.insert(0, sys.argv[1])
from witness import witness_signals
witness_signals(sys.argv[2], 'the child')
grandchild = subprocess.Popen(['sleep', '60'], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
print(grandchild.pid, flush=True)
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    if sys.argv[3] == 'spin':
        pass
    else:
        time.sleep(0.05)
'''


def gone(pid, seconds=10):
    """Whether the process of that number has ended (or is a zombie) within the time, well
    before it would end on its own. Only looked at, never signalled: it is no child of this
    test's (should the witness miss it, it ends on its own within a minute)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open('/proc/%d/stat' % pid) as f:
                if f.read().rsplit(')', 1)[1].split()[0] in ('Z', 'X'):
                    return True
        except (OSError, IndexError):
            return True
        time.sleep(0.02)
    return False


def command_line(pid):
    with open('/proc/%d/cmdline' % pid, 'rb') as f:
        return f.read().replace(b'\0', b' ').strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--witness', required=True)
    options = parser.parse_args()
    witness = os.path.abspath(options.witness)
    me = ('process %d (' % os.getpid()).encode() + command_line(os.getpid()) + b')'
    cases = [
        ('SIGTERM from this test', signal.SIGTERM, 'wait', None,
         b'the child: ended by SIGTERM (signal 15), sent with kill() by ' + me),
        ('SIGINT from this test', signal.SIGINT, 'wait', None,
         b'the child: ended by SIGINT (signal 2), sent with kill() by ' + me),
        ('a CPU time limit', signal.SIGXCPU, 'spin', 1,
         b'the child: ended by SIGXCPU (signal 24), sent by the kernel; this process is '),
    ]
    failed = 0
    for label, number, how, cpu_seconds, said in cases:
        failures = []
        def limited(seconds=cpu_seconds):
            if seconds is not None:
                resource.setrlimit(resource.RLIMIT_CPU, (seconds, seconds + 30))
        with ended_at_the_end([subprocess.Popen([sys.executable, '-c', CHILD, HERE, witness, how],
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                preexec_fn=limited)]) as (child,):
            grandchild = int(child.stdout.readline() or b'0')
            if cpu_seconds is None:
                child.send_signal(number)
            _, err = child.communicate(timeout=60)
        if child.returncode != -number:
            failures.append('%s: the child %s' % (label, outcome(child.returncode)))
        if said not in err:
            failures.append('%s: the child said %r' % (label, err[:600]))
        if grandchild == 0 or not gone(grandchild):
            failures.append('%s: the child\'s own child %d was left running' % (label, grandchild))
        print(('FAIL ' if failures else 'ok   ') + label)
        for failure in failures:
            print('  ' + failure)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
