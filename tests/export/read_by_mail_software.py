#!/usr/bin/env python3
"""Exports mailboxes of the mails that old mail programs stored, and has software that no one here
wrote read the results: Python's mailbox and email packages read every mbox, Maildir and .eml file
(every mail, its decoded subject and sender, its decoded text equal to the original Shift-JIS
text), and Dovecot's IMAP server, run as one process over a pipe, searches the Maildir and the
mbox for Japanese words in subjects and bodies. Mails with folded Received:, From: and Subject:
fields are sorted first and their sorted copies exported: Python reads them as the originals
(their Date:, Message-ID and charset whole, no Received: field left).

usage: read_by_mail_software.py --binary PATH [--keep]
"""
import argparse
import base64
import codecs
import email
import email.header
import email.policy
import email.utils
import imaplib
import mailbox
import os
import re
import shutil
import subprocess
import sys
import tempfile

DOVECOT_IMAP = '/usr/lib/dovecot/imap'
NOBODY = 65534


def sjis(text):
    return text.encode('cp932')


ATTACHMENT = bytes(range(256)) * 3


class Mail:
    """One mail of the input: its header lines and body as stored, and what a reader must see."""

    def __init__(self, key, header, body, subject=None, sender=None, text=None, words=(),
                 body_words=(), attachment=None, named=True):
        self.key = key
        self.header = header          # list of bytes lines
        self.body = body              # list of bytes lines
        self.subject = subject        # the decoded Subject: a reader must see
        self.sender = sender          # the decoded From:
        self.text = text              # the decoded text of the (first) text part
        self.words = words            # words that SUBJECT searches find in this mail
        self.body_words = body_words  # words that BODY searches find in this mail
        self.attachment = attachment  # the bytes of a base64 part
        self.named = named            # an .eml file name ends in the subject

    def stored(self, line_end):
        lines = self.header + ([b''] if self.header else []) + self.body
        return b''.join(line + line_end for line in lines)


def message_id(key):
    return b'Message-ID: <%s@mailsift.test>' % key.encode()


def plain(key, subject_bytes, sender_bytes, date, extra, body_lines):
    header = [b'From: ' + sender_bytes, b'To: hanako@example.jp', b'Subject: ' + subject_bytes]
    if date:
        header.append(b'Date: ' + date)
    header.append(message_id(key))
    return header + extra, body_lines


