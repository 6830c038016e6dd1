#!/usr/bin/env python3
"""The consumers of a mail's fate agree, on random INI files, mailboxes and destination trees:
the dry run, the run, --verify and --export.

Each round makes, in a scratch directory, an INI file (a delimiter, perhaps a CUTHEADER line
or RENAME=1, patterns that send mails to destinations of every kind a run meets, perhaps a fallback), a
mailbox INBOX.TXT of a few mails (the last one perhaps without its line end; perhaps a mail of
nothing or of empty lines alone among them), and a tree of
what was there before: a destination that is a directory, a FIFO, a read-only file, a file
that ends in a Ctrl-Z end mark, one whose last line lacks its end, one under a name in another
case, the input itself named as a destination. Then:
- the dry run changes nothing, and foretells the run: its status, its "-> " lines and its
  messages are the run's, and the files its explanation says the mails make are the files the
  run makes;
- after the run, --verify ends with 0 exactly when the run did (every mail it chose is whole
  in its destination), and with 4 once the last mail the run wrote is taken out of its file;
- --export of each destination the run wrote to holds exactly its mails: those that were there
  before and those that the run wrote, no more, none less.

usage: consumers_agree.py --binary PATH [--seed N] [--rounds N | --long] [--keep] [--witness LIB]
"""
import argparse
import mailbox
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from witness import witness_signals  # noqa: E402

ROUNDS = 150         # in make test: a fixed seed, a bounded count
LONG_ROUNDS = 2000   # --long
SEED = 35

WORDS = ['alpha', 'beta', 'gamma', 'delta']
# Destinations as the INI file names them, and what may stand under each name before the run.
PLAIN = ['A.TXT', 'SUB\\B.TXT', 'C.TXT']
KINDS = {
    'DIR.TXT': 'directory',
    'FIFO.TXT': 'fifo',
    'RO.TXT': 'read_only',
    'Z.TXT': 'ctrl_z',
    'OPEN.TXT': 'open_line',
    'CASE.TXT': 'other_case',
}
SPECIAL = ['INBOX.TXT', '/dev/null']


def mail_bytes(number, rng, last):
    mail = (b'From: %s@example.jp\r\nReceived: by relay %d\r\nSubject: %s %d\r\n\r\n'
            % (rng.choice(WORDS).encode(), number, rng.choice(WORDS).encode(), number))
    mail += b''.join(b'line %d of mail %d\r\n' % (n, number) for n in range(rng.randint(0, 3)))
    mail += b'end of mail %d' % number
    if not (last and rng.random() < 0.3):
        mail += b'\r\n'
    return mail


def stored_mail(tag):
    return b'From: before@example.jp\r\nSubject: kept %s\r\n\r\nkept\r\n' % tag.encode()


