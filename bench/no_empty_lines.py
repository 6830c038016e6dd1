#!/usr/bin/env python3
"""Times mailsift on mailboxes whose mails have no empty line at all, at two sizes.

    no_empty_lines.py --binary build-release/mailsift [--sizes 2000,8000] [--work DIR]

Such a header runs on into the mails behind it, up to the end of the file, for every pattern
that it does not match; the scanner must still take time in proportion to the size. The mails
are the benchmark's (gen_mailbox.py, seed 1999) with their empty lines taken out, split with the
`worst` configuration (most of its 51 patterns name headers the mails lack). Prints the median
of three runs per size and how the largest compares with the smallest.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_bench  # noqa: E402  (the benchmark's work directory)


def make_box(work, mails):
    box = os.path.join(work, "no-empty-%d.txt" % mails)
    if not os.path.exists(box):
        full = box + ".full"
        subprocess.run([sys.executable, os.path.join(HERE, "gen_mailbox.py"), "--mails", str(mails),
                        "--seed", "1999", "--out", full], check=True, stdout=subprocess.DEVNULL)
        with open(full, "rb") as f:
            lines = f.read().split(b"\r\n")
        with open(box, "wb") as f:
            f.write(b"\r\n".join(line for line in lines if line))
        os.remove(full)
    return box


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--sizes", default="2000,8000")
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    args.work = args.work or os.path.join(run_bench.default_work(), "no-empty")
    os.makedirs(args.work, exist_ok=True)
    shutil.copyfile(os.path.join(HERE, "config", "worst.INI"), os.path.join(args.work, "mailsift.INI"))
    medians = {}
    for mails in [int(s) for s in args.sizes.split(",")]:
        box = make_box(args.work, mails)
        walls = []
        for _ in range(3):
            out = os.path.join(args.work, "out")
            shutil.rmtree(out, ignore_errors=True)
            start = time.perf_counter()
            subprocess.run([os.path.abspath(args.binary), os.path.abspath(box)], cwd=args.work,
                           stdout=subprocess.DEVNULL, check=True, env=dict(os.environ, LC_ALL="C"))
            walls.append(time.perf_counter() - start)
        medians[mails] = statistics.median(walls)
        print("no empty lines, %d mails (%.1f MB): %.3f s" % (
            mails, os.path.getsize(box) / 1e6, medians[mails]))
    small, large = min(medians), max(medians)
    print("no empty lines: %d mails take %.2fx the time of %d mails" % (
        large, medians[large] / medians[small], small))


if __name__ == "__main__":
    main()