def mails():
    """The cases: each an edge that old mail programs left in mailboxes."""
    meeting = '明日の会議は十時から第二会議室です。'
    result = []
    # Raw Shift-JIS in Subject: and in the sender's name, no MIME header fields at all; a body
    # with lines that an mbox reader takes for the start of a mail.
    header, body = plain('raw', sjis('定例会議の議事録について'),
                         sjis('山田 太郎') + b' <taro@example.jp>',
                         b'Tue, 01 Jun 1999 10:00:07 +0900', [],
                         [sjis(meeting), b'From the minutes:', b'>From an earlier mail', b'>>From x'])
    result.append(Mail('raw', header, body, '定例会議の議事録について', '山田 太郎 <taro@example.jp>',
                       '\n'.join([meeting, 'From the minutes:', '>From an earlier mail', '>>From x']) + '\n',
                       words=('議事録', '定例会議'), body_words=('会議室',)))
    # A quoted sender name, a text part labelled ISO-2022-JP that holds Shift-JIS.
    text = '予算の資料を送ります。よろしくお願いします。'
    history = email.header.Header('履歴', 'iso-2022-jp').encode().encode()
    header, body = plain('jis-label', history + b' ' + sjis('予算'),
                         b'"' + sjis('鈴木 花子') + b'" <hanako@example.jp>',
                         b'Wed, 2 Jun 1999 09:30:00 +0900',
                         [b'MIME-Version: 1.0', b'Content-Type: text/plain; charset=ISO-2022-JP',
                          b'Content-Transfer-Encoding: 7bit'], [sjis(text)])
    result.append(Mail('jis-label', header, body, '履歴 予算', '鈴木 花子 <hanako@example.jp>',
                       text + '\n', words=('予算', '履歴'), body_words=('資料',)))
    # A part labelled UTF-8 that holds Shift-JIS.
    text = '出張の報告書です。'
    header, body = plain('utf8-label', b'report', b'jiro@example.jp',
                         b'Thu, 3 Jun 1999 18:00:00 +0900',
                         [b'MIME-Version: 1.0', b'Content-Type: text/plain; charset="UTF-8"'],
                         [sjis(text)])
    result.append(Mail('utf8-label', header, body, 'report', 'jiro@example.jp', text + '\n',
                       body_words=('報告書',)))
    # A true UTF-8 part: left as it is.
    text = '本当のUTF-8の本文、出張精算'
    header, body = plain('true-utf8', b'=?UTF-8?B?' + base64.b64encode('精算'.encode()) + b'?=',
                         b'saburo@example.jp', b'Fri, 4 Jun 1999 08:00:00 +0900',
                         [b'MIME-Version: 1.0', b'Content-Type: text/plain; charset=UTF-8',
                          b'Content-Transfer-Encoding: 8bit'], [text.encode()])
    result.append(Mail('true-utf8', header, body, '精算', 'saburo@example.jp', text + '\n',
                       words=('精算',), body_words=('出張精算',)))
    # A multipart mail: a text part labelled ISO-2022-JP holding Shift-JIS, a base64 attachment.
    text = '添付の見積書をご確認ください。'
    encoded = base64.encodebytes(ATTACHMENT).rstrip(b'\n').split(b'\n')
    header, _ = plain('multipart', sjis('見積書の送付'), b'shiro@example.jp',
                      b'Sat, 5 Jun 1999 12:00:00 +0900',
                      [b'MIME-Version: 1.0', b'Content-Type: multipart/mixed;',
                       b' boundary="sep-1999"'], [])
    body = [b'This is a multi-part message.', b'', b'--sep-1999',
            b'Content-Type: text/plain; charset=iso-2022-jp', b'', sjis(text), b'',
            b'--sep-1999', b'Content-Type: application/octet-stream; name="data.bin"',
            b'Content-Transfer-Encoding: base64', b''] + encoded + [b'', b'--sep-1999--', b'']
    result.append(Mail('multipart', header, body, '見積書の送付', 'shiro@example.jp', text + '\n',
                       words=('見積書',), body_words=('ご確認',), attachment=ATTACHMENT))
    # NEC characters in the subject and the text, an IBM character in the text.
    text = '髙橋さんへ: ①から③まで確認済み'
    header, body = plain('nec', sjis('①番の件'), sjis('髙橋') + b' <takahashi@example.jp>',
                         b'Sun, 6 Jun 1999 07:00:00 +0900', [], [sjis(text)])
    result.append(Mail('nec', header, body, '①番の件', '髙橋 <takahashi@example.jp>', text + '\n',
                       words=('①番',), body_words=('髙橋', '確認済み')))
    # Raw ISO-2022-JP in Subject:, as mail programs before MIME wrote it.
    text = '打ち合わせの日程'
    header, body = plain('raw-jis', '打ち合わせ'.encode('iso-2022-jp'), b'rokuro@example.jp',
                         b'Sun, 6 Jun 1999 09:00:00 +0900', [], [sjis(text)])
    result.append(Mail('raw-jis', header, body, '打ち合わせ', 'rokuro@example.jp', text + '\n',
                       words=('打ち合わせ',), body_words=('日程',)))
    # No Date: line.
    text = '日付のないメール'
    header, body = plain('no-date', sjis('日付なし'), b'goro@example.jp', None, [], [sjis(text)])
    result.append(Mail('no-date', header, body, '日付なし', 'goro@example.jp', text + '\n',
                       words=('日付なし',), body_words=('日付のない',)))
    # Two blanks behind the colon: the one parts the text from the name, the other is text.
    text = '場所の変更をお知らせします'
    header, body = plain('two-blanks', b' ' + sjis('会議の日程'), b'shichiro@example.jp',
                         b'Mon, 7 Jun 1999 08:00:00 +0900', [], [sjis(text)])
    result.append(Mail('two-blanks', header, body, ' 会議の日程', 'shichiro@example.jp',
                       text + '\n', words=('会議の日程',), body_words=('お知らせ',)))
    # Western 8-bit text without a charset (Windows-1252): no Shift-JIS, though its bytes may
    # read as such (’s as 痴).
    text = 'Gr\u00fc\u00dfe aus M\u00fcnchen: the world\u2019s best offer, only \u00a35'
    header, body = plain('western', b'The world\x92s best offer', b'Anna M\xfcller <anna@example.de>',
                         b'Mon, 7 Jun 1999 11:00:00 +0200', [], [text.encode('cp1252')])
    result.append(Mail('western', header, body, 'The world\u2019s best offer',
                       'Anna M\u00fcller <anna@example.de>', text + '\n',
                       words=('world\u2019s',), body_words=('M\u00fcnchen',)))
    # WAVE DASH under each label: what the label's standard says (U+301C) under ISO-2022-JP,
    # Shift_JIS and EUC-JP, what Windows says (U+FF5E) under CP932 and where there is none; the
    # export converts the first to UTF-8 beside an NEC character, and so keeps its meaning.
    wave = '10時\u301c11時'
    tilde = '10時\uff5e11時'
    dash_code = wave.encode('shift_jis')  # 0x81 0x60 in Shift-JIS and CP932 alike
    for key, label, body_bytes, meant, extra in (
            ('wave-jis', b'ISO-2022-JP', dash_code, wave, ''),
            ('wave-jis-nec', b'ISO-2022-JP', dash_code + sjis(' ①'), wave, ' ①'),
            ('wave-sjis', b'Shift_JIS', dash_code, wave, ''),
            ('wave-euc', b'EUC-JP', wave.encode('euc_jp'), wave, ''),
            ('wave-cp932', b'CP932', dash_code + sjis(' ①'), tilde, ' ①'),
            ('wave-none', None, dash_code, tilde, '')):
        fields = [b'MIME-Version: 1.0', b'Content-Type: text/plain; charset=' + label] if label else []
        header, body = plain(key, key.encode(), b'wave@example.jp',
                             b'Tue, 8 Jun 1999 10:00:00 +0900', fields, [body_bytes])
        result.append(Mail(key, header, body, key, 'wave@example.jp', meant + extra + '\n',
                           body_words=(meant,)))
    # A carrier's emoji (Shift-JIS, user-defined area) inside an ISO-2022-JP encoded-word.
    emoji = sjis('テスト') + b'\xf8\x9f'
    header, body = plain('emoji-word', b'=?iso-2022-jp?B?' + base64.b64encode(emoji) + b'?=',
                         b'keitai@example.jp', b'Tue, 8 Jun 1999 11:00:00 +0900', [],
                         [sjis('絵文字の件名')])
    result.append(Mail('emoji-word', header, body, emoji.decode('cp932'), 'keitai@example.jp',
                       '絵文字の件名\n', words=('テスト',), body_words=('絵文字',)))
    # A body line longer than the reader's line buffer (64 KiB): it comes out whole.
    text = '長い一行の本文、' * 12000
    header, body = plain('long-line', sjis('長い行'), b'hachiro@example.jp',
                         b'Tue, 8 Jun 1999 08:00:00 +0900', [], [sjis(text)])
    result.append(Mail('long-line', header, body, '長い行', 'hachiro@example.jp', text + '\n',
                       words=('長い行',)))
    # No header at all: written as it was.
    result.append(Mail('no-header', [], [sjis('ヘッダのない断片'), b'just text']))
    return result


