#!/usr/bin/env python3
"""Runs disturbed by their process environment: signals, a closed output, a file-size limit,
descriptors 0 to 2 closed at the start.

- SIGINT, SIGTERM, SIGHUP in the middle of a large mailbox: the run stops between two mails with
  status 128+signal and one message that says how far the mailbox was done; the destinations
  hold exactly the mails in front of that point, each whole; the mailbox keeps its name. The
  same signal while the run waits for a destination's lock stops it before that mail.
- A signal that the run was started ignoring (SIGHUP under nohup, SIGINT of a background job)
  stays ignored: the run goes on to its end.
- Standard output closed by its reader (`mailsift BOX | head -1`): every mail is still sorted,
  status 0.
- A file-size limit (`ulimit -f`) that a mail would pass: that mail is taken back, the run
  fails with status 2 and the message of a write error; what was written before stays whole.
- Descriptors 0, 1 and 2 closed: no progress line or message lands in a destination.
- Few descriptors (`ulimit -n`): a run that can hold one destination open at a time sorts every
  mail; one that keeps two and writes to A, B, C and A again closes A to make room (its lock,
  its time stamp and its failures go with the closing) and opens it again without waiting for
  itself.
- An address-space limit far below a Date: line's length: the line is read for its date in
  bounded memory (the month and year far into it), and one without a month is quoted whole in
  the message.

usage: signals_and_descriptors.py --binary PATH
"""
import argparse
import fcntl
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402
import resume_messages as said_  # noqa: E402
from children import end, ended_at_the_end, wait_until_blocked  # noqa: E402

MAILS = 4000
STOP_AFTER = 300  # progress lines read before the signal
INI_RENAME = mailboxes.INI.replace(b'RENAME=0', b'RENAME=1')
STOPPED = re.compile(
    '^シグナル (\\d+) で中断しました: INBOX.TXT は先頭 (\\d+) バイトまで処理済みです\n$'.encode('cp932'))


def body_lines(number):
    return 400 if number % 10 == 3 else 1 + number % 4


def make_work(work, mails, ini=INI_RENAME):
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(ini)
    with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
        f.write(mailboxes.mailbox_bytes(mails))
    os.makedirs(os.path.join(work, 'out'), exist_ok=True)


def start(binary, work, **kwargs):
    kwargs.setdefault('stdout', subprocess.PIPE)
    kwargs.setdefault('stderr', subprocess.PIPE)
    kwargs.setdefault('stdin', subprocess.DEVNULL)
    return subprocess.Popen([binary, '/oout', 'INBOX.TXT'], cwd=work,
                            env=dict(os.environ, LC_ALL='C'), **kwargs)


def mails_before(mails, offset):
    """How many mails of the mailbox stand in front of the byte offset, which must be a mail's
    start (or the end)."""
    at = 0
    for count, mail in enumerate(mails):
        if at == offset:
            return count
        at += len(mail) + len(mailboxes.DELIMITER_LINE)
    return len(mails) if offset == at - len(mailboxes.DELIMITER_LINE) else None


def check_written(work, mails, label):
    """The destinations hold exactly the given mails, whole and in order."""
    expected = {}
    for mail in mails:
        expected.setdefault(mailboxes.destination_of(mail), []).append(mail)
    found = mailboxes.destination_files(os.path.join(work, 'out'))
    failures = []
    if sorted(found) != sorted(expected):
        failures.append('%s: destinations %s, expected %s' % (label, sorted(found), sorted(expected)))
    for dest, order in expected.items():
        if dest in found and mailboxes.split_mails(found[dest]) != order:
            failures.append('%s: %s does not hold its mails whole and in order' % (label, dest))
    return failures


def check_stopped(label, status, stderr, signal_number, mails, work, stop_before=None):
    failures = []
    if status != 128 + signal_number:
        failures.append('%s: status %d, expected %d' % (label, status, 128 + signal_number))
    found = STOPPED.match(stderr)
    if not found or int(found.group(1)) != signal_number:
        return failures + ['%s: stderr %r' % (label, stderr[:300])]
    done = mails_before(mails, int(found.group(2)))
    if done is None:
        return failures + ['%s: %s bytes is no mail boundary' % (label, found.group(2))]
    if stop_before is not None and done != stop_before:
        failures.append('%s: stopped behind %d mails, expected %d' % (label, done, stop_before))
    if not os.path.exists(os.path.join(work, 'INBOX.TXT')):
        failures.append('%s: the mailbox was renamed' % label)
    return failures + check_written(work, mails[:done], label)


