#!/usr/bin/env python3
"""Uploads sorted destination files into a real IMAP server and has a client that no one here
wrote judge what the server holds.

Dovecot runs as a daemon on 127.0.0.1 on free ports, with its own configuration, password file,
mail folder, and a CA and server certificate that openssl makes here. Python's imaplib lists the
folders, counts and fetches every mail and compares it with the bytes of `--export eml` of the
same files (the one converter), reads the flags and internal dates, and searches a Japanese word
with SEARCH CHARSET UTF-8. The cases: imaps and STARTTLS, a dry run that sends nothing, a rerun
that sends nothing again, --verify before and after a mail is deleted on the server, a wrong
password and a password file that others may read (status 1, nothing sent), certificates that
fail (an unknown CA, another name), a folder that exists, a server without LITERAL+, UIDPLUS,
AUTHENTICATE PLAIN and STARTTLS (a relay on loopback takes them out of its capabilities; LOGIN in
the clear to a loopback address), a link planted at the journal's name, the server killed
mid-upload and started again or left stopped, the connection cut by the relay at random bytes,
and mailsift killed (SIGKILL) mid-upload, then run again: every mail once. No output and no
journal holds a password.

Skips (status 77) when Dovecot is not installed. A build without --upload must say so.

With --wine the binary is mailsift.exe, run by Wine in the prefix that WINEPREFIX names (in a
UTF-8 locale, as Wine keeps file names then), its files named relative to its working directory.
The cases that stop a process (the kills, the server stopped) are left out there, and those about
Linux alone: a password file that others may read (Windows keeps no such mode) and a link planted
at the journal (a Unix link, which Wine follows; it is no reparse point). ~/.netrc is read from
the user's profile there, so the STARTTLS case takes a password file instead.

usage: upload_to_dovecot.py --binary PATH --built ON|OFF [--wine] [--keep]
"""
import base64
import email.utils
import imaplib
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'robust'))
from terminal_screen import ERASE, screen  # noqa: E402
from upload_test import check, failures, main  # noqa: E402

DOVECOT = '/usr/sbin/dovecot'
NOBODY = 65534
WAIT = 30  # seconds, for every wait on the server or on mailsift
# Capabilities that the proxy in front of the plain server takes out of every CAPABILITY list:
# a server without non-synchronizing literals, UIDPLUS, SASL-IR, AUTHENTICATE PLAIN and TLS.
HIDDEN = re.compile(rb' (LITERAL\+|LITERAL-|UIDPLUS|MULTIAPPEND|SASL-IR|AUTH=PLAIN|STARTTLS)(?= |\]|\r)')

# Dovecot's quota plugin, a limit of the account's storage (the limit a %s).
QUOTA = '''mail_plugins = $mail_plugins quota
protocol imap {
  mail_plugins = $mail_plugins imap_quota
}
plugin {
  quota = maildir:User quota
  quota_rule = *:storage=%s
}
'''


def sjis(text):
    return text.encode('cp932')


def utf7(name):
    """Modified UTF-7 of RFC 3501, written here from the RFC for the judge's side."""
    out, run = '', ''
    for ch in name + '\0':
        if ch != '\0' and 0x20 <= ord(ch) <= 0x7E:
            if run:
                out += '&' + base64.b64encode(run.encode('utf-16-be')).decode().rstrip('=').replace('/', ',') + '-'
                run = ''
            out += '&-' if ch == '&' else ch
        elif ch != '\0':
            run += ch
    if run:
        out += '&' + base64.b64encode(run.encode('utf-16-be')).decode().rstrip('=').replace('/', ',') + '-'
    return out


# --- the mails ---------------------------------------------------------------------------------

MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']


def mail(number, subject, body, date=True, message_id=True):
    header = [b'From: ' + sjis('山田 太郎') + b' <taro@example.jp>', b'To: hanako@example.jp',
              b'Subject: ' + subject]
    if date:
        header.append(('Date: Tue, %d %s 2002 %02d:%02d:00 +0900'
                       % (1 + number % 28, MONTHS[number % 12], number % 24, number % 60)).encode())
    if message_id:
        header.append(b'Message-ID: <m%d@mailsift.test>' % number)
    return b''.join(line + b'\r\n' for line in header + [b''] + body)


def mailbox_of(mails):
    return b''.join(m + b'\x0c\r\n' for m in mails)


def make_tree(root, count_big):
    """The sorted archive: a mailing list by month, a Japanese folder, and a bigger file."""
    files = {}
    files[os.path.join('LISTS', 'ILUG', '200211.TXT')] = mailbox_of(
        [mail(n, b'[ilug] post %d' % n, [b'line %d' % n, b'From the list']) for n in range(1, 6)])
    files[os.path.join('日本語', '会議.TXT')] = mailbox_of(
        [mail(100, sjis('定例会議の議事録'), [sjis('明日の会議は十時からです。')]),
         mail(101, sjis('昼食'), [sjis('お弁当を頼みます')], message_id=False),
         b'',  # a mail of nothing: exported as an empty file, never sent
         mail(102, b'no date', [b'a mail without Date:'], date=False)])
    files['BIG.TXT'] = mailbox_of(
        [mail(1000 + n, b'big %d' % n, [b'x' * 70] * (20 + n % 50)) for n in range(count_big)])
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    return sorted(files)


def exported(runner, tree, out_name='EXPORT'):
    """folder levels -> the export's bytes of each mail, in order."""
    work = runner.work
    out = os.path.join(work, out_name)
    result = subprocess.run(runner.launcher + [runner.binary, '--export', 'eml', '-o' + runner.path(out),
                                               runner.path(tree)],
                            cwd=work, capture_output=True, env=runner.env(), timeout=300)
    assert result.returncode == 0, result.stderr
    mails = {}
    for directory, _, names in os.walk(out):
        emls = sorted(n for n in names if n.endswith('.eml'))
        if not emls:
            continue
        rel = os.path.relpath(directory, out)
        levels = [] if rel == '.' else rel.split(os.sep)
        if levels and levels[-1].endswith('-eml'):
            levels[-1] = levels[-1][:-4]
        # A mail of no bytes is no message a server could hold: the upload leaves it out.
        mails[tuple(levels)] = [data for data in (open(os.path.join(directory, n), 'rb').read()
                                                  for n in emls) if data]
    return mails


