#!/usr/bin/env python3
"""mailsift --verify after real runs: a table of what can happen to sorted mail between the run
and the day the mailbox is to be deleted, and what the verification must say about it.

Each case sorts small mailboxes with the real binary, changes the result as a crash, another
program, a disk or the user would (a mail removed, changed by a byte, torn, doubled; the INI
edited; a destination gone or unreadable), then verifies. It checks the exit status, the lines
of the report that the case is about (byte for byte, as CP932 text), and that the verification
changed nothing: every file and directory, their times included, is as it was.

With --wine the binary is mailsift.exe, run by Wine (WINEPREFIX from the environment); the
cases about Linux alone (signals, other users) are skipped there.

usage: verify_after_runs.py --binary PATH [--wine] [NAME ...]
"""
import argparse
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'robust'))
from children import ended_at_the_end, wait_until_blocked  # noqa: E402

INI = (b'DLMT=$0C\r\n'
       b'OUTDIR=sorted\r\n'
       b'RENAME=0\r\n'
       b'CUTHEADER=!X-Mailer:\r\n'
       b'From:,alice@,ALICE.TXT\r\n'
       b'Subject:,[news],NEWS\\%yy%m.TXT\r\n'
       b'*,*,OTHER.TXT\r\n')


def mail(sender, subject, date, body, x_mailer=False, line_end=True):
    lines = [b'From: ' + sender, b'Subject: ' + subject, b'Date: ' + date]
    if x_mailer:
        lines.append(b'X-Mailer: Becky! 2.0')
    text = b'\r\n'.join(lines + [b''] + body)
    return text + b'\r\n' if line_end else text


# The first input: two mails for alice (one with a header line that the filter drops), two
# mailing-list mails of two months, one for the fallback, and a last one without a line end,
# which a later mail appended behind must not spoil.
INBOX = [
    mail(b'alice@example.jp', b'lunch', b'Mon, 3 May 1999 10:00:00 +0900', [b'at noon?'], True),
    mail(b'news@example.jp', b'[news] May', b'Tue, 4 May 1999 10:00:00 +0900',
         ['\u30cb\u30e5\u30fc\u30b9 \u8868'.encode('cp932'), b'second line']),
    mail(b'bob@example.jp', b'invoice', b'Wed, 5 May 1999 10:00:00 +0900', [b'please pay']),
    mail(b'news@example.jp', b'[news] June', b'Thu, 3 Jun 1999 10:00:00 +0900', [b'june text']),
    mail(b'alice@example.jp', b'dinner', b'Fri, 4 Jun 1999 10:00:00 +0900', [b'at seven']),
    mail(b'carol@example.jp', b'open end', b'Sat, 5 Jun 1999 10:00:00 +0900', [b'no line end'],
         line_end=False),
]
# A second input sharing destinations with the first.
OTHERS = [
    mail(b'alice@example.jp', b'again', b'Mon, 7 Jun 1999 10:00:00 +0900', [b'second box']),
    mail(b'dave@example.jp', b'hello', b'Tue, 8 Jun 1999 10:00:00 +0900', [b'from dave']),
]
DELIMITER = b'\x0c\r\n'


def mailbox(mails):
    return DELIMITER.join(mails)


def offset_of(mails, number):
    """The byte offset of mail `number` (from 1) in the mailbox of these mails."""
    return sum(len(m) + len(DELIMITER) for m in mails[:number - 1])


