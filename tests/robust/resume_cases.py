#!/usr/bin/env python3
"""What a rerun does with the record of a stopped run, and what runs at once come to, case by
case: each case stops a run in a way of its own (or starts runs at once), perhaps changes
something before the rerun, and checks what the rerun said and left.

usage: resume_cases.py --binary PATH --faults LIB [--wine] [--witness LIB] [NAME ...]

With --wine the binary is mailsift.exe, run by Wine; only the cases named are run then (those
that need neither the fault library nor POSIX signals).
"""
import argparse
import errno
import fcntl
import glob
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402
import resume_messages as said_  # noqa: E402
from children import ended_at_the_end, wait_until_blocked, wait_until_open  # noqa: E402
from witness import witness_signals  # noqa: E402

INI = mailboxes.INI.replace(b'RENAME=0', b'RENAME=1')
# The status of a run that did not end in time (killed by the test): no status a run has.
HUNG = -1000
OPEN_FAILED = 'ファイルがオープンできません！:'.encode('cp932')
NOT_FOUND = ': ファイルまたはディレクトリがありません'.encode('cp932')
# Behind the name of an input as it is begun.
PROCESSING = ' 処理中...'.encode('cp932')


class Work:
    def __init__(self, binary, faults, ini=INI, wine=False):
        self.binary, self.faults, self.wine = binary, faults, wine
        self.dir = tempfile.mkdtemp(prefix='mailsift-resume-case-')
        self.write('mailsift.INI', ini)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)

    def mailbox(self, name, count, body=3):
        mails = [mailboxes.make_mail(name[0], n, body) for n in range(count)]
        self.write(name, mailboxes.mailbox_bytes(mails))
        return mails

    def start(self, args, env=None):
        wine = {'WINEDEBUG': '-all'} if self.wine else {}
        return subprocess.Popen((['wine'] if self.wine else []) + [self.binary, '/oout'] + args,
                                cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(os.environ, LC_ALL='C', **wine, **(env or {})))

    def run(self, args, env=None):
        with ended_at_the_end([self.start(args, env)]) as (process,):
            try:
                out, err = process.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                # A run that hangs is a failure of its own, and leaves no process behind.
                process.kill()
                out, err = process.communicate()
                return HUNG, out, err
        if self.wine:
            # The console of Wine ends lines as Windows does.
            out, err = out.replace(b'\r\n', b'\n'), err.replace(b'\r\n', b'\n')
        return process.returncode, out, err

    def faulty(self, args, **faults):
        # A sanitized binary wants its runtime first; the fault library only wraps libc.
        env = {'LD_PRELOAD': self.faults, 'ASAN_OPTIONS': 'verify_asan_link_order=0'}
        env.update({'MAILSIFT_FAULT_' + k: v for k, v in faults.items()})
        return self.run(args, env)

    def stopped_run(self, count, blocker='CAROL.TXT', unblock=True):
        """A run of INBOX.TXT with `count` mails, stopped (its record kept) at the first mail for
        `blocker`, a directory in the way of that destination; the directory is taken away again
        unless `unblock` is false. The mails."""
        self.write('mailsift.INI', mailboxes.INI)
        mails = self.mailbox('INBOX.TXT', count)
        os.makedirs(self.path('out'))
        os.mkdir(self.path('out', blocker))
        self.run(['INBOX.TXT'])
        if unblock:
            os.rmdir(self.path('out', blocker))
        return mails

    def records(self):
        return [n for n in os.listdir(self.dir) if n.startswith('.mailsift-') and n.endswith('.run')]

    def destinations(self):
        return mailboxes.destination_files(self.path('out'))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def mails_in(found):
    """Every mail in the destinations (the pieces between delimiter lines), with its count."""
    counts = {}
    for data in found.values():
        for mail in mailboxes.split_mails(data):
            counts[mail] = counts.get(mail, 0) + 1
    return counts


def each_once(found, mails):
    """Failures unless every mail is in its destination once, whole, in order, and no more."""
    expected = {}
    for mail in mails:
        expected.setdefault(mailboxes.destination_of(mail), []).append(mail)
    failures = []
    for dest in sorted(set(expected) | set(found)):
        if mailboxes.split_mails(found.get(dest, b'')) != expected.get(dest, [b'']):
            failures.append('%s does not hold each of its mails once, in order' % dest)
    return failures


def expect(failures, condition, what):
    if not condition:
        failures.append(what)


def found_sorted_by_another(args, status, out, err):
    """Whether a run that another run at once was first to its first input (args[0], RENAME=1)
    ended as it should: with the input gone from its name while it waited for it, as for a file
    that is gone (status 2, nothing behind it sorted); or with the input sorted and renamed, in
    the output folder's ledger, by a run that had finished (status 0, the inputs behind it
    sorted)."""
    name = args[0].encode()
    if status == 2:
        return out.splitlines()[2:] == [] and err == OPEN_FAILED + name + b'\n  ' + name + NOT_FOUND + b'\n'
    wanted = [said_.ledger_sorted_renamed(args[0], args[0][:-len('.TXT')] + '.000')]
    wanted += [n.encode() + PROCESSING for n in args[1:]]
    return status == 0 and not err and out.splitlines()[2:] == wanted


def three_runs_at_once_sort_each_mail_once(w):
    """The same command started three times at once on one input with RENAME=1: one run sorts
    it, the others take their turns behind it (its record held) and end as a later run would,
    with the file sorted and renamed."""
    mails = w.mailbox('INBOX.TXT', 3000)
    runs = [w.start(['INBOX.TXT']) for _ in range(3)]
    results = [(out, err, status) for status, out, err in finished(runs)]
    failures = each_once(w.destinations(), mails)
    statuses = sorted(status for _, _, status in results)
    expect(failures, statuses == [0, 0, 0], 'statuses %s' % statuses)
    later = [r for r in results if b'INBOX.TXT' + PROCESSING not in r[0].splitlines()]
    expect(failures, len(later) == 2, '%d runs sorted the input' % (3 - len(later)))
    for out, err, status in later:
        expect(failures, found_sorted_by_another(['INBOX.TXT'], status, out, err),
               'a later run: %d %r %r' % (status, out[-200:], err))
    expect(failures, os.path.exists(w.path('INBOX.000')) and not os.path.exists(w.path('INBOX.001')),
           'the input was not renamed once')
    expect(failures, not w.records(), 'records left: %s' % w.records())
    return failures


def three_different_runs_at_once_on_one_input(w):
    """Three runs with other command lines (each its own record) on one input at once: the
    input's claim makes them take turns, and each mail is sorted once. The runs that come to it
    behind the one that sorts it find it renamed, either while they waited for it or once that
    run had finished."""
    mails = w.mailbox('INBOX.TXT', 3000)
    w.mailbox('B.TXT', 0)
    commands = (['INBOX.TXT'], ['./INBOX.TXT'], ['INBOX.TXT', 'B.TXT'])
    runs = [w.start(args) for args in commands]
    results = [(out, err, status) for status, out, err in finished(runs)]
    failures = each_once(w.destinations(), mails)
    first = [args for args, (out, _, _) in zip(commands, results) if args[0].encode() + PROCESSING in out.splitlines()]
    expect(failures, len(first) == 1, 'the input was sorted by %s' % first)
    for args, (out, err, status) in zip(commands, results):
        if args in first:
            expect(failures, status == 0 and not err, '%s: %d %r' % (args, status, err))
        else:
            expect(failures, found_sorted_by_another(args, status, out, err),
                   '%s: %d %r %r' % (args, status, out[-200:], err))
    expect(failures, os.path.exists(w.path('INBOX.000')) and not os.path.exists(w.path('INBOX.001')),
           'the input was not renamed once')
    return failures


def two_runs_at_once_without_rename_give_each_mail_twice(w):
    """Without RENAME=1, two runs at once on one input that are told to sort it whatever the
    ledger says (--again) are two runs in turn: every mail twice, the mails of one run all
    before those of the other."""
    w.write('mailsift.INI', mailboxes.INI)
    mails = w.mailbox('INBOX.TXT', 2000)
    runs = [w.start(['--again', 'INBOX.TXT']), w.start(['--again', './INBOX.TXT'])]
    statuses = [status for status, _, _ in finished(runs)]
    found = w.destinations()
    failures = []
    expect(failures, statuses == [0, 0], 'statuses %s' % statuses)
    expected = {}
    for mail in mails:
        expected.setdefault(mailboxes.destination_of(mail), []).append(mail)
    for dest, order in expected.items():
        expect(failures, mailboxes.split_mails(found.get(dest, b'')) == order + order,
               '%s: not its mails twice, one run after the other' % dest)
    return failures


def finished(runs, seconds=120):
    """Each run's status, stdout and stderr. A run still going after `seconds` raises, and is
    killed like every other one then: no child outlives the case."""
    results = []
    with ended_at_the_end(runs):
        for process in runs:
            out, err = process.communicate(timeout=seconds)
            results.append((process.returncode, out, err))
    return results