def stop_in_the_middle(binary, signal_number):
    mails = [mailboxes.make_mail('stop', n, body_lines(n)) for n in range(MAILS)]
    with tempfile.TemporaryDirectory(prefix='mailsift-signal-') as work:
        make_work(work, mails)
        with tempfile.TemporaryFile() as err:
            run = start(binary, work, stderr=err)
            seen = 0
            while seen < STOP_AFTER and run.stdout.readline():
                seen += 1
            run.send_signal(signal_number)
            rest = run.stdout.read()
            status = run.wait(timeout=60)
            err.seek(0)
            stderr = err.read()
        label = signal.Signals(signal_number).name
        failures = check_stopped(label, status, stderr, signal_number, mails, work)
        written = rest.count(b'-> ') + seen
        if written >= MAILS:
            failures.append('%s: the run was not stopped in the middle' % label)
        return failures


def stop_while_waiting_for_a_lock(binary):
    """The third mail's destination is locked by someone else: the stop comes in that wait."""
    mails = [mailboxes.make_mail('wait', n, 2) for n in range(8)]
    with tempfile.TemporaryDirectory(prefix='mailsift-signal-') as work:
        make_work(work, mails)
        carol = os.path.join(work, 'out', 'CAROL.TXT')
        with open(carol, 'wb') as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            with ended_at_the_end([start(binary, work)]) as (run,):
                if not wait_until_blocked(run):
                    return ['no wait for the lock of CAROL.TXT']
                run.send_signal(signal.SIGTERM)
                stdout, stderr = run.communicate(timeout=30)
        os.remove(carol)  # empty, as it was: nothing was written into it
        return check_stopped('SIGTERM in a lock wait', run.returncode, stderr, signal.SIGTERM,
                             mails, work, stop_before=2)


def ignored_at_the_start_stays_ignored(binary, signal_number):
    """As under nohup: the signal comes while the run waits for a destination's lock."""
    mails = [mailboxes.make_mail('nohup', n, 2) for n in range(8)]
    label = '%s ignored at the start' % signal.Signals(signal_number).name
    with tempfile.TemporaryDirectory(prefix='mailsift-signal-') as work:
        make_work(work, mails)
        carol = os.path.join(work, 'out', 'CAROL.TXT')
        with open(carol, 'wb') as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            run = start(binary, work, preexec_fn=lambda: signal.signal(signal_number, signal.SIG_IGN))
            with ended_at_the_end([run]):
                if not wait_until_blocked(run):
                    return ['%s: no wait for the lock of CAROL.TXT' % label]
                # Once sent, the signal is either ignored or noted, and a noted one stops the run.
                run.send_signal(signal_number)
                fcntl.flock(held, fcntl.LOCK_UN)
                stdout, stderr = run.communicate(timeout=30)
        failures = [] if run.returncode == 0 and not stderr else [
            '%s: status %d, stderr %r' % (label, run.returncode, stderr[:300])]
        with open(carol, 'r+b') as f:  # it existed, empty: its first mail has a delimiter line
            held = f.read()
            f.seek(0)
            f.truncate()
            f.write(held[len(mailboxes.DELIMITER_LINE):] if held.startswith(mailboxes.DELIMITER_LINE) else held)
        return failures + check_written(work, mails, label)


def closed_output_changes_nothing(binary):
    mails = [mailboxes.make_mail('pipe', n, body_lines(n)) for n in range(MAILS)]
    with tempfile.TemporaryDirectory(prefix='mailsift-pipe-') as work:
        make_work(work, mails, mailboxes.INI)
        run = start(binary, work)
        run.stdout.readline()
        run.stdout.close()  # as `| head -1` does
        stderr = run.stderr.read()
        status = run.wait(timeout=60)
        failures = [] if status == 0 and not stderr else [
            'closed output: status %d, stderr %r' % (status, stderr[:300])]
        return failures + check_written(work, mails, 'closed output')


def file_size_limit_takes_the_mail_back(binary):
    # CAROL.TXT gets a small mail, then one that passes the limit.
    small = mailboxes.make_mail('limit', 2, 10)
    large = mailboxes.make_mail('limit', 6, 4000)
    limit = len(small) + len(large) // 2

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    with tempfile.TemporaryDirectory(prefix='mailsift-limit-') as work:
        make_work(work, [small, large], mailboxes.INI)
        run = start(binary, work, preexec_fn=limited)
        stdout, stderr = run.communicate(timeout=60)
        failures = []
        if run.returncode != 2 or stderr != 'out\\CAROL.TXT に書き込めません\n'.encode('cp932'):
            failures.append('file-size limit: status %d, stderr %r' % (run.returncode, stderr[:300]))
        return failures + check_written(work, [small], 'file-size limit')


def closed_descriptors(binary):
    mails = [mailboxes.make_mail('closed', n, 3) for n in range(600)]

    def close_standard():
        for fd in (0, 1, 2):
            os.close(fd)

    with tempfile.TemporaryDirectory(prefix='mailsift-closed-') as work:
        make_work(work, mails, mailboxes.INI)
        run = subprocess.Popen([binary, '/oout', 'INBOX.TXT'], cwd=work, preexec_fn=close_standard,
                               env=dict(os.environ, LC_ALL='C'))
        status = run.wait(timeout=60)
        failures = [] if status == 0 else ['closed descriptors: status %d' % status]
        return failures + check_written(work, mails, 'closed descriptors')


