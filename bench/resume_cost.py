#!/usr/bin/env python3
"""What keeping the record of a run's progress costs, and what the sync before a rename costs.

    resume_cost.py --binary build-release/mailsift [--sizes 20000] [--reps 5] [--disk DIR]

The record (a line for an input, one for each destination an input writes to and each opening
of one, one for an input done) is measured as the difference between the run as it is and the
same run without a record: a directory in the record's place makes the record impossible, and
the run goes on without one (saying so on standard error). Both with the benchmark's mailboxes
and configurations (`simple`, `worst`), on the benchmark's tmpfs, medians of alternating runs.

With --disk, the same again on the file system of DIR (a disk), and then RENAME=0 against
RENAME=1 there: with RENAME=1 the input is renamed only after its destinations are on disk
(syncfs), so the difference is the price of a renamed mailbox that a power cut cannot take the
mails of.
"""
import argparse
import os
import resource
import shutil
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_bench  # noqa: E402


def record_name(args):
    """The record's name for these input arguments, as the binary makes it (FNV-1a)."""
    h = 14695981039346656037
    for arg in args:
        for byte in arg.encode() + b'\xff':
            h = ((h ^ byte) * 1099511628211) & 0xffffffffffffffff
    return '.mailsift-%016x.run' % h


def one_run(binary, run, box, rename, with_record):
    out = os.path.join(run, 'out')
    run_bench.clean(out)
    args = [box]
    if rename:
        args = ['INBOX.TXT']
        for stale in os.listdir(run):
            if stale.startswith('INBOX.'):
                os.remove(os.path.join(run, stale))
        shutil.copyfile(box, os.path.join(run, 'INBOX.TXT'))
    blocker = os.path.join(run, record_name(args))
    run_bench.clean(blocker)
    if not with_record:
        os.mkdir(blocker)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall, _ = run_bench.timed([binary] + args, run, stdout_path=os.path.join(run, 'progress.txt'))
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    run_bench.clean(blocker)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    # On a busy machine the processor time of the run says more than its wall time; a sync's
    # wait for the disk shows in the wall time alone.
    return wall, cpu


def cost_row(mails, config, walls, cpus):
    """A row of the table: the medians of the runs without (False) and with (True), and what
    the difference costs, of the wall time and of the CPU time."""
    on, off = statistics.median(walls[True]), statistics.median(walls[False])
    cpu_on, cpu_off = statistics.median(cpus[True]), statistics.median(cpus[False])
    return (mails, config, off, on, (on - off) / off * 100,
            cpu_off, cpu_on, (cpu_on - cpu_off) / cpu_off * 100)


def measure_sync(binary, work, sizes, reps, data_from):
    """RENAME=0 against RENAME=1, both with the record: the sync before the rename."""
    rows = []
    for mails in sizes:
        box, _ = run_bench.ensure_data(data_from, mails)
        run = os.path.join(work, 'resume-run')
        run_bench.clean(run)
        os.makedirs(run)
        for config in ('simple', 'worst'):
            with open(os.path.join(HERE, 'config', config + '.INI'), 'rb') as f:
                ini = f.read()
            walls = {True: [], False: []}
            cpus = {True: [], False: []}
            for rep in range(reps):
                for rename in ((True, False) if rep % 2 == 0 else (False, True)):
                    with open(os.path.join(run, 'mailsift.INI'), 'wb') as f:
                        f.write(ini.replace(b'RENAME=0', b'RENAME=1') if rename else ini)
                    wall, cpu = one_run(binary, run, box, True, True)
                    walls[rename].append(wall)
                    cpus[rename].append(cpu)
            rows.append(cost_row(mails, config, walls, cpus))
        run_bench.clean(run)
    return rows


def measure(binary, work, sizes, reps, rename, data_from=None):
    rows = []
    for mails in sizes:
        box, _ = run_bench.ensure_data(data_from or work, mails)
        run = os.path.join(work, 'resume-run')
        run_bench.clean(run)
        os.makedirs(run)
        for config in ('simple', 'worst'):
            with open(os.path.join(HERE, 'config', config + '.INI'), 'rb') as f:
                ini = f.read()
            if rename:
                ini = ini.replace(b'RENAME=0', b'RENAME=1')
            with open(os.path.join(run, 'mailsift.INI'), 'wb') as f:
                f.write(ini)
            walls = {True: [], False: []}
            cpus = {True: [], False: []}
            for rep in range(reps):
                for with_record in ((True, False) if rep % 2 == 0 else (False, True)):
                    wall, cpu = one_run(binary, run, box, rename, with_record)
                    walls[with_record].append(wall)
                    cpus[with_record].append(cpu)
            rows.append(cost_row(mails, config, walls, cpus))
        run_bench.clean(run)
    return rows


def table(title, rows):
    lines = ['', title, '',
             '| mails | config | without record s | with record s | cost % '
             '| cpu without s | cpu with s | cpu cost % |',
             '|---|---|---|---|---|---|---|---|']
    for row in rows:
        lines.append('| %d | %s | %.3f | %.3f | %+.1f | %.3f | %.3f | %+.1f |' % row)
    return '\n'.join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--binary', required=True)
    ap.add_argument('--sizes', default='20000')
    ap.add_argument('--reps', type=int, default=5)
    ap.add_argument('--work', default=None)
    ap.add_argument('--disk', default=None)
    ap.add_argument('--report', default=None)
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    sizes = [int(s) for s in args.sizes.split(',')]
    work = args.work or run_bench.default_work()
    text = table('The record of the run, on %s' % run_bench.fs_of(work),
                 measure(binary, work, sizes, args.reps, False))
    if args.disk:
        os.makedirs(args.disk, exist_ok=True)
        text += '\n' + table('The record of the run, on %s' % run_bench.fs_of(args.disk),
                             measure(binary, args.disk, sizes, args.reps, False, data_from=work))
        text += '\n' + table('On %s: RENAME=0 ("without") against RENAME=1 ("with"), whose '
                             'rename waits for the sync' % run_bench.fs_of(args.disk),
                             measure_sync(binary, args.disk, sizes, args.reps, work))
    print(text)
    if args.report:
        with open(args.report, 'a') as f:
            f.write(text + '\n')


if __name__ == '__main__':
    main()
