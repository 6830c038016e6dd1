#!/usr/bin/env python3
"""Files that another program holds open, as editors, viewers, backups and indexing services do:
mailsift.exe under Wine against hold_file.exe, which opens a file for reading with a given share
mode and keeps it open while the run goes on. Sharing reading and writing is what such readers
do, and the run writes its mails to such a destination as if it were free; a reader that
shares no writing keeps the mails out, and the run says that the file is in use, by its name.
An input held so cannot be renamed (a rename needs what the reader does not share): the run
says why in Windows' words, in Japanese; one held with no sharing at all cannot be opened, and
the reason follows the message, in the same words.

usage: held_destinations.py --binary MAILSIFT.EXE --holder HOLD_FILE.EXE  (WINEPREFIX set)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

INI = b'DLMT=~\r\nFrom:,alice,ALICE.TXT\r\n*,*,OTHER.TXT\r\n'
INI_RENAME = b'DLMT=~\r\nRENAME=1\r\nFrom:,alice,ALICE.TXT\r\n*,*,OTHER.TXT\r\n'
INBOX = (b'From: alice\r\nDate: Mon, 3 May 1999 10:00:00 +0900\r\n\r\nfor alice\r\n~\r\n'
         b'From: bob\r\nDate: Mon, 3 May 1999 11:00:00 +0900\r\n\r\nfor bob\r\n')
BEFORE = b'From: alice\r\n\r\nkept\r\n'
IN_USE = 'ALICE.TXT は他のプログラムが使用中のため書き込めません'
NOT_RENAMED = 'INBOX.TXT の名前を変更できません: 別のプログラムが使用中のため、アクセスできません'
NOT_OPENED = 'ファイルがオープンできません！:INBOX.TXT\n  INBOX.TXT: 別のプログラムが使用中のため、アクセスできません\n'

# the file held, its share mode, the status of the run, whether alice's mail lands, the message
# (none when empty), and why
CASES = [
    ('ALICE.TXT', 'rw', 0, True, '', 'an editor or a viewer: shares reading and writing, not deletion'),
    ('ALICE.TXT', 'rwd', 0, True, '', 'a reader that shares everything'),
    ('ALICE.TXT', 'r', 2, False, IN_USE, 'a reader that lets nobody write: the file is in use'),
    ('INBOX.TXT', 'rw', 2, True, NOT_RENAMED, 'an input held: sorted, and not renamed, with why'),
    ('INBOX.TXT', '-', 2, False, NOT_OPENED, 'an input held with no sharing: not opened, with why'),
]


def run_case(options, held, share, status_wanted, lands, message):
    work = tempfile.mkdtemp(prefix='mailsift-held-')
    try:
        ini = INI_RENAME if held == 'INBOX.TXT' else INI
        for name, data in (('mailsift.INI', ini), ('INBOX.TXT', INBOX), ('ALICE.TXT', BEFORE)):
            with open(os.path.join(work, name), 'wb') as f:
                f.write(data)
        env = dict(os.environ, WINEDEBUG='-all', LC_ALL='C.UTF-8')
        holder = subprocess.Popen(['wine', os.path.abspath(options.holder), held, share],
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
        stderr = run.stderr.decode('cp932', errors='replace').replace('\r\n', '\n')
        if run.returncode != status_wanted:
            failures.append('exit status %d, expected %d; stderr: %s'
                            % (run.returncode, status_wanted, stderr))
        with open(os.path.join(work, 'ALICE.TXT'), 'rb') as f:
            alice = f.read()
        wanted = BEFORE + b'~\r\n' + INBOX[:INBOX.index(b'~')] if lands else BEFORE
        if alice != wanted:
            failures.append('ALICE.TXT holds %r, expected %r' % (alice, wanted))
        if not message and stderr:
            failures.append('messages: %s' % stderr)
        if message and message not in stderr:
            failures.append('no message %r: %s' % (message, stderr))
        return failures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--holder', required=True)
    options = parser.parse_args()
    failed = 0
    for held, share, status, lands, message, why in CASES:
        failures = run_case(options, held, share, status, lands, message)
        for failure in failures:
            print('FAIL %s (%s): %s' % (share, why, failure))
        if not failures:
            print('ok   a reader sharing %r: %s' % (share, why))
        failed += 1 if failures else 0
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