# --- the server ----------------------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def openssl(*args, cwd):
    subprocess.run(['openssl'] + list(args), cwd=cwd, check=True, capture_output=True)


def make_certificates(d):
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem',
            '-days', '2', '-subj', '/CN=mailsift test CA', cwd=d)
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'srv.key', '-out', 'srv.csr',
            '-subj', '/CN=localhost', cwd=d)
    with open(os.path.join(d, 'ext'), 'w') as f:
        f.write('subjectAltName=DNS:localhost,IP:127.0.0.1\n')
    openssl('x509', '-req', '-in', 'srv.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
            '-out', 'srv.pem', '-days', '2', '-extfile', 'ext', cwd=d)


class Server:
    """One Dovecot daemon of its own: its folder, configuration, users and ports."""

    def __init__(self, root, name, users, extra=''):
        self.dir = os.path.join(root, name)
        os.makedirs(os.path.join(self.dir, 'run'))
        os.makedirs(os.path.join(self.dir, 'state'))
        self.imaps = free_port()
        self.imap = free_port()
        with open(os.path.join(self.dir, 'passwd'), 'w') as f:
            for user, password in users.items():
                home = os.path.join(self.dir, 'home', user)
                os.makedirs(home)
                os.chown(home, NOBODY, NOBODY)
                f.write('%s:{PLAIN}%s:%d:%d::%s\n' % (user, password, NOBODY, NOBODY, home))
        os.chmod(os.path.join(self.dir, 'passwd'), 0o644)
        self.conf = os.path.join(self.dir, 'dovecot.conf')
        d = self.dir
        with open(self.conf, 'w') as f:
            f.write(f'''base_dir = {d}/run
state_dir = {d}/state
protocols = imap
listen = 127.0.0.1, 127.0.0.2
{'' if 'ssl = yes' in extra else 'ssl = required'}
ssl_cert = <{root}/srv.pem
ssl_key = <{root}/srv.key
ssl_dh = </usr/share/dovecot/dh.pem
auth_mechanisms = plain login
passdb {{
  driver = passwd-file
  args = {d}/passwd
}}
userdb {{
  driver = passwd-file
  args = {d}/passwd
}}
first_valid_uid = 1
first_valid_gid = 1
mail_location = maildir:~/Maildir
log_path = {d}/dovecot.log
service imap-login {{
  inet_listener imap {{
    port = {self.imap}
  }}
  inet_listener imaps {{
    port = {self.imaps}
    ssl = yes
  }}
}}
{extra}
''')
        self.pid = None

    def start(self):
        # In the foreground, as a child of this test in a session of its own: it is signalled
        # through its own process (and its group), whose number cannot go to another process
        # before the test has waited for it. A number read from master.pid could, once that
        # master is gone and other tests start many processes.
        self.process = subprocess.Popen([DOVECOT, '-F', '-c', self.conf], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        self.pid = self.process.pid
        deadline = time.time() + WAIT
        while time.time() < deadline:
            if self.process.poll() is not None:
                break
            try:
                with socket.create_connection(('127.0.0.1', self.imaps), timeout=1):
                    return
            except OSError:
                time.sleep(0.1)
        self.stop(hard=True)
        raise RuntimeError('dovecot did not start: ' + self.log())

    def stop(self, hard=False):
        """SIGTERM to the master; hard: SIGKILL to the master and every process of its group
        (the daemon's own session, sessions with clients included), as a crash ends it."""
        if self.pid is None:
            return
        process, self.pid = self.process, None
        try:
            if hard:
                # Not waited for yet, the master keeps its number, and so its group its own.
                os.killpg(process.pid, signal.SIGKILL)
            else:
                process.send_signal(signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=WAIT)

    def log(self):
        try:
            return open(os.path.join(self.dir, 'dovecot.log'), errors='replace').read()[-3000:]
        except OSError:
            return ''

    def client(self, root, user, password):
        context = ssl.create_default_context(cafile=os.path.join(root, 'ca.pem'))
        c = imaplib.IMAP4_SSL('127.0.0.1', self.imaps, ssl_context=context, timeout=WAIT)
        c.login(user, password)
        return c


class PlainProxy:
    """A relay on loopback in front of a server's clear-text port that takes capabilities out
    of what the server says (HIDDEN): a server of fewer extensions, mail software unchanged.
    Ends with the test: its threads are daemons, its socket closed by stop()."""

    def __init__(self, port, cuts=(), hidden=HIDDEN):
        import threading
        self.cuts = list(cuts)  # per connection in turn: client bytes after which it is cut
        self.hidden = hidden
        self.said = bytearray()  # what the clients sent, every connection in turn
        self.listener = socket.socket()
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.target = port
        self.threading = threading
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(('127.0.0.1', self.target), timeout=WAIT)
            cut = self.cuts.pop(0) if self.cuts else None
            self.threading.Thread(target=self.relay, args=(client, server, False, cut),
                                  daemon=True).start()
            self.threading.Thread(target=self.relay, args=(server, client, True), daemon=True).start()

    def relay(self, source, sink, rewrite, cut=None):
        pending = b''
        passed = 0
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if not rewrite:
                    if cut is not None and passed + len(data) >= cut:
                        sink.sendall(data[:cut - passed])
                        break
                    passed += len(data)
                    self.said += data
                    sink.sendall(data)
                    continue
                pending += data
                lines = pending.split(b'\r\n')
                pending = lines.pop()
                sink.sendall(b''.join((self.hidden.sub(b'', line) if b'CAPABILITY' in line else line)
                                      + b'\r\n' for line in lines))
        except OSError:
            pass
        finally:
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def stop(self):
        self.listener.close()


# --- the judge -----------------------------------------------------------------------------

def folders_of(client, subscribed=False):
    typ, data = (client.lsub if subscribed else client.list)()
    names = set()
    for line in data:
        if line is None:
            continue
        m = re.match(rb'\((.*?)\) (NIL|"(.)") (.*)$', line)
        name = m.group(4)
        if name.startswith(b'"'):
            name = name[1:-1].replace(b'\\"', b'"').replace(b'\\\\', b'\\')
        names.add(name.decode())
    return names


def mails_of(client, folder):
    """The bytes, flags and internal dates of the folder's mails, in UID order."""
    typ, _ = client.select('"%s"' % folder, readonly=True)
    if typ != 'OK':
        return None
    typ, data = client.uid('FETCH', '1:*', '(FLAGS INTERNALDATE BODY.PEEK[])')
    found = []
    for item in data:
        if isinstance(item, tuple):
            head = item[0]
            flags = re.search(rb'FLAGS \(([^)]*)\)', head).group(1).split()
            date = re.search(rb'INTERNALDATE "([^"]*)"', head).group(1).decode()
            found.append((item[1], flags, date))
    client.close()
    return found


def internal_date_of(mail_bytes):
    m = re.search(rb'^Date: (.*)$', mail_bytes, re.M)
    return email.utils.parsedate_to_datetime(m.group(1).decode().strip()) if m else None


SEPARATOR = ['/']  # the server's hierarchy separator, as its LIST says


def learn_separator(client):
    typ, data = client.list('""', '""')
    m = re.match(rb'\(.*?\) "(.)"', data[0])
    SEPARATOR[0] = m.group(1).decode() if m else '/'


def server_name(prefix, levels):
    parts = ([prefix] if prefix else []) + [utf7(level) for level in levels]
    return SEPARATOR[0].join(parts)


def judge_upload(client, prefix, expected, what):
    """Every exported mail in its folder once, byte for byte, seen, dated by its Date: line."""
    for levels, export_mails in sorted(expected.items()):
        folder = server_name(prefix, list(levels))
        held = mails_of(client, folder)
        if not check(held is not None, '%s: folder %s exists' % (what, folder)):
            continue
        check([m[0] for m in held] == export_mails,
              '%s: %s holds the %d exported mails once, byte for byte, in order'
              % (what, folder, len(export_mails)))
        check(all(b'\\Seen' in m[1] for m in held), '%s: %s: every mail seen' % (what, folder))
        dated = [(internal_date_of(m[0]),
                  time.mktime(imaplib.Internaldate2tuple(b'INTERNALDATE "' + m[2].encode() + b'"')))
                 for m in held]
        check(all(mine is None or int(mine.timestamp()) == int(theirs) for mine, theirs in dated),
              '%s: %s: each internal date is the Date: line' % (what, folder))


def counts(client, folders):
    result = {}
    for folder in folders:
        typ, data = client.status('"%s"' % folder, '(MESSAGES)')
        result[folder] = int(re.search(rb'MESSAGES (\d+)', data[0]).group(1)) if typ == 'OK' else None
    return result


# --- the runs ------------------------------------------------------------------------------

def on_terminal(command, cwd, env):
    """A run with standard error on a pseudo-terminal of 200 columns and standard output into a
    pipe: (status, what came to the terminal, standard output)."""
    import fcntl
    import pty
    import select
    import struct
    import termios
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 50, 200, 0, 0))
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=slave, start_new_session=True)
    os.close(slave)
    terminal = b''
    deadline = time.time() + 280
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the run is over and its side closed
            break
        if not chunk:
            break
        terminal += chunk
    if process.poll() is None:
        process.kill()
    out = process.communicate(timeout=WAIT)[0]
    os.close(master)
    return process.returncode, terminal, out


