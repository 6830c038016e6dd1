#!/usr/bin/env python3
"""The progress line of mailsift.exe in a console window under Wine (a pseudo-terminal of
script(1), which Wine's console draws on): drawn with the console's own cursor control where
standard output goes to a file, erased before the message behind it and at the file's end, so
that the window shows exactly the lines of a run without it; not drawn where standard output
is the console too and no -q is given.

The window's bytes are played on a small screen model: CR, LF, and of the control sequences
that Wine's console writes, erase to the end of the line and the cursor moved right; the
cursor's showing and hiding change nothing.

usage: progress_on_the_console.py --binary MAILSIFT.EXE  (WINEPREFIX set)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'robust'))
import mailboxes  # noqa: E402

CSI = re.compile(r'\x1b\[(\??)(\d*)([A-Za-z])')
PROGRESS = 'INBOX.TXT  '
MESSAGE = 'ファイルがオープンできません！:NOSUCH.TXT'


def screen(data):
    """The lines of the window after the bytes, one column a character."""
    lines, line, column, i = [], [], 0, 0
    text = data.decode('utf-8', errors='replace')
    while i < len(text):
        match = CSI.match(text, i)
        if match:
            private, number, final = match.groups()
            if not private and final == 'K':
                del line[column:]
            elif not private and final == 'C':
                column += int(number or '1')
            i = match.end()
            continue
        c = text[i]
        i += 1
        if c == '\r':
            column = 0
        elif c == '\n':
            lines.append(''.join(line).rstrip())
            line, column = [], 0
        else:
            line.extend(' ' * (column - len(line)))
            line[column:column + 1] = [c]
            column += 1
    if ''.join(line).strip():
        lines.append(''.join(line).rstrip())
    return lines


# the command (behind mailsift.exe), whether the line is drawn, why
CASES = [
    ('INBOX.TXT NOSUCH.TXT > out.txt', True, 'output to a file: the line on the console'),
    ('-q INBOX.TXT NOSUCH.TXT', True, 'quiet in the console: the line instead of the -> lines'),
    ('INBOX.TXT NOSUCH.TXT', False, 'output to the console too: the -> lines show the progress'),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    options = parser.parse_args()
    failures = []
    for arguments, drawn, why in CASES:
        work = tempfile.mkdtemp(prefix='mailsift-console-')
        try:
            with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
                f.write(mailboxes.INI)
            with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
                f.write(mailboxes.DELIMITER_LINE.join(
                    mailboxes.make_mail('p', n, 3) for n in range(2000)))
            command = 'wine %s %s' % (os.path.abspath(options.binary), arguments)
            run = subprocess.run(['script', '--quiet', '--return', '--command', command,
                                  '/dev/null'], cwd=work, capture_output=True, timeout=300,
                                 stdin=subprocess.DEVNULL,
                                 env=dict(os.environ, WINEDEBUG='-all', LC_ALL='C.UTF-8'))
            shown = screen(run.stdout)
            problems = []
            if run.returncode != 2:
                problems.append('status %d, expected 2' % run.returncode)
            if (PROGRESS in run.stdout.decode('utf-8', 'replace')) != drawn:
                problems.append('progress line %s' % ('missing' if drawn else 'drawn'))
            if any(PROGRESS in line for line in shown):
                problems.append('the progress line is left on the screen')
            if MESSAGE not in shown:
                problems.append('the message is not a line of its own: %r' % shown[-3:])
            for problem in problems:
                failures.append('%s: %s' % (why, problem))
            if not problems:
                print('ok   ' + why)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print('FAIL ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
