#!/usr/bin/env python3
"""The names of the folders on the wire: UTF-8 (RFC 6855) where the server announces UTF8=ACCEPT
and enables it, else modified UTF-7 (RFC 3501). Dovecot 2.3 has no UTF8=ACCEPT, so the server
here is a small one on loopback, scripted: it keeps every command line that it was sent, byte
for byte, and every mail appended, by folder. It announces UTF8=ACCEPT and enables it (its
ENABLED response names it); announces it and enables nothing (an ENABLED response without it);
or does not announce it (and then refuses 8-bit names). It already holds a folder of a Japanese
name (in the form it speaks), which must not be made again.

Judged: the exact names of every CREATE, SUBSCRIBE, STATUS and APPEND; ENABLE sent only where
announced; the first and only LIST of the folders; each folder holds the bytes of `--export eml`
of its file, in order, every mail once; the status. The same command again sends nothing and
searches no folder: the UIDVALIDITY of a folder made by the run came with its APPENDUID. A folder
the server will not make is said once with the server's words (status 2), the others uploaded;
a folder there that the LIST of the tree left out, whose CREATE is refused without the
ALREADYEXISTS code, is found when its upload begins and gets its mails (status 0).

usage: utf8_folder_names.py --binary PATH [--built ON|OFF] [--wine]
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback_imap import Loopback  # noqa: E402
from upload_test import check, failures, main  # noqa: E402
from upload_to_dovecot import utf7  # noqa: E402  (modified UTF-7, written from the RFC)

USER = 'taro'
PASSWORD = 'secret-utf8'


class ScriptedServer:
    """One connection: LOGIN, ENABLE, LIST, CREATE, SUBSCRIBE, STATUS, APPEND (MULTIAPPEND with
    LITERAL+), LOGOUT. `mode`: 'accept' (announced and enabled), 'announced' (announced, the
    ENABLED response empty), 'absent' (not announced)."""

    def __init__(self, mode, existing, folders=None, port=0, refused=(), unlisted=()):
        self.mode = mode
        self.refused = set(refused)  # names whose CREATE is refused
        # Names that a LIST with wildcards leaves out, and whose CREATE is refused without the
        # ALREADYEXISTS code, as servers before RFC 5530 say it.
        self.unlisted = set(unlisted)
        self.utf8 = False
        self.commands = []   # every command line, literals as {N+} with their bytes taken out
        self.folders = dict(folders or {existing: []})  # name as the server speaks it -> mails
        self.existing = existing
        self.loopback = Loopback(self.session, port)
        self.port = self.loopback.port

    def capabilities(self):
        return b'IMAP4rev1 LITERAL+ MULTIAPPEND UIDPLUS ENABLE' + (
            b'' if self.mode == 'absent' else b' UTF8=ACCEPT')

    def session(self, conn, reader):
        conn.sendall(b'* OK [CAPABILITY ' + self.capabilities() + b'] scripted\r\n')
        while self.answer(conn, reader):
            pass

    def read_command(self, conn, reader):
        """The command's line with each literal's {N} left in place, and the literals."""
        line, literals = b'', []
        while True:
            got = reader.readline()
            if not got:
                return None, None
            got = got.rstrip(b'\r\n')
            line += got
            m = re.search(rb'\{(\d+)(\+?)\}$', got)
            if not m:
                return line, literals
            if not m.group(2):
                conn.sendall(b'+ go on\r\n')
            literals.append(reader.read(int(m.group(1))))

    def name_of(self, text):
        """The mailbox name of a quoted string or atom, as sent."""
        if text.startswith(b'"'):
            return re.sub(rb'\\(.)', rb'\1', text[1:-1])
        return text

    def answer(self, conn, reader):
        line, literals = self.read_command(conn, reader)
        if line is None:
            return False
        self.commands.append(line)
        tag, _, rest = line.partition(b' ')
        word, _, args = rest.partition(b' ')
        word = word.upper()
        ok = tag + b' OK done\r\n'
        name_arg = re.match(rb'("(?:[^"\\]|\\.)*"|[^ ]+)', args)
        name = self.name_of(name_arg.group(1)) if name_arg else b''
        eight_bit = any(b >= 0x80 for b in name)
        if word in (b'CREATE', b'SUBSCRIBE', b'STATUS', b'APPEND', b'EXAMINE') and eight_bit and not self.utf8:
            conn.sendall(tag + b' BAD 8-bit mailbox name without UTF8=ACCEPT\r\n')
            return True
        if word == b'CAPABILITY':
            conn.sendall(b'* CAPABILITY ' + self.capabilities() + b'\r\n' + ok)
        elif word == b'LOGIN':
            good = [self.name_of(a) for a in re.findall(rb'"(?:[^"\\]|\\.)*"|[^ ]+', args)] == [
                USER.encode(), PASSWORD.encode()]
            conn.sendall(tag + (b' OK [CAPABILITY ' + self.capabilities() + b'] in\r\n' if good
                                else b' NO [AUTHENTICATIONFAILED] no\r\n'))
        elif word == b'ENABLE':
            self.utf8 = self.mode == 'accept' and b'UTF8=ACCEPT' in args.upper()
            conn.sendall(b'* ENABLED' + (b' UTF8=ACCEPT' if self.utf8 else b'') + b'\r\n' + ok)
        elif word == b'LIST':
            if args == b'"" ""':
                conn.sendall(b'* LIST (\\Noselect) "/" ""\r\n' + ok)
            else:
                # The pattern's wildcards: * anything, % anything but the separator.
                pattern = self.name_of(args.split(b' ', 1)[1])
                match = re.compile(re.escape(pattern).replace(rb'\*', rb'.*').replace(rb'%', rb'[^/]*') + rb'$')
                listed = b''.join(b'* LIST (\\HasNoChildren) "/" "' + f + b'"\r\n'
                                  for f in self.folders if match.match(f)
                                  and (f not in self.unlisted or not re.search(rb'[*%]', pattern)))
                conn.sendall(listed + ok)
        elif word == b'CREATE':
            if name in self.refused:
                conn.sendall(tag + b' NO [CANNOT] not here, by policy\r\n')
            elif name in self.unlisted:
                conn.sendall(tag + b' NO Mailbox exists\r\n')
            elif name in self.folders:
                conn.sendall(tag + b' NO [ALREADYEXISTS] there\r\n')
            else:
                self.folders[name] = []
                conn.sendall(ok)
        elif word == b'SUBSCRIBE':
            conn.sendall(ok)
        elif word == b'STATUS':
            if name in self.folders:
                conn.sendall(b'* STATUS ' + name_arg.group(1) + b' (UIDVALIDITY 7)\r\n' + ok)
            else:
                conn.sendall(tag + b' NO [NONEXISTENT] none\r\n')
        elif word == b'APPEND':
            if name not in self.folders:
                conn.sendall(tag + b' NO [TRYCREATE] none\r\n')
                return True
            first = len(self.folders[name]) + 1
            self.folders[name] += literals
            conn.sendall(tag + b' OK [APPENDUID 7 %d:%d] taken\r\n' % (first, len(self.folders[name])))
        elif word == b'LOGOUT':
            conn.sendall(b'* BYE bye\r\n' + ok)
            return False
        else:
            conn.sendall(tag + b' BAD not here\r\n')
        return True

    def done(self):
        return self.loopback.end()


def mail(number, subject):
    return (b'From: a@example.jp\r\nSubject: ' + subject.encode('cp932') + b'\r\nMessage-ID: <u%d@x>\r\n'
            b'Date: Tue, 5 Nov 2002 10:00:00 +0900\r\n\r\n' % number + ('本文 %d' % number).encode('cp932') + b'\r\n')


def run_cases(binary, work, wine):
    launcher = ['wine'] if wine else []
    env = dict(os.environ, LC_ALL='C.UTF-8' if wine else 'C', WINEDEBUG='-all',
               HOME=os.path.join(work, 'home'), XDG_STATE_HOME=os.path.join(work, 'state'))
    os.makedirs(env['HOME'])
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(b'DLMT=$0C\r\n*,*,OTHER.TXT\r\n')
    # The tree: levels in Japanese, one in ASCII with an "&", and one that is there already.
    files = {('日本語', '会議.TXT'): [mail(1, '議事録'), mail(2, '昼食')],
             ('LISTS', 'A&B.TXT'): [mail(3, 'list')],
             ('既存.TXT',): [mail(4, '既存')]}
    for levels, mails in files.items():
        path = os.path.join(work, 'sorted', *levels)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(b''.join(m + b'\x0c\r\n' for m in mails))
    out = os.path.join(work, 'EXPORT')
    r = subprocess.run(launcher + [binary, '--export', 'eml', '-oEXPORT', 'sorted'], cwd=work, env=env,
                       capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    exported = {}
    for directory, _, names in os.walk(out):
        emls = sorted(n for n in names if n.endswith('.eml'))
        if emls:
            rel = os.path.relpath(directory, out).split(os.sep)
            if rel[-1].endswith('-eml'):  # beside a folder of the same name
                rel[-1] = rel[-1][:-len('-eml')]
            exported[tuple(rel)] = [open(os.path.join(directory, n), 'rb').read() for n in emls]
    check(len(exported) == 3, 'the export names the three folders: %s' % sorted(exported))
    secret = os.path.join(work, 'pw')
    with open(secret, 'w') as f:
        f.write(PASSWORD + '\n')
    os.chmod(secret, 0o600)

    # (mode, whether UTF-8 goes on the wire, why)
    for mode, utf8, why in (('accept', True, 'UTF8=ACCEPT announced and enabled: UTF-8 names'),
                            ('announced', False, 'UTF8=ACCEPT announced, not enabled: modified UTF-7'),
                            ('absent', False, 'UTF8=ACCEPT not announced: modified UTF-7')):
        def wire(levels):
            return '/'.join(level if utf8 else utf7(level) for level in ['Archive'] + list(levels)).encode()

        existing = wire(['既存'])
        server = ScriptedServer(mode, existing)
        state = os.path.join(work, 'state-' + mode)
        r = subprocess.run(launcher + [binary, '--upload', 'imap://%s@127.0.0.1:%d/Archive' % (USER, server.port),
                                       '--password-file', 'pw', 'sorted'],
                           cwd=work, env=dict(env, XDG_STATE_HOME=state), capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        check(server.done(), '%s: the session ended' % why)
        err = r.stderr.decode('cp932', errors='replace')
        check(r.returncode == 0, '%s: status 0 (%d) %s' % (why, r.returncode, err[-300:]))
        said = server.commands
        words = [c.split(b' ')[1].upper() for c in said]
        check((b'ENABLE' in words) == (mode != 'absent'), '%s: ENABLE sent only where announced' % why)
        folders = {wire(levels): mails for levels, mails in exported.items()}
        made = sorted(folders.keys() - {existing})
        # Every argument exactly as the server must see it: quoted, the name's bytes.
        for word in (b'CREATE', b'SUBSCRIBE'):
            sent = sorted(c.split(b' ', 2)[2] for c in said if c.split(b' ')[1] == word)
            check(sent == sorted(b'"' + n + b'"' for n in made),
                  '%s: every %s names a missing folder once, exactly: %r' % (why, word.decode(), sent))
        # A folder made just now is not asked about: its UIDVALIDITY comes with APPENDUID.
        status = sorted(c.split(b' ', 2)[2] for c in said if c.split(b' ')[1] == b'STATUS')
        check(status == [b'"' + existing + b'" (UIDVALIDITY)'],
              '%s: one STATUS, of the folder that was there, exactly: %r' % (why, status))
        appended = sorted(set(re.match(rb'A\d+ APPEND ("[^"]*")', c).group(1) for c in said
                              if c.split(b' ')[1] == b'APPEND'))
        check(appended == sorted(b'"' + n + b'"' for n in folders),
              '%s: the APPENDs name the folders exactly: %r' % (why, appended))
        lists = [c for c in said if c.split(b' ')[1] == b'LIST' and not c.endswith(b' "" ""')]
        check(lists == [lists[0]] if lists else False,
              '%s: the folders asked about with one LIST: %r' % (why, lists))
        check(all(any(b >= 0x80 for b in n) == utf8 for n in made if n != wire(['LISTS', 'A&B'])),
              '%s: 8-bit bytes in the names exactly when UTF-8 is on' % why)
        for name, mails in folders.items():
            check(server.folders.get(name) == mails,
                  '%s: %r holds the %d exported mails once, in order' % (why, name, len(mails)))
        check(set(server.folders) == set(folders), '%s: no other folder made: %r' % (why, sorted(server.folders)))
        check(PASSWORD.encode() not in r.stdout + r.stderr, '%s: the password never printed' % why)
        # The same command again: the journals know every mail as taken under the UIDVALIDITY
        # of the APPENDUIDs, so nothing is sent and no folder is searched.
        again = ScriptedServer(mode, existing, server.folders, server.port)  # the same account
        r = subprocess.run(launcher + [binary, '--upload', 'imap://%s@127.0.0.1:%d/Archive' % (USER, again.port),
                                       '--password-file', 'pw', 'sorted'],
                           cwd=work, env=dict(env, XDG_STATE_HOME=state), capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        check(again.done(), '%s, again: the session ended' % why)
        words = [c.split(b" ")[1].upper() for c in again.commands]
        check(r.returncode == 0 and b'APPEND' not in words and b'CREATE' not in words
              and b'EXAMINE' not in words and again.folders == server.folders,
              '%s, again: status 0, nothing sent, made or searched (%d) %r' % (why, r.returncode, sorted(set(words))))
    # A folder the server will not make: named with the server's words, status 2; the other
    # folders still get their mails, and nothing goes to the refused one.
    refused = 'Archive/LISTS/A&-B'.encode()
    server = ScriptedServer('absent', 'Archive/&ZeJbWA-'.encode(), refused=[refused])
    r = subprocess.run(launcher + [binary, '--upload', 'imap://%s@127.0.0.1:%d/Archive' % (USER, server.port),
                                   '--password-file', 'pw', 'sorted'],
                       cwd=work, env=dict(env, XDG_STATE_HOME=os.path.join(work, 'state-refused')),
                       capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    check(server.done(), 'a folder refused: the session ended')
    err = r.stderr.decode('cp932', errors='replace')
    check(r.returncode == 2 and err.count('フォルダ Archive/LISTS/A&B を作れません: not here, by policy') == 1,
          'a folder refused: status 2, the folder and the server\'s words said once (%d) %s' % (r.returncode, err[-300:]))
    # Asked about again on its own (a folder the LIST did not show may be there): LIST, CREATE.
    touched = [c.split(b' ', 2)[1:] for c in server.commands if refused in c]
    check(touched == [[b'CREATE', b'"' + refused + b'"'], [b'LIST', b'"" "' + refused + b'"'],
                      [b'CREATE', b'"' + refused + b'"']] and set(server.folders) == {b'Archive/&ZeJbWA-', b'Archive/&ZeVnLIqe-/&TxqLcA-'}
          and server.folders[b'Archive/&ZeVnLIqe-/&TxqLcA-'] == exported[('日本語', '会議')]
          and server.folders[b'Archive/&ZeJbWA-'] == exported[('既存',)],
          'a folder refused: the others hold their mails, the refused one is asked about again, not used: %r'
          % touched)
    # A folder there that the LIST of the tree did not show, and whose CREATE is refused without
    # the ALREADYEXISTS code: found when its upload begins, its mail added, status 0.
    there = 'Archive/&ZeJbWA-'.encode()
    server = ScriptedServer('absent', there, unlisted=[there])
    r = subprocess.run(launcher + [binary, '--upload', 'imap://%s@127.0.0.1:%d/Archive' % (USER, server.port),
                                   '--password-file', 'pw', 'sorted'],
                       cwd=work, env=dict(env, XDG_STATE_HOME=os.path.join(work, 'state-unlisted')),
                       capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    check(server.done(), 'a folder the LIST did not show: the session ended')
    check(r.returncode == 0 and server.folders[there] == exported[('既存',)]
          and len(server.folders) == 3 and all(server.folders.values()),
          'a folder the LIST did not show, CREATE refused without a code: found, its mail added, status 0 (%d) %s'
          % (r.returncode, r.stderr.decode('cp932', errors='replace')[-300:]))
    # Two files whose names make one folder (B.TXT, B.DAT), their mails of one size: the journal
    # of a folder counts one file's mails by number, so the second file is refused (status 2)
    # and said, never taken for sent; the first file's mail goes, once.
    twice = os.path.join(work, 'twice')
    os.makedirs(twice)
    for name, number in (('B.TXT', 5), ('B.DAT', 6)):
        with open(os.path.join(twice, name), 'wb') as f:
            f.write(mail(number, 'same'))
    server = ScriptedServer('absent', b'Archive/none')
    r = subprocess.run(launcher + [binary, '--upload', 'imap://%s@127.0.0.1:%d/Archive' % (USER, server.port),
                                   '--password-file', 'pw', 'twice'],
                       cwd=work, env=dict(env, XDG_STATE_HOME=os.path.join(work, 'state-twice')),
                       capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    check(server.done(), 'two files to one folder: the session ended')
    err = r.stderr.decode('cp932', errors='replace')
    held = server.folders.get(b'Archive/B', [])
    first, second = ('B.TXT', 'B.DAT') if held and b'<u5@x>' in held[0] else ('B.DAT', 'B.TXT')
    check(r.returncode == 2 and len(held) == 1
          and {name for name, mails in server.folders.items() if mails} == {b'Archive/B'}
          and err.count('twice\\%s は twice\\%s と同じフォルダ Archive/B になるため送りません'
                        % (second, first)) == 1,
          'two files to one folder: the second refused and said, status 2, the first one\'s mail once'
          ' (%d) %r %s' % (r.returncode, sorted(server.folders), err[-300:]))
    print('%d failed' % len(failures) if failures else 'all UTF-8 folder name cases passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main('mailsift-utf8-', run_cases))
