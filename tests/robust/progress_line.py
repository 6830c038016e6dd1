#!/usr/bin/env python3
"""The progress line of a long run, on real pseudo-terminals: shown on standard error when that is
a terminal and standard output is not, or when -q leaves the "-> " lines out; rewritten in place
(CR, then the line, then the rest of the line erased); erased before a message and at the end,
so that the terminal shows exactly the lines of a run without it; never when standard error is a
file or a pipe, where the messages are all that comes.

Each run's terminal output is played on a small screen model (CR, LF, and erase to the end of
the line, which is all the line uses) and compared with what a run without the line shows.

usage: progress_line.py --binary PATH
"""
import argparse
import os
import pty
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402

ERASE = b'\x1b[K'
MAILS = 3000
MISSING = b'NOSUCH.TXT'


def screen(data):
    """The lines a terminal shows after the bytes: CR goes back, ESC [ K erases to the end."""
    lines, line, column = [], bytearray(), 0
    i = 0
    while i < len(data):
        if data.startswith(ERASE, i):
            del line[column:]
            i += len(ERASE)
            continue
        byte = data[i]
        i += 1
        if byte == 0x0D:
            column = 0
        elif byte == 0x0A:
            lines.append(bytes(line))
            line, column = bytearray(), 0
        else:
            line[column:column + 1] = bytes([byte])
            column += 1
    if line:
        lines.append(bytes(line))
    return lines


def read_all(fd):
    data = b''
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: the other side is closed
            break
        if not chunk:
            break
        data += chunk
    return data


def run(binary, work, args, stdout_terminal, stderr_terminal):
    """The run's status, what went to its terminal (both streams that are one), its stdout file
    and its stderr file or pipe."""
    master, slave = pty.openpty()
    out = slave if stdout_terminal else open(os.path.join(work, 'stdout'), 'wb')
    err = slave if stderr_terminal else subprocess.PIPE
    process = subprocess.Popen([binary] + args, cwd=work, stdout=out, stderr=err,
                               stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL='C'))
    os.close(slave)
    terminal = b''
    if stderr_terminal or stdout_terminal:
        terminal = read_all(master)
    piped = process.stderr.read() if not stderr_terminal else b''
    status = process.wait(timeout=120)
    os.close(master)
    if not stdout_terminal:
        out.close()
    written = b''
    if not stdout_terminal:
        with open(os.path.join(work, 'stdout'), 'rb') as f:
            written = f.read()
    return status, terminal, written, piped


# -q, stdout a terminal, stderr a terminal, whether the line is shown, why
CASES = [
    (False, False, True, True, 'output redirected: the line instead of a flood of "-> " lines'),
    (True, True, True, True, 'quiet on a terminal: no "-> " lines, the line instead'),
    (False, True, True, False, 'both on the terminal: the "-> " lines show the progress'),
    (True, True, False, False, 'messages not to a terminal: no line, whatever -q says'),
    (False, False, False, False, 'messages to a pipe: exactly the messages'),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    failures = []
    for quiet, stdout_terminal, stderr_terminal, shown, why in CASES:
        work = tempfile.mkdtemp(prefix='mailsift-progress-')
        try:
            with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
                f.write(mailboxes.INI)
            with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
                f.write(mailboxes.DELIMITER_LINE.join(
                    mailboxes.make_mail('p', n, 3) for n in range(MAILS)))
            args = (['-q'] if quiet else []) + ['INBOX.TXT', MISSING.decode()]
            status, terminal, written, piped = run(binary, work, args, stdout_terminal,
                                                   stderr_terminal)
            problems = []
            if status != 2:
                problems.append('status %d, expected 2 (the missing input)' % status)
            drawn = b'INBOX.TXT  ' in terminal and ERASE in terminal
            if drawn != shown:
                problems.append('progress line %s' % ('missing' if shown else 'shown'))
            # What the terminal shows at the end: the lines of the streams it has, in order.
            stdout_lines = screen(terminal) if stdout_terminal else screen(written)
            arrows = [line for line in stdout_lines if line.startswith(b'-> ')]
            if quiet and arrows:
                problems.append('-q still shows %d "-> " lines' % len(arrows))
            if not quiet and len(arrows) != MAILS:
                problems.append('%d "-> " lines, expected %d' % (len(arrows), MAILS))
            shown_lines = screen(terminal) if stderr_terminal else screen(piped)
            message = b'\x83t\x83@\x83C\x83\x8b\x82\xaa\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab' \
                      b'\x82\xdc\x82\xb9\x82\xf1\x81I:' + MISSING
            if message not in shown_lines:
                problems.append('the message is not a line of its own: %r' % shown_lines[-3:])
            if any(b'INBOX.TXT  ' in line for line in shown_lines):
                problems.append('the progress line was not erased')
            # the reason on the line behind: no such file
            reason = b'  ' + MISSING + b': ' + 'ファイルまたはディレクトリがありません'.encode('cp932')
            if not stderr_terminal and piped != message + b'\n' + reason + b'\n':
                problems.append('standard error holds more than the message and its reason: %r'
                                % piped[:200])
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
