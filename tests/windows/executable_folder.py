#!/usr/bin/env python3
"""mailsift.exe and its INI file in a folder whose name CP932 cannot carry (a user name such as
José or 김민준), started from another folder under Wine: the INI beside the executable is found
by the folder's wide name, and the run sorts the mailbox.

usage: executable_folder.py --binary MAILSIFT.EXE --cases DIR  (WINEPREFIX set)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

FOLDERS = [
    ('José', 'a Latin letter that CP932 lacks'),
    ('김민준', 'a Korean user name'),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--cases', required=True)
    options = parser.parse_args()
    example = os.path.join(options.cases, 'worked_example', 'in')
    failed = 0
    for folder, why in FOLDERS:
        scratch = tempfile.mkdtemp(prefix='mailsift-exe-folder-')
        try:
            tools = os.path.join(scratch, folder, 'tools')
            work = os.path.join(scratch, 'mail')
            os.makedirs(tools)
            os.makedirs(work)
            shutil.copy(options.binary, os.path.join(tools, 'mailsift.exe'))
            shutil.copy(os.path.join(example, 'mailsift.INI'), tools)
            shutil.copy(os.path.join(example, 'INBOX.TXT'), work)
            env = dict(os.environ, WINEDEBUG='-all', LC_ALL='C.UTF-8')
            run = subprocess.run(['wine', os.path.join(tools, 'mailsift.exe'), 'INBOX.TXT'],
                                 cwd=work, env=env, capture_output=True, timeout=120)
            failures = []
            if run.returncode != 0:
                failures.append('exit status %d: %s' % (run.returncode,
                                                       run.stderr.decode('cp932', 'replace')))
            if not os.path.exists(os.path.join(work, 'ALICE.TXT')):
                failures.append('ALICE.TXT not written')
            for failure in failures:
                print('FAIL %s (%s): %s' % (folder, why, failure))
            if not failures:
                print('ok   the INI beside mailsift.exe in %s (%s)' % (folder, why))
            failed += 1 if failures else 0
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
