#!/usr/bin/env python3
"""A Maildir export of 100,000 mails beside its floor (maildir_floor.cc: each mail's bytes into
a new file, its time set, renamed into place), an mbox export of the benchmark's largest
mailbox (200,000 mails, 1031 MB) beside `cat` of it, and an mbox export of one mail of
--big-mib MiB (Shift-JIS text lines), whose peak resident memory shows that the export holds a
line at a time, not a mail. Time (the best of --reps runs) and peak resident memory of each.

    export_maildir.py --binary build-release/mailsift --floor build-release/maildir_floor \\
        [--mails 100000] [--mbox-mails 200000] [--big-mib 256] [--only maildir|mbox]
        [--reps 3] [--work DIR] [--report FILE]

The mailboxes are generated once in the work directory (gen_mailbox.py, seed 1999) and kept.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INI = b'DLMT=$0C\r\n*,*,OTHER.TXT\r\n'


def timed(command, cwd, stdout=subprocess.DEVNULL):
    """(seconds, peak resident KiB) of one run; the peak read from /proc while it runs, as its
    rusage would count the pages of this interpreter, which it is spawned from."""
    started = time.monotonic()
    child = subprocess.Popen(command, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                             env=dict(os.environ, LC_ALL='C'))
    peak = 0
    while child.poll() is None:
        try:
            with open('/proc/%d/status' % child.pid) as f:
                for line in f:
                    if line.startswith('VmHWM:'):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.02)
    took = time.monotonic() - started
    if child.returncode != 0:
        sys.exit('%s: status %d: %s' % (command[0], child.returncode, child.stderr.read()[:300]))
    return took, peak


def best(reps, prepare, command, cwd, stdout=None):
    runs = []
    for _ in range(reps):
        prepare()
        if stdout is None:
            runs.append(timed(command, cwd))
        else:
            with open(stdout, 'wb') as out:
                runs.append(timed(command, cwd, out))
    return min(t for t, _ in runs), max(p for _, p in runs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--binary', required=True)
    ap.add_argument('--floor', required=True)
    ap.add_argument('--mails', type=int, default=100000)
    ap.add_argument('--mbox-mails', type=int, default=200000)
    ap.add_argument('--big-mib', type=int, default=256)
    ap.add_argument('--only', choices=('maildir', 'mbox'))
    ap.add_argument('--reps', type=int, default=3)
    ap.add_argument('--work', default='build-bench/export')
    ap.add_argument('--report')
    options = ap.parse_args()
    binary, floor = os.path.abspath(options.binary), os.path.abspath(options.floor)
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)

    def mailbox(mails):
        box = os.path.join(work, 'INBOX%d.TXT' % mails)
        if not os.path.exists(box):
            subprocess.run([sys.executable, os.path.join(HERE, 'gen_mailbox.py'), '--mails',
                            str(mails), '--out', box + '.part'], check=True)
            os.rename(box + '.part', box)
        return box

    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(INI)
    box = mailbox(options.mails) if options.only != 'mbox' else None
    mbox_box = mailbox(options.mbox_mails) if options.only != 'maildir' else None
    maildir = os.path.join(work, os.path.basename(box)[:-4]) if box else None
    floor_dir = os.path.join(work, 'floor')
    mbox = os.path.join(work, os.path.basename(mbox_box)[:-4] + '.mbox') if mbox_box else None
    copy = os.path.join(work, 'copy')
    big_box = os.path.join(work, 'BIG%d.TXT' % options.big_mib) if options.only != 'maildir' else None
    if big_box and not os.path.exists(big_box):
        line = '10時～11時 明日の会議は十時からです From the archive'.encode('cp932') + b'\r\n'
        with open(big_box + '.part', 'wb') as f:
            f.write(b'From: big@example.jp\r\nSubject: big\r\nDate: Thu, 3 Jun 1999 10:00:00 +0900\r\n'
                    b'MIME-Version: 1.0\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n')
            block = line * ((1 << 20) // len(line))
            for _ in range(options.big_mib):
                f.write(block)
        os.rename(big_box + '.part', big_box)
    big_mbox = big_box[:-4] + '.mbox' if big_box else None

    def clear():
        for path in (maildir, floor_dir):
            if path:
                shutil.rmtree(path, ignore_errors=True)
        for path in (mbox, copy, big_mbox):
            if path and os.path.exists(path):
                os.remove(path)

    rows = []
    if options.only != 'mbox':
        rows += [
            ('mailsift --export maildir', best(options.reps, clear, [binary, '--export', 'maildir',
                                                                     os.path.basename(box)], work)),
            ('maildir floor', best(options.reps, clear, [floor, box, floor_dir], work)),
        ]
    if options.only != 'maildir':
        rows += [
            ('mailsift --export mbox', best(options.reps, clear, [binary, '--export', 'mbox',
                                                                  os.path.basename(mbox_box)],
                                            work)),
            ('cat', best(options.reps, clear, ['cat', mbox_box], work, stdout=copy)),
            ('mailsift --export mbox of one %d MiB mail' % options.big_mib,
             best(options.reps, clear, [binary, '--export', 'mbox', os.path.basename(big_box)],
                  work)),
        ]
    clear()
    parts = []
    if options.only != 'mbox':
        parts.append('Maildir export of %d mails (%.0f MB)'
                     % (options.mails, os.path.getsize(box) / 1e6))
    if options.only != 'maildir':
        parts.append('mbox export of %d mails (%.0f MB)'
                     % (options.mbox_mails, os.path.getsize(mbox_box) / 1e6))
    lines = ['', '## ' + '; '.join(parts) + ', best of %d' % options.reps, '',
             '| run | seconds | peak RSS MiB |', '|---|---|---|']
    lines += ['| %s | %.2f | %.1f |' % (label, t, peak / 1024) for label, (t, peak) in rows]
    t = {label: seconds for label, (seconds, _) in rows}
    ratios = []
    if 'maildir floor' in t:
        ratios.append('maildir: %.2fx its floor' % (t['mailsift --export maildir'] /
                                                   t['maildir floor']))
    if 'cat' in t:
        ratios.append('mbox: %.2fx cat' % (t['mailsift --export mbox'] / t['cat']))
    lines += ['', '; '.join(ratios)]
    text = '\n'.join(lines) + '\n'
    print(text)
    if options.report:
        with open(options.report, 'a') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
