#!/usr/bin/env python3
"""The memory an export takes does not grow with the number of its mails: in every format, the
export of 30,000 small mails gets through with 1 MiB of heap more than the least that the export
of 1,000 needs (an export that kept something of every mail, a name of 50 bytes, would need
1.4 MiB more). The heap is bounded by the fault library's MAILSIFT_FAULT_HEAP_LIMIT: the bytes
of the blocks held, which do not move with the machine, unlike the address space or the
resident size.

usage: export_memory.py --binary PATH --faults LIB
"""
import argparse
import os
import subprocess
import sys
import tempfile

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
    for failure in failures:
        print('FAIL ' + failure)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
