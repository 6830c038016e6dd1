#!/usr/bin/env python3
"""Checks that bench/route.py routes every mail like mailsift does.

    verify_routing.py --binary MAILSIFT --mailbox MAILBOX --work DIR --config simple [--config worst]

For each configuration both split MAILBOX into fresh directories; the two destination trees
must hold the same files with the same bytes. The mails of each tree are counted too (files plus
the delimiter lines in them): mailsift's figures are then known to be those of the whole mailbox,
with no mail skipped that the configuration routes. Exits 1 on the first difference.
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def tree(root):
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            files[os.path.relpath(p, root)] = p
    return files


def count_mails(files, delimiter_line):
    total = 0
    for p in files.values():
        with open(p, "rb") as f:
            data = f.read()
        total += 1 + data.count(b"\r\n" + delimiter_line) + data.startswith(delimiter_line)
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--mailbox", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--config", action="append", required=True)
    args = ap.parse_args()
    with open(args.mailbox, "rb") as f:
        mails = f.read().count(b"\n\x0c\r\n") + 1
    env = dict(os.environ, LC_ALL="C")
    env.pop("MAILSIFT_DRIVES", None)
    failed = False
    for config in args.config:
        work = os.path.join(args.work, config)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(os.path.join(work, "py"))
        ini = os.path.join(work, "mailsift.INI")
        shutil.copyfile(os.path.join(HERE, "config", config + ".INI"), ini)
        subprocess.run([os.path.abspath(args.binary), os.path.abspath(args.mailbox)], cwd=work,
                       env=env, stdout=subprocess.DEVNULL, check=True)
        subprocess.run([sys.executable, os.path.join(HERE, "route.py"), ini,
                        os.path.abspath(args.mailbox)], cwd=os.path.join(work, "py"), check=True)
        ours, theirs = tree(os.path.join(work, "out")), tree(os.path.join(work, "py", "out"))
        problems = sorted(set(ours) ^ set(theirs))
        for name in sorted(set(ours) & set(theirs)):
            with open(ours[name], "rb") as a, open(theirs[name], "rb") as b:
                if a.read() != b.read():
                    problems.append(name)
        written = count_mails(ours, b"\x0c\r\n")
        if problems:
            failed = True
            print("%s: route.py differs from mailsift in %d files, e.g. %s"
                  % (config, len(problems), ", ".join(problems[:5])))
        else:
            print("%s: route.py and mailsift agree on %d files; %d of %d mails written"
                  % (config, len(ours), written, mails))
        if written != mails:
            failed = True
            print("%s: %d mails were not written anywhere" % (config, mails - written))
        shutil.rmtree(work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
