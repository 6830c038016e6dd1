#!/usr/bin/env python3
"""Locks shared with other programs and other runs.

- A program appends a mail to the mailbox under an exclusive lock (flock, an fcntl record lock,
  or both, taken in either order) and stops half-way: the run waits for it, never holding one
  kind while it waits for the other (the program would wait for it in turn), and sorts the mail
  whole once it is done. Two such programs, each locking in its own order, and the run.
- A destination that another run removes while this run waits for its lock (that run took its
  mail back) is made anew: the mail goes into the new file, nothing into the removed one.
- A run that waits for a destination held by flock() alone keeps its input locked, so that no
  other run begins to sort it meanwhile. One held under an fcntl() lock too may be another run's
  input: the run gives its input's lock up while it waits, and a mail appended then, after the run
  had read to the end of the input, is sorted too, before the input is renamed.
- Two runs, each the other's destination: run A reads X and writes Y while run B reads Y and
  writes X, at once. Neither may wait for the other for ever, and every mail arrives whole.
- An input that another program renames while the run waits for its lock, leaving the name to
  nothing or to a new file: the run sorts neither, and says why on the line behind the message.
- A kept destination whose closing fails when the run closes it to wait for a busy one (with
  the fault library): the run says so, ends with status 2 and leaves the input its name.

usage: input_locks.py --binary PATH [--faults LIB]
       input_locks.py --binary MAILSIFT.EXE --wine  (WINEPREFIX set)
"""
import argparse
import fcntl
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402
from children import end, ended_at_the_end, wait_until_blocked  # noqa: E402

INI_ONE = b'DLMT=$0C\r\nRENAME=0\r\n*,*,OUT.TXT\r\n'


def start(binary, cwd, *args):
    return subprocess.Popen([binary] + list(args), cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            env=dict(os.environ, LC_ALL='C'))


def lock_exclusive(f, kind, wait=True):
    """The lock of that kind; False when it is busy and `wait` is off."""
    try:
        if kind == 'flock':
            fcntl.flock(f, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
        else:
            fcntl.fcntl(f, fcntl.F_SETLKW if wait else fcntl.F_SETLK,
                        struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0))
    except (BlockingIOError, PermissionError):
        return False
    return True


def lock_within(f, kind, seconds=5):
    """Polls for the lock, as a program that must not hang would; False when it stayed busy."""
    deadline = time.monotonic() + seconds
    while not lock_exclusive(f, kind, wait=False):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def unlock(f, kind):
    if kind == 'flock':
        fcntl.flock(f, fcntl.LOCK_UN)
    else:
        fcntl.fcntl(f, fcntl.F_SETLK, struct.pack('hhqqi', fcntl.F_UNLCK, 0, 0, 0, 0))


def append_under_locks(box, kinds, data):
    """A mail program of its own: takes the kinds of lock in that order, appends, lets go."""
    with open(box, 'r+b') as appender:
        for kind in kinds:
            lock_exclusive(appender, kind)
        appender.seek(0, os.SEEK_END)
        appender.write(data)
        appender.flush()
        for kind in reversed(kinds):
            unlock(appender, kind)