def beside(w, name):
    """A second working directory inside w, with its own INI: a run there keeps its record
    there, so runs in both see nothing of each other but the inputs and the destinations."""
    os.mkdir(w.path(name))
    shutil.copy(w.path('mailsift.INI'), w.path(name, 'mailsift.INI'))
    return w.path(name)


def start_in(w, cwd, args):
    wine = {'WINEDEBUG': '-all'} if w.wine else {}
    return subprocess.Popen((['wine'] if w.wine else []) +
                            [w.binary, '/o' + os.path.relpath(w.path('out'), cwd)] + args, cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL='C', **wine))


def said_by(w, results):
    """The results of finished(), with the line ends of Wine's console made Unix ones."""
    if not w.wine:
        return results
    return [(status, out.replace(b'\r\n', b'\n'), err.replace(b'\r\n', b'\n'))
            for status, out, err in results]


# The range a writer of mailsift.exe locks: the byte at 2^62 is left to the mark of a run's input.
WINDOWS_WHOLE_FILE = 1 << 62


def hold_as_a_writer(w, f):
    """Locks an open destination as a program that writes it would: with flock, or under Wine
    with a POSIX lock, which Wine's LockFileEx meets, over the range a writer of mailsift.exe
    locks."""
    if w.wine:
        fcntl.lockf(f, fcntl.LOCK_EX, WINDOWS_WHOLE_FILE, 0)
    else:
        fcntl.flock(f, fcntl.LOCK_EX)


def let_go(w, f):
    if w.wine:
        fcntl.lockf(f, fcntl.LOCK_UN, WINDOWS_WHOLE_FILE, 0)
    else:
        fcntl.flock(f, fcntl.LOCK_UN)


def waits_for(w, process, path):
    """Whether the run came to wait for the lock of `path` (within a bound). Under Wine, where a
    wait is a lock tried again and again, that it opened the file and went on no further in a
    moment is what can be seen: a run slower than that is waited for later, as by a run that
    came later, and the case then proves less, never something false."""
    if not w.wine:
        return wait_until_blocked(process)
    if not wait_until_open(process, path):
        return False
    time.sleep(0.5)
    return process.poll() is None


def run_waiting_for_a_destination_keeps_its_input(w):
    """A run waits for a destination that another program holds; a second run (elsewhere, with a
    record of its own) starts on the same input meanwhile. The first keeps its claim on the
    input while it waits: the second waits for it and ends as a later run would, with the file
    gone, and every mail is sorted once."""
    # Mails of OTHER.TXT and CAROL.TXT first: the run has written some when ALPHA.TXT stops it.
    mails = [mailboxes.make_mail('I', n, 3) for n in (3, 2, 7, 6, 0, 1, 4, 5)]
    w.write('INBOX.TXT', mailboxes.mailbox_bytes(mails))
    elsewhere = beside(w, 'elsewhere')
    os.makedirs(w.path('out'))
    failures = []
    runs = []
    with open(w.path('out', 'ALPHA.TXT'), 'wb') as busy:
        hold_as_a_writer(w, busy)
        try:
            runs.append(start_in(w, w.dir, ['INBOX.TXT']))
            expect(failures, waits_for(w, runs[0], w.path('out', 'ALPHA.TXT')),
                   'the first run did not wait for ALPHA.TXT')
            runs.append(start_in(w, elsewhere, ['../INBOX.TXT']))
            expect(failures, waits_for(w, runs[1], w.path('INBOX.TXT')),
                   'the second run did not wait')
        finally:
            let_go(w, busy)
            results = said_by(w, finished(runs))
    if len(results) < 2:
        return failures + ['a run did not start']
    (first, _, first_err), (second, _, second_err) = results
    expect(failures, first == 0 and not first_err, 'the first run: %d %r' % (first, first_err))
    expect(failures, second == 2 and
           second_err == OPEN_FAILED + b'../INBOX.TXT\n  ../INBOX.TXT' + NOT_FOUND + b'\n',
           'the second run: %d %r' % (second, second_err))
    # ALPHA.TXT existed, empty: the first mail there comes behind a delimiter line.
    found = w.destinations()
    found['ALPHA.TXT'] = found.get('ALPHA.TXT', b'')[len(mailboxes.DELIMITER_LINE):]
    failures += each_once(found, mails)
    expect(failures, os.path.exists(w.path('INBOX.000')) and not os.path.exists(w.path('INBOX.001')),
           'the input was not renamed once')
    return failures


def two_runs_at_once_crossing_two_inputs(w, rounds=12, seed=36):
    """Round after round, `A B` and, elsewhere, `B A` at once with RENAME=1, while another
    program holds a destination for a moment now and then: the runs wait for each other's
    destinations in the middle of an input, yet each input is sorted by one run alone, every mail
    once. A run that finds an input gone (the other sorted and renamed it) ends with status 2
    and says so, and no run ever finds the file it read renamed under it."""
    rng = random.Random(seed)
    elsewhere = beside(w, 'elsewhere')
    failures = []
    for round_number in range(rounds):
        for name in list(os.listdir(w.dir)):
            if name not in ('mailsift.INI', 'elsewhere'):
                shutil.rmtree(w.path(name)) if os.path.isdir(w.path(name)) else os.remove(w.path(name))
        for name in os.listdir(elsewhere):
            if name != 'mailsift.INI':
                os.remove(os.path.join(elsewhere, name))
        os.makedirs(w.path('out'))
        # B sends nothing to ALPHA.TXT: while ALPHA.TXT is held, the run of `B A` may sort B
        # whole and come to A, in which the other run waits.
        mails = []
        for name, count in (('A.TXT', rng.randrange(50, 400)), ('B.TXT', rng.randrange(20, 200))):
            box = [mailboxes.make_mail('%s%d' % (name[0], round_number), n, 1 + n % 4)
                   for n in range(count) if name == 'A.TXT' or n % 4 != 0]
            w.write(name, mailboxes.mailbox_bytes(box))
            mails += box
        hold = rng.choice([0.0, rng.uniform(0.0, 0.4)])
        with open(w.path('out', 'ALPHA.TXT'), 'wb') as busy:
            if hold:
                hold_as_a_writer(w, busy)
            runs = []
            try:
                runs.append(start_in(w, w.dir, ['A.TXT', 'B.TXT']))
                runs.append(start_in(w, elsewhere, ['../B.TXT', '../A.TXT']))
                time.sleep(hold)  # how long the program holds it, whatever the runs do meanwhile
            finally:
                if hold:
                    let_go(w, busy)
                results = said_by(w, finished(runs))
        found = w.destinations()
        found['ALPHA.TXT'] = found.get('ALPHA.TXT', b'')[len(mailboxes.DELIMITER_LINE):]
        said = []
        for (status, out, err), names in zip(results, (['A.TXT', 'B.TXT'], ['../B.TXT', '../A.TXT'])):
            lines = err.splitlines()
            gone = [[OPEN_FAILED + n.encode(), b'  ' + n.encode() + NOT_FOUND] for n in names]
            if not (status == 0 and not lines or status == 2 and lines in gone):
                said.append('status %d, %r' % (status, err[:300]))
        here = sorted(os.listdir(w.dir))
        round_failures = ['a run: ' + s for s in said] + each_exactly_once(found, mails)
        expect(round_failures, 'A.000' in here and 'B.000' in here and 'A.TXT' not in here and
               'B.TXT' not in here and 'A.001' not in here and 'B.001' not in here,
               'the inputs were not renamed once each: %s' % here)
        if round_failures:
            return ['round %d: %s' % (round_number, f) for f in round_failures[:8]]
    return failures


def input_sorted_before_the_stop_is_said_and_skipped(w):
    """A stop after the first input was renamed: the rerun says so once and sorts the rest."""
    a = w.mailbox('A.TXT', 30)
    os.mkdir(w.path('B.TXT'))  # cannot be read: the run stops there with status 2
    status, _, _ = w.run(['A.TXT', 'B.TXT', 'C.TXT'])
    failures = []
    expect(failures, status == 2 and os.path.exists(w.path('A.000')), 'the first run: %d' % status)
    os.rmdir(w.path('B.TXT'))
    b = w.mailbox('B.TXT', 30)
    c = w.mailbox('C.TXT', 30)
    before = w.destinations()
    status, out, err = w.run(['-n', 'A.TXT', 'B.TXT', 'C.TXT'])
    expect(failures, status == 0 and not err and said_.already_sorted('A.TXT', 'A.000') in out.splitlines(),
           'the dry run: %d %r %r' % (status, out[-300:], err))
    expect(failures, w.destinations() == before, 'the dry run wrote')
    status, out, err = w.run(['A.TXT', 'B.TXT', 'C.TXT'])
    expect(failures, status == 0 and not err, 'the rerun: %d %r' % (status, err))
    said = [l for l in out.splitlines() if said_.SORTED in l or said_.RESUMED in l]
    expect(failures, said == [said_.already_sorted('A.TXT', 'A.000')], 'the rerun said %r' % said)
    failures += each_once(w.destinations(), a + b + c)
    expect(failures, not w.records(), 'records left: %s' % w.records())
    return failures