def lf_only_mails():
    text = '改行がLFだけの受信箱'
    header, body = plain('lf-only', sjis('LFの件'), sjis('伊藤') + b' <ito@example.jp>',
                         b'Mon, 7 Jun 1999 10:00:00 +0900', [], [sjis(text)])
    return [Mail('lf-only', header, body, 'LFの件', '伊藤 <ito@example.jp>', text + '\n',
                 words=('LFの件',), body_words=('受信箱',))]


def jis_word(text):
    return email.header.Header(text, 'iso-2022-jp').encode().encode()


def folded_mails():
    """Mails with folded fields, to be sorted first: the sort drops the Received: fields whole,
    and what it leaves must read as the original did (no continuation line of a Received: field
    joined to the field above it, none left at the header's start)."""
    result = []
    text = '議事録を送ります。'
    header = [b'Received: from relay.example.jp (relay.example.jp [192.0.2.7])',
              b'\tby mx.example.jp with ESMTP id 9X8Y7Z',
              b'\tfor <hanako@example.jp>; Tue, 8 Jun 1999 10:00:05 +0900',
              b'From: ' + jis_word('山田 太郎'), b' <taro@example.jp>',
              b'To: hanako@example.jp',
              b'Subject: ' + jis_word('定例会議の'), b' ' + jis_word('議事録'),
              b'Received: from mx.example.jp', b' by mail.example.jp; Tue, 8 Jun 1999 10:00:06 +0900',
              b'Date: Tue, 8 Jun 1999 10:00:00 +0900',
              b'Received: from a.example.jp', b'\tby b.example.jp',
              message_id('folded-encoded'),
              b'Received: from c.example.jp', b' (8.9.3/3.7W)',
              b'MIME-Version: 1.0', b'Content-Type: text/plain;', b'\tcharset=ISO-2022-JP',
              b'Received: from d.example.jp', b'\tby e.example.jp']
    result.append(Mail('folded-encoded', header, [text.encode('iso-2022-jp')],
                       '定例会議の議事録', '山田 太郎 <taro@example.jp>', text + '\n'))
    # Raw Shift-JIS, the subject folded in its text.
    text = '予算の件、了解しました。'
    header = [b'From: ' + sjis('鈴木 花子'), b' <hanako@example.jp>',
              b'Received: from relay.example.jp', b'\tby mx.example.jp',
              b'Subject: ' + sjis('来期の予算'), b' ' + sjis('について'),
              b'Received: from mx.example.jp', b' by mail.example.jp',
              b'Date: Wed, 9 Jun 1999 11:00:00 +0900', message_id('folded-raw')]
    result.append(Mail('folded-raw', header, [sjis(text)], '来期の予算 について',
                       '鈴木 花子 <hanako@example.jp>', text + '\n'))
    return result


