#!/usr/bin/env python3
"""Memory that runs out, at every allocation of a run in turn (the fault library's
MAILSIFT_FAULT_MALLOC_AFTER=N, for N = 0, 1, 2, ... until the run no longer meets it).

Whichever allocation fails, the run never aborts: it says "ワークメモリ確保に失敗しました" and
nothing else, ends with status 255, and takes back the mail it was writing like any failed mail.
So the destinations hold the first mails of the mailbox, each whole, and no file made for a
mail that was taken back is left; the mailbox keeps its name unless all of it was sorted. In the C locale and in a UTF-8
one, whose console converts the message (once it is set up, before the banner). An mbox,
Maildir or .eml export that memory fails leaves nothing under the output's name, and the same
command again, with memory, exports every mail exactly once and ends with 0.

usage: memory_runs_out.py --binary PATH --faults LIB [--witness LIB]
"""
import argparse
import collections
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402
from children import outcome  # noqa: E402
from witness import witness_signals  # noqa: E402

MESSAGE = 'ワークメモリ確保に失敗しました\n'
# Every kind of destination (a list by month in directories made for it, a sender, the rest), a
# body long enough to go out in several writes, and a destination that exists already.
MAILS = [mailboxes.make_mail('memory', n, 3000 if n == 4 else 2) for n in range(9)]
OLD = mailboxes.make_mail('old', 0, 1)
INI = mailboxes.INI.replace(b'RENAME=0', b'RENAME=1')


def expected_after(mails):
    """Destination -> bytes, when these mails are written."""
    files = {'ALPHA.TXT': [OLD]}
    for mail in mails:
        files.setdefault(mailboxes.destination_of(mail), []).append(mail)
    return {dest: mailboxes.mailbox_bytes(held) for dest, held in files.items()}