def input_named_with_a_trail_byte_5c_is_found_renamed(w):
    """The first input's name holds a trail byte 0x5C (ソ.TXT is 0x83 0x5C in CP932): the
    rerun finds it under the name its rename gave it and sorts the rest, each mail once."""
    name = 'ソ.TXT'
    a = w.mailbox(name, 20)
    os.mkdir(w.path('B.TXT'))  # cannot be read: the run stops there with status 2
    status, _, _ = w.run([name, 'B.TXT'])
    failures = []
    expect(failures, status == 2 and os.path.exists(w.path('ソ.000')), 'the first run: %d' % status)
    os.rmdir(w.path('B.TXT'))
    b = w.mailbox('B.TXT', 20)
    status, out, err = w.run([name, 'B.TXT'])
    expect(failures, status == 0 and not err, 'the rerun: %d %r' % (status, err))
    said = [l for l in out.splitlines() if said_.SORTED in l]
    expect(failures, said == [said_.already_sorted('ソ.TXT', 'ソ.000')], 'the rerun said %r' % said)
    failures += each_once(w.destinations(), a + b)
    expect(failures, os.path.exists(w.path('B.000')), 'the second input was not renamed')
    expect(failures, not w.records(), 'records left: %s' % w.records())
    return failures


def kill_between_done_and_rename(w):
    """Killed right before the rename: the rerun renames the input, sorting nothing again."""
    mails = w.mailbox('INBOX.TXT', 40)
    status, _, _ = w.faulty(['INBOX.TXT'], BEFORE_RENAME='kill -9 $PPID')
    failures = []
    expect(failures, status == -signal.SIGKILL, 'the first run was not killed: %d' % status)
    before = w.destinations()
    status, out, err = w.run(['-n', 'INBOX.TXT'])
    expect(failures, status == 0 and not err and said_.already_sorted('INBOX.TXT') in out.splitlines()
           and 'INBOX.TXT の名前を INBOX.000 に変更します'.encode('cp932') in out.splitlines(),
           'the dry run: %d %r %r' % (status, out[-300:], err))
    expect(failures, os.path.exists(w.path('INBOX.TXT')) and w.destinations() == before,
           'the dry run renamed or wrote')
    status, out, err = w.run(['INBOX.TXT'])
    expect(failures, status == 0 and not err, 'the rerun: %d %r' % (status, err))
    expect(failures, said_.already_sorted('INBOX.TXT', 'INBOX.000') in out.splitlines(),
           'the rerun said %r' % out[-300:])
    expect(failures, b'-> ' not in out, 'the rerun wrote mails again')
    failures += each_once(w.destinations(), mails)
    return failures


def failing_write_then_rerun_cuts_nothing_whole(w):
    """A write that fails (status 2): the mail is taken back, and the rerun resumes at it."""
    mails = w.mailbox('INBOX.TXT', 60, body=40)
    status, _, _ = w.faulty(['INBOX.TXT'], WRITE_ERRNO='ENOSPC', WRITE_AFTER='40000')
    failures = []
    expect(failures, status == 2 and w.records(), 'the first run: %d, records %s' % (status, w.records()))
    status, out, err = w.run(['INBOX.TXT'])
    resumed = [l for l in out.splitlines() if said_.resumed(l, 'INBOX.TXT')]
    expect(failures, status == 0 and not err, 'the rerun: %d %r' % (status, err))
    expect(failures, len(resumed) == 1 and said_.CUT not in resumed[0], 'the rerun said %r' % resumed)
    failures += each_once(w.destinations(), mails)
    return failures


def destination_changed_since_is_said_and_written_again(w):
    """A program wrote into a destination after the stop: its mails are not taken for written
    (they may be twice then), and the rerun says so."""
    mails = w.stopped_run(40)
    with open(w.path('out', 'ALPHA.TXT'), 'r+b') as f:
        f.write(b'X')  # the first byte of its first mail changed
    status, out, err = w.run(['INBOX.TXT'])
    failures = []
    shown = os.path.join('out', 'ALPHA.TXT').replace(os.sep, '\\')
    expect(failures, status == 0 and err == said_.destination_changed(shown) + b'\n',
           'the rerun: %d %r' % (status, err))
    counts = mails_in(w.destinations())
    expect(failures, all(counts.get(m, 0) >= 1 for m in mails if b'[alpha]' not in m[:200]) and
           all(counts.get(m, 0) >= 1 for m in mails[1:] if b'[alpha]' in m[:200]),
           'a mail is missing')
    return failures


def destination_that_cannot_be_read_is_no_reason_to_write(w):
    """A read error on a destination that the stopped run wrote to, wherever in the file it
    comes: the rerun cannot tell what is there, so that mail fails (status 2, the destination
    named) and nothing is written behind it; the rerun after the mending sorts each mail once."""
    mails = w.stopped_run(40)
    failures = []
    shown = os.path.join('out', 'ALPHA.TXT').replace(os.sep, '\\').encode()
    size = os.path.getsize(w.path('out', 'ALPHA.TXT'))
    status = 2
    # In the look at its end that the opening takes, then in the comparison with the mail.
    for after in (0, 1, size - 1, size, size + 1, size + 100, 2 * size + 100):
        before = w.destinations()
        status, out, err = w.faulty(['INBOX.TXT'], READ_PATH='ALPHA.TXT', READ_EIO_AFTER=str(after))
        if status == 0:
            break  # the fault came behind every read: the rerun is whole, as checked below
        expect(failures, status == 2 and shown in err and b'Input/output error' in err,
               'a read error after %d bytes: %d %r' % (after, status, err))
        expect(failures, w.destinations()['ALPHA.TXT'] == before['ALPHA.TXT'],
               'a read error after %d bytes: ALPHA.TXT was written' % after)
    if status != 0:
        status, _, err = w.run(['INBOX.TXT'])
        expect(failures, status == 0 and not err, 'the mended rerun: %d %r' % (status, err))
    failures += each_once(w.destinations(), mails)
    return failures


def other_ini_sets_the_record_aside(w):
    """A rerun with another configuration: the record says nothing of its destinations, so it
    is said, and the input is sorted from its start."""
    mails = w.stopped_run(40)
    records = w.records()
    w.write('mailsift.INI', mailboxes.INI.replace(b'ALPHA.TXT', b'FIRST.TXT'))
    status, out, err = w.run(['INBOX.TXT'])
    failures = []
    expect(failures, status == 0 and err == said_.settings_changed(records[0]) + b'\n',
           'the rerun: %d %r' % (status, err))
    expect(failures, said_.RESUMED not in out, 'the rerun resumed: %r' % out[-200:])
    found = w.destinations()
    first = [m for m in mails if b'[alpha]' in m[:200]]
    expect(failures, mailboxes.split_mails(found.get('FIRST.TXT', b'')) == first,
           'FIRST.TXT does not hold every alpha mail')
    expect(failures, not w.records(), 'records left')
    return failures


def other_output_directory_sets_the_record_aside(w):
    """A rerun with another /o: the stopped run's destinations are elsewhere, so the record is
    said to be of another run, and the input is sorted from its start into the new place."""
    mails = w.stopped_run(40, unblock=False)
    records = w.records()
    process = subprocess.run([w.binary, '/oelsewhere', 'INBOX.TXT'], cwd=w.dir, capture_output=True,
                             stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL='C'))
    failures = []
    expect(failures, process.returncode == 0 and process.stderr == said_.settings_changed(records[0]) + b'\n',
           'the rerun: %d %r' % (process.returncode, process.stderr))
    failures += each_once(mailboxes.destination_files(w.path('elsewhere')), mails)
    expect(failures, not w.records(), 'records left')
    return failures


def input_replaced_since_is_said(w):
    """The input was replaced by another file after the stop: said, and its mails are looked
    for by their bytes, so none is skipped that is not there."""
    w.stopped_run(40)
    os.remove(w.path('INBOX.TXT'))
    shutil.rmtree(w.path('out'))
    mails = w.mailbox('INBOX.TXT', 40, body=5)
    status, out, err = w.run(['INBOX.TXT'])
    failures = []
    expect(failures, status == 0 and err == said_.input_changed('INBOX.TXT') + b'\n',
           'the rerun: %d %r' % (status, err))
    failures += each_once(w.destinations(), mails)
    return failures


