#!/usr/bin/env python3
"""The peak resident memory of a run over one mail whose Date: line is very long, with its
month and year at the far end.

    long_date_line.py --binary build-release/mailsift [--mib 1024] [--work DIR]

The line is read for its date piece by piece, so the peak should not grow with it (the goal:
under 8 MiB for a 1 GiB line). Prints the peak and the time. The mailbox is
made once in the work directory and kept for the next run.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

INI = b'DLMT=$0C\r\n*,*,%yy%m.TXT\r\n'


def make_box(path, mib):
    if os.path.exists(path):
        return
    chunk = b'x' * (1 << 20)
    with open(path + '.part', 'wb') as f:
        f.write(b'From: far@example.jp\r\nDate: ')
        for _ in range(mib):
            f.write(chunk)
        f.write(b' Mar 1998\r\n\r\nbody\r\n')
    os.rename(path + '.part', path)


def peak_of_run(binary, work, box):
    """(peak resident KiB, seconds) of one run over the box; the destinations are removed.
    The peak is the run's own high-water mark, read while it runs (its rusage would count the
    pages of this interpreter, which it was spawned from); 0 when it ended before a look."""
    out = tempfile.mkdtemp(dir=work)
    started = time.monotonic()
    run = subprocess.Popen([binary, '/o' + out, box], cwd=work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL='C'))
    peak = 0
    while run.poll() is None:
        try:
            with open('/proc/%d/status' % run.pid) as f:
                for line in f:
                    if line.startswith('VmHWM:'):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.005)
    seconds = time.monotonic() - started
    shutil.rmtree(out)
    if run.returncode != 0:
        sys.exit('the run over %s failed: %r' % (box, run.stderr.read()[:300]))
    return peak, seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--binary', required=True)
    ap.add_argument('--mib', type=int, default=1024)
    ap.add_argument('--work', default='build-bench/long-date')
    options = ap.parse_args()
    binary = os.path.abspath(options.binary)
    os.makedirs(options.work, exist_ok=True)
    work = os.path.abspath(options.work)
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(INI)
    long_box = os.path.join(work, 'date-%dmib.txt' % options.mib)
    make_box(long_box, options.mib)
    long_peak, seconds = peak_of_run(binary, work, long_box)
    print('Date: line of %d MiB: peak resident %.1f MiB, in %.1f s'
          % (options.mib, long_peak / 1024, seconds))


if __name__ == '__main__':
    main()