def run_with_fault(binary, faults, locale, n):
    """The run whose allocation number n is the first to fail: (run, destinations, renamed)."""
    with tempfile.TemporaryDirectory(prefix='mailsift-memory-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(INI)
        with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
            f.write(mailboxes.mailbox_bytes(MAILS))
        os.mkdir(os.path.join(work, 'out'))
        with open(os.path.join(work, 'out', 'ALPHA.TXT'), 'wb') as f:
            f.write(OLD)
        run = subprocess.run([binary, '/oout', 'INBOX.TXT'], cwd=work, capture_output=True,
                             stdin=subprocess.DEVNULL, timeout=60,
                             env=dict(os.environ, LC_ALL=locale, LD_PRELOAD=faults,
                                      MAILSIFT_FAULT_MALLOC_AFTER=str(n)))
        found = mailboxes.destination_files(os.path.join(work, 'out'))
        renamed = os.path.exists(os.path.join(work, 'INBOX.000'))
    return run, found, renamed


def sweep(binary, faults, locale, message):
    failures = []
    batch = 4 * (os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(batch) as pool:
        for first in range(0, 20000, batch):
            numbers = range(first, first + batch)
            outcomes = pool.map(lambda n: run_with_fault(binary, faults, locale, n), numbers)
            for n, (run, found, renamed) in zip(numbers, outcomes):
                label = '%s, allocation %d fails' % (locale, n)
                if run.returncode == 0 and not run.stderr:
                    if found != expected_after(MAILS) or not renamed:
                        failures.append('%s: the run that finished did not sort every mail' % label)
                    return failures
                # Before the banner the console is not set up yet: the message goes out as its
                # CP932 bytes, as every message does until then.
                before_the_console = not run.stdout and run.stderr == MESSAGE.encode('cp932')
                if run.returncode != 255 or (run.stderr != message and not before_the_console):
                    failures.append('%s: %s, stderr %r'
                                    % (label, outcome(run.returncode), run.stderr[:300]))
                # Renamed, it is done: memory ran out behind the rename.
                if renamed and found != expected_after(MAILS):
                    failures.append('%s: the mailbox was renamed, not all of its mails sorted'
                                    % label)
                if not any(found == expected_after(MAILS[:k]) for k in range(len(MAILS) + 1)):
                    failures.append('%s: the destinations hold more than the first mails whole: %s'
                                    % (label, sorted(found)))
            if len(failures) > 10:
                return failures
    return failures + ['%s: the run never got through' % locale]


def output_of(work, target):
    """What the output's name holds: relative path -> bytes (one entry for an mbox), or None."""
    path = os.path.join(work, target)
    if os.path.isdir(path):
        return mailboxes.destination_files(path)
    if not os.path.exists(path):
        return None
    with open(path, 'rb') as f:
        return {'': f.read()}


def export_with_fault(binary, faults, export_format, n, judge=False):
    """The export whose allocation number n is the first to fail (none when n is None), then the
    same command with memory: (run, what the output's name held after it, rerun, what it holds
    after the rerun, what else is left; with judge, its mails as Python's mailbox reads them)."""
    target = 'INBOX.mbox' if export_format == 'mbox' else 'INBOX'
    with tempfile.TemporaryDirectory(prefix='mailsift-memory-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(INI)
        with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
            f.write(mailboxes.mailbox_bytes(MAILS))
        command = [binary, '--export', export_format, 'INBOX.TXT']
        fault = {} if n is None else {'LD_PRELOAD': faults, 'MAILSIFT_FAULT_MALLOC_AFTER': str(n)}
        run = subprocess.run(command, cwd=work, capture_output=True, stdin=subprocess.DEVNULL,
                             timeout=60, env=dict(os.environ, LC_ALL='C', **fault))
        after_fault = output_of(work, target)
        rerun = subprocess.run(command, cwd=work, capture_output=True, stdin=subprocess.DEVNULL,
                               timeout=60, env=dict(os.environ, LC_ALL='C'))
        after_rerun = output_of(work, target)
        left = sorted(name for name in os.listdir(work)
                      if name not in ('mailsift.INI', 'INBOX.TXT', target))
        mails = mailboxes.exported_subjects(os.path.join(work, target), export_format) if judge else None
    return run, after_fault, rerun, after_rerun, left, mails


def sweep_export(binary, faults, export_format):
    """An export that memory failed: nothing but the whole export under the output's name, and
    the same command with memory ends with 0 and leaves the export of a run that memory never
    failed, which holds every mail exactly once as Python's mailbox reads it."""
    every_mail = collections.Counter(mailboxes.subject_of(mail) for mail in MAILS)
    _, whole, _, _, _, mails = export_with_fault(binary, faults, export_format, None, judge=True)
    if mails != every_mail:
        return ['--export %s: the export holds %s' % (export_format, mails and sorted(mails.items()))]
    failures = []
    batch = 4 * (os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(batch) as pool:
        for first in range(0, 20000, batch):
            numbers = range(first, first + batch)
            outcomes = pool.map(lambda n: export_with_fault(binary, faults, export_format, n),
                                numbers)
            for n, (run, after_fault, rerun, after_rerun, left, _) in zip(numbers, outcomes):
                label = '--export %s, allocation %d fails' % (export_format, n)
                finished = run.returncode == 0 and not run.stderr
                if not finished and run.returncode != 255:
                    failures.append('%s: %s, stderr %r'
                                    % (label, outcome(run.returncode), run.stderr[:300]))
                if after_fault not in (None, whole):
                    failures.append('%s: the output is there, not whole' % label)
                if rerun.returncode != 0 or rerun.stderr:
                    failures.append('%s: the rerun: %s, stderr %r'
                                    % (label, outcome(rerun.returncode), rerun.stderr[:300]))
                if after_rerun != whole:
                    failures.append('%s: after the rerun the output is not the whole export'
                                    % label)
                if left:
                    failures.append('%s: left %s' % (label, left[:5]))
                if finished:
                    return failures
            if len(failures) > 10:
                return failures
    return failures + ['--export %s: the run never got through' % export_format]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--faults', required=True)
    parser.add_argument('--witness', help='the signal witness library: a signal that ends the '
                        'test says who sent it')
    options = parser.parse_args()
    witness_signals(options.witness, 'memory_runs_out.py')
    binary, faults = os.path.abspath(options.binary), os.path.abspath(options.faults)
    with open(binary, 'rb') as f:
        if b'libasan' in f.read():
            print('skip: a sanitized binary has an allocator of its own, which the fault '
                  'library does not reach')
            return 0
    failures = sweep(binary, faults, 'C', MESSAGE.encode('cp932'))
    failures += sweep(binary, faults, 'C.UTF-8', MESSAGE.encode())
    for export_format in ('mbox', 'maildir', 'eml'):
        failures += sweep_export(binary, faults, export_format)
    for failure in failures:
        print('FAIL ' + failure)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