def every_prefix_of_a_record_loses_no_mail(w):
    """A record cut short anywhere (a stop in the middle of its writing, a disk that lost its
    end) is never a reason to skip a mail: from every prefix of a stopped run's record, the
    rerun ends with status 0 and every mail is in its destination, whole, at least once."""
    mails = w.stopped_run(12, blocker='OTHER.TXT')
    name = w.records()[0]
    with open(w.path(name), 'rb') as f:
        record = f.read()
    stopped = w.destinations()
    failures = []
    for cut in range(len(record) + 1):
        shutil.rmtree(w.path('out'))
        os.makedirs(w.path('out'))
        for dest, data in stopped.items():
            os.makedirs(os.path.dirname(w.path('out', dest)), exist_ok=True)
            with open(w.path('out', dest), 'wb') as f:
                f.write(data)
        w.write(name, record[:cut])
        status, _, err = w.run(['INBOX.TXT'])
        counts = mails_in(w.destinations())
        lost = [m for m in mails if counts.get(m, 0) < 1]
        if status != 0 or lost or w.records():
            failures.append('record cut at byte %d: status %d, %d mails lost, %r'
                            % (cut, status, len(lost), err[:200]))
            break
    return failures


def record_is_out_of_a_users_way(w):
    """The record is hidden, no "*.TXT" takes it, and status 0 leaves none."""
    w.stopped_run(40, unblock=False)
    failures = []
    records = w.records()
    expect(failures, len(records) == 1, 'records %s' % records)
    for pattern in ('*.TXT', '*.txt', '*'):
        taken = [os.path.basename(p) for p in glob.glob(w.path(pattern))]
        expect(failures, not set(records) & set(taken), '%s takes the record' % pattern)
    os.rmdir(w.path('out', 'CAROL.TXT'))
    status, _, _ = w.run(['INBOX.TXT'])
    expect(failures, status == 0 and not w.records(), 'status %d, records %s' % (status, w.records()))
    return failures


def each_input_is_on_disk_before_its_rename(w):
    """Every file system that an input's mails went to is written out before its rename: the
    second input's too, whose destinations all were the first one's; a second file system where
    there is one (tmpfs beside the working directory)."""
    other = None
    if os.path.isdir('/dev/shm') and os.stat('/dev/shm').st_dev != os.stat(w.dir).st_dev:
        other = tempfile.mkdtemp(prefix='mailsift-sync-', dir='/dev/shm')
    try:
        if other is not None:
            w.write('mailsift.INI', INI.replace(b'ALPHA.TXT', other.encode() + b'/ALPHA.TXT'))
        w.mailbox('A.TXT', 24)
        # B's mails go only where A's went: no destination is new to the run.
        w.write('B.TXT', mailboxes.mailbox_bytes(
            [mailboxes.make_mail('B', n, 3) for n in range(24) if n % 4 != 0]))
        log = w.path('sync.log')
        status, _, err = w.faulty(['A.TXT', 'B.TXT'], SYNC_LOG=log)
        failures = []
        expect(failures, status == 0 and not err, 'the run: %d %r' % (status, err))
        with open(log) as f:
            steps = f.read().split('\n')
        disk = os.stat(w.dir).st_dev
        wanted = [{disk} | ({os.stat('/dev/shm').st_dev} if other else set()), {disk}]
        synced = set()
        renames = 0
        for step in steps:
            if step.startswith('syncfs '):
                synced.add(int(step.split()[1]))
            elif step == 'sync':
                synced.add('all')
            elif step == 'rename':
                if renames < len(wanted) and 'all' not in synced:
                    expect(failures, wanted[renames] <= synced,
                           'rename %d after syncfs of %s, wanted %s' % (renames + 1, synced, wanted[renames]))
                renames += 1
                synced = set()
        expect(failures, renames == 2, '%d renames' % renames)
        return failures
    finally:
        if other is not None:
            shutil.rmtree(other, ignore_errors=True)


def rerun_typed_otherwise_resumes_the_stopped_run(w):
    """The rerun names the input otherwise than the stopped run did: "./" in front, in other
    case, by its full path. Its record is taken up all the same (the dry run names it too), and
    no mail is written twice; a run of another input leaves that record alone."""
    failures = []
    for spelling in ('./INBOX.TXT', 'inbox.txt', None):
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            mails = v.stopped_run(40)
            records = v.records()
            name = v.path('INBOX.TXT') if spelling is None else spelling
            v.mailbox('OTHER.TXT', 5)
            status, out, _ = v.run(['-n', 'OTHER.TXT'])
            expect(failures, status == 0 and b'.run:' not in out,
                   '%s: a dry run of another input: %d %r' % (name, status, out[-300:]))
            status, out, _ = v.run(['-n', name])
            expect(failures, status == 0 and said_.dry_run_record(records[0]) in out, '%s: the dry run: %d %r' % (name, status, out[-300:]))
            status, out, err = v.run([name])
            said = [l for l in out.splitlines() if b'.run:' in l or said_.RESUMED in l]
            expect(failures, status == 0 and not err and len(said) == 2
                   and said[0] == said_.typed_otherwise(records[0]) and said_.resumed(said[1], name),
                   '%s: the rerun: %d %r %r' % (name, status, said, err))
            failures += ['%s: %s' % (name, f) for f in each_once(v.destinations(), mails)]
            expect(failures, not v.records(), '%s: records left: %s' % (name, v.records()))
        finally:
            v.remove()
    return failures


def each_exactly_once(found, mails):
    """Failures unless every mail is in its destination once, whole, and no other mail is there
    (in whatever order the runs wrote them)."""
    expected = {}
    for mail in mails:
        expected.setdefault(mailboxes.destination_of(mail), []).append(mail)
    return ['%s does not hold each of its mails once' % dest
            for dest in sorted(set(expected) | set(found))
            if sorted(mailboxes.split_mails(found.get(dest, b''))) != sorted(expected.get(dest, []))]


def rerun_in_another_order_or_of_some_inputs_resumes_the_stopped_run(w):
    """A run of A, B and C stopped in B (A sorted and renamed); the rerun names the inputs in
    another order, or only those left (B and C). Either takes up the record (the dry run names it
    too), skips A, resumes B where the stopped run was and writes no mail twice; a run of C alone,
    which leaves B behind, leaves the record alone."""
    failures = []
    for rerun in (['C.TXT', 'B.TXT', 'A.TXT'], ['B.TXT', 'C.TXT']):
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            # A holds no mail for CAROL.TXT, which a directory blocks: the run stops in B.
            a = [mailboxes.make_mail('A', n, 3) for n in range(24) if n % 4 != 2]
            v.write('A.TXT', mailboxes.mailbox_bytes(a))
            b = v.mailbox('B.TXT', 24)
            c = v.mailbox('C.TXT', 24)
            os.makedirs(v.path('out', 'CAROL.TXT'))
            status, _, _ = v.run(['A.TXT', 'B.TXT', 'C.TXT'])
            records = v.records()
            expect(failures, status == 2 and os.path.exists(v.path('A.000')) and len(records) == 1,
                   '%s: the first run: %d, records %s' % (rerun, status, records))
            os.rmdir(v.path('out', 'CAROL.TXT'))
            before = v.destinations()
            status, out, err = v.run(['-n', 'C.TXT'])
            expect(failures, status == 0 and b'.run:' not in out and v.records() == records,
                   '%s: a dry run of C alone: %d %r' % (rerun, status, out[-300:]))
            status, out, err = v.run(['-n'] + rerun)
            lines = out.splitlines()
            expect(failures, status == 0 and not err and any(l.startswith(
                said_.dry_run_record(records[0])) for l in lines)
                   and (said_.already_sorted('A.TXT', 'A.000') in lines) == ('A.TXT' in rerun),
                   '%s: the dry run: %d %r %r' % (rerun, status, out[-400:], err))
            expect(failures, v.destinations() == before, '%s: the dry run wrote' % rerun)
            status, out, err = v.run(rerun)
            said = [l for l in out.splitlines() if b'.run:' in l or said_.RESUMED in l or said_.SORTED in l]
            # The record's line, then a line for each input the stopped run had come to, in turn.
            wanted = [said_.typed_otherwise(records[0])]
            wanted += [{'A.TXT': said_.already_sorted('A.TXT', 'A.000'), 'B.TXT': 'B.TXT'}[n]
                       for n in rerun if n != 'C.TXT']
            expect(failures, status == 0 and not err and len(said) == len(wanted) and all(
                l == x or (x == 'B.TXT' and said_.resumed(l, x)) for l, x in zip(said, wanted)),
                   '%s: the rerun: %d %r %r' % (rerun, status, said, err))
            failures += ['%s: %s' % (rerun, f) for f in each_exactly_once(v.destinations(), a + b + c)]
            expect(failures, not v.records(), '%s: records left: %s' % (rerun, v.records()))
        finally:
            v.remove()
    return failures


REFUSED = '%s は再開用の記録として使えないため、処理を始めません (確かめて削除してから実行し直して下さい)\n'
REFUSAL_REASONS = {
    'link': '  %s: シンボリックリンクです (リンク先には書き込みません)\n',
    'other names': '  %s: 別の名前 (ハードリンク) も持つファイルです\n',
    'not owned': '  %s: 別のユーザーのファイルです\n',
    'not a file': '  %s: 通常のファイルではありません\n',
}


def refusal(name, why):
    return ((REFUSED + REFUSAL_REASONS[why]) % (name, name)).encode('cp932')