def make_round(work, rng):
    """Writes the round's files; what was there before, by destination name: its mail count."""
    delimiter = rng.choice([b'~', b'\x0c'])
    ini = [b'DLMT=~' if delimiter == b'~' else b'DLMT=$0C']
    if rng.random() < 0.3:
        ini.append(rng.choice([b'CUTHEADER=!Received', b'CUTHEADER=Subject', b'CUTHEADER=From']))
    if rng.random() < 0.3:
        ini.append(b'RENAME=1')
    names = PLAIN + list(KINDS) + SPECIAL
    for _ in range(rng.randint(1, 4)):
        field = rng.choice([b'Subject:', b'From:'])
        ini.append(b'%s,%s,%s' % (field, rng.choice(WORDS).encode(), rng.choice(names).encode()))
    if rng.random() < 0.6:
        ini.append(b'*,*,%s' % rng.choice(PLAIN + list(KINDS)).encode())
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(b''.join(line + b'\r\n' for line in ini))
    count = rng.randint(1, 6)
    mails = [mail_bytes(n, rng, n == count - 1) for n in range(count)]
    if rng.random() < 0.35:
        # A mail of nothing, or of empty lines alone, is a mail to every consumer; a mail that
        # no pattern takes follows it, so that it is never the last of its destination.
        at = rng.randrange(count)
        mails[at:at] = [rng.choice([b'', b'\r\n', b'\r\n\r\n']),
                        b'From: nobody@example.jp\r\nSubject: stray %d\r\n\r\nstray\r\n' % at]
    separator = delimiter + b'\r\n'
    inbox = mails[0]
    for mail in mails[1:]:
        inbox += (b'' if inbox.endswith(b'\n') or not inbox else b'\r\n') + separator + mail
    with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
        f.write(inbox)
    before = {}
    for name, kind in KINDS.items():
        if rng.random() < 0.5:
            continue
        path = os.path.join(work, name)
        if kind == 'directory':
            os.mkdir(path)
        elif kind == 'fifo':
            os.mkfifo(path)
        elif kind == 'read_only':
            with open(path, 'wb') as f:
                f.write(stored_mail(name))
            os.chmod(path, 0o444)
        elif kind == 'ctrl_z':
            with open(path, 'wb') as f:
                f.write(stored_mail(name) + b'\x1a')
        elif kind == 'open_line':
            with open(path, 'wb') as f:
                f.write(stored_mail(name)[:-2])
        elif kind == 'other_case':
            path = os.path.join(work, name.lower())
            with open(path, 'wb') as f:
                f.write(stored_mail(name))
        if kind not in ('directory', 'fifo'):
            before[name] = 1
    for name in PLAIN:
        if rng.random() < 0.3:
            path = os.path.join(work, *name.split('\\'))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(stored_mail(name))
            before[name] = 1
    return delimiter, before


def snapshot(root):
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISREG(st.st_mode):
                with open(path, 'rb') as f:
                    tree[rel] = (st.st_mode, f.read())
            else:
                tree[rel] = (st.st_mode, None)
    return tree


def run(binary, work, *args):
    result = subprocess.run([binary, *args], cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                            env=dict(os.environ, LC_ALL='C'))
    return result.returncode, result.stdout, result.stderr


def arrow_lines(out):
    return [line for line in out.splitlines() if line.startswith(b'-> ')]


NEW = ' [新規]'.encode('cp932')


def foretold_files(out):
    """The files that the dry run's explanation says a mail makes (its "-> " line, then a line
    that ends in the mark of a new file), as relative paths in lower case."""
    made, path = set(), None
    for line in out.splitlines():
        if line.startswith(b'-> '):
            path = line[3:].decode('cp932')
        elif path is not None and line.startswith(b'    ') and line.endswith(NEW):
            made.add(path.replace('\\', '/').lower())
    return made


def host_path(work, dos):
    """The file a destination name leads to, found in any case as the run finds it."""
    path = work
    for part in dos.split('\\'):
        names = os.listdir(path) if os.path.isdir(path) else []
        found = [n for n in names if n.lower() == part.lower()]
        path = os.path.join(path, part if part in names or not found else found[0])
    return path


def split_mails(data, delimiter):
    """The mails of a destination's text (up to its first Ctrl-Z), between delimiter lines."""
    data = data.split(b'\x1a', 1)[0]
    mails, current = [], []
    for line in data.splitlines(keepends=True):
        if line.rstrip(b'\r\n').replace(b'\r', b'') == delimiter and line.endswith(b'\n'):
            mails.append(b''.join(current))
            current = []
        else:
            current.append(line)
    mails.append(b''.join(current))
    return mails


