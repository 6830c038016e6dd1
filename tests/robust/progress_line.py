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
import fcntl
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import struct
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402
from terminal_screen import ERASE, screen  # noqa: E402

MAILS = 3000
MISSING = b'NOSUCH.TXT'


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


def draws(data):
    """The texts of the line as drawn: each between a CR and the erase behind it."""
    found = []
    for piece in data.split(b'\r')[1:]:
        if ERASE in piece and not piece.startswith(ERASE):
            found.append(piece[:piece.index(ERASE)])
    return found


def columns_of(text):
    """Columns a CP932 text takes: two for a double-byte character; None when it is cut inside
    one (or is no CP932)."""
    try:
        decoded = text.decode('cp932')
    except UnicodeDecodeError:
        return None
    return sum(len(ch.encode('cp932')) for ch in decoded)


def make_work(names, mails):
    work = tempfile.mkdtemp(prefix='mailsift-progress-')
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(mailboxes.INI)
    # Mails of their own in each file: the same bytes twice would be one input sorted once.
    for tag, name in enumerate(names):
        with open(os.path.join(work.encode(), name), 'wb') as f:
            f.write(mailboxes.DELIMITER_LINE.join(
                mailboxes.make_mail('p%d' % tag, n, 3) for n in range(mails)))
    return work


def on_terminal(binary, work, args, columns=80, stdout=None):
    """A run with standard error on a pseudo-terminal of `columns` columns and standard output
    into a file (or `stdout`): (process, the terminal's master side)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 24, columns, 0, 0))
    out = stdout if stdout is not None else open(os.path.join(work, 'stdout'), 'wb')
    process = subprocess.Popen([binary.encode()] + args, cwd=work, stdout=out, stderr=slave,
                               stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL='C'))
    os.close(slave)
    if stdout is None:
        out.close()
    return process, master


# The file names of the narrow terminal, cut inside their name: double-byte characters from the
# first byte, and from the second (one of the two meets the cut at a character's second byte).
JAPANESE = ('\u53d7\u4fe1\u7bb1' * 12).encode('cp932') + b'.TXT'
NARROW = 40


def the_line_fits_a_narrow_terminal(binary):
    """The line is cut to one column less than the terminal (a console that wraps at the last
    column scrolls), never inside a double-byte character."""
    failures = []
    for name in (JAPANESE, b'a' + JAPANESE):
        work = make_work([name], 200)
        try:
            process, master = on_terminal(binary, work, [name], NARROW)
            terminal = read_all(master)
            status = process.wait(timeout=120)
            os.close(master)
            if status != 0:
                failures.append('%r: status %d' % (name[:3], status))
            shown = draws(terminal)
            if not shown:
                failures.append('%r: no line drawn' % name[:3])
            for text in shown:
                width = columns_of(text)
                if width is None:
                    failures.append('%r: the line is cut inside a character: %r' % (name[:3], text))
                elif not NARROW - 2 <= width <= NARROW - 1:
                    failures.append('%r: the line takes %d columns of %d: %r' % (
                        name[:3], width, NARROW, text))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def the_line_is_erased_behind_each_file(binary):
    """Each file's line is erased when the file is done, before the next file's is drawn."""
    failures = []
    work = make_work([b'FIRST.TXT', b'SECOND.TXT'], 200)
    try:
        process, master = on_terminal(binary, work, [b'FIRST.TXT', b'SECOND.TXT'])
        terminal = read_all(master)
        status = process.wait(timeout=120)
        os.close(master)
        if status != 0:
            failures.append('status %d' % status)
        last_first = terminal.rfind(b'\rFIRST.TXT  ')
        first_second = terminal.find(b'\rSECOND.TXT  ')
        if last_first < 0 or first_second < last_first:
            failures.append('the lines of both files were not drawn in turn: %r' % terminal[:300])
        elif b'\r' + ERASE not in terminal[last_first + 1:first_second]:
            failures.append('the first file\'s line was not erased when it was done: %r' %
                            terminal[last_first:first_second + 40])
        if terminal and not terminal.endswith(b'\r' + ERASE):
            failures.append('the last file\'s line was not erased: %r' % terminal[-80:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def the_line_tells_how_far_while_the_output_waits(binary):
    """Standard output into a pipe that nobody reads: once the pipe is full the run waits, and
    the last line drawn tells how far it came (bytes and mails read), not 0."""
    failures = []
    work = make_work([b'INBOX.TXT'], 30000)
    readable, writable = os.pipe()
    try:
        process, master = on_terminal(binary, work, [b'INBOX.TXT'], stdout=writable)
        os.close(writable)
        terminal = b''
        # The run has stopped drawing: it waits for the pipe (every wait here is bounded).
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 2)
            if not ready:
                break
            terminal += os.read(master, 65536)
        process.kill()
        process.wait(timeout=60)
        os.close(master)
        shown = draws(terminal)
        last = shown[-1] if shown else b''
        read = re.match(rb'INBOX\.TXT  ([0-9.]+) MiB / [0-9.]+ MiB  ([0-9]+) ', last)
        if not read or float(read.group(1)) == 0 or int(read.group(2)) == 0:
            failures.append('while the output waits the line shows %r' % last)
    finally:
        os.close(readable)
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    failures = []
    for check in (the_line_fits_a_narrow_terminal, the_line_is_erased_behind_each_file,
                  the_line_tells_how_far_while_the_output_waits):
        found = check(binary)
        for failure in found:
            failures.append('%s: %s' % (check.__name__, failure))
        if not found:
            print('ok   ' + check.__name__)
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