def header_value(msg, name):
    """The field's value unfolded, as a reader takes it."""
    value = msg[name]
    return None if value is None else re.sub(r'\r?\n(?=[ \t])', '', str(value))


def check_folded(fail, where, mail_list, raws):
    if len(raws) != len(mail_list):
        fail('%s: %d mails, want %d' % (where, len(raws), len(mail_list)))
        return
    for mail, raw in zip(mail_list, raws):
        msg = email.message_from_bytes(raw)
        at = '%s, mail %s' % (where, mail.key)
        found = []
        if raw[:1] in b' \t':
            found.append('%s: begins with a continuation line' % at)
        if msg.get_all('Received') is not None:
            found.append('%s: Received: fields left %r' % (at, msg.get_all('Received')))
        for line in mail.header:
            if line.startswith((b'Date:', b'Message-ID:')):
                name, value = line.decode().split(': ', 1)
                if header_value(msg, name) != value:
                    found.append('%s: %s %r, want %r' % (at, name, header_value(msg, name), value))
        try:
            codecs.lookup(msg.get_content_charset() or 'us-ascii')
        except LookupError:
            found.append('%s: charset %r' % (at, msg.get_content_charset()))
        for failure in found:
            fail(failure)
        if not found:
            check_message(fail, at, mail, raw)


