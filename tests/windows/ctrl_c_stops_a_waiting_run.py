#!/usr/bin/env python3
"""Ctrl-C typed on the console stops a run of mailsift.exe under Wine that waits for the lock of
a destination another process holds: status 130 and the message that tells how far the mailbox
was done, nothing written. The lock is a POSIX lock, which Wine's LockFileEx meets, and the run
has a console (a pseudo-terminal of script(1)), to which the Ctrl-C is typed once the run has
said that it works on the mailbox.

usage: ctrl_c_stops_a_waiting_run.py --binary MAILSIFT.EXE --cases DIR  (WINEPREFIX set)
"""
import argparse
import fcntl
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

STOPPED = 'シグナル 2 で中断しました: INBOX.TXT は先頭 0 バイトまで処理済みです'


def read_until(process, wanted, seconds):
    """The output of the process up to the text wanted, or all of it when the time is up."""
    seen = b''
    deadline = time.monotonic() + seconds
    while wanted.encode() not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.5)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
    return seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--cases', required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix='mailsift-ctrl-c-')
    try:
        for name in ('INBOX.TXT', 'mailsift.INI'):
            shutil.copy(os.path.join(options.cases, 'worked_example', 'in', name), work)
        destination = os.path.join(work, 'ALICE.TXT')
        with open(destination, 'ab') as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            env = dict(os.environ, WINEDEBUG='-all', LC_ALL='C.UTF-8')
            command = 'wine %s INBOX.TXT' % os.path.abspath(options.binary)
            run = subprocess.Popen(['script', '--quiet', '--return', '--command', command,
                                    '/dev/null'], cwd=work, env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            shown = read_until(run, 'INBOX.TXT 処理中...', 60)
            run.stdin.write(b'\x03')
            run.stdin.flush()
            shown += read_until(run, STOPPED, 30)
            try:
                status = run.wait(timeout=30)
            except subprocess.TimeoutExpired:
                run.kill()
                status = 'none (killed)'
        failures = []
        if status != 130:
            failures.append('exit status %s, expected 130' % status)
        if STOPPED.encode() not in shown:
            failures.append('no message that the run stopped:\n%s' % shown.decode(errors='replace'))
        if os.path.getsize(destination) != 0 or os.path.exists(os.path.join(work, 'OTHER.TXT')):
            failures.append('the stopped run wrote a mail')
        for failure in failures:
            print('FAIL ' + failure)
        if not failures:
            print('ok   Ctrl-C stops a run that waits for a lock')
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