def what_stands_at_the_records_name_is_never_written_through(w):
    """A link planted at the record's name (to the input, to /dev/null), a hard link to the
    input, another user's file, a FIFO: the run and its dry run refuse to start (status 2, the
    message and its reason), nothing is written, the target keeps its bytes; with the stopped
    run's record back in place, the rerun writes every mail once."""
    plants = [
        ('link', lambda v, name: os.symlink('INBOX.TXT', v.path(name))),
        ('link', lambda v, name: os.symlink('/dev/null', v.path(name))),
        ('link', lambda v, name: os.symlink('NOWHERE.TXT', v.path(name))),
        ('other names', lambda v, name: os.link(v.path('INBOX.TXT'), v.path(name))),
        ('not a file', lambda v, name: os.mkfifo(v.path(name))),
    ]
    if w.wine:
        # Wine shows a POSIX link as the file it points to, a FIFO as no file at all: of these,
        # Windows sees the hard link alone.
        plants = [p for p in plants if p[0] == 'other names']
    elif os.geteuid() == 0:
        def others(v, name):
            v.write(name, b'mailsift-run 1\n')
            os.chown(v.path(name), 65534, 65534)
        plants.append(('not owned', others))
    failures = []
    for number, (why, plant) in enumerate(plants):
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            mails = v.stopped_run(40)
            name = v.records()[0]
            with open(v.path(name), 'rb') as f:
                record = f.read()
            os.remove(v.path(name))
            plant(v, name)
            with open(v.path('INBOX.TXT'), 'rb') as f:
                inbox = f.read()
            before = v.destinations()
            for dry in ([], ['-n']):
                status, out, err = v.run(dry + ['INBOX.TXT'])
                expect(failures, status == 2 and err == refusal(name, why) and b'-> ' not in out,
                       '%d %s%s: %d %r' % (number, why, ' (dry run)' if dry else '', status, err))
            with open(v.path('INBOX.TXT'), 'rb') as f:
                expect(failures, f.read() == inbox, '%d %s: the input changed' % (number, why))
            expect(failures, v.destinations() == before, '%d %s: a destination changed' % (number, why))
            if os.path.lexists(v.path(name)):
                os.remove(v.path(name))
            v.write(name, record)
            status, out, err = v.run(['INBOX.TXT'])
            expect(failures, status == 0 and not err, '%d %s: the rerun: %d %r' % (number, why, status, err))
            failures += ['%d %s: %s' % (number, why, f) for f in each_once(v.destinations(), mails)]
            expect(failures, not v.records(), '%d %s: records left' % (number, why))
        finally:
            v.remove()
    return failures


def record_name(args):
    """The name of the record of a command line's inputs (a hash of their names)."""
    h = 14695981039346656037
    for arg in args:
        for byte in arg.encode() + b'\xff':
            h = ((h ^ byte) * 1099511628211) % (1 << 64)
    return '.mailsift-%016x.run' % h


SET_ASIDE = ('%s は再開用の記録として読めないため、新しい記録を始めます\n'
             '  %s: 先頭の行が途中で切れています (書き始めで止まった記録)\n')
NO_RECORD_REASONS = {
    'garbage': '  %s: 先頭が記録の見出し行ではありません\n',
    'too large': '  %s: 記録としては大き過ぎます (%d バイト)\n',
}


def a_file_at_the_records_name_that_holds_no_record_is_said(w):
    """Garbage, or a file larger than any record (600 MB, never read), at the record's name: the
    run and its dry run say what was found and start nothing (status 2), the file stays as it
    is; once it is gone, the input is sorted once. A record cut short in its first line (a stop
    as its writing began, before any mail) is said, begun anew, and the input sorted once."""
    name = record_name(['INBOX.TXT'])
    huge = 600 << 20
    failures = []
    for why, make in (('garbage', lambda v: v.write(name, b'\x00\xff garbage\n' * 100)),
                      ('too large', lambda v: os.truncate(v.path(name), huge)),
                      ('cut', lambda v: v.write(name, b'mailsift-run 1 0123'))):
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            mails = v.mailbox('INBOX.TXT', 20)
            v.write(name, b'')
            make(v)
            if why != 'cut':
                with open(v.path(name), 'rb') as f:
                    before = f.read(1 << 20)
                said = REFUSED + NO_RECORD_REASONS[why]
                said = (said % ((name, name, huge) if why == 'too large' else (name, name))).encode('cp932')
                for dry in ([], ['-n']):
                    status, out, err = v.run(dry + ['INBOX.TXT'])
                    expect(failures, status == 2 and err == said and b'-> ' not in out,
                           '%s%s: %r %r' % (why, ' (dry run)' if dry else '', status, err))
                with open(v.path(name), 'rb') as f:
                    expect(failures, f.read(1 << 20) == before and os.path.getsize(v.path(name)) ==
                           (huge if why == 'too large' else len(before)), '%s: the file changed' % why)
                expect(failures, not v.destinations(), '%s: mails were written' % why)
                os.remove(v.path(name))
            status, _, err = v.run(['INBOX.TXT'])
            said = (SET_ASIDE % (name, name)).encode('cp932') if why == 'cut' else b''
            expect(failures, status == 0 and err == said, '%s: the run: %r %r' % (why, status, err))
            failures += ['%s: %s' % (why, f) for f in each_once(v.destinations(), mails)]
            expect(failures, not v.records(), '%s: records left' % why)
        finally:
            v.remove()
    return failures

def stopped_in_b(v):
    """A run of A.TXT and B.TXT (RENAME=0) stopped in B, A done: A holds no mail for CAROL.TXT,
    which a directory blocks until it is taken away again. A's and B's mails."""
    v.write('mailsift.INI', mailboxes.INI)
    a = [mailboxes.make_mail('A', n, 3) for n in range(24) if n % 4 != 2]
    v.write('A.TXT', mailboxes.mailbox_bytes(a))
    b = v.mailbox('B.TXT', 24)
    os.makedirs(v.path('out', 'CAROL.TXT'))
    status, _, _ = v.run(['A.TXT', 'B.TXT'])
    os.rmdir(v.path('out', 'CAROL.TXT'))
    return status, a, b


def an_input_done_is_skipped_only_while_its_mails_are_there(w):
    """A run of A and B stopped in B, A done. The output folder emptied, or A written anew in
    place (the same identity, other mails): the rerun does not call A sorted, looks for its mails
    by their bytes, and ends with every mail of A (old and new) and of B once."""
    failures = []
    for change in ('emptied', 'written anew'):
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            status, a, b = stopped_in_b(v)
            expect(failures, status == 2 and v.records(), '%s: the first run: %d' % (change, status))
            wanted = a + b
            if change == 'emptied':
                shutil.rmtree(v.path('out'))
                os.mkdir(v.path('out'))
            else:
                fresh = [mailboxes.make_mail('A', n, 6) for n in range(10)]
                with open(v.path('A.TXT'), 'r+b') as f:
                    f.truncate(0)
                    f.write(mailboxes.mailbox_bytes(fresh))
                wanted = wanted + fresh
            status, out, err = v.run(['A.TXT', 'B.TXT'])
            expect(failures, status == 0 and said_.SORTED not in out,
                   '%s: the rerun: %d %r %r' % (change, status, out[-300:], err))
            if change == 'written anew':
                expect(failures, err == said_.input_changed('A.TXT') + b'\n', '%s: said %r' % (change, err))
            failures += ['%s: %s' % (change, f) for f in each_exactly_once(v.destinations(), wanted)]
            expect(failures, not v.records(), '%s: records left' % change)
        finally:
            v.remove()
    return failures