def check_sorted_then_exported(binary, scratch, fail):
    """Mails with folded fields sorted (by default, and under a list of exclusions as the
    shipped example has it), then exported, read back by Python's mailbox and email."""
    mail_list = folded_mails()
    lists = {'no-list': b'', 'exclusions': b'CUTHEADER=!X-Mailer:\r\nCUTHEADER=!Received:\r\n'}
    for name, cut in lists.items():
        for line_end in (b'\r\n', b'\n'):
            work = os.path.join(scratch, 'sorted-%s-%s' % (name, 'crlf' if line_end == b'\r\n' else 'lf'))
            os.makedirs(work)
            with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
                f.write(b'DLMT=$0C\r\n' + cut + b'OUTDIR=sorted\r\n*,*,FOLDED.TXT\r\n')
            with open(os.path.join(work, 'INBOX.TXT'), 'wb') as f:
                f.write(mailbox_bytes(mail_list, line_end))
            result = subprocess.run([binary, 'INBOX.TXT'], cwd=work, capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=120,
                                    env=dict(os.environ, LC_ALL='C'))
            if result.returncode != 0:
                fail('%s: the sort ended with %d' % (work, result.returncode))
                continue
            sorted_box = os.path.join('sorted', 'FOLDED.TXT')
            for fmt in ('mbox', 'maildir', 'eml'):
                run_export(binary, work, fmt, [sorted_box], fail, out=fmt)
                where = '%s of the sorted %s (%s)' % (fmt, name, os.path.basename(work))
                stem = os.path.join(work, fmt, 'FOLDED')
                if fmt == 'mbox':
                    check_folded(fail, where, mail_list, mbox_messages(stem + '.mbox'))
                elif fmt == 'maildir':
                    check_folded(fail, where, mail_list, maildir_messages(stem))
                else:
                    check_folded(fail, where, mail_list, eml_messages(stem)[1])


def mailbox_bytes(mail_list, line_end):
    return (b'\x0c' + line_end).join(m.stored(line_end) for m in mail_list)


# --- reading the exports back ------------------------------------------------------------------

def decoded(value):
    try:
        return str(email.header.make_header(email.header.decode_header(value)))
    except (UnicodeDecodeError, LookupError):
        return 'undecodable: %r' % value


def unquote_mboxrd(raw):
    """Python's mbox reader leaves the mboxrd quoting: one ">" off each quoted From line."""
    return re.sub(rb'(?m)^>(>*From )', rb'\1', raw)


def first_text_part(msg):
    for part in msg.walk():
        if part.get_content_maintype() == 'text':
            return part
    return None


def check_message(fail, where, mail, raw):
    msg = email.message_from_bytes(raw)
    if not mail.header:
        # Written as it was: every line of the fragment is there.
        for line in mail.body:
            if line not in raw:
                fail('%s: the mail without a header lost %r' % (where, line))
        return
    header = raw.replace(b'\r\n', b'\n').split(b'\n\n', 1)[0]
    for line in header.split(b'\n'):
        if len(line) > 78:
            fail('%s: header line of %d bytes: %r' % (where, len(line), line))
        if any(b >= 0x80 for b in line):
            fail('%s: 8-bit header line: %r' % (where, line))
    if msg['MIME-Version'] is None or msg['Content-Type'] is None:
        fail('%s: no MIME-Version or Content-Type' % where)
    if decoded(msg['Subject']) != mail.subject:
        fail('%s: subject %r, want %r' % (where, decoded(msg['Subject']), mail.subject))
    if decoded(msg['From']) != mail.sender:
        fail('%s: sender %r, want %r' % (where, decoded(msg['From']), mail.sender))
    part = first_text_part(msg)
    charset = part.get_content_charset() or 'us-ascii'
    try:
        text = part.get_payload(decode=True).decode(charset).replace('\r\n', '\n')
    except (UnicodeDecodeError, LookupError) as error:
        fail('%s: the text is no %s: %s' % (where, charset, error))
        return
    if text != mail.text:
        fail('%s: text %r (%s), want %r' % (where, text, charset, mail.text))
    if mail.attachment is not None:
        data = [p.get_payload(decode=True) for p in msg.walk()
                if p.get_content_type() == 'application/octet-stream']
        if data != [mail.attachment]:
            fail('%s: the attachment changed' % where)


def check_mails(fail, where, mail_list, raws):
    if len(raws) != len(mail_list):
        fail('%s: %d mails, want %d' % (where, len(raws), len(mail_list)))
        return
    for mail, raw in zip(mail_list, raws):
        check_message(fail, '%s, mail %s' % (where, mail.key), mail, raw)


def mbox_messages(path):
    box = mailbox.mbox(path, create=False)
    return [unquote_mboxrd(box.get_bytes(key)) for key in box.keys()]