class Runner:
    def __init__(self, binary, work, root, wine=False):
        self.binary = binary
        self.work = work
        self.root = root
        self.wine = wine
        self.launcher = ['wine'] if wine else []
        self.home = os.path.join(work, 'home')
        os.makedirs(self.home, exist_ok=True)
        self.state = os.path.join(work, 'state')  # where the journals are kept

    def env(self):
        if self.wine:
            return dict(os.environ, LC_ALL='C.UTF-8', WINEDEBUG='-all')
        return dict(os.environ, LC_ALL='C', HOME=self.home,
                    XDG_STATE_HOME=self.state)

    def path(self, path):
        """The path as the binary takes it: under Wine relative to the work directory, which
        is its current directory (a Unix path is no Windows one)."""
        return os.path.relpath(path, self.work) if self.wine else path

    def journal_dirs(self):
        """Where the journals of the runs are: under the state directories here, or in the
        Wine prefix's %LOCALAPPDATA%\\mailsift."""
        if not self.wine:
            return [d for d, _, _ in os.walk(self.work) if '/state' in d]
        users = os.path.join(os.environ.get('WINEPREFIX', os.path.expanduser('~/.wine')), 'drive_c', 'users')
        found = []
        for user in os.listdir(users) if os.path.isdir(users) else []:
            for local in ('AppData/Local', 'Local Settings/Application Data'):
                d = os.path.join(users, user, local, 'mailsift')
                if os.path.isdir(d):
                    found.append(d)
        return found

    def command(self, url, args, password_file=None, ca=True):
        cmd = self.launcher + [self.binary, '--upload', url]
        if password_file:
            cmd += ['--password-file', self.path(password_file)]
        if ca:
            cmd += ['--ca-file', self.path(os.path.join(self.root, 'ca.pem'))]
        return cmd + list(args)

    def run(self, url, args, password_file=None, ca=True):
        r = subprocess.run(self.command(url, args, password_file, ca), cwd=self.work,
                           capture_output=True, env=self.env(), timeout=300,
                           start_new_session=True)
        if b'secret-' in r.stdout + r.stderr:
            check(False, 'a password is never printed: %s' % ' '.join(args))
        if ERASE in r.stderr:
            check(False, 'no progress line where standard error is a pipe: %s' % ' '.join(args))
        return r

    def password_file(self, name, password, mode=0o600):
        path = os.path.join(self.work, name)
        with open(path, 'w') as f:
            f.write(password + '\n')
        os.chmod(path, mode)
        return path