def one_round(binary, number, rng, keep):
    failures = []
    work = tempfile.mkdtemp(prefix='mailsift-agree-')
    try:
        delimiter, before = make_round(work, rng)
        tree = snapshot(work)
        dry = run(binary, work, '-n', 'INBOX.TXT')
        if snapshot(work) != tree:
            failures.append('the dry run changed the tree')
        explained = run(binary, work, '-n', '-v', 'INBOX.TXT')
        made = foretold_files(explained[1])
        real = run(binary, work, 'INBOX.TXT')
        after = snapshot(work)
        # The input renamed by the run (RENAME=1) is the input under its new name.
        inbox = 'INBOX.000' if 'INBOX.000' in after else 'INBOX.TXT'
        new_files = {rel.replace(os.sep, '/').lower() for rel, (mode, _) in after.items()
                     if rel not in tree and stat.S_ISREG(mode) and rel != inbox
                     and not os.path.basename(rel).startswith('.mailsift-')}
        if made != new_files:
            failures.append('files made: foretold %r, made %r' % (sorted(made), sorted(new_files)))
        if dry[0] != real[0]:
            failures.append('the dry run ended with %d, the run with %d' % (dry[0], real[0]))
        if arrow_lines(dry[1]) != arrow_lines(real[1]):
            failures.append('"-> " lines: dry run %r, run %r' % (arrow_lines(dry[1]), arrow_lines(real[1])))
        if dry[2] != real[2]:
            failures.append('messages: dry run %r, run %r' % (dry[2], real[2]))

        verified = run(binary, work, '--verify', inbox)
        if (verified[0] == 0) != (real[0] == 0):
            failures.append('the run ended with %d, --verify with %d: %r %r'
                            % (real[0], verified[0], verified[1][-400:], verified[2]))

        written = {}
        for line in arrow_lines(real[1]):
            name = line[3:].decode('cp932')
            if name != '/dev/null':
                written[name] = written.get(name, 0) + 1
        for index, (name, count) in enumerate(sorted(written.items())):
            path = host_path(work, name)
            exports = os.path.join(work, 'exported', str(index))
            os.makedirs(exports)
            status, out, err = run(binary, work, '--export', 'mbox', '-o' + exports, name)
            made = os.listdir(exports)
            if status != 0 or len(made) != 1:
                failures.append('--export of %s: %d %r, made %r' % (name, status, err, made))
                continue
            box = mailbox.mbox(os.path.join(exports, made[0]), create=False)
            subjects = [m['Subject'] for m in box]
            box.close()
            with open(path, 'rb') as f:
                held = split_mails(f.read(), delimiter)
            if len(subjects) != before.get(name, 0) + count or len(held) != len(subjects):
                failures.append('%s: %d mails exported, %d held, %d before and %d written'
                                % (name, len(subjects), len(held), before.get(name, 0), count))

        if real[0] == 0 and written:
            name = sorted(written)[rng.randrange(len(written))]
            path = host_path(work, name)
            with open(path, 'rb') as f:
                mails = split_mails(f.read(), delimiter)
            if len(mails) == 1:
                os.remove(path)
            else:
                with open(path, 'wb') as f:
                    f.write((delimiter + b'\r\n').join(mails[:-1]))
            status, out, err = run(binary, work, '--verify', inbox)
            if status != 4:
                failures.append('the last mail of %s taken out: --verify ended with %d: %r %r'
                                % (name, status, out[-400:], err))
    finally:
        for dirpath, dirnames, filenames in os.walk(work):
            for name in filenames:
                path = os.path.join(dirpath, name)
                if not os.path.islink(path) and stat.S_ISREG(os.lstat(path).st_mode):
                    os.chmod(path, 0o644)
        if failures and keep:
            failures.insert(0, 'round %d, kept in %s' % (number, work))
        else:
            if failures:
                failures.insert(0, 'round %d (--keep keeps its directory)' % number)
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--seed', type=int, default=SEED)
    parser.add_argument('--rounds', type=int, default=ROUNDS)
    parser.add_argument('--long', action='store_true', help='%d rounds' % LONG_ROUNDS)
    parser.add_argument('--keep', action='store_true', help="keep a failed round's directory")
    parser.add_argument('--witness', help='the signal witness library')
    options = parser.parse_args()
    witness_signals(options.witness, 'consumers_agree.py')
    rounds = LONG_ROUNDS if options.long else options.rounds
    rng = random.Random(options.seed)
    binary = os.path.abspath(options.binary)
    failed = 0
    for number in range(rounds):
        failures = one_round(binary, number, rng, options.keep)
        for failure in failures:
            print(('FAIL ' if failure is failures[0] else '  ') + failure)
        failed += bool(failures)
    print('seed %d: %d rounds, %d failed' % (options.seed, rounds, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
