#!/usr/bin/env python3
"""A run killed with SIGKILL in the middle of a large mailbox, then the same command again.

The killed run is stopped after a chosen number of progress lines: the test reads its standard
output up to there and kills it at once. The run cannot have finished by then, since it blocks
on its full output pipe long before its last mail, so it is always killed in the middle; where
exactly (between mails, or inside one that reaches the file in several writes) is up to the
scheduler, and the checks hold for every place:
- after the kill every destination holds whole mails of the mailbox, in order, and at most one
  destination ends in a torn mail, the beginning of the mail that was being written;
- the torn mail, if any, is in the destination of the last progress line that the killed run
  wrote;
- the rerun resumes: every destination then holds every mail sent there exactly once, whole, in
  order, as one run that was never stopped would have left it; what the killed run wrote stays
  as it was but for the torn mail, which the rerun cuts off; and the rerun says so in one line
  (where it resumed, and where it cut the torn mail).
- mailsift --verify says so: after the kill, the mails written whole are found, the torn one is
  torn (in that destination) and the rest missing (status 4); after the rerun every mail is
  found once (status 0), and nothing is left that no input accounts for.

usage: crash_and_rerun.py --binary PATH [--witness LIB]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402
import resume_messages as said_  # noqa: E402
from witness import witness_signals  # noqa: E402

MAILS = 6000
KILL_AFTER = 1500  # progress lines read before the kill


def body_lines(number):
    # Every tenth mail is larger than the writer's buffer: most of the run's time goes to them,
    # so the kill often lands inside a mail.
    return 1500 if number % 10 == 3 else 1 + number % 4


def start_run(binary, work, err):
    return subprocess.Popen([binary, '/oout', 'INBOX.TXT'], cwd=work, stdout=subprocess.PIPE,
                            stderr=err, stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL='C'))


def kill_in_the_middle(binary, work):
    with tempfile.TemporaryFile(dir=work) as err:
        run = start_run(binary, work, err)
        seen = 0
        while seen < KILL_AFTER:
            line = run.stdout.readline()
            if not line:
                break
            seen += line.startswith(b'-> ')
        run.send_signal(signal.SIGKILL)
        last = None
        for line in [line] + run.stdout.read().splitlines(keepends=True):
            if line.startswith(b'-> ') and line.endswith(b'\n'):
                last = line
        run.stdout.close()
        return run.wait(timeout=60), seen, last_destination(last)


def last_destination(line):
    """The destination of a progress line "-> out\\DIR\\NAME", relative to out."""
    if line is None:
        return None
    path = line[3:].rstrip(b'\r\n').decode('cp932')
    return os.path.join(*path.split('\\')[1:])


def check_killed(found, expected_order):
    """Destinations hold whole mails in mailbox order; at most one ends in a torn mail."""
    failures = []
    torn = []
    for dest, data in sorted(found.items()):
        order = expected_order.get(dest, [])
        pieces = mailboxes.split_mails(data)
        count = len(pieces)
        if count > len(order) or pieces[:-1] != order[:count - 1]:
            failures.append('%s: %d pieces, not the first mails sent there, whole and in order'
                            % (dest, count))
        elif pieces[-1] != order[count - 1]:
            torn.append(dest)
            if not order[count - 1].startswith(pieces[-1]):
                failures.append('%s: its last mail is no beginning of the mail due there' % dest)
    if len(torn) > 1:
        failures.append('torn mails in %s: only the mail being written may be torn' % torn)
    return failures, torn


def check_rerun(killed, found, expected_order, torn, said):
    failures = []
    for dest, order in sorted(expected_order.items()):
        data = found.get(dest)
        if data is None or mailboxes.split_mails(data) != order:
            failures.append('%s: not every mail sent there, once, whole and in order' % dest)
            continue
        before = killed.get(dest, b'')
        if dest not in torn and not data.startswith(before):
            failures.append('%s: the rerun changed what the killed run had written' % dest)
    for dest in sorted(set(found) - set(expected_order)):
        failures.append('%s: no mail was sent there' % dest)
    lines = [line for line in said.splitlines() if said_.resumed(line, 'INBOX.TXT')]
    if len(lines) != 1:
        failures.append('the rerun did not say in one line where it resumed: %r' % said[:300])
    elif torn and not said_.cut_in(lines[0], 'out\\' + torn[0].replace(os.sep, '\\')):
        failures.append('the rerun did not say that it cut the torn mail off %s: %r' % (torn[0], lines[0]))
    elif not torn and said_.CUT in lines[0]:
        failures.append('the rerun cut a mail that was whole: %r' % lines[0])
    return failures


TALLY = re.compile('^INBOX.TXT: (\\d+) 通読み込み: 確認 (\\d+) 通、スキップ 0 通、欠落 (\\d+) 通、'
                   '破損 (\\d+) 通、重複 (\\d+) 通$', re.M)
UNACCOUNTED = re.compile('^  -> .*: \\d+ 通、どの入力にもないメール (\\d+) 通$', re.M)


def check_verify(binary, work, status, tally, unaccounted, torn_in=None):
    """What --verify says of the destinations: its status, the input's tally (read, found,
    missing, torn, doubled), the mails that no input accounts for, where the torn mail is."""
    result = subprocess.run([binary, '--verify', '/oout', 'INBOX.TXT'], cwd=work,
                            capture_output=True, stdin=subprocess.DEVNULL,
                            env=dict(os.environ, LC_ALL='C'))
    report = result.stdout.decode('cp932')
    failures = []
    got = TALLY.search(report)
    got = tuple(int(n) for n in got.groups()) if got else None
    others = sum(int(n) for n in UNACCOUNTED.findall(report))
    if result.returncode != status or got != tally or others != unaccounted or result.stderr:
        failures.append('--verify ended with %d, tally %s, %d unaccounted (expected %d, %s, %d): %s%s'
                        % (result.returncode, got, others, status, tally, unaccounted,
                           report[-600:], result.stderr[:300]))
    if torn_in is not None:
        shown = '\\'.join(['out'] + torn_in.split(os.sep))
        if not re.search('^  破損: INBOX.TXT .* -> %s ' % re.escape(shown), report, re.M):
            failures.append('--verify does not say that the mail in %s is torn: %s' % (shown, report[-600:]))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--witness', help='the signal witness library')
    options = parser.parse_args()
    witness_signals(options.witness, 'crash_and_rerun.py')
    binary = os.path.abspath(options.binary)
    failures = []
    with tempfile.TemporaryDirectory(prefix='mailsift-crash-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(mailboxes.INI)
        mails = [mailboxes.make_mail('crash', n, body_lines(n)) for n in range(MAILS)]
        with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
            f.write(mailboxes.mailbox_bytes(mails))
        expected_order = {}
        for mail in mails:
            expected_order.setdefault(mailboxes.destination_of(mail), []).append(mail)
        out_dir = os.path.join(work, 'out')

        status, seen, last = kill_in_the_middle(binary, work)
        if status != -signal.SIGKILL or seen < KILL_AFTER:
            failures.append('the run ended with %d after %d mails, not killed in the middle'
                            % (status, seen))
        killed = mailboxes.destination_files(out_dir)
        found_failures, torn = check_killed(killed, expected_order)
        failures += found_failures
        # A progress line reaches its file before its mail: the torn mail is the last line's.
        if torn and torn != [last]:
            failures.append('torn mail in %s, but the last progress line names %s' % (torn, last))

        whole = sum(len(mailboxes.split_mails(d)) for d in killed.values()) - len(torn)
        failures += check_verify(binary, work, 4, (MAILS, whole, MAILS - whole - len(torn), len(torn), 0),
                                 0, torn[0] if torn else None)

        with tempfile.TemporaryFile(dir=work) as err:
            rerun = start_run(binary, work, err)
            try:
                said = rerun.communicate(timeout=120)[0]
            finally:
                if rerun.poll() is None:
                    rerun.kill()
                    rerun.communicate()
            rerun_status = rerun.returncode
            err.seek(0)
            rerun_err = err.read()
        if rerun_status != 0 or rerun_err:
            failures.append('the rerun ended with %d: %r' % (rerun_status, rerun_err[:300]))
        failures += check_rerun(killed, mailboxes.destination_files(out_dir), expected_order, torn,
                                said)
        failures += check_verify(binary, work, 0, (MAILS, MAILS, 0, 0, 0), 0)
        written = sum(len(mailboxes.split_mails(d)) for d in killed.values())
        print('killed after %d progress lines, %d mails or pieces in the destinations, torn: %s'
              % (seen, written, torn[0] if torn else 'none'))
    for failure in failures:
        print('FAIL ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