def without_dovecot():
    """What the machine lacks for Dovecot to run here, or ''."""
    if os.access(DOVECOT, os.X_OK):
        return ''
    return '%s is not installed (apt-get install dovecot-imapd)' % DOVECOT


def without_upload(binary, work):
    """A build without --upload says so (status 1)."""
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(b'DLMT=$0C\r\n*,*,OTHER.TXT\r\n')
    r = subprocess.run([binary, '--upload', 'imaps://u@127.0.0.1/x', 'A.TXT'], cwd=work,
                       capture_output=True, env=dict(os.environ, LC_ALL='C'))
    check(r.returncode == 1 and '--upload' in r.stderr.decode('cp932'),
          'a build without TLS says that --upload is left out (status 1)')
    return 1 if failures else 0


def run_cases(binary, work, wine, faults=None):
    # The server's own folder: readable by the users it runs as, whatever the umask of the clone.
    root = os.path.join(work, 'server')
    os.makedirs(root)
    os.chmod(work, 0o755)
    os.chmod(root, 0o755)
    make_certificates(root)
    for name in ('srv.key', 'srv.pem', 'ca.pem'):
        os.chmod(os.path.join(root, name), 0o644)
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(b'DLMT=$0C\r\n*,*,OTHER.TXT\r\n')
    tree = os.path.join(work, 'sorted')
    make_tree(tree, 300)
    runner = Runner(binary, work, root, wine)
    expected = exported(runner, tree)
    users = {name: 'secret-' + name
             for name in ('taro', 'jiro', 'kill', 'restart', 'down', 'link', 'tty', 'heavy')}
    servers = []
    try:
        main_server = Server(root, 'main', users)
        servers.append(main_server)
        main_server.start()
        plain_server = Server(root, 'plain', {'saburo': 'secret-saburo', 'cut': 'secret-cut',
                                              'multi': 'secret-multi'},
                              'ssl = yes\ndisable_plaintext_auth = no\n')
        servers.append(plain_server)
        plain_server.start()
        quota_server = Server(root, 'quota', {'full': 'secret-full'}, QUOTA % '300K')
        servers.append(quota_server)
        quota_server.start()
        run_upload_cases(runner, main_server, plain_server, expected, tree)
        quota_cases(runner, quota_server, expected)
        if faults and not wine:
            heap_bound_cases(runner, main_server, os.path.abspath(faults))
    finally:
        for server in servers:
            if failures:
                print(server.log())
            server.stop()
    print('%d failed' % len(failures) if failures else 'all upload cases passed')
    return 1 if failures else 0


