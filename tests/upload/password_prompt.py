#!/usr/bin/env python3
"""The password asked on the terminal: mailsift runs with a pseudo-terminal as its controlling
terminal (no --password-file, no ~/.netrc), the test answers its prompt there, and a real
Dovecot on loopback judges the sign-in. While the password is read the terminal's ECHO is off
(read from the pseudo-terminal's side), and on again once the run is over; the password never
comes back on the terminal, in the output or in any file of the run (the journals included).

Cases: the right password (status 0, every mail in its folder once, byte for byte, as Python's
imaplib fetches them), a wrong one (status 1, the refusal said, nothing sent) and an end of
input at the prompt (status 1, said, no connection signed in).

usage: password_prompt.py --binary PATH [--built ON|OFF]
"""
import fcntl
import os
import pty
import select
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upload_to_dovecot as dove  # noqa: E402  (the Dovecot daemon and the judge)
from upload_test import check, failures, main  # noqa: E402  (one list: the judge checks too)

WAIT = 30
PASSWORD = 'secret-typed-7Qx'


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def on_controlling_terminal(command, cwd, env, answer):
    """Runs the command in a session of its own whose controlling terminal is a new
    pseudo-terminal; once the prompt has come and ECHO is off, `answer` is typed. Returns
    (status, the terminal's bytes, stdout, stderr, ECHO while the prompt waited, ECHO after)."""
    master, slave = pty.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=take_terminal)
    terminal = b''
    echo_while_asked = None
    typed = False
    deadline = time.time() + WAIT * 4
    try:
        while time.time() < deadline and process.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    terminal += os.read(master, 4096)
                except OSError:
                    break
            if not typed and b'Password for ' in terminal:
                # The prompt comes before ECHO goes off: wait (bounded) for it to go, since
                # what is typed before is dropped with the echo's change.
                settle = time.time() + WAIT
                while echo_on(slave) and time.time() < settle:
                    time.sleep(0.01)
                echo_while_asked = echo_on(slave)
                os.write(master, answer)
                typed = True
        if process.poll() is None:
            process.kill()
        out, err = process.communicate(timeout=WAIT)
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            terminal += chunk
        return process.returncode, terminal, out, err, echo_while_asked, echo_on(slave)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=WAIT)
        os.close(master)
        os.close(slave)


def run_cases(binary, work):
    root = os.path.join(work, 'server')
    os.makedirs(root)
    os.chmod(work, 0o755)
    os.chmod(root, 0o755)
    dove.make_certificates(root)
    for name in ('srv.key', 'srv.pem', 'ca.pem'):
        os.chmod(os.path.join(root, name), 0o644)
    with open(os.path.join(work, 'mailsift.INI'), 'wb') as f:
        f.write(b'DLMT=$0C\r\n*,*,OTHER.TXT\r\n')
    tree = os.path.join(work, 'sorted')
    dove.make_tree(tree, 20)
    runner = dove.Runner(binary, work, root)
    expected = dove.exported(runner, tree)
    total = sum(len(v) for v in expected.values())
    server = dove.Server(root, 'main', {'taro': PASSWORD, 'jiro': PASSWORD, 'saburo': PASSWORD})
    server.start()
    try:
        client = server.client(root, 'taro', PASSWORD)
        dove.learn_separator(client)
        client.logout()
        # (user, what is typed, status, whether the mails go, the words said, why)
        for user, typed, status, sent, words, why in (
                ('taro', PASSWORD.encode() + b'\n', 0, True, '', 'the right password'),
                ('jiro', b'not-the-password\n', 1, False, 'サインインが拒否されました', 'a wrong password'),
                ('saburo', b'\x04', 1, False, 'パスワード', 'an end of input at the prompt')):
            state = os.path.join(work, 'state-' + user)
            env = dict(runner.env(), XDG_STATE_HOME=state)
            command = runner.command('imaps://%s@127.0.0.1:%d/P' % (user, server.imaps), ['sorted'])
            code, terminal, out, err, echo_asked, echo_after = on_controlling_terminal(
                command, work, env, typed)
            said = err.decode('cp932', errors='replace')
            check(code == status and words in said,
                  '%s: status %d, said (%s) %s' % (why, code, words, said[-300:]))
            check(('Password for %s@127.0.0.1: ' % user).encode() in terminal,
                  '%s: the prompt on the terminal, not in the output' % why)
            check(echo_asked is False, '%s: ECHO off while the password is read' % why)
            check(echo_after is True, '%s: ECHO on again after the run' % why)
            check(typed.strip(b'\n\x04') not in terminal + out + err or not typed.strip(b'\n\x04'),
                  '%s: what was typed never comes back on the terminal or in the output' % why)
            written = b''
            for directory, _, names in os.walk(work):
                if directory.startswith(root):
                    continue  # the server's own files (its password file)
                for name in names:
                    path = os.path.join(directory, name)
                    if os.path.isfile(path) and not os.path.islink(path):
                        with open(path, 'rb') as f:
                            written += f.read()
            check(PASSWORD.encode() not in written and b'not-the-password' not in written,
                  '%s: no file of the run holds the password' % why)
            client = server.client(root, user, PASSWORD)
            held = dove.counts(client, [dove.server_name('P', list(k)) for k in expected])
            if sent:
                dove.judge_upload(client, 'P', expected, why)
                check(sum(v or 0 for v in held.values()) == total,
                      '%s: every mail once (%d of %d)' % (why, sum(v or 0 for v in held.values()), total))
            else:
                check(all(v is None for v in held.values()), '%s: nothing sent: %r' % (why, held))
            client.logout()
    finally:
        if failures:
            print(server.log())
        server.stop()
    print('%d failed' % len(failures) if failures else 'all password prompt cases passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main('mailsift-prompt-', run_cases, wine=False, missing=dove.without_dovecot))