def maildir_messages(path):
    box = mailbox.Maildir(path, factory=None, create=False)
    # Ordered by the mail's number in its unique name.
    keys = sorted(box.keys(), key=lambda k: int(re.search(r'\.M(\d+)\.', k).group(1)))
    for key in keys:
        if box.get_message(key).get_flags() != 'S':
            raise AssertionError('%s: not marked seen' % key)
    return [box.get_bytes(key) for key in keys]


def check_file_times(fail, where, folder):
    """Each mail file's modification time is its Date: to the second, as IMAP servers take it
    for the mail's INTERNALDATE (a mail without Date: aside)."""
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, 'rb') as f:
            date = email.message_from_binary_file(f, policy=email.policy.compat32)['Date']
        if date is None:
            continue
        meant = email.utils.parsedate_to_datetime(str(date)).timestamp()
        if os.stat(path).st_mtime != meant:
            fail('%s: %s has the time %s, its Date: says %s'
                 % (where, name, os.stat(path).st_mtime, meant))


def eml_messages(path):
    names = sorted(os.listdir(path))
    return names, [open(os.path.join(path, name), 'rb').read() for name in names]


# --- Dovecot -----------------------------------------------------------------------------------

def dovecot_search(home, location, searches):
    """Runs Dovecot's imap over a pipe on the mail at `location`: {(field, word): set of
    Message-ID keys} for each search."""
    conf = os.path.join(home, 'dovecot.conf')
    with open(conf, 'w') as f:
        f.write('mail_location = %s\nprotocols = imap\nssl = no\nlog_path = /dev/null\n'
                'info_log_path = /dev/null\n'
                'first_valid_uid = 1\nfirst_valid_gid = 1\n' % location)
        if os.getuid() == 0:
            f.write('mail_uid = %d\nmail_gid = %d\n' % (NOBODY, NOBODY))
    user = 'nobody' if os.getuid() == 0 else os.environ.get('USER', 'user')
    if os.getuid() == 0:
        for dirpath, dirnames, filenames in os.walk(home):
            for name in [dirpath] + [os.path.join(dirpath, n) for n in dirnames + filenames]:
                os.chown(name, NOBODY, NOBODY)
    # Its notes on standard error (one a session) go to a log that a failure shows.
    log = os.path.join(os.path.dirname(home), 'imap.log')
    # Bounded: should imap hang, `timeout` ends it, and every read here meets the end then.
    imap = imaplib.IMAP4_stream('timeout 120 env USER=%s HOME=%s %s -c %s 2>>%s' % (
        user, home, DOVECOT_IMAP, conf, log))
    try:
        status, data = imap.select('INBOX')
        if status != 'OK':
            raise AssertionError('Dovecot cannot open INBOX: %r\n%s' % (data, open(log).read()))
        ids = {}
        status, data = imap.fetch('1:*', '(BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])')
        for item in data:
            if isinstance(item, tuple):
                seq = int(item[0].split()[0])
                found = re.search(rb'<([^@>]+)@', item[1])
                ids[seq] = found.group(1).decode() if found else None
        found = {}
        for field, word in searches:
            imap.literal = word.encode()
            status, data = imap.search('UTF-8', field)
            if status != 'OK':
                raise AssertionError('search %s %s: %r' % (field, word, data))
            found[(field, word)] = {ids[int(n)] for n in data[0].split()}
        return found
    finally:
        imap.logout()


def check_searches(fail, where, home, location, mail_list):
    words = sorted({('SUBJECT', w) for m in mail_list for w in m.words} |
                   {('BODY', w) for m in mail_list for w in m.body_words})
    found = dovecot_search(home, location, words)
    for field, word in words:
        want = {m.key for m in mail_list
                if word in (m.words if field == 'SUBJECT' else m.body_words)}
        if found[(field, word)] != want:
            fail('%s: Dovecot SEARCH %s %s found %s, want %s' % (
                where, field, word, sorted(found[(field, word)]), sorted(want)))


def check_quoting(fail, where, home, location, shows_quote):
    """What the README's advice (Maildir for IMAP servers) rests on: Dovecot serves an mbox's
    body lines with the mboxrd quote still in front ('>From the minutes:'), a Maildir's as they
    were written."""
    search = ('BODY', '>From the minutes')
    found = dovecot_search(home, location, [search])[search]
    want = {'raw'} if shows_quote else set()
    if found != want:
        fail('%s: Dovecot SEARCH BODY ">From the minutes" found %s, want %s'
             % (where, sorted(found), sorted(want)))


