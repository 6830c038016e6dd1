#!/usr/bin/env python3
"""Exports stopped at any moment, then the same command again: every mail exactly once.

An export writes each output under a name of its own until it is whole (an mbox), or makes each
mail file whole before it takes its name (Maildir, .eml); the same command then finishes what
is missing. Checked here with the outputs read by Python's mailbox and email:
- kill -9 at random moments (a fixed seed, a bounded count) of an export of two mailboxes, then
  the same command: status 0, and the outputs are those of an export never stopped, so every
  mail is in them exactly once, and nothing else is left;
- an export whose second mailbox fails in its middle (a read error): status 2, and the same
  command then ends with 0, the first output taken as it is;
- two exports of the same mailboxes at once run in turn: both end with 0;
- a link planted at the name an mbox is written under is removed, never followed.

usage: export_stops.py --binary PATH --faults LIB [--witness LIB]
"""
import argparse
import collections
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exports  # noqa: E402
import mailboxes  # noqa: E402
from exports import target_of  # noqa: E402
from witness import witness_signals  # noqa: E402

FORMATS = ('mbox', 'maildir', 'eml')
KILLS_PER_FORMAT = 12
# Two mailboxes; every seventh mail is larger than the writer's buffer.
INPUTS = {name: [mailboxes.make_mail(name, n, 2000 if n % 7 == 0 else 4) for n in range(600)]
          for name in ('A', 'B')}


def prepared(work):
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(mailboxes.INI)
    for name, mails in INPUTS.items():
        with open(os.path.join(work, name + '.TXT'), 'wb') as f:
            f.write(mailboxes.mailbox_bytes(mails))


def command(binary, export_format):
    return [binary, '--export', export_format] + [name + '.TXT' for name in INPUTS]


def outputs(work, export_format):
    """Every entry of the work directory but the inputs: relative path -> bytes (None for a
    directory)."""
    return exports.tree(work, skip=('mailsift.INI', 'A.TXT', 'B.TXT'))


def judged(work, export_format):
    """The failures of the outputs as Python's mailbox reads them: each mail exactly once."""
    failures = []
    for name, mails in INPUTS.items():
        got = exports.mails_of([os.path.join(work, target_of(name, export_format))], export_format)
        wrong = exports.lost_and_doubled(got, collections.Counter(mailboxes.subject_of(mail) for mail in mails))
        if wrong:
            failures.append('%s: %s' % (name, wrong))
    return failures


def run(binary, export_format, work, env=None, timeout=120):
    return subprocess.run(command(binary, export_format), cwd=work, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=timeout,
                          env=dict(os.environ, LC_ALL='C', **(env or {})))


def whole_export(binary, export_format):
    """The outputs of an export never stopped, judged, and how long it took."""
    with tempfile.TemporaryDirectory(prefix='mailsift-export-') as work:
        prepared(work)
        started = time.monotonic()
        done = run(binary, export_format, work)
        took = time.monotonic() - started
        failures = judged(work, export_format)
        if done.returncode != 0:
            failures.append('status %d, stderr %r' % (done.returncode, done.stderr[:300]))
        return outputs(work, export_format), took, failures


def killed_and_rerun(binary, export_format, whole, took, rng):
    failures = []
    for round_number in range(KILLS_PER_FORMAT):
        label = '--export %s, kill %d' % (export_format, round_number)
        with tempfile.TemporaryDirectory(prefix='mailsift-export-') as work:
            prepared(work)
            moment = rng.uniform(0, took * 1.1)
            child = subprocess.Popen(command(binary, export_format), cwd=work,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL='C'))
            try:
                time.sleep(moment)
                child.send_signal(signal.SIGKILL)
            finally:
                child.kill()
                child.wait(timeout=60)
            for name in INPUTS:
                target = os.path.join(work, target_of(name, export_format))
                if export_format == 'mbox' and os.path.exists(target):
                    with open(target, 'rb') as f:
                        if f.read() != whole[target_of(name, export_format)]:
                            failures.append('%s: %s is there, not whole' % (label, name))
            again = run(binary, export_format, work)
            if again.returncode != 0 or again.stderr:
                failures.append('%s: the rerun ended with %d, stderr %r'
                                % (label, again.returncode, again.stderr[:300]))
            failures += ['%s: %s' % (label, failure) for failure in judged(work, export_format)]
            if outputs(work, export_format) != whole:
                failures.append('%s: the outputs differ from those of an export never stopped'
                                % label)
    return failures


