#!/usr/bin/env python3
"""What a rerun does with the record of a stopped run, and what runs at once come to, case by
case: each case stops a run in a way of its own (or starts runs at once), perhaps changes
something before the rerun, and checks what the rerun said and left.

usage: resume_cases.py --binary PATH --faults LIB [--wine] [NAME ...]

With --wine the binary is mailsift.exe, run by Wine; only the cases named are run then (those
that need neither the fault library nor POSIX signals).
"""
import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402

INI = mailboxes.INI.replace(b'RENAME=0', b'RENAME=1')
OPEN_FAILED = 'ファイルがオープンできません！:'.encode('cp932')
NOT_FOUND = ': ファイルまたはディレクトリがありません'.encode('cp932')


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
        process = self.start(args, env)
        out, err = process.communicate(timeout=120)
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


def three_runs_at_once_sort_each_mail_once(w):
    """The same command started three times at once on one input with RENAME=1: one run sorts
    it, the others end as a later run would, with the file gone."""
    mails = w.mailbox('INBOX.TXT', 3000)
    runs = [w.start(['INBOX.TXT']) for _ in range(3)]
    results = [(p.communicate(timeout=120), p.returncode) for p in runs]
    failures = each_once(w.destinations(), mails)
    statuses = sorted(status for _, status in results)
    expect(failures, statuses == [0, 2, 2], 'statuses %s, expected one 0 and two 2' % statuses)
    for (out, err), status in results:
        if status == 2:
            expect(failures, err == OPEN_FAILED + b'INBOX.TXT\n  INBOX.TXT' + NOT_FOUND + b'\n',
                   'a later run said %r' % err)
    expect(failures, os.path.exists(w.path('INBOX.000')) and not os.path.exists(w.path('INBOX.001')),
           'the input was not renamed once')
    expect(failures, not w.records(), 'records left: %s' % w.records())
    return failures


def three_different_runs_at_once_on_one_input(w):
    """Three runs with other command lines (each its own record) on one input at once: the
    input's claim makes them take turns, and each mail is sorted once."""
    mails = w.mailbox('INBOX.TXT', 3000)
    w.mailbox('B.TXT', 0)
    runs = [w.start(args) for args in (['INBOX.TXT'], ['./INBOX.TXT'], ['INBOX.TXT', 'B.TXT'])]
    statuses = sorted(p.wait(timeout=120) for p in runs)
    for p in runs:
        p.stdout.close()
        p.stderr.close()
    failures = each_once(w.destinations(), mails)
    expect(failures, statuses == [0, 2, 2], 'statuses %s, expected one 0 and two 2' % statuses)
    return failures


