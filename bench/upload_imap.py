#!/usr/bin/env python3
"""The upload of a sorted archive into a local Dovecot, beside the peers a user has: Python's
imaplib appending the same exported mails one at a time (what general upload scripts do), and
Dovecot's own `doveadm import` of the Maildir export (no protocol at all). Also mailsift through
a relay that hides MULTIAPPEND (the mails pipelined as separate APPENDs). Each run goes into an
account of its own on a fresh server; the best of --reps runs.

    upload_imap.py --binary build-release/mailsift [--mails 3505] [--reps 3] [--config simple|one] [--work DIR]
                   [--report FILE]

The mailbox (gen_mailbox.py, seed 1999) is sorted first, untimed (--config simple: by
bench/config/simple.INI, 174 folders at 3505 mails; --config one: into one file), and exported as
Maildir and eml, untimed. Every run is checked: the account then holds every mail.
"""
import argparse
import imaplib
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'upload'))
import upload_to_dovecot as dove  # noqa: E402  (the test's Dovecot daemon and relay)

DOVEADM = shutil.which('doveadm') or '/usr/bin/doveadm'


def run(command, cwd, **kw):
    r = subprocess.run(command, cwd=cwd, capture_output=True, env=dict(os.environ, LC_ALL='C'), **kw)
    if r.returncode != 0:
        sys.exit('%s: status %d: %s' % (command[:3], r.returncode, r.stderr[-400:]))
    return r