def failed_then_rerun(binary, faults, export_format, whole):
    label = '--export %s, B cannot be read to its end' % export_format
    fault = {'LD_PRELOAD': faults, 'MAILSIFT_FAULT_READ_EIO_AFTER': '200000',
             'MAILSIFT_FAULT_READ_PATH': 'B.TXT',
             # A sanitized binary has its runtime first of its own; the fault library only stands
             # in front of the C library, which leaves the sanitizer's order as it is.
             'ASAN_OPTIONS': 'verify_asan_link_order=0'}
    failures = []
    with tempfile.TemporaryDirectory(prefix='mailsift-export-') as work:
        prepared(work)
        first = run(binary, export_format, work, fault)
        if first.returncode != 2:
            failures.append('%s: status %d, expected 2' % (label, first.returncode))
        if os.path.exists(os.path.join(work, target_of('B', export_format))):
            failures.append('%s: B\'s output is there' % label)
        again = run(binary, export_format, work)
        if again.returncode != 0 or again.stderr:
            failures.append('%s: the rerun ended with %d, stderr %r'
                            % (label, again.returncode, again.stderr[:300]))
        failures += ['%s: %s' % (label, failure) for failure in judged(work, export_format)]
        if outputs(work, export_format) != whole:
            failures.append('%s: the outputs differ from those of an export never failed' % label)
    return failures


def two_at_once(binary, export_format, whole):
    """Two exports of the same mailboxes at once run in turn: both end with 0, and the outputs
    are those of one export."""
    failures = []
    for round_number in range(4):
        label = '--export %s twice at once, round %d' % (export_format, round_number)
        with tempfile.TemporaryDirectory(prefix='mailsift-export-') as work:
            prepared(work)
            children = [subprocess.Popen(command(binary, export_format), cwd=work,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL='C'))
                        for _ in range(2)]
            try:
                for child in children:
                    _, errors = child.communicate(timeout=120)
                    if child.returncode != 0 or errors:
                        failures.append('%s: status %d, stderr %r'
                                        % (label, child.returncode, errors[:300]))
            finally:
                for child in children:
                    child.kill()
                    child.wait(timeout=60)
            if outputs(work, export_format) != whole:
                failures.append('%s: the outputs differ from those of one export' % label)
    return failures


def other_format_then(binary, whole_eml):
    """A Maildir export killed, then an .eml export of the same mailboxes: the .eml export is
    that of one never stopped, with nothing of the Maildir in it."""
    failures = []
    with tempfile.TemporaryDirectory(prefix='mailsift-export-') as work:
        prepared(work)
        # What a Maildir export that a kill stopped in A leaves.
        os.makedirs(os.path.join(work, 'A.mailsift-part', 'cur'))
        os.makedirs(os.path.join(work, 'A.mailsift-part', 'new'))
        os.makedirs(os.path.join(work, 'A.mailsift-part', 'tmp'))
        with open(os.path.join(work, 'A.mailsift-part', 'cur', '928198800.M1.mailsift:2,S'),
                  'wb') as f:
            f.write(INPUTS['A'][0].replace(b'\r\n', b'\n'))
        done = run(binary, 'eml', work)
        if done.returncode != 0 or done.stderr:
            failures.append('eml behind a Maildir: status %d, stderr %r'
                            % (done.returncode, done.stderr[:300]))
        if outputs(work, 'eml') != whole_eml:
            failures.append('eml behind a Maildir: the outputs differ from those of an export '
                            'never stopped')
    return failures


def planted_link(binary):
    """A link at the name the mbox is written under: removed, its target untouched."""
    failures = []
    with tempfile.TemporaryDirectory(prefix='mailsift-export-') as work:
        prepared(work)
        victim = os.path.join(work, 'victim')
        with open(victim, 'wb') as f:
            f.write(b'not for the export\n')
        os.symlink(victim, os.path.join(work, 'A.mbox.mailsift-part'))
        done = run(binary, 'mbox', work)
        if done.returncode != 0:
            failures.append('planted link: status %d, stderr %r' % (done.returncode, done.stderr))
        with open(victim, 'rb') as f:
            if f.read() != b'not for the export\n':
                failures.append('planted link: its target was written')
        if os.path.islink(os.path.join(work, 'A.mbox')):
            failures.append('planted link: A.mbox is the link')
        failures += ['planted link: %s' % failure for failure in judged(work, 'mbox')]
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--faults', required=True)
    parser.add_argument('--witness', help='the signal witness library')
    options = parser.parse_args()
    witness_signals(options.witness, 'export_stops.py')
    binary, faults = os.path.abspath(options.binary), os.path.abspath(options.faults)
    rng = random.Random(36)
    failures = planted_link(binary)
    for export_format in FORMATS:
        whole, took, judged_failures = whole_export(binary, export_format)
        failures += ['--export %s: %s' % (export_format, f) for f in judged_failures]
        failures += killed_and_rerun(binary, export_format, whole, took, rng)
        failures += failed_then_rerun(binary, faults, export_format, whole)
        failures += two_at_once(binary, export_format, whole)
        if export_format == 'eml':
            failures += other_format_then(binary, whole)
    for failure in failures:
        print('FAIL ' + failure)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