class Work:
    def __init__(self, binary, wine):
        self.dir = tempfile.mkdtemp(prefix='mailsift-verify-')
        self.binary = binary
        self.wine = wine
        self.write('mailsift.INI', INI)
        self.write('INBOX.TXT', mailbox(INBOX))
        self.write('OTHERS.TXT', mailbox(OTHERS))

    def path(self, rel):
        return os.path.join(self.dir, *rel.split('/'))

    def write(self, rel, data):
        os.makedirs(os.path.dirname(self.path(rel)), exist_ok=True)
        with open(self.path(rel), 'wb') as f:
            f.write(data)

    def read(self, rel):
        with open(self.path(rel), 'rb') as f:
            return f.read()

    def command(self, args, user=None):
        command = (['wine', self.binary] if self.wine else [self.binary]) + args
        if user is not None:
            command = ['setpriv', '--reuid=%d' % user, '--regid=%d' % user, '--clear-groups'] + command
        return command

    def env(self):
        env = dict(os.environ, LC_ALL='C.UTF-8' if self.wine else 'C')
        env.pop('MAILSIFT_DRIVES', None)
        return env

    def start(self, args):
        return subprocess.Popen(self.command(args), cwd=self.dir, env=self.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def run(self, *args, user=None):
        result = subprocess.run(self.command(list(args), user), cwd=self.dir, env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return result.returncode, text(result.stdout), text(result.stderr)

    def sort(self, *args):
        status, out, err = self.run(*args)
        if status != 0:
            raise AssertionError('the run failed (%d): %s%s' % (status, out, err))

    def remove(self):
        for dirpath, dirnames, _ in os.walk(self.dir):
            for name in dirnames:
                os.chmod(os.path.join(dirpath, name), 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)


def text(data):
    return data.decode('cp932', errors='backslashreplace').replace('\r\n', '\n')


def stamps(root):
    """Every entry below root: relative path -> (bytes or None, mtime, mode)."""
    table = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            data = None
            if os.path.isfile(path) and os.access(path, os.R_OK):
                with open(path, 'rb') as f:
                    data = f.read()
            table[os.path.relpath(path, root)] = (data, st.st_mtime_ns, st.st_mode)
    return table


def cut_mail(data, number, change):
    """The destination's bytes with its mail `number` (from 1) given to change(bytes)."""
    mails = data.split(DELIMITER)
    mails[number - 1] = change(mails[number - 1])
    return DELIMITER.join(m for m in mails if m is not None)


def missing_line(word, input_name, mails, number, subject, destination, tail=''):
    return '  %s: %s %d 通目 (オフセット %d) Subject: %s -> %s%s' % (
        word, input_name, number, offset_of(mails, number), subject, destination, tail)


# The cases: name, what is done before the verification (given the Work), the verification's
# arguments, its status, and lines its report must hold. A case whose `only` is 'linux' needs
# what Wine lacks.
def found_after_a_run(w):
    w.sort('INBOX.TXT')


def found_with_o(w):
    w.sort('/oelsewhere', 'INBOX.TXT')


def found_in_another_case(w):
    # The lookup finds a destination in another case, as the run appended to it.
    w.sort('INBOX.TXT')
    os.rename(w.path('sorted/OTHER.TXT'), w.path('sorted/other.txt'))


def two_inputs(w):
    w.sort('INBOX.TXT')
    w.sort('OTHERS.TXT')


def renamed_input(w):
    w.write('mailsift.INI', INI.replace(b'RENAME=0', b'RENAME=1'))
    w.sort('INBOX.TXT')


def two_spellings_of_one_destination(w):
    # The lookup in any case sends the news to the file that alice's mail made first.
    w.write('mailsift.INI', INI.replace(b'NEWS\\%yy%m.TXT', b'alice.txt'))
    w.sort('INBOX.TXT')


def mail_removed(w):
    w.write('sorted/ALICE.TXT', cut_mail(w.read('sorted/ALICE.TXT'), 2, lambda m: None))


def one_byte_changed(w):
    w.write('sorted/NEWS/199905.TXT', w.read('sorted/NEWS/199905.TXT').replace(b'second', b'secend'))


def mail_torn(w):
    # A crash in the middle of the news mail's last line.
    data = w.read('sorted/NEWS/199905.TXT')
    w.write('sorted/NEWS/199905.TXT', data[:data.index(b'second') + 3])


def torn_then_appended(w):
    # The torn mail is followed by a later run's mail: the writer ended the open line first.
    data = w.read('sorted/OTHER.TXT')
    w.write('sorted/OTHER.TXT', data[:data.index(b'please') + 2])
    w.sort('OTHERS.TXT')


def mail_doubled(w):
    # Both mails copied once more behind the last, the open line ended first, as the writer does.
    data = w.read('sorted/OTHER.TXT')
    w.write('sorted/OTHER.TXT', data + b'\r\n' + DELIMITER + data)


def sorted_again(w):
    # What a rerun "to be sure" did before the ledger, and does with --again.
    w.sort('--again', 'INBOX.TXT')


def other_mails_are_no_fault(w):
    w.write('sorted/ALICE.TXT', mail(b'alice@example.jp', b'old', b'Sun, 2 May 1999 10:00:00 +0900',
                                     [b'sorted years ago']))
    w.sort('INBOX.TXT')


def ini_changed_since(w):
    w.sort('INBOX.TXT')
    w.write('mailsift.INI', INI.replace(b'*,*,OTHER.TXT', b'From:,carol@,CAROL.TXT\r\n*,*,OTHER.TXT'))


def skipped_mails(w):
    w.write('mailsift.INI', INI.replace(b'*,*,OTHER.TXT\r\n', b''))
    w.sort('INBOX.TXT')


def dropped_mails(w):
    w.write('mailsift.INI', INI.replace(b'*,*,OTHER.TXT', b'*,*,/dev/null'))
    w.sort('INBOX.TXT')


def destination_missing(w):
    os.remove(w.path('sorted/OTHER.TXT'))


def destination_is_a_directory(w):
    os.remove(w.path('sorted/OTHER.TXT'))
    os.mkdir(w.path('sorted/OTHER.TXT'))


def destination_is_a_fifo(w):
    os.remove(w.path('sorted/OTHER.TXT'))
    os.mkfifo(w.path('sorted/OTHER.TXT'))


def destination_unreadable(w):
    """Nobody is given the work directory and all in it, whatever the umask made their modes:
    all but the destination of mode 0 is theirs to read."""
    os.chmod(w.path('sorted/OTHER.TXT'), 0)
    for dirpath, dirnames, filenames in os.walk(w.dir):
        for name in [dirpath] + [os.path.join(dirpath, n) for n in dirnames + filenames]:
            os.chown(name, 65534, 65534)


def input_missing(w):
    w.sort('INBOX.TXT')


def stopped_run(w):
    # A run stopped by a signal while it waits for a destination that another program holds.
    w.write('sorted/OTHER.TXT', mail(b'x@example.jp', b'kept', b'Sun, 2 May 1999 10:00:00 +0900', [b'x']))
    with open(w.path('sorted/OTHER.TXT'), 'rb') as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        with ended_at_the_end([w.start(['INBOX.TXT'])]) as (run,):
            if not wait_until_blocked(run):
                raise AssertionError('the run did not wait for sorted/OTHER.TXT')
            run.send_signal(signal.SIGTERM)
            run.communicate(timeout=30)
        if run.returncode != 128 + signal.SIGTERM:
            raise AssertionError('the run was not stopped: %d' % run.returncode)


def stopped_and_run_again(w):
    # The stopped run, then the same command again, which resumes where the stopped run was.
    stopped_run(w)
    w.sort('INBOX.TXT')


def sorted_then(step):
    def prepare(w):
        w.sort('INBOX.TXT')
        step(w)
    return prepare


ALL_FOUND = '検証結果: すべてのメールがあります (%d 通、スキップ %d 通、重複 %d 通)'
NEWS_MAY = 'sorted\\NEWS\\199905.TXT'

CASES = [
    ('every_mail_found_after_a_run', found_after_a_run, ['INBOX.TXT'], 0,
     ['INBOX.TXT: 6 通読み込み: 確認 6 通、スキップ 0 通、欠落 0 通、破損 0 通、重複 0 通',
      '  -> sorted\\ALICE.TXT: 2 通、どの入力にもないメール 0 通',
      ALL_FOUND % (6, 0, 0)]),
    ('every_mail_found_under_the_o_directory', found_with_o, ['/oelsewhere', 'INBOX.TXT'], 0,
     ['  -> elsewhere\\ALICE.TXT: 2 通、どの入力にもないメール 0 通', ALL_FOUND % (6, 0, 0)]),
    ('without_o_the_ini_directory_is_looked_in', found_with_o, ['INBOX.TXT'], 4,
     ['  -> sorted\\ALICE.TXT: ファイルがありません',
      '検証結果: 欠落 6 通、破損 0 通のメールがあります']),
    ('a_destination_in_another_case_is_found', found_in_another_case, ['INBOX.TXT'], 0,
     [ALL_FOUND % (6, 0, 0)]),
    ('two_inputs_into_shared_destinations', two_inputs, ['INBOX.TXT', 'OTHERS.TXT'], 0,
     ['OTHERS.TXT: 2 通読み込み: 確認 2 通、スキップ 0 通、欠落 0 通、破損 0 通、重複 0 通',
      '  -> sorted\\ALICE.TXT: 3 通、どの入力にもないメール 0 通',
      '  -> sorted\\OTHER.TXT: 3 通、どの入力にもないメール 0 通',
      ALL_FOUND % (8, 0, 0)]),
    ('one_input_of_two_leaves_the_others_mails_unaccounted', two_inputs, ['OTHERS.TXT'], 0,
     ['  -> sorted\\ALICE.TXT: 3 通、どの入力にもないメール 2 通',
      '  -> sorted\\OTHER.TXT: 3 通、どの入力にもないメール 2 通', ALL_FOUND % (2, 0, 0)]),
    ('one_file_under_two_spellings_is_one_destination', two_spellings_of_one_destination,
     ['INBOX.TXT'], 0,
     ['  -> sorted\\ALICE.TXT: 4 通、どの入力にもないメール 0 通', ALL_FOUND % (6, 0, 0)]),
    ('the_renamed_input_is_verified', renamed_input, ['INBOX.000'], 0, [ALL_FOUND % (6, 0, 0)]),
    ('a_removed_mail_is_missing', sorted_then(mail_removed), ['INBOX.TXT'], 4,
     [missing_line('欠落', 'INBOX.TXT', INBOX, 5, 'dinner', 'sorted\\ALICE.TXT'),
      '  -> sorted\\ALICE.TXT: 1 通、どの入力にもないメール 0 通',
      '検証結果: 欠落 1 通、破損 0 通のメールがあります']),
    ('a_mail_changed_by_a_byte_is_missing', sorted_then(one_byte_changed), ['INBOX.TXT'], 4,
     [missing_line('欠落', 'INBOX.TXT', INBOX, 2, '[news] May', NEWS_MAY),
      '  -> %s: 1 通、どの入力にもないメール 1 通' % NEWS_MAY]),
    ('a_torn_mail_is_torn', sorted_then(mail_torn), ['INBOX.TXT'], 4,
     [missing_line('破損', 'INBOX.TXT', INBOX, 2, '[news] May', NEWS_MAY, ' (先頭 %d バイトのみ)' % (
         INBOX[1].index(b'second') + 3)),
      '  -> %s: 1 通、どの入力にもないメール 0 通' % NEWS_MAY,
      '検証結果: 欠落 0 通、破損 1 通のメールがあります']),
    ('a_torn_mail_with_a_later_mail_behind_it', sorted_then(torn_then_appended),
     ['INBOX.TXT', 'OTHERS.TXT'], 4,
     [missing_line('破損', 'INBOX.TXT', INBOX, 3, 'invoice', 'sorted\\OTHER.TXT', ' (先頭 %d バイトのみ)' % (
         INBOX[2].index(b'please') + 2)),
      missing_line('欠落', 'INBOX.TXT', INBOX, 6, 'open end', 'sorted\\OTHER.TXT'),
      '  -> sorted\\OTHER.TXT: 2 通、どの入力にもないメール 0 通']),
    ('a_doubled_mail_is_said', sorted_then(mail_doubled), ['INBOX.TXT'], 4,
     ['INBOX.TXT: 6 通読み込み: 確認 6 通、スキップ 0 通、欠落 0 通、破損 0 通、重複 2 通',
      missing_line('重複', 'INBOX.TXT', INBOX, 3, 'invoice', 'sorted\\OTHER.TXT', ' (2 回)'),
      ALL_FOUND % (6, 0, 2)]),
    ('an_input_sorted_again_is_doubled', sorted_then(sorted_again), ['INBOX.TXT'], 4,
     ['INBOX.TXT: 6 通読み込み: 確認 6 通、スキップ 0 通、欠落 0 通、破損 0 通、重複 6 通',
      ALL_FOUND % (6, 0, 6)]),
    ('other_mails_of_a_destination_are_no_fault', other_mails_are_no_fault, ['INBOX.TXT'], 0,
     ['  -> sorted\\ALICE.TXT: 3 通、どの入力にもないメール 1 通', ALL_FOUND % (6, 0, 0)]),
    ('an_ini_changed_since_looks_elsewhere', ini_changed_since, ['INBOX.TXT'], 4,
     [missing_line('欠落', 'INBOX.TXT', INBOX, 6, 'open end', 'sorted\\CAROL.TXT'),
      '  -> sorted\\CAROL.TXT: ファイルがありません',
      '  -> sorted\\OTHER.TXT: 2 通、どの入力にもないメール 1 通']),
    ('a_skipped_mail_is_counted', skipped_mails, ['INBOX.TXT'], 0,
     ['INBOX.TXT: 6 通読み込み: 確認 4 通、スキップ 2 通、欠落 0 通、破損 0 通、重複 0 通',
      ALL_FOUND % (4, 2, 0)]),
    ('a_missing_destination_misses_its_mails', sorted_then(destination_missing), ['INBOX.TXT'], 4,
     [missing_line('欠落', 'INBOX.TXT', INBOX, 3, 'invoice', 'sorted\\OTHER.TXT'),
      '  -> sorted\\OTHER.TXT: ファイルがありません']),
    ('a_destination_that_is_a_directory_cannot_be_read', sorted_then(destination_is_a_directory),
     ['INBOX.TXT'], 2,
     ['  -> sorted\\OTHER.TXT: 読み込めません',
      '検証結果: 読み込めないファイルがあり、すべては確認できません (未確認 2 通、欠落 0 通、破損 0 通)']),
    ('an_input_that_cannot_be_read', input_missing, ['INBOX.TXT', 'NOSUCH.TXT'], 2,
     ['INBOX.TXT: 6 通読み込み: 確認 6 通、スキップ 0 通、欠落 0 通、破損 0 通、重複 0 通',
      '検証結果: 読み込めないファイルがあり、すべては確認できません (未確認 0 通、欠落 0 通、破損 0 通)']),
]
LINUX_CASES = [
    ('a_mail_dropped_into_the_null_device_is_no_missing_mail', dropped_mails, ['INBOX.TXT'], 0,
     ['INBOX.TXT: 6 通読み込み: 確認 4 通、スキップ 2 通、欠落 0 通、破損 0 通、重複 0 通',
      ALL_FOUND % (4, 2, 0)]),
    ('a_destination_that_is_a_fifo_is_not_waited_on', sorted_then(destination_is_a_fifo),
     ['INBOX.TXT'], 2, ['  -> sorted\\OTHER.TXT: 読み込めません']),
    ('an_unreadable_destination', sorted_then(destination_unreadable), ['INBOX.TXT'], 2,
     ['  -> sorted\\OTHER.TXT: 読み込めません']),
    ('the_mails_behind_a_stop_are_missing_until_the_run_resumes', stopped_run, ['INBOX.TXT'], 4,
     ['INBOX.TXT: 6 通読み込み: 確認 2 通、スキップ 0 通、欠落 4 通、破損 0 通、重複 0 通',
      missing_line('欠落', 'INBOX.TXT', INBOX, 3, 'invoice', 'sorted\\OTHER.TXT')]),
    ('every_mail_found_once_after_a_stopped_run_and_its_resumption', stopped_and_run_again,
     ['INBOX.TXT'], 0,
     ['INBOX.TXT: 6 通読み込み: 確認 6 通、スキップ 0 通、欠落 0 通、破損 0 通、重複 0 通',
      '  -> sorted\\OTHER.TXT: 3 通、どの入力にもないメール 1 通', ALL_FOUND % (6, 0, 0)]),
]
UNPRIVILEGED = {'an_unreadable_destination'}
STDERR = {
    'a_destination_that_is_a_directory_cannot_be_read':
        'sorted\\OTHER.TXT がオープンできません\n  sorted\\OTHER.TXT: ディレクトリです\n',
    'a_destination_that_is_a_fifo_is_not_waited_on':
        'sorted\\OTHER.TXT がオープンできません\n'
        '  sorted\\OTHER.TXT: メールを入れられる種類のファイルではありません\n',
    'an_unreadable_destination':
        'sorted\\OTHER.TXT がオープンできません\n  sorted\\OTHER.TXT: アクセスが許可されていません\n',
    'an_input_that_cannot_be_read':
        'ファイルがオープンできません！:NOSUCH.TXT\n  NOSUCH.TXT: ファイルまたはディレクトリがありません\n',
}


def run_case(binary, wine, case):
    name, prepare, args, status, lines = case
    w = Work(binary, wine)
    try:
        prepare(w)
        before = stamps(w.dir)
        user = 65534 if name in UNPRIVILEGED and os.geteuid() == 0 else None
        got_status, out, err = w.run('--verify', *args, user=user)
        after = stamps(w.dir)
        failures = []
        if got_status != status:
            failures.append('status %d, expected %d' % (got_status, status))
        report = out.split('\n')
        for line in lines:
            if line not in report:
                failures.append('no line: %s' % line)
        if err != STDERR.get(name, ''):
            failures.append('stderr: %r' % err)
        if before != after:
            changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
            failures.append('the verification changed: %s' % ', '.join(changed))
        if failures:
            failures.append('--- the report\n' + out)
        return failures
    finally:
        w.remove()


def waits_for_a_writer(binary):
    """A program that holds a destination's lock to append to it is waited for: the mail it
    writes meanwhile is never read half. The verification's own lock is a shared one: another
    reader holding a shared lock does not stop it."""
    w = Work(binary, False)
    try:
        w.sort('INBOX.TXT')
        failures = []
        with open(w.path('sorted/ALICE.TXT'), 'rb') as reader, \
                open(w.path('sorted/OTHER.TXT'), 'ab') as writer:
            fcntl.flock(reader, fcntl.LOCK_SH)
            fcntl.flock(writer, fcntl.LOCK_EX)
            verify = w.start(['--verify', 'INBOX.TXT'])
            if not wait_until_blocked(verify):
                failures.append('the verification did not wait for the writer: %s' % verify.poll())
            # What the writer appends while the verification waits is read whole.
            writer.write(b'\r\n' + DELIMITER + mail(b'x@example.jp', b'late', b'Sun, 2 May 1999', [b'x']))
            writer.flush()
            fcntl.flock(writer, fcntl.LOCK_UN)
            out, err = verify.communicate(timeout=30)
        if verify.returncode != 0 or '  -> sorted\\OTHER.TXT: 3 通、どの入力にもないメール 1 通' not in text(out):
            failures.append('status %d: %s%s' % (verify.returncode, text(out), text(err)))
        return failures
    finally:
        w.remove()


def stopped_while_it_waits(binary):
    """A signal stops the verification while it waits for a destination: no verdict, the
    status of the signal."""
    w = Work(binary, False)
    try:
        w.sort('INBOX.TXT')
        with open(w.path('sorted/OTHER.TXT'), 'ab') as writer:
            fcntl.flock(writer, fcntl.LOCK_EX)
            with ended_at_the_end([w.start(['--verify', 'INBOX.TXT'])]) as (verify,):
                if not wait_until_blocked(verify):
                    return ['the verification did not wait for the writer: %s' % verify.poll()]
                verify.send_signal(signal.SIGTERM)
                out, err = verify.communicate(timeout=30)
        if verify.returncode != 128 + signal.SIGTERM or text(err) != 'シグナル 15 で検証を中断しました\n' \
                or '検証結果' in text(out):
            return ['status %d: %s%s' % (verify.returncode, text(out), text(err))]
        return []
    finally:
        w.remove()


def every_cut_of_a_mail_is_torn(binary):
    """The news mail of May cut behind each of its bytes, as a crash may leave it: every cut
    is that mail torn, with as many bytes as the cut left; none at all is the mail missing."""
    w = Work(binary, False)
    try:
        w.sort('INBOX.TXT')
        whole = w.read('sorted/NEWS/199905.TXT')
        failures = []
        for n in range(len(whole)):
            w.write('sorted/NEWS/199905.TXT', whole[:n])
            status, out, err = w.run('--verify', 'INBOX.TXT')
            word, tail = ('破損', ' (先頭 %d バイトのみ)' % n) if n else ('欠落', '')
            want = missing_line(word, 'INBOX.TXT', INBOX, 2, '[news] May', NEWS_MAY, tail)
            if status != 4 or want not in out.split('\n') or err:
                failures.append('cut at %d: status %d\n%s%s' % (n, status, out, err))
                break
        return failures
    finally:
        w.remove()


LONG = [mail(b'alice@example.jp', b'long', b'Mon, 3 May 1999 10:00:00 +0900',
             [b'line %d of a mail longer than its head' % i for i in range(40)])]


def long_cuts_are_torn(binary):
    """A long mail cut around where its head ends and far behind it, alone at the file's end and
    with another mail appended behind the cut (the line end the writer gives an open line)."""
    w = Work(binary, False)
    try:
        w.write('LONG.TXT', mailbox(LONG))
        w.sort('LONG.TXT')
        whole = w.read('sorted/ALICE.TXT')
        failures = []
        for n in [1, 200, 254, 255, 256, 257, 258, 300, 511, 512, 1000, len(whole) - 1]:
            for appended in (False, True):
                w.write('sorted/ALICE.TXT', whole[:n])
                if appended:
                    w.sort('OTHERS.TXT')
                status, out, err = w.run('--verify', 'LONG.TXT')
                want = missing_line('破損', 'LONG.TXT', LONG, 1, 'long', 'sorted\\ALICE.TXT',
                                    ' (先頭 %d バイトのみ)' % n)
                if status != 4 or want not in out.split('\n') or err:
                    failures.append('cut at %d%s: status %d\n%s%s' % (
                        n, ', a mail behind' if appended else '', status, out, err))
        return failures
    finally:
        w.remove()


# Cases of their own: locks and signals, and loops of runs (Linux).
EXTRAS = [waits_for_a_writer, stopped_while_it_waits, every_cut_of_a_mail_is_torn, long_cuts_are_torn]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--wine', action='store_true')
    parser.add_argument('names', nargs='*')
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    cases = CASES + ([] if options.wine else LINUX_CASES)
    failed = 0
    for case in cases:
        if options.names and case[0] not in options.names:
            continue
        failures = run_case(binary, options.wine, case)
        print('%s %s' % ('FAIL' if failures else 'ok  ', case[0]))
        for failure in failures:
            print('  ' + failure.replace('\n', '\n  '))
        failed += bool(failures)
    for extra in [] if options.wine else EXTRAS:
        if options.names and extra.__name__ not in options.names:
            continue
        failures = extra(binary)
        print('%s %s' % ('FAIL' if failures else 'ok  ', extra.__name__))
        for failure in failures:
            print('  ' + failure.replace('\n', '\n  '))
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