def run_upload_cases(runner, server, plain_server, expected, tree):
    root = runner.root
    url = 'imaps://taro@127.0.0.1:%d/Archive' % server.imaps
    taro = runner.password_file('taro.pw', 'secret-taro')

    # A dry run: the folders and counts, and nothing sent.
    r = runner.run(url, ['-n', 'sorted'], taro)
    out = r.stdout.decode('cp932', errors='replace')
    check(r.returncode == 0, 'dry run: status 0')
    check('Archive/LISTS/ILUG/200211: 5' in out and 'Archive/日本語/会議: 3' in out
          and 'Archive/BIG: 300' in out, 'dry run: each folder and its count shown')
    client = server.client(root, 'taro', 'secret-taro')
    learn_separator(client)
    check(not any(f.startswith('Archive') for f in folders_of(client)), 'dry run: no folder made')
    client.logout()

    # A wrong password, and a password file that others may read: status 1, nothing sent.
    wrong = runner.password_file('wrong.pw', 'not-the-password')
    r = runner.run(url, ['sorted'], wrong)
    check(r.returncode == 1, 'wrong password: status 1 (%d)' % r.returncode)
    err = r.stderr.decode('cp932', errors='replace')
    check('サインインが拒否されました' in err, 'wrong password: the refusal said: ' + err.strip()[-200:])
    if runner.wine:
        print('skip under Wine: a password file that others may read (a mode of Linux files)')
    else:
        open_file = runner.password_file('open.pw', 'secret-taro', 0o644)
        r = runner.run(url, ['sorted'], open_file)
        check(r.returncode == 1 and 'chmod 600' in r.stderr.decode('cp932', errors='replace'),
              'a password file that others may read is refused (status 1)')
    client = server.client(root, 'taro', 'secret-taro')
    check(not any(f.startswith('Archive') for f in folders_of(client)),
          'refused sign-in and password file: nothing sent')
    client.logout()

    # Certificates that fail: a CA the system does not know, a certificate for another name.
    r = runner.run(url, ['sorted'], taro, ca=False)
    err = r.stderr.decode('cp932', errors='replace')
    check(r.returncode == 1 and 'certificate' in err,
          'an unknown CA: refused with its reason (status 1): ' + err.strip()[:200])
    other = 'imaps://taro@127.0.0.2:%d/Archive' % server.imaps
    r = runner.run(other, ['sorted'], taro)
    err = r.stderr.decode('cp932', errors='replace')
    check(r.returncode == 1 and 'certificate' in err and 'mismatch' in err,
          'a certificate for another name: refused with its reason (status 1): ' + err.strip()[:200])

    # A folder that exists, with a mail of its own.
    client = server.client(root, 'taro', 'secret-taro')
    existing = server_name('Archive', ['LISTS', 'ILUG', '200211'])
    client.create(existing)
    client.append(existing, None, None,
                  b'From: someone@example.jp\r\nSubject: kept\r\nMessage-ID: <kept@x>\r\n\r\nkept\r\n')
    client.logout()

    # The upload.
    r = runner.run(url, ['sorted'], taro)
    check(r.returncode == 0, 'imaps upload: status 0 (%d) %s' % (r.returncode, r.stderr.decode('cp932', errors='replace')[-300:]))
    client = server.client(root, 'taro', 'secret-taro')
    names = folders_of(client)
    wanted = {server_name('Archive', list(levels)) for levels in expected}
    check(wanted <= names, 'imaps upload: every folder, Japanese in modified UTF-7: %s' % sorted(wanted - names))
    check(wanted - {existing} <= folders_of(client, subscribed=True),
          'imaps upload: every folder it made subscribed')
    held = mails_of(client, existing) or []
    check(held is not None and len(held) == 6 and held[0][0].endswith(b'kept\r\n'),
          'a folder that exists: its own mail kept, the 5 mails behind it')
    rest = {k: v for k, v in expected.items() if k != ('LISTS', 'ILUG', '200211')}
    judge_upload(client, 'Archive', rest, 'imaps upload')
    check([m[0] for m in held[1:]] == expected[('LISTS', 'ILUG', '200211')],
          'a folder that exists: the uploaded mails byte for byte')
    japanese = server_name('Archive', ['日本語', '会議'])
    client.select('"%s"' % japanese, readonly=True)
    client.literal = '議事録'.encode('utf-8')
    typ, data = client.search('UTF-8', 'SUBJECT')
    check(typ == 'OK' and data[0].split() == [b'1'], 'SEARCH CHARSET UTF-8 finds the Japanese subject')
    client.literal = '十時'.encode('utf-8')
    typ, data = client.search('UTF-8', 'BODY')
    check(typ == 'OK' and data[0].split() == [b'1'], 'SEARCH CHARSET UTF-8 finds a Japanese body word')
    client.close()
    before = counts(client, wanted)
    client.logout()

    # MULTIAPPEND with UIDPLUS: the journals know every mail's own UID. (Under Wine the journals
    # of every account of the test share one folder of the prefix: looked at with Linux's alone.)
    if runner.wine:
        print('skip under Wine: the UIDs in the journals (one folder for every account there)')
    else:
        done = []
        journal_dir = os.path.join(runner.state, 'mailsift')
        for name in os.listdir(journal_dir):
            uids = [line.split()[3] for line in open(os.path.join(journal_dir, name), 'rb').read().split(b'\n')
                    if line.startswith(b'done ')]
            done.append(len(uids) == len(set(uids)) and b'0' not in uids)
        check(len(done) == len(expected) and all(done), 'MULTIAPPEND: the UID of every mail in the journal')

    # The same command again sends nothing; --verify finds every mail once.
    r = runner.run(url, ['sorted'], taro)
    out = r.stdout.decode('cp932', errors='replace')
    check(r.returncode == 0 and '  0 通を送信' in out and ' 1 通を送信' not in out,
          'rerun: status 0, nothing sent again')
    client = server.client(root, 'taro', 'secret-taro')
    check(counts(client, wanted) == before, 'rerun: the folders as they were')
    client.logout()
    r = runner.run(url, ['--verify', 'sorted'], taro)
    check(r.returncode == 0, 'verify after the upload: status 0 (%d)' % r.returncode)
    # The server by the name its certificate gives (DNS:localhost), not by its address.
    r = runner.run('imaps://taro@localhost:%d/Archive' % server.imaps, ['--verify', 'sorted'], taro)
    check(r.returncode == 0, 'the server named as its certificate names it (localhost): verify, status 0 '
          '(%d) %s' % (r.returncode, r.stderr.decode('cp932', errors='replace')[-300:]))

    # A mail there twice (copied on the server): --verify says so, status 4; the copy goes again.
    client = server.client(root, 'taro', 'secret-taro')
    folder = '"%s"' % server_name('Archive', ['BIG'])
    client.select(folder)
    typ, _ = client.copy('3', folder)
    client.logout()
    r = runner.run(url, ['--verify', 'sorted'], taro)
    out, err = r.stdout.decode('cp932', errors='replace'), r.stderr.decode('cp932', errors='replace')
    check(typ == 'OK' and r.returncode == 4 and '重複:' in err and 'BIG.TXT 3 通目' in err and
          '1 通が二度以上あります' in out, 'verify of a mail there twice: status 4, the mail named '
          '(%d) %s %s' % (r.returncode, out[-300:], err[-300:]))
    client = server.client(root, 'taro', 'secret-taro')
    client.select(folder)
    typ, data = client.search(None, 'ALL')
    client.store(data[0].split()[-1], '+FLAGS', '\\Deleted')
    client.expunge()
    client.logout()

    # A mail deleted on the server: --verify names it, status 4.
    client = server.client(root, 'taro', 'secret-taro')
    client.select('"%s"' % server_name('Archive', ['BIG']))
    client.store('7', '+FLAGS', '\\Deleted')
    client.expunge()
    client.logout()
    r = runner.run(url, ['--verify', 'sorted'], taro)
    err = r.stderr.decode('cp932', errors='replace')
    check(r.returncode == 4 and '欠落:' in err and 'BIG.TXT 7 通目' in err,
          'verify after a deletion on the server: status 4, the mail named')

    # STARTTLS, the password from ~/.netrc (under Wine from a password file: ~ is the profile).
    netrc = os.path.join(runner.home, '.netrc')
    with open(netrc, 'w') as f:
        f.write('machine 127.0.0.1 login jiro password secret-jiro\n')
    os.chmod(netrc, 0o600)
    jiro = runner.password_file('jiro.pw', 'secret-jiro') if runner.wine else None
    r = runner.run('imap://jiro@127.0.0.1:%d' % server.imap, ['sorted'], jiro)
    check(r.returncode == 0, 'STARTTLS with the password of %s: status 0 (%d) %s'
          % ('a password file' if jiro else '~/.netrc', r.returncode,
             r.stderr.decode('cp932', errors='replace')[-300:]))
    client = server.client(root, 'jiro', 'secret-jiro')
    judge_upload(client, '', expected, 'STARTTLS upload')
    client.logout()
    os.remove(netrc)

    # A server without LITERAL+, UIDPLUS, AUTHENTICATE PLAIN and STARTTLS (a relay takes them
    # out of its capabilities): synchronizing literals, no APPENDUID, LOGIN in the clear to a
    # loopback address.
    saburo = runner.password_file('saburo.pw', 'secret-saburo')
    proxy = PlainProxy(plain_server.imap)
    plain_url = 'imap://saburo@127.0.0.1:%d/Old' % proxy.port
    r = runner.run(plain_url, ['sorted'], saburo)
    check(r.returncode == 0, 'a server without LITERAL+ and UIDPLUS: status 0 (%d) %s'
          % (r.returncode, r.stderr.decode('cp932', errors='replace')[-300:]))
    client = plain_server.client(root, 'saburo', 'secret-saburo')
    with socket.create_connection(('127.0.0.1', proxy.port), timeout=WAIT) as probe:
        probe.sendall(b'a CAPABILITY\r\n')
        said = b''
        while b'a OK' not in said:
            chunk = probe.recv(65536)
            if not chunk:
                break
            said += chunk
    check(b'LITERAL+' not in said and b'UIDPLUS' not in said and b'AUTH=PLAIN' not in said
          and b'MULTIAPPEND' not in said and b'IMAP4rev1' in said,
          'the relay announces neither LITERAL+, UIDPLUS, MULTIAPPEND nor AUTH=PLAIN')
    appends = len(re.findall(rb'\r\nA[0-9]+ APPEND ', bytes(proxy.said)))
    check(appends == sum(len(v) for v in expected.values()),
          'a server without MULTIAPPEND: one APPEND a mail (%d)' % appends)
    judge_upload(client, 'Old', expected, 'plain server upload')
    client.logout()
    r = runner.run(plain_url, ['sorted'], saburo)
    client = plain_server.client(root, 'saburo', 'secret-saburo')
    check(r.returncode == 0 and sum(counts(client, [server_name('Old', list(k)) for k in expected]).values())
          == sum(len(v) for v in expected.values()), 'plain server: the rerun sends nothing again')
    client.logout()
    proxy.stop()

    # Standard error on a terminal, standard output not: the progress line of each folder (its
    # file, the bytes, the mails, the rate and the time left), erased at the end, so that the
    # terminal shows the messages alone; the password nowhere.
    if runner.wine:
        print('skip under Wine: the progress line on a pseudo-terminal (the Linux console\'s)')
    else:
        tty_pw = runner.password_file('tty.pw', 'secret-tty')
        status, terminal, out = on_terminal(
            runner.command('imaps://tty@127.0.0.1:%d/T' % server.imaps, ['sorted'], tty_pw),
            runner.work, runner.env())
        drawn = [piece[:piece.index(ERASE)] for piece in terminal.split(b'\r')[1:]
                 if ERASE in piece and not piece.startswith(ERASE)]
        line = re.compile(rb'^sorted\\BIG\.TXT  [0-9.]+ MiB / [0-9.]+ MiB  [0-9]+ ' + '通'.encode('cp932')
                          + rb'  ([0-9.]+ MiB|--)/s  ' + '残り'.encode('cp932') + rb' ([0-9:]+|--:--)$')
        check(status == 0 and any(line.match(d) for d in drawn) and screen(terminal) == []
              and b'secret-' not in terminal + out,
              'stderr on a terminal: the progress line of each folder drawn and erased (%d) %r %r'
              % (status, drawn[:3], screen(terminal)))
        client = server.client(root, 'tty', 'secret-tty')
        judge_upload(client, 'T', expected, 'upload with the progress line')
        client.logout()

    # A server with MULTIAPPEND but without LITERAL+ (a relay takes out the rest): the mails of a
    # folder go in batches, each literal waiting for the server's go-ahead; every mail once.
    multi_pw = runner.password_file('multi.pw', 'secret-multi')
    multi_proxy = PlainProxy(plain_server.imap, hidden=re.compile(rb' (LITERAL\+|LITERAL-|STARTTLS)(?= |\]|\r)'))
    multi_url = 'imap://multi@127.0.0.1:%d/M' % multi_proxy.port
    r = runner.run(multi_url, ['sorted'], multi_pw)
    appends = len(re.findall(rb'\r\nA[0-9]+ APPEND ', bytes(multi_proxy.said)))
    def batches_of(count, size=64):  # 64 mails, then twice as many each time
        return 0 if count <= 0 else 1 + batches_of(count - size, min(size * 2, 1024))
    batches = sum(batches_of(len(v)) for v in expected.values())
    check(r.returncode == 0 and appends == batches,
          'MULTIAPPEND with synchronizing literals: status 0, one APPEND a batch, 64 mails, then twice as many each (%d, %d of %d) %s'
          % (r.returncode, appends, batches, r.stderr.decode('cp932', errors='replace')[-300:]))
    client = plain_server.client(root, 'multi', 'secret-multi')
    judge_upload(client, 'M', expected, 'MULTIAPPEND upload')
    client.logout()
    multi_proxy.stop()

    # The connection cut at random bytes, twice: mailsift connects again, asks about the mails
    # in flight and sends the rest; every mail once.
    import random
    seed = random.randrange(1 << 30)
    rng = random.Random(seed)
    cuts = sorted(rng.randrange(2000, 900000) for _ in range(2))
    cut_proxy = PlainProxy(plain_server.imap, cuts)
    cut_pw = runner.password_file('cut.pw', 'secret-cut')
    cut_url = 'imap://cut@127.0.0.1:%d/C' % cut_proxy.port
    r = runner.run(cut_url, ['sorted'], cut_pw)
    err = r.stderr.decode('cp932', errors='replace')
    check(r.returncode == 0 and err.count('接続が切れました') >= 1,
          'connection cut at bytes %s (seed %d): connected again, status 0 (%d) %s'
          % (cuts, seed, r.returncode, err[-300:]))
    client = plain_server.client(root, 'cut', 'secret-cut')
    judge_upload(client, 'C', expected, 'cut connection')
    held = sum(v or 0 for v in counts(client, [server_name('C', list(k)) for k in expected]).values())
    check(held == sum(len(v) for v in expected.values()),
          'cut connection: every mail once (%d)' % held)
    client.logout()
    cut_proxy.stop()

    if runner.wine:
        print('skip under Wine: a link planted at the journal (a Unix link, no reparse point), '
              'mailsift killed mid-upload, the server stopped mid-upload (they stop processes)')
    else:
        linux_only_cases(runner, server, expected)

    # No journal holds a password.
    written = b''
    for directory in runner.journal_dirs():
        for name in os.listdir(directory):
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                written += open(path, 'rb').read()
    check(written.count(b'uidvalidity ') > 0 and b'secret-' not in written,
          'the journals hold no password')