def half_appended_mail(binary, kinds, second_writer=None):
    """A program appends a mail under the lock kinds in that order; it takes the first, the run
    starts and waits, then it takes the others, as a mail program does, while the run waits. A
    second program, locking in `second_writer` order, may append a third mail meanwhile."""
    first = mailboxes.make_mail('appended', 0, 3)
    second = mailboxes.make_mail('appended', 1, 3000)
    third = mailboxes.make_mail('appended', 2, 30)
    label = 'a mail appended under %s' % ' then '.join(kinds)
    if second_writer:
        label += ', and one under %s' % ' then '.join(second_writer)
    failures = []
    with tempfile.TemporaryDirectory(prefix='mailsift-locks-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(INI_ONE)
        box = os.path.join(work, 'INBOX.TXT')
        with open(box, 'wb') as f:
            f.write(first)
        other = None
        with open(box, 'r+b') as appender:
            lock_exclusive(appender, kinds[0])
            appender.seek(0, os.SEEK_END)
            half = len(second) // 2
            appender.write(mailboxes.DELIMITER_LINE + second[:half])
            appender.flush()
            run = start(binary, work, 'INBOX.TXT')
            if not wait_until_blocked(run):
                failures.append('%s: the run did not wait for it' % label)
            held = [kinds[0]]
            for kind in kinds[1:]:
                if not lock_within(appender, kind):
                    failures.append('%s: the run holds the %s lock while it waits' % (label, kind))
                    break
                held.append(kind)
            appender.write(second[half:])
            appender.flush()
            if second_writer:
                other = subprocess.Popen(
                    [sys.executable, os.path.abspath(__file__), '--append', box,
                     ','.join(second_writer), (mailboxes.DELIMITER_LINE + third).hex()])
                if not wait_until_blocked(other):
                    failures.append('%s: the second program did not wait' % label)
            for kind in reversed(held):
                unlock(appender, kind)
        try:
            stdout, stderr = run.communicate(timeout=20)
            if other is not None:
                other.wait(timeout=20)
        except subprocess.TimeoutExpired:
            for process in (run, other):
                if process is not None:
                    end(process)
            return failures + ['%s: the run and the programs wait for each other' % label]
        with open(os.path.join(work, 'OUT.TXT'), 'rb') as f:
            written = f.read()
        with open(box, 'rb') as f:
            kept = f.read()
    if run.returncode != 0 or stderr:
        failures.append('%s: status %d, stderr %r' % (label, run.returncode, stderr[:300]))
    # The second program appends before the run reads, or behind what it read.
    if written not in (mailboxes.mailbox_bytes([first, second]),
                       mailboxes.mailbox_bytes([first, second, third])):
        failures.append('%s: the destination does not hold the mails whole' % label)
    expected_input = [first, second, third] if second_writer else [first, second]
    if kept != mailboxes.mailbox_bytes(expected_input):
        failures.append('%s: the mailbox does not hold the appended mails whole' % label)
    return failures


def destination_removed_while_waiting(binary):
    mail = mailboxes.make_mail('anew', 0, 3)
    label = 'a destination removed during the wait'
    with tempfile.TemporaryDirectory(prefix='mailsift-locks-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(INI_ONE)
        with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
            f.write(mail)
        out = os.path.join(work, 'OUT.TXT')
        with open(out, 'wb') as f:
            f.write(b'taken back\r\n')
        with open(out, 'rb') as removed:
            fcntl.flock(removed, fcntl.LOCK_EX)
            with ended_at_the_end([start(binary, work, 'INBOX.TXT')]) as (run,):
                blocked = wait_until_blocked(run)
                os.remove(out)  # as a run that takes back the mail it created does, under its lock
                fcntl.flock(removed, fcntl.LOCK_UN)
                stdout, stderr = run.communicate(timeout=30)
            removed_size = os.fstat(removed.fileno()).st_size
        with open(out, 'rb') as f:
            anew = f.read()
    failures = [] if blocked else ['%s: the run did not wait for the lock' % label]
    if run.returncode != 0 or stderr:
        failures.append('%s: status %d, stderr %r' % (label, run.returncode, stderr[:300]))
    if anew != mail:
        failures.append('%s: the new file holds %r' % (label, anew[:200]))
    if removed_size != len(b'taken back\r\n'):
        failures.append('%s: the mail was written into the removed file' % label)
    return failures


def input_renamed_while_waiting(binary, replaced):
    """A program holds the input's lock, the run waits for it; the program renames the input
    away (and puts a new file under its name) before it lets go."""
    label = 'an input renamed during the wait%s' % (', a new one in its place' if replaced else '')
    mail = mailboxes.make_mail('held', 0, 3)
    reason = ('開いた後に名前が別のファイルを指すようになりました' if replaced
              else 'ファイルまたはディレクトリがありません')
    wanted = ('ファイルがオープンできません！:INBOX.TXT\n  INBOX.TXT: %s\n' % reason).encode('cp932')
    with tempfile.TemporaryDirectory(prefix='mailsift-locks-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(INI_ONE)
        box = os.path.join(work, 'INBOX.TXT')
        with open(box, 'wb') as f:
            f.write(mail)
        with open(box, 'rb') as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            run = start(binary, work, 'INBOX.TXT')
            blocked = wait_until_blocked(run)
            os.rename(box, os.path.join(work, 'INBOX.OLD'))
            if replaced:
                with open(box, 'wb') as f:
                    f.write(mail)
            fcntl.flock(held, fcntl.LOCK_UN)
            stdout, stderr = run.communicate(timeout=30)
        sorted_any = os.path.exists(os.path.join(work, 'OUT.TXT'))
    failures = [] if blocked else ['%s: the run did not wait for the lock' % label]
    if run.returncode != 2 or stderr != wanted:
        failures.append('%s: status %d, stderr %r' % (label, run.returncode, stderr[:300]))
    if sorted_any:
        failures.append('%s: mails were sorted' % label)
    return failures


def appended_during_a_destination_wait(binary, holder_kinds):
    """The run waits for a destination that a program holds under `holder_kinds` while a mail is
    appended to the input. Held by flock() alone (a writer, which never waits for anything while
    it holds it), the run keeps its input, claimed, so that no other run can begin to sort it:
    the appending program waits until the run is done with it. Held under an fcntl() lock too,
    the destination may be another run's input, and that run waiting for ours: the input is let
    go, and the mail appended meanwhile is sorted too, before the input is renamed."""
    # The last mail has no empty line, so its header's reading meets the end of the file before
    # the wait for the destination.
    first = b'From: first@example.jp\r\nSubject: no body\r\n'
    second = mailboxes.make_mail('during the wait', 1, 3)
    let_go = 'fcntl' in holder_kinds
    label = 'a mail appended during a wait for a destination held under %s' % ' and '.join(holder_kinds)
    failures = []
    with tempfile.TemporaryDirectory(prefix='mailsift-locks-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(b'DLMT=$0C\r\nRENAME=1\r\n*,*,OUT.TXT\r\n')
        box = os.path.join(work, 'INBOX.TXT')
        with open(box, 'wb') as f:
            f.write(first)
        out = os.path.join(work, 'OUT.TXT')
        with open(out, 'wb') as busy:
            for kind in holder_kinds:
                lock_exclusive(busy, kind)
            run = start(binary, work, 'INBOX.TXT')
            try:
                if not wait_until_blocked(run):
                    failures.append('%s: the run did not wait for the destination' % label)
                with open(box, 'ab') as appender:
                    # Bounded either way: a lock the run keeps must not hang the test.
                    appended = lock_within(appender, 'flock', 5 if let_go else 0.2)
                    if appended:
                        appender.write(mailboxes.DELIMITER_LINE + second)
                        appender.flush()
                        fcntl.flock(appender, fcntl.LOCK_UN)
                if appended != let_go:
                    failures.append('%s: the input was %s during the wait' % (
                        label, 'locked' if let_go else 'let go'))
            finally:
                for kind in reversed(holder_kinds):
                    unlock(busy, kind)
                with ended_at_the_end([run]):
                    stdout, stderr = run.communicate(timeout=30)
        with open(out, 'rb') as f:
            written = f.read()
    if run.returncode != 0 or stderr:
        failures.append('%s: status %d, stderr %r' % (label, run.returncode, stderr[:300]))
    if mailboxes.split_mails(written)[-2:] != ([first, second] if let_go else [b'', first]):
        failures.append('%s: the destination holds %r' % (label, written[-300:]))
    return failures


def closing_before_a_wait_fails(binary, faults):
    label = 'a closing before a wait that fails'
    with tempfile.TemporaryDirectory(prefix='mailsift-locks-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(b'DLMT=$0C\r\nRENAME=1\r\nFrom:,alice,A.TXT\r\nFrom:,bob,B.TXT\r\n')
        with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
            f.write(b'From: alice\r\n\r\none\r\n\x0c\r\nFrom: bob\r\n\r\ntwo\r\n')
        for name in ('A.TXT', 'B.TXT'):
            with open(os.path.join(work, name), 'wb') as f:
                f.write(b'From: old\r\n\r\nkept\r\n')
        with open(os.path.join(work, 'B.TXT'), 'rb') as busy:
            fcntl.flock(busy, fcntl.LOCK_EX)
            run = subprocess.Popen(
                [binary, 'INBOX.TXT'], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                stdin=subprocess.DEVNULL,
                # (A sanitized binary wants its runtime first; the fault library only wraps libc.)
                env=dict(os.environ, LC_ALL='C', LD_PRELOAD=faults, MAILSIFT_FAULT_CLOSE_ERRNO='EIO',
                         MAILSIFT_FAULT_CLOSE_PATH='A.TXT', ASAN_OPTIONS='verify_asan_link_order=0'))
            with ended_at_the_end([run]):
                blocked = wait_until_blocked(run)
                fcntl.flock(busy, fcntl.LOCK_UN)
                stdout, stderr = run.communicate(timeout=30)
        with open(os.path.join(work, 'B.TXT'), 'rb') as f:
            untouched = f.read() == b'From: old\r\n\r\nkept\r\n'
        renamed = not os.path.exists(os.path.join(work, 'INBOX.TXT'))
    failures = [] if blocked else ['%s: the run did not wait for the destination' % label]
    if run.returncode != 2 or stderr != 'A.TXT に書き込めません\n'.encode('cp932'):
        failures.append('%s: status %d, stderr %r' % (label, run.returncode, stderr[:300]))
    if renamed:
        failures.append('%s: the input was renamed' % label)
    if not untouched:
        failures.append('%s: the mail behind the failure was written' % label)
    return failures


def each_the_others_destination(binary, rounds=3, mails=1500, wine=False):
    """Run A sorts X's [a] mails into Y, run B sorts Y's [b] mails into X; each skips what the
    other appends to its input. With `wine`, runs of mailsift.exe under Wine: there a run tells
    another run's input from a destination a writer holds by the mark the input bears."""
    command = ['wine', binary] if wine else [binary]
    seconds = 120 if wine else 30  # Wine's start, and its waits, which try a lock again and again
    failures = []
    for round_number in range(rounds):
        with tempfile.TemporaryDirectory(prefix='mailsift-cross-') as work:
            sent = {}
            for run_name, source, target, tag in (('a', 'X.TXT', 'Y.TXT', b'[a]'),
                                                  ('b', 'Y.TXT', 'X.TXT', b'[b]')):
                os.mkdir(os.path.join(work, run_name))
                with open(os.path.join(work, run_name, 'mailsift.INI'), 'wb') as f:
                    f.write(b'DLMT=$0C\r\nSubject:,%s,../%s\r\n' % (tag, target.encode()))
                box = [mailboxes.make_mail('%s%d' % (run_name, round_number), n, 40 if n % 9 else 900)
                       .replace(b'Subject: ', b'Subject: ' + tag + b' ', 1) for n in range(mails)]
                with open(os.path.join(work, source), 'wb') as f:
                    f.write(mailboxes.mailbox_bytes(box))
                sent[run_name] = (source, target, box)
            gate_read, gate_write = os.pipe()
            runs = {}
            for run_name, (source, _, _) in sent.items():
                runs[run_name] = subprocess.Popen(
                    ['sh', '-c', 'read _gate; exec "$@"', 'gate'] + command + ['../' + source],
                    cwd=os.path.join(work, run_name), stdin=gate_read, stdout=subprocess.DEVNULL,
                    stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL='C', WINEDEBUG='-all'))
            os.close(gate_read)
            os.close(gate_write)
            for run_name, run in runs.items():
                try:
                    stderr = run.communicate(timeout=seconds)[1]
                except subprocess.TimeoutExpired:
                    for other in runs.values():
                        end(other)
                    return failures + ['round %d: the runs wait for each other' % round_number]
                if run.returncode != 0 or stderr:
                    failures.append('round %d, run %s: status %d, stderr %r'
                                    % (round_number, run_name, run.returncode, stderr[:300]))
            for run_name, (source, target, box) in sent.items():
                other = sent['b' if run_name == 'a' else 'a'][2]
                with open(os.path.join(work, target), 'rb') as f:
                    held = mailboxes.split_mails(f.read())
                if held != other + box:
                    failures.append('round %d: %s does not hold its mails and then run %s\'s, whole'
                                    % (round_number, target, run_name))
    return failures


def main():
    if sys.argv[1:2] == ['--append']:
        append_under_locks(sys.argv[2], sys.argv[3].split(','), bytes.fromhex(sys.argv[4]))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--faults', help='the fault library (tests/faults/mailsift_faults.c)')
    parser.add_argument('--wine', action='store_true',
                        help='the binary is mailsift.exe, run by Wine: only the two runs that are '
                             "each the other's destination")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    failures = []
    if options.wine:
        failures += each_the_others_destination(binary, wine=True)
        for failure in failures:
            print('FAIL ' + failure)
        print('%d failures' % len(failures))
        return 1 if failures else 0
    # Mail programs lock with either kind, or with both in either order.
    for kinds in (['flock'], ['fcntl'], ['flock', 'fcntl'], ['fcntl', 'flock']):
        failures += half_appended_mail(binary, kinds)
    failures += half_appended_mail(binary, ['fcntl', 'flock'], second_writer=['flock', 'fcntl'])
    failures += destination_removed_while_waiting(binary)
    failures += input_renamed_while_waiting(binary, replaced=False)
    failures += input_renamed_while_waiting(binary, replaced=True)
    failures += appended_during_a_destination_wait(binary, ['flock'])
    failures += appended_during_a_destination_wait(binary, ['flock', 'fcntl'])
    failures += each_the_others_destination(binary)
    if options.faults:
        failures += closing_before_a_wait_fails(binary, os.path.abspath(options.faults))
    for failure in failures:
        print('FAIL ' + failure)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