def an_input_rewritten_in_its_middle_is_not_taken_for_sorted(w):
    """A run of A and B stopped in B, A done; then one mail in A's middle rewritten (beyond its
    first and last 4 KiB, and in an A over 128 KiB beyond its first and last 64 KiB as well) to
    the same length, A's time moved by a millisecond (within the two seconds of a DOS time), or
    by three seconds: the rerun does not call A sorted, says that it
    changed, and loses no mail: every mail of A and B is in its destination, the rewritten one
    too. Its destination no longer holds at the rewritten mail's place what the rerun would
    write there, so the mails of A behind it that go there are written once more, as for any
    destination that holds other bytes than the stopped run left; nothing else is doubled."""
    failures = []
    then = 946684800 * 10**9 + 500 * 10**6
    # A small input, and one over 128 KiB, whose middle the ledger's hash does not read either.
    for moved, body in ((10**6, 40), (3 * 10**9, 40), (10**6, 300)):
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            v.write('mailsift.INI', mailboxes.INI)
            a = [mailboxes.make_mail('A', n, body) for n in range(24) if n % 4 != 2]
            v.write('A.TXT', mailboxes.mailbox_bytes(a))
            os.utime(v.path('A.TXT'), ns=(then, then))
            b = v.mailbox('B.TXT', 24)
            os.makedirs(v.path('out', 'CAROL.TXT'))
            status, _, _ = v.run(['A.TXT', 'B.TXT'])
            os.rmdir(v.path('out', 'CAROL.TXT'))
            label = 'the time moved by %d ns, A of %d bytes' % (moved, len(mailboxes.mailbox_bytes(a)))
            expect(failures, status == 2 and v.records(), '%s: the first run: %d' % (label, status))
            middle = len(a) // 2
            rewritten = a[middle].replace(b' line 7 ', b' LINE 7 ')
            at = len(mailboxes.mailbox_bytes(a[:middle])) + len(mailboxes.DELIMITER_LINE)
            block = 65536 if body == 300 else 4096
            expect(failures, block < at and at + len(rewritten) < len(mailboxes.mailbox_bytes(a)) - block and
                   rewritten != a[middle],
                   '%s: the rewrite is not in the middle' % label)
            with open(v.path('A.TXT'), 'r+b') as f:
                f.seek(at)
                f.write(rewritten)
            os.utime(v.path('A.TXT'), ns=(then + moved, then + moved))
            status, out, err = v.run(['A.TXT', 'B.TXT'])
            expect(failures, (status, said_.SORTED in out, err) == (0, False, said_.input_changed('A.TXT') + b'\n'),
                   '%s: the rerun: %d %r %r' % (label, status, out.splitlines()[2:4], err))
            again = [mail for mail in a[middle + 1:]
                     if mailboxes.destination_of(mail) == mailboxes.destination_of(rewritten)]
            failures += ['%s: %s' % (label, f)
                         for f in each_exactly_once(v.destinations(), a + b + [rewritten] + again)]
            expect(failures, not v.records(), '%s: records left' % label)
        finally:
            v.remove()
    return failures


def another_command_line_leaves_the_stopped_runs_record_to_it(w):
    """"A B" stopped in B (A done, RENAME=0); then "B C" resumes B from that record (none of B's
    mails twice), sorts C, and leaves the record, B noted done there too; then "A B" again skips
    both and writes nothing twice."""
    failures = []
    status, a, b = stopped_in_b(w)
    records = w.records()
    expect(failures, status == 2 and len(records) == 1, 'the first run: %d %s' % (status, records))
    c = w.mailbox('C.TXT', 12)
    status, out, err = w.run(['B.TXT', 'C.TXT'])
    expect(failures, status == 0 and not err and said_.typed_otherwise(records[0]) in out,
           'B C: %d %r %r' % (status, out[-300:], err))
    failures += ['B C: %s' % f for f in each_exactly_once(w.destinations(), a + b + c)]
    expect(failures, w.records() == records, 'B C: records %s, expected %s' % (w.records(), records))
    status, out, err = w.run(['A.TXT', 'B.TXT'])
    said = [l for l in out.splitlines() if said_.SORTED in l or said_.RESUMED in l]
    expect(failures, status == 0 and not err and said == [said_.already_sorted('A.TXT'),
                                                          said_.already_sorted('B.TXT')],
           'A B: %d %r %r' % (status, said, err))
    failures += ['A B: %s' % f for f in each_exactly_once(w.destinations(), a + b + c)]
    expect(failures, not w.records(), 'records left: %s' % w.records())
    return failures


def a_record_torn_in_its_last_line_doubles_no_mail(w):
    """A stop (a power cut) that tore the record inside its last line, A's done line, cut at
    every byte of it: A, sorted whole, is not sorted again; the rerun writes every mail of A and
    B once, none twice (with RENAME=1 too, the stop before A's rename)."""
    failures = []
    for where in ('behind A', 'behind A, RENAME=1'):
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            v.write('mailsift.INI', mailboxes.INI if where == 'behind A' else INI)
            a = v.mailbox('A.TXT', 24)
            os.mkdir(v.path('B.TXT'))
            v.run(['A.TXT', 'B.TXT'])
            os.rmdir(v.path('B.TXT'))
            b = v.mailbox('B.TXT', 24)
            name = v.records()[0]
            with open(v.path(name), 'rb') as f:
                record = f.read()
            stopped = v.destinations()
            ends = [0] + [i + 1 for i, byte in enumerate(record) if byte == 0x0a]
            for cut in range(ends[-2], ends[-1]):
                shutil.rmtree(v.path('out'))
                for dest, data in stopped.items():
                    os.makedirs(os.path.dirname(v.path('out', dest)), exist_ok=True)
                    with open(v.path('out', dest), 'wb') as f:
                        f.write(data)
                v.write(name, record[:cut])
                status, _, err = v.run(['A.TXT', 'B.TXT'])
                found = each_exactly_once(v.destinations(), a + b)
                if os.path.exists(v.path('B.000')):
                    os.rename(v.path('B.000'), v.path('B.TXT'))  # as it was, for the next cut
                if status != 0 or found or v.records():
                    failures.append('%s, cut at byte %d of %r: status %d, %s %r'
                                    % (where, cut, record[ends[-2]:], status, found[:2], err[:200]))
                    break
        finally:
            v.remove()
    return failures


def each_setting_that_decides_the_bytes_sets_the_record_aside(w):
    """A rerun with one setting changed that decides where a mail goes or what bytes it is
    written as: the record is said to be of another run and set aside, and nothing is taken
    for written."""
    changes = [
        ('DECODE_HEADERS=1', lambda ini: ini.replace(b'RENAME=0\r\n', b'RENAME=0\r\nDECODE_HEADERS=1\r\n')),
        ('TIMESTAMP_COPY=1', lambda ini: ini.replace(b'RENAME=0\r\n', b'RENAME=0\r\nTIMESTAMP_COPY=1\r\n')),
        ('a CUTHEADER', lambda ini: ini.replace(b'RENAME=0\r\n', b'RENAME=0\r\nCUTHEADER=X-Nothing:\r\n')),
        ('a pattern header', lambda ini: ini.replace(b'From:,carol@', b'Reply-To:,carol@')),
        ('a pattern text', lambda ini: ini.replace(b'[beta]', b'[gamma]')),
        ('a destination', lambda ini: ini.replace(b'CAROL.TXT', b'C.TXT')),
        ('the fallback', lambda ini: ini.replace(b'*,*,OTHER.TXT', b'*,*,REST.TXT')),
        ('a pattern added', lambda ini: ini.replace(b'*,*,', b'Subject:,[none],NONE.TXT\r\n*,*,')),
    ]
    failures = []
    for what, change in changes:
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            v.stopped_run(30)
            records = v.records()
            v.write('mailsift.INI', change(mailboxes.INI))
            status, out, err = v.run(['INBOX.TXT'])
            expect(failures, status == 0 and err == said_.settings_changed(records[0]) + b'\n'
                   and said_.RESUMED not in out,
                   '%s: %d %r' % (what, status, err))
        finally:
            v.remove()
    return failures


def a_mailbox_that_begins_with_its_delimiter_line_resumes_unchanged(w):
    """A mailbox whose first line is its delimiter line (an empty mail in front), two stops in a
    row: each rerun resumes without calling anything changed, and the destinations end as those
    of a run that was never stopped."""
    w.write('mailsift.INI', mailboxes.INI)
    mails = [mailboxes.make_mail('I', n, 3) for n in range(40)]
    w.write('INBOX.TXT', mailboxes.DELIMITER_LINE + mailboxes.mailbox_bytes(mails))
    os.makedirs(w.path('out', 'CAROL.TXT'))
    failures = []
    status, _, _ = w.run(['INBOX.TXT'])
    expect(failures, status == 2 and w.records(), 'the first run: %d' % status)
    os.rmdir(w.path('out', 'CAROL.TXT'))
    os.makedirs(w.path('out', 'LISTS', '199806', 'BETA.TXT'))
    for stop in ('the second run', 'the third run'):
        status, out, err = w.run(['INBOX.TXT'])
        expect(failures, said_.sjis('中断した実行の後で') not in err and said_.RESUMED in out,
               '%s: %d %r %r' % (stop, status, out[-200:], err))
        if os.path.isdir(w.path('out', 'LISTS', '199806', 'BETA.TXT')):
            os.rmdir(w.path('out', 'LISTS', '199806', 'BETA.TXT'))
    expect(failures, status == 0 and not w.records(), 'the last run: %d' % status)
    whole = Work(w.binary, w.faults, wine=w.wine)
    try:
        whole.write('mailsift.INI', mailboxes.INI)
        with open(w.path('INBOX.TXT'), 'rb') as f:
            whole.write('INBOX.TXT', f.read())
        whole.run(['INBOX.TXT'])
        expect(failures, w.destinations() == whole.destinations(),
               'the destinations differ from those of a run never stopped')
    finally:
        whole.remove()
    return failures