HEAVY_MAILS = 12
HEAVY_LINES = 3 << 15   # of 64 bytes: 3 MiB a mail, 36 MiB in the file
HEAVY_HEAP = 16 << 20


def heap_bound_cases(runner, server, faults):
    """A destination file of 36 MiB goes up with 16 MiB of heap (the fault library's bound on
    the blocks held): its mails are read one at a time, never the whole file."""
    root = runner.root
    tree = os.path.join(runner.work, 'heavy')
    os.makedirs(tree)
    line = sjis('明日の会議は十時からです') + b' ' + b'x' * 39
    with open(os.path.join(tree, 'HEAVY.TXT'), 'wb') as f:
        f.write(mailbox_of([mail(2000 + n, b'heavy %d' % n, [line] * HEAVY_LINES)
                            for n in range(HEAVY_MAILS)]))
    want = exported(runner, tree, 'EXPORT-heavy')
    with open(runner.binary, 'rb') as f:
        if b'libasan' in f.read():
            print('skip: a sanitized binary has an allocator of its own, which the fault '
                  'library does not reach')
            return
    pw = runner.password_file('heavy.pw', 'secret-heavy')
    command = runner.command('imaps://heavy@127.0.0.1:%d/H' % server.imaps, ['heavy'], pw)
    r = subprocess.run(command, cwd=runner.work, capture_output=True, timeout=300,
                       start_new_session=True,
                       env=dict(runner.env(), LD_PRELOAD=faults,
                                MAILSIFT_FAULT_HEAP_LIMIT=str(HEAVY_HEAP)))
    check(r.returncode == 0, 'a file of 36 MiB with %d MiB of heap: status 0 (%d, %r)'
          % (HEAVY_HEAP >> 20, r.returncode, r.stderr[-200:]))
    client = server.client(root, 'heavy', 'secret-heavy')
    judge_upload(client, 'H', want, 'a file of 36 MiB with %d MiB of heap' % (HEAVY_HEAP >> 20))
    client.logout()