def two_runs_at_once_without_rename_give_each_mail_twice(w):
    """Without RENAME=1, two runs at once on one input that are told to sort it whatever the
    ledger says (--again) are two runs in turn: every mail twice, the mails of one run all
    before those of the other."""
    w.write('mailsift.INI', mailboxes.INI)
    mails = w.mailbox('INBOX.TXT', 2000)
    runs = [w.start(['--again', 'INBOX.TXT']), w.start(['--again', './INBOX.TXT'])]
    statuses = [p.communicate(timeout=120) and p.returncode for p in runs]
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
    expect(failures, status == 0 and not err and b'A.TXT: already sorted, now A.000' in out.splitlines(),
           'the dry run: %d %r %r' % (status, out[-300:], err))
    expect(failures, w.destinations() == before, 'the dry run wrote')
    status, out, err = w.run(['A.TXT', 'B.TXT', 'C.TXT'])
    expect(failures, status == 0 and not err, 'the rerun: %d %r' % (status, err))
    said = [l for l in out.splitlines() if b'already sorted' in l or b'resumed' in l]
    expect(failures, said == [b'A.TXT: already sorted, now A.000'], 'the rerun said %r' % said)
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
    said = [l for l in out.splitlines() if b'already sorted' in l]
    expect(failures, said == ['ソ.TXT: already sorted, now ソ.000'.encode('cp932')],
           'the rerun said %r' % said)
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
    expect(failures, status == 0 and not err and b'INBOX.TXT: already sorted' in out.splitlines()
           and 'INBOX.TXT の名前を INBOX.000 に変更します'.encode('cp932') in out.splitlines(),
           'the dry run: %d %r %r' % (status, out[-300:], err))
    expect(failures, os.path.exists(w.path('INBOX.TXT')) and w.destinations() == before,
           'the dry run renamed or wrote')
    status, out, err = w.run(['INBOX.TXT'])
    expect(failures, status == 0 and not err, 'the rerun: %d %r' % (status, err))
    expect(failures, b'INBOX.TXT: already sorted, now INBOX.000' in out.splitlines(),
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
    resumed = [l for l in out.splitlines() if b': resumed at byte ' in l]
    expect(failures, status == 0 and not err, 'the rerun: %d %r' % (status, err))
    expect(failures, len(resumed) == 1 and b', cut ' not in resumed[0], 'the rerun said %r' % resumed)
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
    expect(failures, status == 0 and err == ('%s has changed since the stopped run: its mails are '
                                             'appended again\n' % shown).encode(),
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
    expect(failures, status == 0 and err == ('%s: the stopped run had another INI file or /o: its '
                                             'inputs are sorted from the start\n' % records[0]).encode(),
           'the rerun: %d %r' % (status, err))
    expect(failures, b'resumed' not in out, 'the rerun resumed: %r' % out[-200:])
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
    expect(failures, process.returncode == 0 and process.stderr == (
        '%s: the stopped run had another INI file or /o: its inputs are sorted from the start\n'
        % records[0]).encode(), 'the rerun: %d %r' % (process.returncode, process.stderr))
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
    expect(failures, status == 0 and err == b'INBOX.TXT has changed since the stopped run: its mails '
                                            b'are looked for by their bytes\n',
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
            expect(failures, status == 0 and ('%s: a run of these files was stopped' % records[0]).encode()
                   in out, '%s: the dry run: %d %r' % (name, status, out[-300:]))
            status, out, err = v.run([name])
            said = [l for l in out.splitlines() if b'.run:' in l or b'resumed' in l]
            expect(failures, status == 0 and not err and len(said) == 2 and said[0] == (
                '%s: the stopped run named these files otherwise on its command line: it is '
                'resumed from this record' % records[0]).encode()
                   and said[1].startswith(name.encode() + b': resumed at byte '),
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
                ('%s: a run of these files was stopped' % records[0]).encode()) for l in lines)
                   and (b'A.TXT: already sorted, now A.000' in lines) == ('A.TXT' in rerun),
                   '%s: the dry run: %d %r %r' % (rerun, status, out[-400:], err))
            expect(failures, v.destinations() == before, '%s: the dry run wrote' % rerun)
            status, out, err = v.run(rerun)
            said = [l for l in out.splitlines() if b'.run:' in l or b'resumed' in l or b'already' in l]
            # The record's line, then a line for each input the stopped run had come to, in turn.
            wanted = [('%s: the stopped run named these files otherwise on its command line: it is '
                       'resumed from this record' % records[0]).encode()]
            wanted += [{'A.TXT': b'A.TXT: already sorted, now A.000', 'B.TXT': b'B.TXT: resumed at byte '}[n]
                       for n in rerun if n != 'C.TXT']
            expect(failures, status == 0 and not err and len(said) == len(wanted) and all(
                l == x or (x.endswith(b'byte ') and l.startswith(x)) for l, x in zip(said, wanted)),
                   '%s: the rerun: %d %r %r' % (rerun, status, said, err))
            failures += ['%s: %s' % (rerun, f) for f in each_exactly_once(v.destinations(), a + b + c)]
            expect(failures, not v.records(), '%s: records left: %s' % (rerun, v.records()))
        finally:
            v.remove()
    return failures


CASES = [
    three_runs_at_once_sort_each_mail_once,
    three_different_runs_at_once_on_one_input,
    two_runs_at_once_without_rename_give_each_mail_twice,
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
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--faults', required=True)
    parser.add_argument('--wine', action='store_true')
    parser.add_argument('names', nargs='*')
    options = parser.parse_args()
    failed = 0
    for case in CASES:
        if options.names and case.__name__ not in options.names:
            continue
        if options.wine and not options.names:
            parser.error('--wine runs only the cases named')
        w = Work(os.path.abspath(options.binary), os.path.abspath(options.faults), wine=options.wine)
        try:
            failures = case(w)
        finally:
            w.remove()
        print(('FAIL ' if failures else 'ok   ') + case.__name__)
        for failure in failures:
            print('  ' + failure)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
