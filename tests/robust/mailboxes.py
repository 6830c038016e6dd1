"""Mailboxes made for the runs of the robustness tests, and the splitting of what the runs wrote.

Every mail carries a unique id in its Subject: line, so a mail found in a destination can be told
from every other one and compared byte for byte with the mail that went in. Mails are CR LF text
without Received: lines, so a destination holds each mail exactly as the mailbox did.
"""
import collections
import os

DELIMITER_LINE = b'\x0c\r\n'

# The INI of every run: two mailing lists (one by month, in directories that the runs create),
# one sender, and the fallback.
INI = (b'DLMT=$0C\r\n'
       b'RENAME=0\r\n'
       b'Subject:,[alpha],ALPHA.TXT\r\n'
       b'Subject:,[beta],LISTS\\%yy%m\\BETA.TXT\r\n'
       b'From:,carol@,CAROL.TXT\r\n'
       b'*,*,OTHER.TXT\r\n')

MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']
# "Shift-JIS" body text: a katakana word, a kanji with a 0x5C trail byte, a half-width katakana.
SJIS_WORDS = '\u30e1\u30fc\u30eb \u8868\u793a \uff71\uff72\uff73 '.encode('cp932')


def make_mail(tag, number, body_lines):
    """One mail; its kind (and so its destination) follows from its number."""
    kind = number % 4
    month = (number // 4) % 12
    year = 1998 + (number // 48) % 3
    sender = b'carol@example.jp' if kind == 2 else b'dave@example.jp'
    subject = {0: b'[alpha] ', 1: b'[beta] '}.get(kind, b'')
    header = [b'From: ' + sender,
              b'Subject: ' + subject + ('%s-%d' % (tag, number)).encode(),
              ('Date: Mon, 3 %s %d 10:00:00 +0900' % (MONTHS[month], year)).encode()]
    body = [b'%s line %d of %s-%d' % (SJIS_WORDS, i, tag.encode(), number) for i in range(body_lines)]
    return b''.join(line + b'\r\n' for line in header + [b''] + body)


def destination_of(mail):
    """The file (relative to the output directory) that the INI above sends the mail to."""
    header = mail.split(b'\r\n\r\n', 1)[0]
    if b'Subject: [alpha]' in header:
        return 'ALPHA.TXT'
    if b'Subject: [beta]' in header:
        date = header.split(b'Date: ', 1)[1].split(b' ')
        return os.path.join('LISTS', '%s%02d' % (date[3].decode(), MONTHS.index(date[2].decode()) + 1),
                            'BETA.TXT')
    if b'From: carol@' in header:
        return 'CAROL.TXT'
    return 'OTHER.TXT'


def mailbox_bytes(mails):
    return DELIMITER_LINE.join(mails)


def split_mails(data):
    """The mails of a mailbox or destination file: the pieces between its delimiter lines."""
    mails, current = [], []
    for line in data.splitlines(keepends=True):
        if line == DELIMITER_LINE:
            mails.append(b''.join(current))
            current = []
        else:
            current.append(line)
    mails.append(b''.join(current))
    return mails


# The ledger of the inputs sorted into an output folder: no destination, and no mail goes there.
LEDGER = '.mailsift-sorted'


def destination_files(root):
    """Every regular file below root, relative path -> bytes; the ledger of sorted inputs in root
    is none of them."""
    found = {}
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            if dirpath == root and name == LEDGER:
                continue
            path = os.path.join(dirpath, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def expected_by_destination(mails):
    """Destination -> the multiset of mails it must hold."""
    expected = collections.defaultdict(collections.Counter)
    for mail in mails:
        expected[destination_of(mail)][mail] += 1
    return expected


def describe(mail):
    return mail.split(b'\r\n', 2)[1].decode('ascii', errors='replace') if mail else '<empty>'


def subject_of(mail):
    """The Subject: of a mail made by make_mail, as text."""
    return mail.split(b'\r\nSubject: ', 1)[1].split(b'\r\n', 1)[0].decode()


def exported_subjects(path, export_format):
    """The Subject: of every mail of an export, as Python's mailbox and email read them, in a
    Counter (every mail exactly once: each of its subjects counted 1); None when there is none."""
    import email
    import email.policy
    import mailbox
    if not os.path.exists(path):
        return None
    if export_format == 'mbox':
        messages = list(mailbox.mbox(path, create=False))
    elif export_format == 'maildir':
        messages = list(mailbox.Maildir(path, factory=None, create=False))
    else:
        messages = []
        for name in sorted(os.listdir(path)):
            with open(os.path.join(path, name), 'rb') as f:
                messages.append(email.message_from_binary_file(f, policy=email.policy.compat32))
    return collections.Counter(str(m['Subject']) for m in messages)