def few_descriptors(binary, descriptors, numbers):
    """The mails of those numbers (their kinds say their destinations) under a descriptor limit,
    with RENAME=1 and TIMESTAMP_COPY=1."""
    mails = [mailboxes.make_mail('few', n, 3) for n in numbers]
    label = '%d descriptors' % descriptors
    stamp = 946684800  # a time the DOS clock of two seconds can hold

    def limited():
        resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))

    with tempfile.TemporaryDirectory(prefix='mailsift-descriptors-') as work:
        make_work(work, mails, INI_RENAME + b'TIMESTAMP_COPY=1\r\n')
        os.utime(os.path.join(work, 'INBOX.TXT'), (stamp, stamp))
        run = start(binary, work, preexec_fn=limited)
        try:
            stdout, stderr = run.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            end(run)
            return ['%s: the run waits for ever (for a lock of its own?)' % label]
        failures = []
        # So few descriptors leave none for the record of the run's progress: it is said.
        said = (said_.record_failed('.mailsift-34698f97ffdec886.run', 'Too many open files') + b'\n'
                if descriptors < 7 else b'')
        if run.returncode != 0 or stderr != said:
            failures.append('%s: status %d, stderr %r' % (label, run.returncode, stderr[:300]))
        if not os.path.exists(os.path.join(work, 'INBOX.000')):
            failures.append('%s: the mailbox was not renamed' % label)
        for dest in sorted(set(mailboxes.destination_of(m) for m in mails)):
            path = os.path.join(work, 'out', dest)
            if os.path.exists(path) and abs(os.stat(path).st_mtime - stamp) > 2 * 86400:
                # (the stamp is local time)
                failures.append('%s: %s has not taken the mailbox\'s time' % (label, dest))
        return failures + check_written(work, mails, label)


def sanitized(binary):
    with open(binary, 'rb') as f:
        return b'libasan' in f.read()


def long_date_lines_in_little_memory(binary):
    if sanitized(binary):
        print('skip long Date: lines under an address-space limit: a sanitized binary reserves '
              'terabytes of address space for itself')
        return []
    limit = 32 << 20
    filler = b'x' * (1 << 20)
    dated = b'Date: ' + filler * 40 + b' Ma' + b'r ' + filler * 8 + b'1998 ' + filler
    undated = b'Date: ' + filler * 3 + b' 1998'
    failures = []
    for label, line, status, stderr_wanted, destination in (
            ('a 50 MB Date: line', dated, 0, b'', '199803.TXT'),
            ('a 3 MB Date: line without a month', undated, 2,
             '年月の情報取得に失敗しました: '.encode('cp932') + undated + b'\n' +
             'INBOX.TXT の 1 通目 (オフセット 0) で止まりました: このファイルの残りは処理されていません\n'
             .encode('cp932'), None)):
        mail = b'From: a@example.jp\r\n' + line + b'\r\n\r\nbody\r\n'

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        with tempfile.TemporaryDirectory(prefix='mailsift-date-') as work:
            make_work(work, [mail], b'DLMT=$0C\r\n*,*,%yy%m.TXT\r\n')
            run = start(binary, work, preexec_fn=limited)
            stdout, stderr = run.communicate(timeout=120)
            if run.returncode != status or stderr != stderr_wanted:
                failures.append('%s: status %d, stderr %r' % (label, run.returncode, stderr[:300]))
            written = [name for name in os.listdir(os.path.join(work, 'out'))
                       if name != mailboxes.LEDGER]
            if written != ([destination] if destination else []):
                failures.append('%s: wrote %s' % (label, written))
            elif destination:
                with open(os.path.join(work, 'out', destination), 'rb') as f:
                    if f.read() != mail:
                        failures.append('%s: the mail was not copied whole' % label)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    binary = os.path.abspath(parser.parse_args().binary)
    failures = []
    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        failures += stop_in_the_middle(binary, signal_number)
    failures += stop_while_waiting_for_a_lock(binary)
    for signal_number in (signal.SIGHUP, signal.SIGINT):
        failures += ignored_at_the_start_stays_ignored(binary, signal_number)
    failures += closed_output_changes_nothing(binary)
    failures += file_size_limit_takes_the_mail_back(binary)
    failures += closed_descriptors(binary)
    # Three for the standard streams, one for the mailbox: one left for a destination.
    failures += few_descriptors(binary, 5, range(40))
    # Room for two kept destinations: ALPHA, CAROL, OTHER (ALPHA closed to make room), ALPHA.
    failures += few_descriptors(binary, 24, [0, 2, 3, 4])
    failures += long_date_lines_in_little_memory(binary)
    for failure in failures:
        print('FAIL ' + failure)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
