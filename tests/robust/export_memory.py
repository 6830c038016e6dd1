#!/usr/bin/env python3
"""The memory an export takes does not grow with the number of its mails, nor with their size:
in every format, the export of 30,000 small mails gets through with 1 MiB of heap more than the
least that the export of 1,000 needs (an export that kept something of every mail, a name of 50
bytes, would need 1.4 MiB more); and a mailbox of a 64 MiB mail and an 8 MiB one is exported
with 4 MiB of heap, exactly: the big mail, whose standard form is its own, byte for byte (its
lines that begin with "From " quoted in the mbox, a line of 200,000 bytes whole), and the other,
whose Shift-JIS text is converted to UTF-8, as Python's email reads the original. The heap is
bounded by the fault library's MAILSIFT_FAULT_HEAP_LIMIT: the bytes of the blocks held, which do
not move with the machine, unlike the address space or the resident size.

usage: export_memory.py --binary PATH --faults LIB
"""
import argparse
import email
import email.policy
import glob
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailboxes  # noqa: E402

FEW, MANY = 1000, 30000
ROOM = 1 << 20
STEP = 1 << 16


def exports_within(binary, faults, export_format, mails, heap):
    """The status of the export of that many mails with that many bytes of heap at most."""
    with tempfile.TemporaryDirectory(prefix='mailsift-export-memory-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(mailboxes.INI)
        with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
            f.write(mailboxes.mailbox_bytes([mailboxes.make_mail('m', n, 1) for n in range(mails)]))
        return subprocess.run([binary, '--export', export_format, 'INBOX.TXT'], cwd=work,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=600,
                              env=dict(os.environ, LC_ALL='C', LD_PRELOAD=faults,
                                       MAILSIFT_FAULT_HEAP_LIMIT=str(heap))).returncode


def least_heap(binary, faults, export_format, mails):
    """The least heap, in steps of STEP bytes, with which the export gets through; None when
    even 64 MiB are not enough."""
    low, high = 0, 64 << 20
    if exports_within(binary, faults, export_format, mails, high) != 0:
        return None
    while high - low > STEP:
        middle = (low + high) // 2
        if exports_within(binary, faults, export_format, mails, middle) == 0:
            high = middle
        else:
            low = middle
    return high


BIG_HEAP = 4 << 20
BIG_SECONDS = 928371600  # Date: of both mails below
BIG_HEADER = [b'From: big@example.jp', b'Subject: big',
              b'Date: Thu, 3 Jun 1999 10:00:00 +0900', b'MIME-Version: 1.0',
              b'Content-Type: text/plain; charset=Shift_JIS', b'Content-Transfer-Encoding: 8bit']
CONVERTED_TEXT = '10\u6642\uff5e11\u6642\u306e\u4f1a\u8b70 \uff71\uff72 line %d'


def big_mails():
    """The lines of the big mail (kept as they are) and of the converted one, and the text that
    the converted one's body is."""
    body = []
    for n in range((64 << 20) // 64):
        body.append(b'From the start of line %d' % n if n % 7 == 0 else
                    mailboxes.SJIS_WORDS + b'line %d' % n)
    body[1000] = b'From ' + b'x' * 200000
    big = BIG_HEADER + [b''] + body
    text = [CONVERTED_TEXT % n for n in range((8 << 20) // 40)]
    converted = [b'From: other@example.jp', b'Subject: ' + '\u4f1a\u8b70'.encode('cp932'),
                 b'Date: Thu, 3 Jun 1999 10:00:00 +0900', b''] + [t.encode('cp932') for t in text]
    return big, converted, text


def big_export_failures(binary, faults, export_format, big, converted, text):
    """What is wrong with the export of the two big mails within BIG_HEAP bytes of heap."""
    with tempfile.TemporaryDirectory(prefix='mailsift-export-big-') as work:
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(mailboxes.INI)
        with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
            f.write(mailboxes.mailbox_bytes([b''.join(line + b'\r\n' for line in mail)
                                             for mail in (big, converted)]))
        result = subprocess.run([binary, '--export', export_format, 'INBOX.TXT'], cwd=work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=600,
                                env=dict(os.environ, LC_ALL='C', LD_PRELOAD=faults,
                                         MAILSIFT_FAULT_HEAP_LIMIT=str(BIG_HEAP)))
        if result.returncode != 0:
            return ['--export %s of a 64 MiB mail with %d bytes of heap: status %d, %r'
                    % (export_format, BIG_HEAP, result.returncode, result.stderr[-300:])]
        if export_format == 'mbox':
            with open(os.path.join(work, 'INBOX.mbox'), 'rb') as f:
                exported = f.read()
            envelope = ('From big@example.jp %s\n' % time.asctime(time.gmtime(BIG_SECONDS))).encode()
            want = envelope + b''.join((b'>' if line.startswith(b'From ') else b'') + line + b'\n'
                                       for line in big) + b'\n'
            if not exported.startswith(want):
                return ['--export mbox: the big mail is not as it came']
            rest = exported[len(want):]
            if not rest.startswith(b'From other@example.jp ') or not rest.endswith(b'\n\n'):
                return ['--export mbox: the second mail is not behind the first']
            second = rest[rest.index(b'\n') + 1:-1]
        else:
            files = sorted(glob.glob(os.path.join(work, 'INBOX', 'cur' if export_format == 'maildir'
                                                  else '', '*')))
            files = [path for path in files if os.path.isfile(path)]
            if len(files) != 2:
                return ['--export %s: %d mail files, not 2' % (export_format, len(files))]
            end = b'\n' if export_format == 'maildir' else b'\r\n'
            with open(files[0], 'rb') as f:
                if f.read() != b''.join(line + end for line in big):
                    return ['--export %s: the big mail is not as it came' % export_format]
            if int(os.stat(files[0]).st_mtime) != BIG_SECONDS:
                return ['--export %s: the big mail\'s file has not the time of its Date:'
                        % export_format]
            with open(files[1], 'rb') as f:
                second = f.read()
        message = email.message_from_bytes(second, policy=email.policy.default)
        if message['Subject'] != '\u4f1a\u8b70':
            return ['--export %s: the second mail\'s subject reads %r' % (export_format,
                                                                       message['Subject'])]
        if message.get_content().splitlines() != text:
            return ['--export %s: the second mail\'s text is not what its bytes meant'
                    % export_format]
        return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--faults', required=True)
    options = parser.parse_args()
    binary, faults = os.path.abspath(options.binary), os.path.abspath(options.faults)
    with open(binary, 'rb') as f:
        if b'libasan' in f.read():
            print('skip: a sanitized binary has an allocator of its own, which the fault '
                  'library does not reach')
            return 0
    failures = []
    for export_format in ('mbox', 'maildir', 'eml'):
        heap = least_heap(binary, faults, export_format, FEW)
        if heap is None:
            failures.append('--export %s of %d mails: fails with any heap' % (export_format, FEW))
            continue
        status = exports_within(binary, faults, export_format, MANY, heap + ROOM)
        if status != 0:
            failures.append('--export %s: %d mails get through with %d bytes of heap, %d mails '
                            'not with %d (status %d)'
                            % (export_format, FEW, heap, MANY, heap + ROOM, status))
    big, converted, text = big_mails()
    for export_format in ('mbox', 'maildir', 'eml'):
        failures += big_export_failures(binary, faults, export_format, big, converted, text)
    for failure in failures:
        print('FAIL ' + failure)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
