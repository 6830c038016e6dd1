#!/usr/bin/env python3
"""Four runs at once on four mailboxes whose mails all go to the same few destinations.

The runs are held at a gate and let go together, twice over: the first round races to create the
destinations and their directories (one destination exists already and is appended to), the second
appends to what the first wrote. Afterwards every destination must split, by its delimiter lines,
into exactly the mails that were sent to it, each byte for byte intact, none twice, none missing,
and each run's mails in that run's order. The verdict depends on what was written, never on how
the runs happened to be scheduled: any interleaving, truncation or lost mail fails it.

With --preload LIB and --env KEY=VALUE the runs have the fault library in front of the C
library, e.g. to make them create destinations as on a file system without unnamed files.

usage: concurrent_runs.py --binary PATH [--preload LIB --env KEY=VALUE ...] [--witness LIB]
"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402
from witness import witness_signals  # noqa: E402

RUNS = 4
MAILS_PER_RUN = 3000
ROUNDS = 2


def body_lines(number):
    # Every 20th mail, all of them to one list, is larger than the writer's buffer, so it reaches
    # the file in several writes, between which the other runs are writing to the same file.
    return 2500 if number % 20 == 4 else 1 + number % 5


def make_mailboxes(work, round_number):
    boxes = []
    for run in range(RUNS):
        tag = 'r%d-run%d' % (round_number, run)
        mails = [mailboxes.make_mail(tag, n, body_lines(n)) for n in range(MAILS_PER_RUN)]
        name = 'BOX%d-%d.TXT' % (round_number, run)
        with open(os.path.join(work, name), 'wb') as f:
            f.write(mailboxes.mailbox_bytes(mails))
        boxes.append((name, mails))
    return boxes


RUN_ENV = dict(os.environ, LC_ALL='C')


def run_together(binary, work, names):
    """Starts one run per mailbox, all waiting on one pipe, and opens the gate by closing it."""
    gate_read, gate_write = os.pipe()
    runs = []
    for name in names:
        out = tempfile.TemporaryFile(dir=work)
        err = tempfile.TemporaryFile(dir=work)
        process = subprocess.Popen(['sh', '-c', 'read _gate; exec "$@"', 'gate', binary, '/oout', name],
                                   cwd=work, stdin=gate_read, stdout=out, stderr=err,
                                   env=RUN_ENV)
        runs.append((name, process, out, err))
    os.close(gate_read)
    os.close(gate_write)
    results = []
    for name, process, out, err in runs:
        status = process.wait(timeout=120)
        out.seek(0)
        err.seek(0)
        results.append((name, status, out.read(), err.read()))
    return results


def check_runs(results, boxes):
    failures = []
    for (name, status, stdout, stderr), (_, mails) in zip(results, boxes):
        if status != 0 or stderr:
            failures.append('%s: status %d, stderr %r' % (name, status, stderr[:300]))
        written = stdout.count(b'\n-> ') + stdout.startswith(b'-> ')
        if written != len(mails):
            failures.append('%s: %d progress lines for %d mails' % (name, written, len(mails)))
    return failures


def check_destinations(out_dir, sent, run_orders):
    failures = []
    found = mailboxes.destination_files(out_dir)
    if sorted(found) != sorted(sent):
        failures.append('destinations %s, expected %s' % (sorted(found), sorted(sent)))
    for dest, data in sorted(found.items()):
        mails = mailboxes.split_mails(data)
        held = collections.Counter(mails)
        if held != sent.get(dest):
            extra = held - sent.get(dest, collections.Counter())
            missing = sent.get(dest, collections.Counter()) - held
            failures.append('%s: %d mails, expected %d; unexpected %s; missing %s' % (
                dest, len(mails), sum(sent.get(dest, {}).values()),
                [mailboxes.describe(m) for m in list(extra)[:3]],
                [mailboxes.describe(m) for m in list(missing)[:3]]))
            continue
        position = {mail: i for i, mail in enumerate(mails)}
        for order in run_orders:
            seen = [position[m] for m in order if m in position]
            if seen != sorted(seen):
                failures.append('%s: the mails of one run are out of their order' % dest)
                break
    return failures


# Runs that keep many destinations open at once and visit them in opposite orders: each would
# wait for a lock that the other holds, were a lock ever waited for while others are held.
OPPOSITE_INI = (b'DLMT=$0C\r\n'
                b'RENAME=0\r\n'
                b'*,*,MONTHS\\%yy%m.TXT\r\n')
OPPOSITE_MAILS = 36 * 4 * 12  # twelve rounds over 36 months, four mails a month in a row


def month_of(mail):
    date = mail.split(b'Date: ', 1)[1].split(b' ')
    return os.path.join('MONTHS', '%s%02d.TXT' % (date[3].decode(), MONTHS.index(date[2].decode()) + 1))


MONTHS = mailboxes.MONTHS


def opposite_orders(binary):
    """Three runs: months in ascending order, in descending order, and ascending from the middle."""
    failures = []
    with tempfile.TemporaryDirectory(prefix='mailsift-opposite-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(OPPOSITE_INI)
        numbers = list(range(OPPOSITE_MAILS))
        orders = [numbers, numbers[::-1], numbers[len(numbers) // 2:] + numbers[:len(numbers) // 2]]
        boxes = []
        for run, order in enumerate(orders):
            tag = 'opposite%d' % run
            mails = [mailboxes.make_mail(tag, n, body_lines(n)) for n in order]
            name = 'OPPOSITE%d.TXT' % run
            with open(os.path.join(work, name), 'wb') as f:
                f.write(mailboxes.mailbox_bytes(mails))
            boxes.append((name, mails))
        results = run_together(binary, work, [name for name, _ in boxes])
        failures += check_runs(results, boxes)
        sent = collections.defaultdict(collections.Counter)
        for _, mails in boxes:
            for mail in mails:
                sent[month_of(mail)][mail] += 1
        failures += check_destinations(os.path.join(work, 'out'), sent, [m for _, m in boxes])
        print('%d runs in opposite orders, %d mails in %d destinations' % (
            len(boxes), sum(len(m) for _, m in boxes), len(sent)))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--preload', help='a library put in front of the C library')
    parser.add_argument('--env', action='append', default=[], help='KEY=VALUE for the runs')
    parser.add_argument('--witness', help='the signal witness library')
    options = parser.parse_args()
    witness_signals(options.witness, 'concurrent_runs.py')
    if options.preload:
        RUN_ENV['LD_PRELOAD'] = os.path.abspath(options.preload)
        RUN_ENV['ASAN_OPTIONS'] = 'verify_asan_link_order=0'
    RUN_ENV.update(item.split('=', 1) for item in options.env)
    binary = os.path.abspath(options.binary)
    failures = []
    with tempfile.TemporaryDirectory(prefix='mailsift-concurrent-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(mailboxes.INI)
        out_dir = os.path.join(work, 'out')
        os.mkdir(out_dir)
        existing = mailboxes.make_mail('before', 0, 2)
        with open(os.path.join(out_dir, 'ALPHA.TXT'), 'wb') as f:
            f.write(existing)
        sent = mailboxes.expected_by_destination([existing])
        run_orders = []
        for round_number in range(ROUNDS):
            boxes = make_mailboxes(work, round_number)
            results = run_together(binary, work, [name for name, _ in boxes])
            failures += check_runs(results, boxes)
            for _, mails in boxes:
                run_orders.append(mails)
                for dest, counter in mailboxes.expected_by_destination(mails).items():
                    sent[dest] += counter
            failures += check_destinations(out_dir, sent, run_orders)
            if failures:
                break
        total = sum(sum(c.values()) for c in sent.values())
        print('%d runs in %d rounds, %d mails in %d destinations' % (
            RUNS * ROUNDS, ROUNDS, total, len(sent)))
    if not failures:
        failures += opposite_orders(binary)
    for failure in failures:
        print('FAIL ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
