#!/usr/bin/env python3
"""mailsift on a machine whose OpenSSL library cannot be loaded: an empty file stands at its
name in a directory of LD_LIBRARY_PATH, which the loader takes before the system's and refuses
("file too short"), once for libssl and once for libcrypto, which libssl pulls in. A binary that
needed either to start could not run at all.

- --version and the sort of the shipped example give exactly what they give anywhere (the
  expected stdout and tree of examples/), nothing on stderr.
- The dry run of an upload (-n) says what it says where the library loads.
- --upload imaps:// says which library could not be loaded and what installs it, before any
  password is read or connection made: status 2, those two lines alone on stderr.
- --upload imap:// to a server on loopback that offers STARTTLS: the same, and the server got
  no line (neither STARTTLS nor the password).
- --upload imap:// to a server on loopback without STARTTLS needs no TLS: the run signs in (the
  server refuses the LOGIN: status 1) and says nothing of the library.

With --built OFF (a build without --upload) the upload cases are left out.

usage: without_tls_library.py --binary PATH --built ON|OFF [--libssl SONAME] --examples DIR
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback_imap import Loopback  # noqa: E402
from upload_test import check, failures  # noqa: E402

WAIT = 30  # seconds, for every wait on mailsift
USER = 'taro'
PASSWORD = 'pass-word-never-shown'


def tree_of(root):
    """{relative path: bytes} of every file under root."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def refusal_of(library):
    """What the loader says of the library file: the words that name it in mailsift's message."""
    try:
        ctypes.CDLL(library)
    except OSError as error:
        return str(error)
    raise AssertionError('%s loads' % library)


class FakeServer:
    """One connection: greets with the given capabilities, answers every command with NO and
    keeps every line the client sent, until the client closes."""

    def __init__(self, capabilities):
        self.capabilities = capabilities
        self.lines = []
        self.loopback = Loopback(self.session)
        self.port = self.loopback.port

    def session(self, conn, reader):
        conn.sendall(b'* OK [CAPABILITY %s] fake ready\r\n' % self.capabilities)
        while True:
            line = reader.readline()
            if not line:
                break
            self.lines.append(line)
            tag = line.split(b' ', 1)[0]
            conn.sendall(b'%s NO [AUTHENTICATIONFAILED] refused\r\n' % tag)

    def said(self):
        self.loopback.end()
        return self.lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--built', required=True, choices=('ON', 'OFF'))
    # The soname the build loads libssl by; a build without --upload loads none.
    parser.add_argument('--libssl', default='libssl.so.3')
    parser.add_argument('--examples', required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    examples = os.path.abspath(args.examples)
    libcrypto = args.libssl.replace('libssl', 'libcrypto', 1)
    with open(os.path.join(examples, 'expected.stdout'), 'rb') as f:
        expected_stdout = f.read()
    expected_tree = tree_of(os.path.join(examples, 'expected', 'sorted'))
    plain_env = dict(os.environ, LC_ALL='C')
    plain_env.pop('LD_PRELOAD', None)
    version = subprocess.run([binary, '--version'], capture_output=True, timeout=WAIT,
                             env=plain_env)
    dry_run_url = 'imaps://%s@127.0.0.1:1/INBOX' % USER

    scratch = tempfile.mkdtemp(prefix='mailsift-no-tls-')
    try:
        for library in (args.libssl, libcrypto):
            print('-- %s cannot be loaded' % library)
            case = os.path.join(scratch, 'without-' + library)
            broken = os.path.join(case, 'lib')
            os.makedirs(broken)
            open(os.path.join(broken, library), 'wb').close()
            work = os.path.join(case, 'work')
            os.makedirs(work)
            for name in ('mailsift.INI', 'INBOX.TXT'):
                shutil.copy(os.path.join(examples, name), work)
            secret = os.path.join(work, 'password')
            with open(secret, 'w') as f:
                f.write(PASSWORD + '\n')
            os.chmod(secret, 0o600)
            env = dict(os.environ, LC_ALL='C', HOME=os.path.join(case, 'home'),
                       LD_LIBRARY_PATH=broken)
            env.pop('LD_PRELOAD', None)

            def run(*argv):
                r = subprocess.run([binary] + list(argv), cwd=work, env=env, capture_output=True,
                                   timeout=WAIT)
                return r, r.stdout + r.stderr

            r, _ = run('--version')
            check((r.returncode, r.stdout, r.stderr) == (0, version.stdout, version.stderr),
                  '--version: status %d, what it says anywhere' % r.returncode)
            r, _ = run('INBOX.TXT')
            check(r.returncode == 0 and r.stderr == b'', 'sort: status %d, stderr %r'
                  % (r.returncode, r.stderr[:200]))
            check(r.stdout == expected_stdout, 'sort: the expected stdout')
            check(tree_of(os.path.join(work, 'sorted')) == expected_tree, 'sort: the expected tree')
            if args.built == 'OFF':
                continue

            # The dry run of an upload starts no TLS: what it says with the library.
            plain = subprocess.run([binary, '--upload', dry_run_url, '-n', 'INBOX.TXT'], cwd=work,
                                   env=plain_env, capture_output=True, timeout=WAIT)
            r, _ = run('--upload', dry_run_url, '-n', 'INBOX.TXT')
            check(plain.returncode == 0 and (r.returncode, r.stdout, r.stderr)
                  == (plain.returncode, plain.stdout, plain.stderr),
                  'dry run of imaps://: status %d, what it says with the library' % r.returncode)

            missing = ('--upload の TLS に要るライブラリを読み込めません: %s\n'
                       '  apt-get install %s で入れて下さい。何も送っていません\n'
                       % (refusal_of(os.path.join(broken, library)),
                          'libssl' + args.libssl.split('.so.', 1)[1])).encode('cp932')
            r, said = run('--upload', 'imaps://%s@127.0.0.1:1/INBOX' % USER, '--password-file',
                          secret, 'INBOX.TXT')
            check(r.returncode == 2, 'imaps://: status %d' % r.returncode)
            check(r.stderr == missing, 'imaps://: the library and its package said, alone: %r'
                  % r.stderr.decode('cp932', 'replace'))

            server = FakeServer(b'IMAP4rev1 STARTTLS LOGINDISABLED')
            r, said = run('--upload', 'imap://%s@127.0.0.1:%d/INBOX' % (USER, server.port),
                          '--password-file', secret, 'INBOX.TXT')
            lines = server.said()
            check(r.returncode == 2, 'STARTTLS: status %d' % r.returncode)
            check(r.stderr == missing, 'STARTTLS: the library and its package said, alone: %r'
                  % r.stderr.decode('cp932', 'replace'))
            check(lines == [], 'STARTTLS: the server got nothing: %r' % lines)
            check(PASSWORD.encode() not in said, 'STARTTLS: no password shown')

            server = FakeServer(b'IMAP4rev1')
            r, said = run('--upload', 'imap://%s@127.0.0.1:%d/INBOX' % (USER, server.port),
                          '--password-file', secret, 'INBOX.TXT')
            lines = server.said()
            check(r.returncode == 1, 'without TLS: status %d (the sign-in refused)' % r.returncode)
            check(missing.split(b':', 1)[0] not in r.stderr,
                  'without TLS: nothing said of the library: %r' % r.stderr.decode('cp932', 'replace'))
            check([line.split(b' ', 1)[1] for line in lines]
                  == [b'LOGIN "%s" "%s"\r\n' % (USER.encode(), PASSWORD.encode())],
                  'without TLS: the run signed in, and nothing more: %r' % lines)
            check(PASSWORD.encode() not in said, 'without TLS: no password shown')
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print('%d failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
