#!/usr/bin/env python3
"""The sign-in with an OAuth 2 token (--oauth2-token-command, AUTHENTICATE XOAUTH2), against a
small IMAP server on loopback that judges the mechanism's string: "user=" USER ^A "auth=Bearer "
TOKEN ^A ^A in base64, at once (SASL-IR) or after the server's go-ahead. A token it takes signs
in (the run then goes on: --verify asks about the folder); a token it refuses gets its error
challenge, answered with an empty line, then NO: status 1, the refusal said, no folder asked
about. A command that fails or prints nothing: status 1, no connection made. The token is never
printed and never written to a file of the run.

With --wine the binary is mailsift.exe, run by Wine: the token commands are those of cmd.exe,
which the Windows build runs them with (type, echo, exit), the token read from its pipe.

usage: xoauth2_sign_in.py --binary PATH [--wine]
"""
import base64
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback_imap import Loopback  # noqa: E402
from upload_test import check, failures, main  # noqa: E402

USER = 'taro@example.jp'
TOKEN = 'ya29.token-' + 'x' * 40
ERROR = base64.b64encode(b'{"status":"401","schemes":"bearer","scope":"https://mail.example/"}')


class FakeServer:
    """One connection at a time: greets, signs in by XOAUTH2 alone, answers EXAMINE with NO (no
    such folder) and LOGOUT; every line the client sent is kept."""

    def __init__(self, sasl_ir):
        self.sasl_ir = sasl_ir
        self.lines = []
        self.loopback = Loopback(self.session)
        self.port = self.loopback.port

    def session(self, conn, reader):
        caps = 'IMAP4rev1 AUTH=XOAUTH2' + (' SASL-IR' if self.sasl_ir else '')

        def line():
            got = reader.readline()
            self.lines.append(got)
            return got.rstrip(b'\r\n')

        def judge(tag, response):
            if base64.b64decode(response) == ('user=%s\x01auth=Bearer %s\x01\x01' % (USER, TOKEN)).encode():
                conn.sendall(b'%s OK [CAPABILITY IMAP4rev1] signed in\r\n' % tag)
                return True
            conn.sendall(b'+ ' + ERROR + b'\r\n')
            answer = line()
            conn.sendall(b'%s NO [AUTHENTICATIONFAILED] Invalid credentials%s\r\n'
                         % (tag, b'' if answer == b'' else b' (no empty answer)'))
            return False

        conn.sendall(b'* OK [CAPABILITY %s] fake ready\r\n' % caps.encode())
        while True:
            got = line()
            if not got:
                break
            tag, _, rest = got.partition(b' ')
            word = rest.split(b' ')[0].upper()
            if word == b'AUTHENTICATE':
                parts = rest.split(b' ')
                if len(parts) == 3:
                    judge(tag, parts[2])
                else:
                    conn.sendall(b'+ \r\n')
                    judge(tag, line())
            elif word == b'CAPABILITY':
                conn.sendall(b'* CAPABILITY %s\r\n%s OK done\r\n' % (caps.encode(), tag))
            elif word == b'LIST':
                conn.sendall(b'* LIST (\\Noselect) "/" ""\r\n%s OK done\r\n' % tag)
            elif word == b'LOGOUT':
                conn.sendall(b'* BYE bye\r\n%s OK done\r\n' % tag)
                break
            elif word == b'EXAMINE':
                conn.sendall(b'%s NO [NONEXISTENT] no such folder\r\n' % tag)
            else:
                conn.sendall(b'%s BAD not here\r\n' % tag)

    def said(self):
        self.loopback.end()
        return b''.join(self.lines)


def run_cases(binary, work, wine):
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(b'DLMT=$0C\r\n*,*,OTHER.TXT\r\n')
    with open(os.path.join(work, 'A.TXT'), 'wb') as f:
        f.write(b'From: a@example.jp\r\nSubject: one\r\nMessage-ID: <a@x>\r\n\r\nbody\r\n\x0c\r\n')
    secret = os.path.join(work, 'token')
    with open(secret, 'w') as f:
        f.write(TOKEN + '\nsecond line\n')
    # The commands as the shell of each build takes them: /bin/sh, or cmd.exe under Wine.
    good = 'type token' if wine else 'cat token'
    wrong = 'echo not-the-token'
    launcher = ['wine'] if wine else []
    env = dict(os.environ, LC_ALL='C.UTF-8' if wine else 'C', WINEDEBUG='-all',
               HOME=os.path.join(work, 'home'), XDG_STATE_HOME=os.path.join(work, 'state'))
    os.makedirs(env['HOME'])

    def upload(server, command):
        url = 'imap://%s@127.0.0.1:%d/Archive' % (USER.replace('@', '%40'), server.port)
        r = subprocess.run(launcher + [binary, '--verify', '--upload', url, '--oauth2-token-command', command,
                            'A.TXT'], cwd=work, env=env, capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        return r, r.stderr.decode('cp932', errors='replace'), server.said()

    # (SASL-IR, the command, the status, the sign-in taken, why)
    for sasl_ir, command, taken, why in (
            (True, good, True, 'SASL-IR: the token at once'),
            (False, good, True, 'no SASL-IR: the token after the go-ahead'),
            (True, wrong, False, 'a refused token'),
            (False, wrong, False, 'a refused token, no SASL-IR')):
        server = FakeServer(sasl_ir)
        r, err, said = upload(server, command)
        asked = b'EXAMINE' in said
        if taken:
            check(r.returncode == 4 and asked and 'サインインが拒否' not in err,
                  '%s: signed in, the folder asked about (%d) %s' % (why, r.returncode, err[-200:]))
        else:
            check(r.returncode == 1 and not asked and 'サインインが拒否されました' in err
                  and '--oauth2-token-command のトークンが受け付けられませんでした' in err
                  and b'\r\n\r\n' in said.split(b'AUTHENTICATE', 1)[-1][:4000],
                  '%s: the error challenge answered with an empty line, status 1, nothing asked (%d) %s'
                  % (why, r.returncode, err[-300:]))
        check(TOKEN.encode() not in r.stdout + r.stderr, '%s: the token never printed' % why)

    # A command that fails, or prints nothing: status 1, no connection made.
    for command, words, why in (('exit 3', 'status 3', 'a command that fails'),
                                ('type nul' if wine else 'true', 'no line', 'a command that prints nothing')):
        server = FakeServer(True)
        r, err, said = upload(server, command)
        check(r.returncode == 1 and said == b'' and 'トークンを得られません' in err and words in err,
              '%s: status 1, said, no connection (%d) %s' % (why, r.returncode, err[-200:]))

    # Nothing of the run holds the token (the user's own file of it aside).
    written = b''
    for directory, _, names in os.walk(work):
        for name in names:
            path = os.path.join(directory, name)
            if path != secret and not os.path.islink(path):
                written += open(path, 'rb').read()
    check(TOKEN.encode() not in written, 'no file of the run holds the token')
    print('%d failed' % len(failures) if failures else 'all XOAUTH2 cases passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main('mailsift-xoauth2-', run_cases))