def an_input_without_extension_in_a_dotted_folder_is_found_renamed(w):
    """mail.d/INBOX, renamed mail.d/INBOX.000 before the run stopped in the next input: the
    rerun finds it under that name (spelled with a slash or a backslash), skips it, and sorts
    the rest once."""
    failures = []
    for sep in ('/', '\\'):
        v = Work(w.binary, w.faults, wine=w.wine)
        try:
            os.makedirs(v.path('mail.d', 'B'))
            a = [mailboxes.make_mail('A', n, 3) for n in range(20)]
            v.write(os.path.join('mail.d', 'INBOX'), mailboxes.mailbox_bytes(a))
            args = ['mail.d%sINBOX' % sep, 'mail.d%sB' % sep]
            status, _, _ = v.run(args)
            expect(failures, status == 2 and os.path.exists(v.path('mail.d', 'INBOX.000')),
                   '%s: the first run: %d' % (sep, status))
            os.rmdir(v.path('mail.d', 'B'))
            b = [mailboxes.make_mail('B', n, 3) for n in range(20)]
            v.write(os.path.join('mail.d', 'B'), mailboxes.mailbox_bytes(b))
            status, out, err = v.run(args)
            said = [l for l in out.splitlines() if said_.SORTED in l or said_.RESUMED in l]
            expect(failures, status == 0 and not err and said == [
                said_.already_sorted('mail.d%sINBOX' % sep, 'mail.d%sINBOX.000' % sep)],
                   '%s: the rerun: %d %r %r' % (sep, status, said, err))
            failures += ['%s: %s' % (sep, f) for f in each_exactly_once(v.destinations(), a + b)]
        finally:
            v.remove()
    return failures


def a_rerun_in_another_order_cuts_the_torn_mail_first(w):
    """A run of A, B and C stopped in B with B's last mail torn in its destination (its end cut
    off, as a kill inside the write leaves it); the rerun names them C, B, A. It finishes B
    first: the torn piece is cut and the mail written whole before any mail of C goes to that
    file; nothing is said to have changed, and every mail is there once."""
    w.write('mailsift.INI', mailboxes.INI)
    a = [mailboxes.make_mail('A', n, 3) for n in range(24) if n % 4 != 2]
    w.write('A.TXT', mailboxes.mailbox_bytes(a))
    b = w.mailbox('B.TXT', 24)
    c = w.mailbox('C.TXT', 24)
    os.makedirs(w.path('out', 'CAROL.TXT'))
    failures = []
    status, _, _ = w.run(['A.TXT', 'B.TXT', 'C.TXT'])
    expect(failures, status == 2 and w.records(), 'the first run: %d' % status)
    os.rmdir(w.path('out', 'CAROL.TXT'))
    last = next(i for i, m in enumerate(b) if mailboxes.destination_of(m) == 'CAROL.TXT') - 1
    torn = w.path('out', *mailboxes.destination_of(b[last]).split('/'))
    with open(torn, 'r+b') as f:
        f.truncate(os.path.getsize(torn) - 7)
    status, out, err = w.run(['C.TXT', 'B.TXT', 'A.TXT'])
    resumed = [l for l in out.splitlines() if said_.resumed(l, 'B.TXT')]
    expect(failures, status == 0 and not err and len(resumed) == 1 and said_.CUT in resumed[0],
           'the rerun: %d %r %r' % (status, resumed, err))
    failures += each_exactly_once(w.destinations(), a + b + c)
    expect(failures, not w.records(), 'records left: %s' % w.records())
    return failures


def a_kill_right_after_the_record_goes_leaves_the_run_whole(w):
    """Killed right after the run removed its record (two inputs): that was the last step that
    mattered. Every mail is in its destination once, no record is left to say otherwise, and the
    ledger says that both inputs are sorted. The same command again, as after any stop, sorts
    nothing: with RENAME=1 it finds both renamed, without it both known to the ledger; one line
    each, status 0, and still every mail once."""
    failures = []
    for rename in (1, 0):
        v = Work(w.binary, w.faults, ini=INI if rename else mailboxes.INI, wine=w.wine)
        try:
            a = v.mailbox('A.TXT', 20)
            b = v.mailbox('B.TXT', 20)
            # The ledger as it is when the record goes, kept for a look before the kill.
            status, _, err = v.faulty(['A.TXT', 'B.TXT'], UNLINK_PATH='.run',
                                      AFTER_UNLINK='cp out/%s ledger.then; kill -9 $PPID' % mailboxes.LEDGER)
            name = 'RENAME=%d' % rename
            expect(failures, status == -signal.SIGKILL, '%s: the run was not killed: %d %r' % (name, status, err))
            failures += ['%s: %s' % (name, f) for f in each_exactly_once(v.destinations(), a + b)]
            expect(failures, not v.records(), '%s: records left: %s' % (name, v.records()))
            ledger = [b'(none)']
            if os.path.exists(v.path('ledger.then')):
                with open(v.path('ledger.then'), 'rb') as f:
                    ledger = f.read().split(b'\n')
            expect(failures, ledger[0] == b'mailsift-sorted 1' and len(ledger) == 4 and ledger[3] == b'',
                   '%s: the ledger when the record went: %r' % (name, ledger))
            renamed = os.path.exists(v.path('A.000')) and os.path.exists(v.path('B.000'))
            kept = os.path.exists(v.path('A.TXT')) and os.path.exists(v.path('B.TXT'))
            expect(failures, (renamed, kept) == (bool(rename), not rename),
                   '%s: the inputs renamed %s, kept %s' % (name, renamed, kept))
            sorted_then = v.destinations()
            status, out, err = v.run(['A.TXT', 'B.TXT'])
            said = out.splitlines()[2:]
            if rename:
                wanted = [said_.ledger_sorted_renamed('A.TXT', 'A.000'),
                          said_.ledger_sorted_renamed('B.TXT', 'B.000')]
            else:
                wanted = [said_.ledger_sorted('A.TXT'), said_.ledger_sorted('B.TXT')]
            expect(failures, status == 0 and not err and said == wanted,
                   '%s: the rerun: %d %r %r' % (name, status, said, err))
            expect(failures, v.destinations() == sorted_then, '%s: the rerun wrote' % name)
            failures += ['%s, rerun: %s' % (name, f) for f in each_exactly_once(v.destinations(), a + b)]
            expect(failures, not v.records(), '%s: records left by the rerun: %s' % (name, v.records()))
        finally:
            v.remove()
    return failures


def a_ledger_that_cannot_be_written_keeps_the_record(w):
    """The ledger cannot be written at the end of a run of A and B (a full disk, a write error,
    a folder that takes no new file), or could not be read at its start (a read error): the run
    says so, ends with 2 and keeps its record, so that the same command again knows both inputs
    for sorted, writes no mail and notes them in the ledger, status 0, beside what it held; a
    third run finds them there. Every mail once throughout, with RENAME=1 and without it."""
    new = mailboxes.LEDGER + '.new'
    # What fails, and what the ledger held before (None: there was none).
    faults = [('a full disk', dict(WRITE_PATH=new, WRITE_ERRNO='ENOSPC'), errno.ENOSPC, None),
              ('a write error', dict(WRITE_PATH=new, WRITE_ERRNO='EIO'), errno.EIO, None),
              ('no new file', dict(OPEN_PATH=new, OPEN_ERRNO='EACCES'), errno.EACCES, None),
              ('a read error', dict(READ_PATH=mailboxes.LEDGER, READ_EIO_AFTER='0'), errno.EIO,
               b'mailsift-sorted 1\n5 0000000000000005\n')]
    failures = []
    for rename in (0, 1):
        for what, fault, error, before in faults:
            name = '%s, RENAME=%d' % (what, rename)
            v = Work(w.binary, w.faults, ini=INI if rename else mailboxes.INI, wine=w.wine)
            try:
                a = v.mailbox('A.TXT', 12)
                b = v.mailbox('B.TXT', 12)
                if before is not None:
                    os.mkdir(v.path('out'))
                    v.write(os.path.join('out', mailboxes.LEDGER), before)
                status, _, err = v.faulty(['A.TXT', 'B.TXT'], **fault)
                ledger = 'out\\' + mailboxes.LEDGER
                said = said_.ledger_not_written(ledger, os.strerror(error))
                if before is not None:
                    said = said_.ledger_unusable(ledger, os.strerror(error)) + said
                expect(failures, status == 2 and err == said, '%s: the run: %d %r' % (name, status, err))
                expect(failures, len(v.records()) == 1, '%s: records: %s' % (name, v.records()))
                ledger_then = None
                if os.path.exists(v.path('out', mailboxes.LEDGER)):
                    with open(v.path('out', mailboxes.LEDGER), 'rb') as f:
                        ledger_then = f.read()
                expect(failures, ledger_then == before and not os.path.exists(v.path('out', new)),
                       '%s: the ledger then: %r' % (name, ledger_then))
                failures += ['%s: %s' % (name, f) for f in each_exactly_once(v.destinations(), a + b)]
                sorted_then = v.destinations()
                status, out, err = v.run(['A.TXT', 'B.TXT'])
                if rename:
                    wanted = [said_.already_sorted('A.TXT', 'A.000'), said_.already_sorted('B.TXT', 'B.000')]
                else:
                    wanted = [said_.already_sorted('A.TXT'), said_.already_sorted('B.TXT')]
                expect(failures, (status, out.splitlines()[2:], err) == (0, wanted, b''),
                       '%s: the rerun: %d %r %r' % (name, status, out.splitlines()[2:], err))
                expect(failures, not v.records(), '%s: records left by the rerun: %s' % (name, v.records()))
                if rename:
                    wanted = [said_.ledger_sorted_renamed('A.TXT', 'A.000'),
                              said_.ledger_sorted_renamed('B.TXT', 'B.000')]
                else:
                    wanted = [said_.ledger_sorted('A.TXT'), said_.ledger_sorted('B.TXT')]
                status, out, err = v.run(['A.TXT', 'B.TXT'])
                expect(failures, (status, out.splitlines()[2:], err) == (0, wanted, b''),
                       '%s: the third run: %d %r %r' % (name, status, out.splitlines()[2:], err))
                expect(failures, v.destinations() == sorted_then, '%s: a rerun wrote' % name)
                with open(v.path('out', mailboxes.LEDGER), 'rb') as f:
                    entries = f.read().split(b'\n')
                expect(failures, len(entries) == (5 if before else 4) and
                       (not before or b'5 0000000000000005' in entries),
                       '%s: the ledger at the end: %r' % (name, entries))
            finally:
                v.remove()
    return failures