def linux_only_cases(runner, server, expected):
    """A link at the journal's name, mailsift killed, the server stopped: every mail once."""
    root = runner.root
    # A link planted at the journal's name is not followed: the file it points at stays.
    link_pw = runner.password_file('link.pw', 'secret-link')
    runner.state = os.path.join(runner.work, 'state-link')
    os.makedirs(os.path.join(runner.state, 'mailsift'))
    target = os.path.join(runner.work, 'precious')
    with open(target, 'wb') as f:
        f.write(b'precious\n')
    for levels in expected:
        folder = server_name('L', list(levels))
        name = journal_name('link@127.0.0.1:%d' % server.imaps, folder)
        os.symlink(target, os.path.join(runner.state, 'mailsift', name))
    r = runner.run('imaps://link@127.0.0.1:%d/L' % server.imaps, ['sorted'], link_pw)
    err = r.stderr.decode('cp932', errors='replace')
    check(r.returncode == 2 and 'a link stands at its name' in err
          and open(target, 'rb').read() == b'precious\n',
          'a link planted at the journal: refused, not followed (%d)' % r.returncode)
    client = server.client(root, 'link', 'secret-link')
    check(sum(v or 0 for v in counts(client, [server_name('L', list(k)) for k in expected]).values()) == 0,
          'a link planted at the journal: no mail sent')
    client.logout()

    # Killed with SIGKILL at several moments of the upload, then run again until done.
    kill_cases(runner, server, expected)
    # The server stopped mid-upload: started again while mailsift retries, or left stopped.
    server_stop_cases(runner, server, expected)


def quota_cases(runner, server, expected):
    """An account whose storage is full before the mails are: status 2, the folder named and what
    to do said; once the limit is raised, the same command sends only what is missing."""
    root = runner.root
    password = runner.password_file('full.pw', 'secret-full')
    url = 'imaps://full@127.0.0.1:%d/Q' % server.imaps
    runner.state = os.path.join(runner.work, 'state-full')
    total = sum(len(v) for v in expected.values())
    folders = [server_name('Q', list(k)) for k in expected]
    r = runner.run(url, ['sorted'], password)
    err = r.stderr.decode('cp932', errors='replace')
    check(r.returncode == 2 and err.count('アカウントの容量が足りません') == 1
          and 'フォルダ Q/BIG に送れません' in err and '(OVERQUOTA)' in err
          and '容量を増やしてから同じコマンドをもう一度実行して下さい' in err,
          'over quota: status 2, the folder named once, what to do said (%d) %s'
          % (r.returncode, err[-400:]))
    client = server.client(root, 'full', 'secret-full')
    big = mails_of(client, server_name('Q', ['BIG'])) or []
    part = sum(v or 0 for v in counts(client, folders).values())
    client.logout()
    exported_big = expected[('BIG',)]
    check(0 < len(big) < len(exported_big) and [m[0] for m in big] == exported_big[:len(big)]
          and part == len(big), 'over quota: what fitted is there once, in order (%d of %d)'
          % (len(big), len(exported_big)))
    # The limit raised, the server started again with it.
    server.stop()
    with open(server.conf) as f:
        conf = f.read()
    with open(server.conf, 'w') as f:
        f.write(conf.replace('storage=300K', 'storage=100M'))
    server.start()
    r = runner.run(url, ['sorted'], password)
    out = r.stdout.decode('cp932', errors='replace')
    check(r.returncode == 0 and ('%d 通を送信' % (len(exported_big) - len(big))) in out,
          'over quota, the limit raised: the rerun sends only the missing mails (%d) %s'
          % (r.returncode, out[-300:]))
    client = server.client(root, 'full', 'secret-full')
    judge_upload(client, 'Q', expected, 'over quota, then the rerun')
    held = sum(v or 0 for v in counts(client, folders).values())
    check(held == total, 'over quota, then the rerun: every mail once (%d of %d)' % (held, total))
    client.logout()


