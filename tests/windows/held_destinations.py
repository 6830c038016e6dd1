#!/usr/bin/env python3
"""A destination that another program holds open, as editors, viewers, backups and indexing
services do: mailsift.exe under Wine against hold_file.exe, which opens the file for reading
with a given share mode and keeps it open while the run goes on. Sharing reading and writing is
what such readers do, and the run writes its mails as if the file were free; a reader that
shares no writing keeps the mails out, and the run says that the file is in use, by its name.

usage: held_destinations.py --binary MAILSIFT.EXE --holder HOLD_FILE.EXE  (WINEPREFIX set)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

INI = b'DLMT=~\r\nFrom:,alice,ALICE.TXT\r\n*,*,OTHER.TXT\r\n'
INBOX = (b'From: alice\r\nDate: Mon, 3 May 1999 10:00:00 +0900\r\n\r\nfor alice\r\n~\r\n'
         b'From: bob\r\nDate: Mon, 3 May 1999 11:00:00 +0900\r\n\r\nfor bob\r\n')
BEFORE = b'From: alice\r\n\r\nkept\r\n'
IN_USE = 'ALICE.TXT は他のプログラムが使用中のため書き込めません'

# share mode of the reader, the status of the run, whether alice's mail lands, and why
CASES = [
    ('rw', 0, True, 'an editor or a viewer: shares reading and writing, not deletion'),
    ('rwd', 0, True, 'a reader that shares everything'),
    ('r', 2, False, 'a reader that lets nobody write: the file is in use'),
]


def run_case(options, share, status_wanted, lands):
    work = tempfile.mkdtemp(prefix='mailsift-held-')
    try:
        for name, data in (('mailsift.INI', INI), ('INBOX.TXT', INBOX), ('ALICE.TXT', BEFORE)):
            with open(os.path.join(work, name), 'wb') as f:
                f.write(data)
        env = dict(os.environ, WINEDEBUG='-all', LC_ALL='C.UTF-8')
        holder = subprocess.Popen(['wine', os.path.abspath(options.holder), 'ALICE.TXT', share],
                                  cwd=work, env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            if holder.stdout.readline().strip() != b'held':
                return ['the reader could not open the file: %s' % holder.stderr.read()]
            run = subprocess.run(['wine', os.path.abspath(options.binary), 'INBOX.TXT'], cwd=work,
                                 env=env, capture_output=True, timeout=120)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
        failures = []
        stderr = run.stderr.decode('cp932', errors='replace')
        if run.returncode != status_wanted:
            failures.append('exit status %d, expected %d; stderr: %s'
                            % (run.returncode, status_wanted, stderr))
        with open(os.path.join(work, 'ALICE.TXT'), 'rb') as f:
            alice = f.read()
        wanted = BEFORE + b'~\r\n' + INBOX[:INBOX.index(b'~')] if lands else BEFORE
        if alice != wanted:
            failures.append('ALICE.TXT holds %r, expected %r' % (alice, wanted))
        if lands and stderr:
            failures.append('messages: %s' % stderr)
        if not lands and IN_USE not in stderr:
            failures.append('no message that ALICE.TXT is in use: %s' % stderr)
        return failures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--holder', required=True)
    options = parser.parse_args()
    failed = 0
    for share, status, lands, why in CASES:
        failures = run_case(options, share, status, lands)
        for failure in failures:
            print('FAIL %s (%s): %s' % (share, why, failure))
        if not failures:
            print('ok   a reader sharing %r: %s' % (share, why))
        failed += 1 if failures else 0
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