def held(server, user):
    c = imaplib.IMAP4('127.0.0.1', server.imap)
    c.login(user, 'pw-' + user)
    total = 0
    for line in c.list()[1]:
        name = line.decode().rsplit(' ', 1)[-1]
        typ, data = c.status(name, '(MESSAGES)')
        if typ == 'OK':
            total += int(re.search(rb'MESSAGES (\d+)', data[0]).group(1))
    c.logout()
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--mails', type=int, default=3505)
    parser.add_argument('--reps', type=int, default=3)
    parser.add_argument('--config', default='simple',
                        help='how the mailbox is sorted: simple (bench/config), or one (one file)')
    parser.add_argument('--work')
    parser.add_argument('--report')
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    if not os.access(dove.DOVECOT, os.X_OK):
        print('skip: %s is not installed' % dove.DOVECOT)
        return 0
    work = options.work or tempfile.mkdtemp(prefix='mailsift-upload-bench-')
    work = os.path.abspath(work)
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)
    mailbox = os.path.join(work, 'MAILBOX.TXT')
    run([sys.executable, os.path.join(HERE, 'gen_mailbox.py'), '--mails', str(options.mails),
         '--seed', '1999', '--out', mailbox], work)
    if options.config == 'one':
        with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
            f.write(b'DLMT=$0C\r\nOUTDIR=out\r\n*,*,OTHER.TXT\r\n')
    else:
        shutil.copy(os.path.join(HERE, 'config', options.config + '.INI'), os.path.join(work, 'mailsift.INI'))
    shutil.rmtree(os.path.join(work, 'out'), ignore_errors=True)
    run([binary, '-q', 'MAILBOX.TXT'], work)
    sorted_dir = os.path.join(work, 'out')
    for kind in ('maildir', 'eml'):
        shutil.rmtree(os.path.join(work, kind), ignore_errors=True)
        run([binary, '--export', kind, '-o' + os.path.join(work, kind), sorted_dir], work)
    emls = []
    for directory, _, names in sorted(os.walk(os.path.join(work, 'eml'))):
        for name in sorted(names):
            if name.endswith('.eml'):
                emls.append((os.path.relpath(directory, os.path.join(work, 'eml')),
                             open(os.path.join(directory, name), 'rb').read()))
    maildirs = sorted(directory for directory, subdirs, _ in os.walk(os.path.join(work, 'maildir'))
                      if 'cur' in subdirs)
    megabytes = sum(len(b) for _, b in emls) / 1e6
    root = os.path.join(work, 'server')
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    os.chmod(root, 0o755)
    dove.make_certificates(root)
    for name in ('srv.key', 'srv.pem', 'ca.pem'):
        os.chmod(os.path.join(root, name), 0o644)

    def mailsift_upload(server, user):
        upload_to('imaps://%s@127.0.0.1:%d/U' % (user, server.imaps), user)

    def upload_to(url, user):
        pw = os.path.join(work, user + '.pw')
        with open(pw, 'w') as f:
            f.write('pw-' + user + '\n')
        os.chmod(pw, 0o600)
        env = dict(os.environ, LC_ALL='C', HOME=work, XDG_STATE_HOME=os.path.join(work, 'state-' + user))
        r = subprocess.run([binary, '--upload', url,
                            '--password-file', pw, '--ca-file', os.path.join(root, 'ca.pem'),
                            sorted_dir], cwd=work, env=env, capture_output=True)
        if r.returncode != 0:
            sys.exit('mailsift --upload: status %d: %s' % (r.returncode, r.stderr[-400:]))

    def imaplib_one_at_a_time(server, user):
        context = ssl.create_default_context(cafile=os.path.join(root, 'ca.pem'))
        c = imaplib.IMAP4_SSL('127.0.0.1', server.imaps, ssl_context=context)
        c.login(user, 'pw-' + user)
        made = set()
        for folder, data in emls:
            name = 'P.' + folder.replace(os.sep, '.').replace('-eml', '')
            if name not in made:
                c.create(name)
                made.add(name)
            c.append(name, '(\\Seen)', None, data)
        c.logout()

    def doveadm_import(server, user):
        # From a copy of the export that the server's user owns (doveadm keeps its index files
        # beside the source), made before the clock starts.
        source = os.path.join(work, 'import-' + user)
        shutil.rmtree(source, ignore_errors=True)
        shutil.copytree(os.path.join(work, 'maildir'), source)
        subprocess.run(['chown', '-R', '%d:%d' % (dove.NOBODY, dove.NOBODY), source], check=True)
        started = time.monotonic()
        for directory in maildirs:
            rel = os.path.relpath(directory, os.path.join(work, 'maildir'))
            r = subprocess.run([DOVEADM, '-c', server.conf, 'import', '-u', user,
                                'maildir:' + os.path.join(source, rel), 'D.' + rel.replace(os.sep, '.'),
                                'all'], capture_output=True)
            if r.returncode != 0 or r.stderr:
                sys.exit('doveadm import: status %d: %s' % (r.returncode, r.stderr[-400:]))
        return time.monotonic() - started

    def hidden_multiappend(server, user):
        # Through the test's relay, which hides the capabilities (and so STARTTLS: in the clear
        # on loopback; the relay's copying is counted against mailsift).
        relay = dove.PlainProxy(server.imap, hidden=re.compile(rb' (STARTTLS|MULTIAPPEND)(?= |\]|\r)'))
        try:
            upload_to('imap://%s@127.0.0.1:%d/U' % (user, relay.port), user)
        finally:
            relay.stop()

    ways = [('mailsift --upload, imaps (MULTIAPPEND batches)', mailsift_upload),
            ('mailsift --upload, MULTIAPPEND hidden, in the clear (pipelined APPENDs)', hidden_multiappend),
            ('imaplib, imaps, one APPEND at a time', imaplib_one_at_a_time),
            ('doveadm import of the Maildir export', doveadm_import)]
    users = {'u%d%d' % (w, r): 'pw-u%d%d' % (w, r) for w in range(len(ways)) for r in range(options.reps)}
    os.chmod(root, 0o755)
    server = dove.Server(root, 'bench', users, 'ssl = yes\ndisable_plaintext_auth = no\n')
    os.chmod(server.dir, 0o755)
    server.start()
    results = []
    try:
        for w, (what, way) in enumerate(ways):
            times = []
            for r in range(options.reps):
                user = 'u%d%d' % (w, r)
                started = time.monotonic()
                took = way(server, user)
                times.append(took if took is not None else time.monotonic() - started)
                count = held(server, user)
                if count != len(emls):
                    sys.exit('%s: %d mails in the account, not %d' % (what, count, len(emls)))
            results.append((what, min(times)))
    finally:
        server.stop()
    base = results[0][1]
    lines = ['## Upload into a local Dovecot (%d mails, %.1f MB, %d folders (%s); best of %d)' %
             (len(emls), megabytes, len(maildirs), options.config, options.reps), '',
             '| way | seconds | mails/s | x mailsift |', '|---|---|---|---|']
    for what, took in results:
        lines.append('| %s | %.2f | %.0f | %.2f |' % (what, took, len(emls) / took, took / base))
    text = '\n'.join(lines) + '\n'
    print(text)
    if options.report:
        os.makedirs(os.path.dirname(os.path.abspath(options.report)), exist_ok=True)
        with open(options.report, 'a') as f:
            f.write('\n' + text)
    if not options.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