def journal_name(account, folder):
    """The journal's name: FNV-1a (64 bits) of the account, a NUL and the folder."""
    value = 0xcbf29ce484222325
    for byte in account.encode() + b'\0' + folder.encode():
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return 'upload-%016x.journal' % value


def journal_lines(journal_dir, word):
    lines = 0
    if os.path.isdir(journal_dir):
        for name in os.listdir(journal_dir):
            try:
                with open(os.path.join(journal_dir, name), 'rb') as f:
                    lines += f.read().count(b'\n' + word + b' ')
            except OSError:
                pass
    return lines


def stop_server_when(runner, server, process, journal_dir, done_lines):
    """Stops the server once the journals tell of that many mails taken; whether it was
    stopped while mailsift ran."""
    deadline = time.time() + WAIT
    while time.time() < deadline and process.poll() is None:
        if journal_lines(journal_dir, b'done') >= done_lines:
            break
        time.sleep(0.005)
    running = process.poll() is None
    server.stop(hard=True)
    return running


def server_stop_cases(runner, server, expected):
    root = runner.root
    total = sum(len(v) for v in expected.values())
    for user, again in (('restart', True), ('down', False)):
        password = runner.password_file(user + '.pw', 'secret-' + user)
        url = 'imaps://%s@127.0.0.1:%d/R' % (user, server.imaps)
        runner.state = os.path.join(runner.work, 'state-' + user)
        journal_dir = os.path.join(runner.state, 'mailsift')
        process = subprocess.Popen(runner.command(url, ['sorted'], password), cwd=runner.work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=runner.env(), start_new_session=True)
        stopped_mid = stop_server_when(runner, server, process, journal_dir, 64)
        if again:
            time.sleep(0.5)
            server.start()
        # A server killed while it wrote may keep its mail folder locked for a while when it
        # starts again (Dovecot's stale lock files): the wait is long, but bounded.
        try:
            _, err = process.communicate(timeout=280)
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate(timeout=WAIT)
        err = err.decode('cp932', errors='replace')
        if again:
            check(stopped_mid and process.returncode == 0 and '接続が切れました' in err,
                  'the server restarted mid-upload: mailsift connects again and ends with 0 (%d) %s'
                  % (process.returncode, err[-300:]))
        else:
            check(stopped_mid and process.returncode == 2 and 'もう一度実行すると続きから' in err,
                  'the server gone mid-upload: tries again with growing pauses, then status 2 (%d) %s'
                  % (process.returncode, err[-300:]))
            server.start()
            r = runner.run(url, ['sorted'], password)
            check(r.returncode == 0, 'the server back: the rerun ends with status 0 (%d)' % r.returncode)
        client = server.client(root, user, 'secret-' + user)
        judge_upload(client, 'R', expected, 'server %s mid-upload' % ('restarted' if again else 'gone'))
        held = sum(v or 0 for v in counts(client, [server_name('R', list(k)) for k in expected]).values())
        check(held == total, 'server %s mid-upload: every mail once (%d of %d)'
              % ('restarted' if again else 'gone', held, total))
        client.logout()


def kill_cases(runner, server, expected):
    root = runner.root
    password = runner.password_file('kill.pw', 'secret-kill')
    url = 'imaps://kill@127.0.0.1:%d/K' % server.imaps
    runner.state = os.path.join(runner.work, 'state-kill')  # the journals of these runs alone
    journal_dir = os.path.join(runner.state, 'mailsift')
    total = sum(len(v) for v in expected.values())
    landed = 0
    parts = []
    # Each kill once the journals tell of that many mails taken: mails of the next batch are then
    # in flight, or the folder is being made.
    for wanted_lines in (20, 100, 200, 280):
        process = subprocess.Popen(runner.command(url, ['sorted'], password), cwd=runner.work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=runner.env(), start_new_session=True)
        deadline = time.time() + WAIT
        while time.time() < deadline and process.poll() is None:
            lines = 0
            if os.path.isdir(journal_dir):
                for name in os.listdir(journal_dir):
                    try:
                        with open(os.path.join(journal_dir, name), 'rb') as f:
                            lines += f.read().count(b'\ndone ')
                    except OSError:
                        pass
            if lines >= wanted_lines:
                break
            time.sleep(0.005)
        killed = process.poll() is None
        if killed:
            process.send_signal(signal.SIGKILL)
        process.wait(timeout=WAIT)
        if killed:
            # Landed mid-upload when part of the mails are there: a kill late in the upload may
            # come after its last batch, as "done" lines reach the journal with the next batch.
            client = server.client(root, 'kill', 'secret-kill')
            part = sum(v or 0 for v in counts(client, [server_name('K', list(k)) for k in expected]).values())
            client.logout()
            parts.append(part)
            landed += 0 < part < total
    check(landed >= 2, 'SIGKILL landed mid-upload (%d kills so, mails there after each: %s of %d)'
          % (landed, parts, total))
    r = runner.run(url, ['sorted'], password)
    check(r.returncode == 0, 'after SIGKILLs: the rerun ends with status 0 (%d) %s'
          % (r.returncode, r.stderr.decode('cp932', errors='replace')[-300:]))
    client = server.client(root, 'kill', 'secret-kill')
    judge_upload(client, 'K', expected, 'after SIGKILLs and a rerun')
    held = sum(v or 0 for v in counts(client, [server_name('K', list(k)) for k in expected]).values())
    check(held == total, 'after SIGKILLs: %d mails on the server, none lost, none doubled (%d)' % (total, held))
    client.logout()
    r = runner.run(url, ['--verify', 'sorted'], password)
    check(r.returncode == 0 and '(308 通、重複 0 通)' in r.stdout.decode('cp932', errors='replace'),
          'after SIGKILLs: --verify finds every mail once')


if __name__ == '__main__':
    sys.exit(main('mailsift-upload-', run_cases, missing=without_dovecot, without_upload=without_upload,
                  values=('faults',)))
