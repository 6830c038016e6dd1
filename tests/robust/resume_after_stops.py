#!/usr/bin/env python3
"""Runs stopped at random instants, then the same command again until it ends with status 0:
the tree must be that of one run that was never stopped, byte for byte, times included.

Every round starts from the same work directory: three mailboxes with RENAME=1 and
TIMESTAMP_COPY=1, mails to many destinations by date macros (some larger than the writer's
buffer, so that a stop often lands inside a mail), and a destination from elsewhere whose last
line has no line end. A round stops the run (and, now and then, a rerun) in one way of its mode:

  kill        SIGKILL at a random instant, also inside a write, between the write and the
              progress line, during a rename
  signal      SIGINT, SIGTERM or SIGHUP at a random instant: status 128+N between two mails
  full-disk   a file-size limit (ulimit -f) of a random size: a write fails, status 2
  fault       write() failing with EIO or ENOSPC after a random number of bytes (the fault
              library): status 2
  concurrent  two or three runs of the command at once, some of them killed, or two runs at
              once that name the inputs otherwise, left to end: runs at once act as runs in
              turn, so the tree is still that of one run
  export      two of the mailboxes sorted, then the output folder exported (mbox or Maildir),
              each killed at a random instant twice in a row and then run again until it ends
              with 0 (reruns of the export at once with each other now and then): the sorted
              destinations and the export are those of runs never stopped, and hold every mail
              exactly once, as the destinations split and as Python's mailbox reads the export

Then the same command runs until it ends with status 0 (a rerun that finds every input sorted by
a run before it ends as a later run would: with the first input's open failure). Each rerun says
"NAME は中断した実行で処理済みです (今の名前は NAME.nnn)" for an input that was renamed before
it, and says in one line where it resumed an input that a stopped run had begun. The record of the runs' progress
is gone at the end.

With --wine the binary is mailsift.exe, run by Wine (in the prefix that WINEPREFIX names), in
the modes that Windows has too: kill (the Windows process is the one that Wine starts) and a
full disk (the file-size limit makes a write fail, or ends the process, a stop either way).

usage: resume_after_stops.py --binary PATH [--faults LIB] [--wine] [--modes kill,signal,...]
                             [--rounds N] [--seed S] [--soak SECONDS] [--keep] [--witness LIB]
"""
import argparse
import collections
import concurrent.futures
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exports  # noqa: E402
import mailboxes  # noqa: E402
import resume_messages as said_  # noqa: E402
from children import ended_at_the_end  # noqa: E402
from witness import witness_signals  # noqa: E402

INI = (b'DLMT=$0C\r\n'
       b'RENAME=1\r\n'
       b'TIMESTAMP_COPY=1\r\n'
       b'OUTDIR=out\\\r\n'
       b'Subject:,[alpha],ALPHA.TXT\r\n'
       b'Subject:,[beta],LISTS\\%yy%m\\BETA.TXT\r\n'
       b'From:,carol@,CAROL\\%yy.TXT\r\n'
       b'*,*,OTHER\\%yy\\%m.TXT\r\n')

INPUTS = ['A.TXT', 'B.TXT', 'C.TXT']
MAILS_PER_INPUT = 90
RECORD = re.compile(r'\.mailsift-[0-9a-f]{16}\.run')
# Rounds per mode in a plain run of the test (make test); --rounds or --soak ask for more.
DEFAULT_ROUNDS = {'kill': 160, 'signal': 30, 'full-disk': 30, 'fault': 30, 'concurrent': 30,
                  'export': 12}
WINE_ROUNDS = {'kill': 24, 'full-disk': 12}


def body_lines(number):
    # Every eleventh mail is larger than the writer's 64 KiB buffer: it goes out in several
    # writes.
    return 2600 if number % 11 == 3 else 2 + number % 5


# The export round: two mailboxes sorted, then their output folder exported into EXPORT.
EXPORTED_INPUTS = INPUTS[:2]
EXPORT_FORMATS = ('mbox', 'maildir')


def export_command(export_format):
    return ['--export', export_format, '-oEXPORT', 'out']


def input_mails(name):
    """The mails of the input of that name."""
    index = INPUTS.index(name)
    return [mailboxes.make_mail(name[0], n, body_lines(n + index)) for n in range(MAILS_PER_INPUT)]