# --- the run -----------------------------------------------------------------------------------

def run_export(binary, work, fmt, inputs, fail, out='OUT'):
    result = subprocess.run([binary, '--export', fmt, '-o' + out] + inputs, cwd=work,
                            capture_output=True, stdin=subprocess.DEVNULL, timeout=120,
                            env=dict(os.environ, LC_ALL='C'))
    if result.returncode != 0:
        fail('--export %s: status %d\n%s' % (fmt, result.returncode,
                                             result.stderr.decode('cp932', 'replace')))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--keep', action='store_true')
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    failures = []
    fail = failures.append
    scratch = tempfile.mkdtemp(prefix='mailsift-export-')
    os.chmod(scratch, 0o755)
    try:
        crlf, lf = mails(), lf_only_mails()
        inputs = {'INBOX.TXT': (crlf, b'\r\n'), 'LFONLY.TXT': (lf, b'\n')}
        for fmt in ('mbox', 'maildir', 'eml'):
            work = os.path.join(scratch, fmt)
            os.makedirs(work)
            os.chmod(work, 0o755)  # Dovecot, as nobody, passes through it whatever the umask
            with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
                f.write(b'DLMT=$0C\r\n*,*,OTHER.TXT\r\n')
            for name, (mail_list, line_end) in inputs.items():
                with open(os.path.join(work, name), 'wb') as f:
                    f.write(mailbox_bytes(mail_list, line_end))
            before = {n: open(os.path.join(work, n), 'rb').read() for n in inputs}
            run_export(binary, work, fmt, sorted(inputs), fail)
            for name in inputs:
                if open(os.path.join(work, name), 'rb').read() != before[name]:
                    fail('%s: the input %s changed' % (fmt, name))
            for name, (mail_list, _) in inputs.items():
                stem = os.path.join(work, 'OUT', name[:-4])
                where = '%s of %s' % (fmt, name)
                if fmt == 'mbox':
                    check_mails(fail, where, mail_list, mbox_messages(stem + '.mbox'))
                elif fmt == 'maildir':
                    check_mails(fail, where, mail_list, maildir_messages(stem))
                    check_file_times(fail, where, os.path.join(stem, 'cur'))
                else:
                    check_file_times(fail, where, stem)
                    names, raws = eml_messages(stem)
                    check_mails(fail, where, mail_list, raws)
                    for mail, file_name in zip(mail_list, names):
                        if mail.subject and mail.named and not file_name.endswith(' %s.eml' % mail.subject.strip()):
                            fail('%s: file name %r lacks the subject %r' % (where, file_name,
                                                                              mail.subject))
                        if b'\n' in re.sub(b'\r\n', b'', open(os.path.join(stem, file_name), 'rb').read()):
                            fail('%s: %s has a line end other than CR LF' % (where, file_name))
            out = os.path.join(work, 'OUT')
            if fmt == 'maildir':
                for name, (mail_list, _) in inputs.items():
                    check_searches(fail, 'Maildir of ' + name, out,
                                   'maildir:' + os.path.join(out, name[:-4]), mail_list)
                check_quoting(fail, 'Maildir', out, 'maildir:' + os.path.join(out, 'INBOX'), False)
            elif fmt == 'mbox':
                for name, (mail_list, _) in inputs.items():
                    mbox_path = os.path.join(out, name[:-4] + '.mbox')
                    check_searches(fail, 'mbox of ' + name, out, 'mbox:%s:INBOX=%s' % (
                        os.path.join(out, 'mail'), mbox_path), mail_list)
                check_quoting(fail, 'mbox', out, 'mbox:%s:INBOX=%s' % (
                    os.path.join(out, 'mail'), os.path.join(out, 'INBOX.mbox')), True)
        check_sorted_then_exported(binary, scratch, fail)
    finally:
        if options.keep:
            print('kept', scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print('FAIL:', failure)
    if failures:
        return 1
    print('every export read by Python and Dovecot as the mails were meant')
    return 0


if __name__ == '__main__':
    sys.exit(main())