def runs_into_one_folder_ending_at_once_keep_each_others_inputs(w, pairs=12):
    """Two runs of different inputs (A, B) into one folder, started at once and each slowed
    down right before it renames its new ledger over the ledger, so that they end together: the
    second comes to the ledger while the first holds its own. Pair after pair, the ledger ends
    with both inputs, and each input run again (RENAME=0) is found sorted and writes nothing:
    every mail once."""
    failures = []
    for number in range(pairs):
        v = Work(w.binary, w.faults, ini=mailboxes.INI, wine=w.wine)
        try:
            a = v.mailbox('A.TXT', 6)
            b = v.mailbox('B.TXT', 6)
            slow = {'LD_PRELOAD': v.faults, 'ASAN_OPTIONS': 'verify_asan_link_order=0',
                    'MAILSIFT_FAULT_BEFORE_REPLACE': 'sleep 0.05'}
            with ended_at_the_end([v.start(['A.TXT'], slow), v.start(['B.TXT'], slow)]) as runs:
                ended = [run.communicate(timeout=120) + (run.returncode,) for run in runs]
            label = 'pair %d' % number
            for name, (_, err, status) in zip('AB', ended):
                expect(failures, status == 0 and not err, '%s: the run of %s: %d %r' % (label, name, status, err))
            with open(v.path('out', mailboxes.LEDGER), 'rb') as f:
                ledger = f.read().split(b'\n')
            expect(failures, len(ledger) == 4, '%s: the ledger: %r' % (label, ledger))
            sorted_then = v.destinations()
            for name in ('A.TXT', 'B.TXT'):
                status, out, err = v.run([name])
                expect(failures, (status, out.splitlines()[2:], err) == (0, [said_.ledger_sorted(name)], b''),
                       '%s: %s again: %d %r %r' % (label, name, status, out.splitlines()[2:], err))
            expect(failures, v.destinations() == sorted_then, '%s: a rerun wrote' % label)
            failures += ['%s: %s' % (label, f) for f in each_exactly_once(v.destinations(), a + b)]
        finally:
            v.remove()
        if failures:
            break
    return failures


def unchecked(record):
    """The record as a run of the kind before wrote it: its lines without their checks."""
    lines = record.split(b'\n')
    lines[0] = lines[0].replace(b'mailsift-run 2', b'mailsift-run 1', 1)
    return b'\n'.join(re.sub(rb' \*[0-9a-f]{8}$', b'', line) for line in lines)


def a_destination_line_torn_anywhere_doubles_no_mail(w):
    """A run of A and B stopped in B, its record's last line (a destination's end in front of
    a mail) torn by a power cut at any byte behind its first: in the destination's name, in the
    numbers, in the check. The mail reached its destination all the same, or did not: the rerun
    finds it, or writes it, and every mail of A and B is there once. The record of a run of the
    kind before, whose lines have no checks, resumes as well."""
    status, a, b = stopped_in_b(w)
    name = w.records()[0]
    with open(w.path(name), 'rb') as f:
        record = f.read()
    stopped = w.destinations()
    ends = [0] + [i + 1 for i, byte in enumerate(record) if byte == 0x0a]
    last = record[ends[-2]:ends[-1]]
    failures = []
    expect(failures, last.startswith(b'to 1 '), 'the last line: %r' % last)
    # "to INPUT MAIL MADE END NAME *CHECK": the mail it speaks of is its destination's last.
    fields = last.rstrip(b'\r\n').split(b' ')
    dest = os.path.relpath(fields[5].decode().replace('\\', '/'), 'out')
    without = dict(stopped)
    without[dest] = stopped[dest][:int(fields[4])]
    expect(failures, mailboxes.split_mails(stopped[dest])[-1] in b and
           len(mailboxes.split_mails(without[dest])) + 1 == len(mailboxes.split_mails(stopped[dest])),
           'the mail of the last line is not its destination\'s last: %r' % last)
    cases = [('the mail written', stopped, record[:cut]) for cut in range(ends[-2] + 1, ends[-1])]
    cases += [('the mail not written', without, record[:cut]) for cut in range(ends[-2] + 1, ends[-1])]
    cases.append(('a record without checks', stopped, unchecked(record)))
    cases.append(('a record without checks, torn', stopped, unchecked(record)[:-4]))
    for what, destinations, text in cases:
        shutil.rmtree(w.path('out'))
        for path, data in destinations.items():
            os.makedirs(os.path.dirname(w.path('out', path)), exist_ok=True)
            with open(w.path('out', path), 'wb') as f:
                f.write(data)
        w.write(name, text)
        status, _, err = w.run(['A.TXT', 'B.TXT'])
        found = each_exactly_once(w.destinations(), a + b)
        if status != 0 or found or w.records():
            failures.append('%s, the record cut at byte %d of %r: status %d, %s %r'
                            % (what, len(text) - ends[-2], last, status, found[:2], err[:200]))
            break
    return failures


CASES = [
    three_runs_at_once_sort_each_mail_once,
    three_different_runs_at_once_on_one_input,
    two_runs_at_once_without_rename_give_each_mail_twice,
    run_waiting_for_a_destination_keeps_its_input,
    two_runs_at_once_crossing_two_inputs,
    input_sorted_before_the_stop_is_said_and_skipped,
    input_named_with_a_trail_byte_5c_is_found_renamed,
    kill_between_done_and_rename,
    failing_write_then_rerun_cuts_nothing_whole,
    destination_changed_since_is_said_and_written_again,
    destination_that_cannot_be_read_is_no_reason_to_write,
    other_ini_sets_the_record_aside,
    other_output_directory_sets_the_record_aside,
    input_replaced_since_is_said,
    every_prefix_of_a_record_loses_no_mail,
    record_is_out_of_a_users_way,
    each_input_is_on_disk_before_its_rename,
    rerun_typed_otherwise_resumes_the_stopped_run,
    rerun_in_another_order_or_of_some_inputs_resumes_the_stopped_run,
    what_stands_at_the_records_name_is_never_written_through,
    a_file_at_the_records_name_that_holds_no_record_is_said,
    an_input_done_is_skipped_only_while_its_mails_are_there,
    an_input_rewritten_in_its_middle_is_not_taken_for_sorted,
    another_command_line_leaves_the_stopped_runs_record_to_it,
    a_record_torn_in_its_last_line_doubles_no_mail,
    each_setting_that_decides_the_bytes_sets_the_record_aside,
    a_mailbox_that_begins_with_its_delimiter_line_resumes_unchanged,
    an_input_without_extension_in_a_dotted_folder_is_found_renamed,
    a_rerun_in_another_order_cuts_the_torn_mail_first,
    a_kill_right_after_the_record_goes_leaves_the_run_whole,
    a_ledger_that_cannot_be_written_keeps_the_record,
    runs_into_one_folder_ending_at_once_keep_each_others_inputs,
    a_destination_line_torn_anywhere_doubles_no_mail,
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--faults', required=True)
    parser.add_argument('--wine', action='store_true')
    parser.add_argument('names', nargs='*')
    parser.add_argument('--witness', help='the signal witness library')
    options = parser.parse_args()
    witness_signals(options.witness, 'resume_cases.py')
    failed = 0
    for case in CASES:
        if options.names and case.__name__ not in options.names:
            continue
        if options.wine and not options.names:
            parser.error('--wine runs only the cases named')
        w = Work(os.path.abspath(options.binary), os.path.abspath(options.faults), wine=options.wine)
        try:
            failures = case(w)
        except Exception as error:  # a run that outlived its bound, say: ended, and told
            failures = ['%s: %s' % (type(error).__name__, error)]
        finally:
            w.remove()
        print(('FAIL ' if failures else 'ok   ') + case.__name__)
        for failure in failures:
            print('  ' + failure)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