def make_start(root):
    """The work directory every round begins with."""
    os.makedirs(os.path.join(root, 'out'))
    with open(os.path.join(root, 'mailsift.INI'), 'wb') as f:
        f.write(INI)
    for index, name in enumerate(INPUTS):
        mails = input_mails(name)
        path = os.path.join(root, name)
        with open(path, 'wb') as f:
            f.write(mailboxes.mailbox_bytes(mails))
        os.utime(path, (946684800 + 86400 * index, 946684800 + 86400 * index))
    # A destination from elsewhere, its last line without its end.
    alpha = os.path.join(root, 'out', 'ALPHA.TXT')
    with open(alpha, 'wb') as f:
        f.write(b'From: someone\r\n\r\nwritten by another program, no line end')
    os.utime(alpha, (915148800, 915148800))


def snapshot(root):
    """Every entry below root but the INI and an export: path -> bytes and time (files), or 'dir'.
    The export is looked at by its bytes alone (exports.tree): an mbox takes the time it is made."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath == root and 'EXPORT' in dirnames:
            dirnames.remove('EXPORT')
        for name in dirnames:
            tree[os.path.relpath(os.path.join(dirpath, name), root)] = 'dir'
        for name in filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if rel == 'mailsift.INI':
                continue
            with open(path, 'rb') as f:
                # The ledger of sorted inputs is no destination: it takes no stamp, only its bytes
                # must be those of a run never stopped.
                stamp = None if name == mailboxes.LEDGER else int(os.stat(path).st_mtime)
                tree[rel] = (f.read(), stamp)
    return tree


def differences(want, got):
    out = []
    for rel in sorted(set(want) | set(got)):
        if rel not in got:
            out.append('missing: %s' % rel)
        elif rel not in want:
            out.append('unexpected: %s' % rel)
        elif want[rel] != got[rel]:
            if want[rel] == 'dir' or got[rel] == 'dir':
                out.append('%s: a directory on one side only' % rel)
            elif want[rel][0] != got[rel][0]:
                w, g = want[rel][0], got[rel][0]
                at = next((i for i in range(min(len(w), len(g))) if w[i] != g[i]), min(len(w), len(g)))
                out.append('%s: %d bytes, expected %d, first difference at byte %d'
                           % (rel, len(g), len(w), at))
            else:
                out.append('%s: time %d, expected %d' % (rel, got[rel][1], want[rel][1]))
    return out


class Runner:
    def __init__(self, binary, faults, wine=False):
        self.binary = binary
        self.faults = faults
        self.wine = wine

    def start(self, work, env=None, limit=None, inputs=INPUTS):
        def apply_limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        command = (['wine'] if self.wine else []) + [self.binary] + inputs
        extra = {'WINEDEBUG': '-all'} if self.wine else {}
        # Code run between fork and exec may wait for ever on a lock that another of the
        # rounds' threads held at the fork: only a run that needs a limit has any.
        return subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(os.environ, LC_ALL='C', **extra, **(env or {})),
                                preexec_fn=apply_limit if limit is not None else None)

    def run(self, work, env=None, limit=None, inputs=INPUTS):
        with ended_at_the_end([self.start(work, env, limit, inputs)]) as (process,):
            out, err = process.communicate(timeout=120)
        return process.returncode, out, err


def stopped_at_random(runner, work, mode, rng, duration):
    """One run stopped as the mode says; its status."""
    if mode == 'full-disk':
        return runner.run(work, limit=rng.randrange(0, 400000))[0]
    if mode == 'fault':
        env = {'LD_PRELOAD': runner.faults, 'MAILSIFT_FAULT_WRITE_ERRNO': rng.choice(['EIO', 'ENOSPC']),
               'MAILSIFT_FAULT_WRITE_AFTER': str(rng.randrange(0, 1000000))}
        return runner.run(work, env)[0]
    how = signal.SIGKILL if mode == 'kill' else rng.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
    with ended_at_the_end([runner.start(work)]) as (process,):
        # A random instant, not a synchronisation: whenever the signal comes, the rerun must
        # leave the tree of one run.
        time.sleep(rng.uniform(0, duration * 1.3))
        process.send_signal(how)
        process.communicate(timeout=120)
    return process.returncode


def concurrent_at_random(runner, work, rng, duration):
    """Two or three runs at once, each killed at a random instant or left to end. Now and then
    one of two runs names the inputs otherwise ("./A.TXT"), so that each keeps a record of its
    own and only the inputs' claims make them take turns; those are left to end, as a run
    without the record of a killed one cannot know what it wrote."""
    otherwise = rng.random() < 0.25
    with ended_at_the_end([]) as processes:
        for number in range(2 if otherwise else rng.choice([2, 3])):
            inputs = ['./' + name for name in INPUTS] if otherwise and number == 1 else INPUTS
            processes.append(runner.start(work, inputs=inputs))
        kills = sorted(((rng.uniform(0, duration * 2.5), p) for p in processes
                        if not otherwise and rng.random() < 0.6), key=lambda kill: kill[0])
        started = time.monotonic()
        for when, process in kills:
            time.sleep(max(0.0, when - (time.monotonic() - started)))
            process.send_signal(signal.SIGKILL)
        for process in processes:
            process.communicate(timeout=120)


def killed_at_random(runner, work, args, rng, duration):
    """The command of args started and killed (SIGKILL) at a random instant of its time; whether
    the kill came before it ended."""
    with ended_at_the_end([runner.start(work, inputs=args)]) as (process,):
        time.sleep(rng.uniform(0, duration * 1.3))
        process.send_signal(signal.SIGKILL)
        process.communicate(timeout=120)
    return process.returncode == -signal.SIGKILL


def each_sorted_once(work, mails):
    """Failures unless every mail is once in the sorted destinations, and no other mail but the
    one that was in ALPHA.TXT before (the pieces between delimiter lines, counted)."""
    found = collections.Counter()
    for name, data in mailboxes.destination_files(os.path.join(work, 'out')).items():
        pieces = mailboxes.split_mails(data)
        found.update(pieces[1:] if name == 'ALPHA.TXT' else pieces)
    want = collections.Counter(mails)
    lost, doubled = want - found, found - want
    if lost or doubled:
        return ['the sorted destinations: %d mails lost, %d doubled' % (sum(lost.values()), sum(doubled.values()))]
    return []


def each_exported_once(work, export_format, mails):
    """Failures unless the export holds every mail once, as Python's mailbox reads it: the
    sorted ones and the one that was in ALPHA.TXT before (no Subject:)."""
    want = collections.Counter(mailboxes.subject_of(mail) for mail in mails)
    want['None'] += 1
    got = exports.mails_of(exports.outputs_below(os.path.join(work, 'EXPORT'), export_format),
                           export_format)
    wrong = exports.lost_and_doubled(got, want)
    return ['the %s export: %s' % (export_format, wrong)] if wrong else []


def to_the_end(runner, work, args, rng, at_once):
    """The command of args run until it ends with 0 (twelve runs at most); with at_once, now and
    then two of them at once. Failures."""
    for _ in range(12):
        if at_once and rng.random() < 0.3:
            with ended_at_the_end([runner.start(work, inputs=args) for _ in range(2)]) as both:
                ended = [p.communicate(timeout=120) + (p.returncode,) for p in both]
            if any(status == 0 for _, _, status in ended):
                return ['%s: %s' % (' '.join(args), err[:300]) for _, err, status in ended if err and status == 0]
            continue
        status, out, err = runner.run(work, inputs=args)
        RESUMED['export'] = RESUMED.get('export', 0) + out.count(said_.RESUMED)
        CUT['export'] = CUT.get('export', 0) + out.count(said_.CUT)
        if status == 0:
            return ['%s ended with 0 and said %r' % (' '.join(args), err[:300])] if err else []
    return ['no run of %s ended with status 0' % ' '.join(args)]


def sort_then_export_round(runner, start, reference, export_format, rng, durations, keep_dir):
    """Two mailboxes sorted, then their output folder exported: each killed twice in a row at a
    random instant, then run until it ends with 0. The tree must be that of runs never stopped,
    and every mail must be once in the destinations and once in the export."""
    work = tempfile.mkdtemp(prefix='round-', dir=keep_dir)
    shutil.rmtree(work)
    shutil.copytree(start, work, copy_function=shutil.copy2)
    os.remove(os.path.join(work, INPUTS[2]))
    failures = []
    sort_took, export_took = durations
    for args, took, at_once in ((EXPORTED_INPUTS, sort_took, False),
                                (export_command(export_format), export_took, True)):
        step = 'export' if at_once else 'sort'
        for _ in range(2):
            if killed_at_random(runner, work, args, rng, took):
                STOPPED[step] = STOPPED.get(step, 0) + 1
            if at_once and any('mailsift-part' in name for name in exports.tree(os.path.join(work, 'EXPORT'))):
                STOPPED['export in a part'] = STOPPED.get('export in a part', 0) + 1
        failures += to_the_end(runner, work, args, rng, at_once)
    mails = [mail for name in EXPORTED_INPUTS for mail in input_mails(name)]
    failures += each_sorted_once(work, mails)
    failures += each_exported_once(work, export_format, mails)
    failures += differences(reference[0], snapshot(work))
    if exports.tree(os.path.join(work, 'EXPORT')) != reference[1]:
        failures.append('the %s export differs from that of an export never stopped' % export_format)
    if failures and keep_dir:
        failures.append('kept in %s' % work)
    else:
        shutil.rmtree(work)
    return ['%s: %s' % (export_format, failure) for failure in failures]


def renamed_inputs(work):
    """The inputs that a run renamed: name -> its new name."""
    found = {}
    for name in INPUTS:
        if not os.path.exists(os.path.join(work, name)):
            stem = name.rsplit('.', 1)[0]
            numbered = sorted(n for n in os.listdir(work) if n.startswith(stem + '.0'))
            found[name] = numbered[0] if numbered else None
    return found


def check_rerun_said(before, out, record):
    """A rerun names each input that the record it finds has as sorted once, with its new name,
    and resumes in one line at most per input. (A record that a run made after every input was
    renamed, and was stopped in, knows of none: that rerun ends as a later run would.)"""
    failures = []
    lines = [line.rstrip(b'\r') for line in out.splitlines()]
    done = {int(l.split()[1]) for l in record.replace(b'\r', b'').split(b'\n') if l.startswith(b'done ')}
    for name, new_name in before.items():
        said = [l for l in lines if l.startswith(name.encode() + said_.SORTED)]
        if INPUTS.index(name) not in done:
            if said:
                failures.append('the rerun said %r of %s, which the record does not have as sorted' % (said, name))
        elif new_name is not None and said != [said_.already_sorted(name, new_name)]:
            failures.append('the rerun said %r of %s, renamed to %s before it' % (said, name, new_name))
    for name in INPUTS:
        resumed = [l for l in lines if said_.resumed(l, name)]
        if len(resumed) > 1 or (resumed and name in before):
            failures.append('the rerun said of %s: %r' % (name, resumed))
    return failures


# What the reruns said, by mode: that the rounds stop runs where there is something to resume.
RESUMED = {}
CUT = {}
# The export rounds' kills that stopped a run, by step (sort, export).
STOPPED = {}


def one_round(runner, start, reference, mode, rng, duration, keep_dir):
    work = tempfile.mkdtemp(prefix='round-', dir=keep_dir)
    shutil.rmtree(work)
    shutil.copytree(start, work, copy_function=shutil.copy2)
    failures = []
    if mode == 'concurrent':
        concurrent_at_random(runner, work, rng, duration)
    else:
        stopped_at_random(runner, work, mode, rng, duration)
    for attempt in range(12):
        before = renamed_inputs(work)
        if len(before) == len(INPUTS) and not any(RECORD.fullmatch(n) for n in os.listdir(work)):
            break  # a run in turn before this one did all: a rerun would fail on the first input
        if attempt < 3 and mode not in ('concurrent',) and rng.random() < 0.3:
            stopped_at_random(runner, work, mode, rng, duration)  # the rerun stopped as well
            continue
        record = b''.join(open(os.path.join(work, n), 'rb').read() for n in os.listdir(work)
                          if RECORD.fullmatch(n))
        status, out, err = runner.run(work)
        said = check_rerun_said(before, out, record)
        if said:
            said.append('the rerun found the record %r and said %r %r' % (record[-400:], out[-400:], err[-300:]))
        failures += said
        RESUMED[mode] = RESUMED.get(mode, 0) + out.count(said_.RESUMED)
        CUT[mode] = CUT.get(mode, 0) + out.count(said_.CUT)
        if status == 0:
            if err:
                failures.append('the rerun ended with status 0 and said %r' % err[:300])
            break
    else:
        failures.append('no rerun ended with status 0')
    failures += differences(reference, snapshot(work))
    if failures and keep_dir:
        failures.append('kept in %s' % work)
    else:
        shutil.rmtree(work)
    return failures


def exported_by_runs_never_stopped(runner, start, scratch, export_format):
    """The two mailboxes sorted and exported by runs never stopped: ((the tree, the export's
    tree), (how long the sort took, how long the export took)); a failure's text when a run
    failed."""
    work = os.path.join(scratch, 'exported-' + export_format)
    shutil.copytree(start, work, copy_function=shutil.copy2)
    os.remove(os.path.join(work, INPUTS[2]))
    took = []
    for args in (EXPORTED_INPUTS, export_command(export_format)):
        began = time.monotonic()
        status, _, err = runner.run(work, inputs=args)
        took.append(time.monotonic() - began)
        if status != 0 or err:
            return 'the run of %s never stopped ended with %d: %r' % (' '.join(args), status, err[:300])
    return (snapshot(work), exports.tree(os.path.join(work, 'EXPORT'))), tuple(took)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--faults')
    parser.add_argument('--wine', action='store_true')
    parser.add_argument('--modes', default=None)
    parser.add_argument('--rounds', type=int, help='rounds per mode (default: a few hundred in all)')
    parser.add_argument('--soak', type=float, help='go on round after round for this many seconds')
    parser.add_argument('--seed', type=int, default=None)
    parser.add_argument('--keep', action='store_true', help='keep the work of failed rounds')
    parser.add_argument('--witness', help='the signal witness library')
    options = parser.parse_args()
    witness_signals(options.witness, 'resume_after_stops.py')
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    runner = Runner(os.path.abspath(options.binary),
                    os.path.abspath(options.faults) if options.faults else None, options.wine)
    plan = WINE_ROUNDS if options.wine else DEFAULT_ROUNDS
    modes = [m for m in (options.modes or ','.join(plan)).split(',')
             if m and (m != 'fault' or runner.faults)]
    failures = []
    # On tmpfs where there is one: a rename waits for syncfs(), which on a disk that other
    # programs keep busy takes its time.
    shm = '/dev/shm' if os.path.isdir('/dev/shm') and os.access('/dev/shm', os.W_OK) else None
    scratch = tempfile.mkdtemp(prefix='mailsift-resume-', dir=shm)
    try:
        start = os.path.join(scratch, 'start')
        make_start(start)
        uninterrupted = os.path.join(scratch, 'uninterrupted')
        shutil.copytree(start, uninterrupted, copy_function=shutil.copy2)
        began = time.monotonic()
        status, _, err = runner.run(uninterrupted)
        duration = time.monotonic() - began
        if status != 0 or err:
            print('FAIL the uninterrupted run ended with %d: %r' % (status, err[:300]))
            return 1
        reference = snapshot(uninterrupted)
        exported = {}
        if 'export' in modes:
            for export_format in EXPORT_FORMATS:
                found = exported_by_runs_never_stopped(runner, start, scratch, export_format)
                if isinstance(found, str):
                    print('FAIL ' + found)
                    return 1
                exported[export_format] = found
        keep_dir = scratch if options.keep else None
        rounds = {m: options.rounds or plan.get(m, 10) for m in modes}
        deadline = time.monotonic() + options.soak if options.soak else None
        done = {m: 0 for m in modes}

        def next_rounds():
            """The rounds to run, mode by mode in turn, each with a generator of its own."""
            number = 0
            while deadline is None or time.monotonic() < deadline:
                left = [m for m in modes if deadline is not None or done[m] < rounds[m]]
                if not left or len(failures) > 20:
                    return
                for mode in left:
                    yield mode, done[mode], random.Random(seed * 7919 + number)
                    done[mode] += 1
                    number += 1

        def play(args):
            mode, number, round_rng = args
            try:
                if mode == 'export':
                    export_format = EXPORT_FORMATS[number % len(EXPORT_FORMATS)]
                    trees, durations = exported[export_format]
                    found = sort_then_export_round(runner, start, trees, export_format, round_rng,
                                                   durations, keep_dir)
                else:
                    found = one_round(runner, start, reference, mode, round_rng, duration, keep_dir)
            except Exception as error:  # a run that outlived its bound, say: told, not a traceback
                found = ['%s: %s' % (type(error).__name__, error)]
            return ['%s round %d: %s' % (mode, number, failure) for failure in found]

        # Rounds side by side: each has its own directory, and the stops stay random.
        workers = min(4, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            pending = set()
            for args in next_rounds():
                pending.add(pool.submit(play, args))
                if len(pending) >= 2 * workers:
                    finished, pending = concurrent.futures.wait(
                        pending, return_when=concurrent.futures.FIRST_COMPLETED)
                    for future in finished:
                        failures.extend(future.result())
            for future in pending:
                failures.extend(future.result())
        print('seed %d; rounds %s; an uninterrupted run takes %.3f s'
              % (seed, ', '.join('%s %d' % kv for kv in done.items()), duration))
        print('inputs resumed by reruns: %s; torn mails cut: %s'
              % (', '.join('%s %d' % (m, RESUMED.get(m, 0)) for m in modes),
                 ', '.join('%s %d' % (m, CUT.get(m, 0)) for m in modes)))
        if 'export' in modes:
            print('export rounds: kills that stopped the sort %d, the export %d (%d of them '
                  'left a part of it); the runs never stopped take %s'
                  % (STOPPED.get('sort', 0), STOPPED.get('export', 0),
                     STOPPED.get('export in a part', 0),
                     ', '.join('%s %.3f s and %.3f s' % (f, *exported[f][1]) for f in exported)))
    finally:
        if not options.keep:
            shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print('FAIL ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
