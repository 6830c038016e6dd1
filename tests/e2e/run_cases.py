#!/usr/bin/env python3
"""Runs the end-to-end cases: each folder under cases/ is one run of the real binary.

A case folder holds (all optional but `args`):
  args      the arguments, one a line, as raw bytes ({WORK} is the work directory's path)
  in/       files put into the work directory, the current directory of the run
  bin/      files put beside the binary (a copy of it in its own directory), e.g. mailsift.INI
  env       KEY=VALUE lines added to the environment ({WORK} and {BIN} are replaced, {FAULTS}
            by the fault library given with --faults, e.g. LD_PRELOAD={FAULTS})
  setup     a shell script run in the work directory before the run (modes, links, ...)
  stdout    expected standard output, byte for byte, {WORK} and {BIN} replaced (default: empty)
  stderr    expected standard error (default: empty)
  exit      expected exit status (default: 0)
  out/      files that the run creates or changes in the work directory, with their bytes
  gone      paths (one a line) that the run removes or renames away
  check     a shell script run in the work directory after the run; it must succeed
  dry_run   "differs": the run meets what a dry run cannot foresee (a full disk, a lock or a
            write that fails, a file removed meanwhile), or the case is about the arguments
            themselves; see --dry-run
  user      "unprivileged": the run (not setup or check) is made without root's powers, so that
            file modes stop it as they stop any user; under root it runs through setpriv as
            nobody (65534), who is given the work directory
  terminal  present: the run's standard streams are a terminal (a pseudo-terminal of script(1));
            stdout is then what the terminal shows of both streams, without its control
            sequences and CR bytes, and stderr is empty
  only      "linux" or "windows", then why: the case is about that system alone and is skipped
            on the other
  limits    prlimit(1) options, one a line (--nofile=5): the run's resource limits (Linux only)
  variants/ one folder for each variant of the case: a case whose runs differ only in one thing
            (the INI file's encoding, the locale) is one case with a table of its variants. Each
            variant is run as the case NAME/VARIANT: the case's files, with the variant's files
            laid over them (a variant's file replaces the case's; in/ and out/ are merged)
Every other file of the work directory must be left exactly as it was, but for a new ledger of
sorted inputs (.mailsift-sorted) in an output folder, which must be a well-formed one and is
compared only when the case gives it in out/ (--regenerate leaves it out). The run has LC_ALL=C
unless env says otherwise, no MAILSIFT_DRIVES, and XDG_CONFIG_HOME={WORK}/.config (an INI file
in .config/mailsift/ of in/ is found there).

With --wine the binary is mailsift.exe, run by Wine in a Wine prefix that the runner makes for
the whole run unless --wine-prefix names one (setup and check scripts get it as WINEPREFIX),
in a UTF-8 locale, in which Wine stores file names as UTF-8 (env may still set another). The
expected output is then what the Windows build writes to a file: the banner and usage name
mailsift.exe, every line ends in CR LF, and {BIN} is the binary's folder as Windows names it
(on Wine's drive Z:, with backslashes). Cases that need another user are skipped there (a
Wine prefix has one owner), and so are those that inject faults into the C library and those
that set a UTF-8 locale for what the Linux build writes (but on a terminal).

With --dry-run, every case is run twice more, each time in a fresh work directory: as it stands,
and with -n -v in front of its arguments. The dry run must leave every file and directory as it
was, times included, and print what the run prints, on both streams (but for its own lines: the
explanations, the new names of renamed inputs (said by a run with -v too), and the summary at
the end), ending with the same
status. A case marked
`dry_run` "differs" is held to that only for its "-> " lines, and only when it succeeds.
With --wine as well, both are runs of mailsift.exe, and their lines are compared without their
CR bytes.

usage: run_cases.py --binary PATH --cases DIR [--faults LIB] [--wine [--wine-prefix DIR]]
                    [--jobs N] [--keep] [--regenerate] [--dry-run] [NAME ...]
"""
import argparse
import concurrent.futures
import errno
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time


def snapshot(root):
    """Every file and link below root: relative path -> bytes (links: b'-> ' + target)."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                tree[rel] = b'-> ' + os.readlink(path).encode()
            elif os.path.isfile(path):
                try:
                    with open(path, 'rb') as f:
                        tree[rel] = f.read()
                except PermissionError:
                    tree[rel] = b'<unreadable>'
    return tree


def read(path, default=b''):
    if not os.path.exists(path):
        return default
    with open(path, 'rb') as f:
        return f.read()


FAULTS = ''
FAULTS_FOR_ANYONE = False  # FAULTS lies where every user can read it


def readable_by_anyone(path):
    """Whether every user may read the file: it, and every directory on the way, allow it."""
    path = os.path.realpath(path)
    if not os.stat(path).st_mode & stat.S_IROTH:
        return False
    while path != os.path.dirname(path):
        path = os.path.dirname(path)
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
    return True


def faults_for_anyone(library, scratch):
    """The fault library where another user can load it (a run as nobody): where it is, else a
    copy in SCRATCH; (path, whether that user can read it)."""
    if readable_by_anyone(library):
        return library, True
    os.chmod(scratch, 0o755)
    copy = os.path.join(scratch, os.path.basename(library))
    shutil.copy(library, copy)
    os.chmod(copy, 0o644)
    return copy, readable_by_anyone(copy)


def substitute(data, work, bindir):
    data = data.replace(b'{WORK}', work.encode()).replace(b'{BIN}', bindir.encode())
    return data.replace(b'{FAULTS}', FAULTS.encode())


def script_env(env, bindir, work):
    """The environment of setup and check: the run's, without the fault library."""
    return {k: v for k, v in dict(env, BIN=bindir, WORK=work).items() if k != 'LD_PRELOAD'}


def make_writable(root):
    for dirpath, dirnames, _ in os.walk(root):
        for name in dirnames:
            path = os.path.join(dirpath, name)
            if not os.path.islink(path):
                os.chmod(path, 0o755)
    os.chmod(root, 0o755)


def show(data):
    return data.decode('cp932', errors='backslashreplace')


NOBODY = 65534

# The name of the record of a run's progress, kept in the current directory for a rerun.
RECORD = re.compile(r'\.mailsift-[0-9a-f]{16}\.run')
# The ledger of inputs sorted into an output folder, and one line of it.
LEDGER = '.mailsift-sorted'
LEDGER_LINE = re.compile(rb'[1-9][0-9]* [0-9a-f]{16}\n')


def unprivileged(scratch, work):
    """The command prefix that drops root for the run; nobody gets the work directory."""
    os.chmod(scratch, 0o755)
    for dirpath, dirnames, filenames in os.walk(work):
        for name in dirnames + filenames:
            os.lchown(os.path.join(dirpath, name), NOBODY, NOBODY)
    os.chown(work, NOBODY, NOBODY)
    return [b'setpriv', b'--reuid=%d' % NOBODY, b'--regid=%d' % NOBODY, b'--clear-groups']


def windows_writes(data, terminal):
    """What the Windows build writes for the output that a case expects from the Linux one."""
    # The program's name as argument 0 gives it, where a line names the program.
    data = re.sub(rb'^(\[Usage\] | *)mailsift(?= )', rb'\1mailsift.exe', data, flags=re.M)
    return data if terminal else data.replace(b'\n', b'\r\n')


def on_a_terminal(command):
    """The command run by script(1) on a pseudo-terminal, its exit status passed on."""
    line = ' '.join(shlex.quote(os.fsdecode(part)) for part in command)
    return [b'script', b'--quiet', b'--return', b'--command', os.fsencode(line), b'/dev/null']


def shown(data):
    """The text that a terminal shows of the bytes written to it."""
    return re.sub(rb'\x1b\[[0-9;?]*[A-Za-z]', b'', data).replace(b'\r', b'')


def skip_reason(case, wine):
    """Why the case does not run on this system, or None."""
    only = read(os.path.join(case, 'only')).decode().split(None, 1)
    system = 'windows' if wine else 'linux'
    if only and only[0] != system:
        return 'only %s: %s' % (only[0], only[1].strip() if len(only) > 1 else '')
    if wine and read(os.path.join(case, 'user')).strip() == b'unprivileged':
        return 'needs another user, and a Wine prefix has one owner'
    env = read(os.path.join(case, 'env'))
    if wine and b'{FAULTS}' in env:
        return 'faults injected into the C library of the Linux build'
    if wine and os.path.exists(os.path.join(case, 'limits')):
        return 'resource limits of a Linux process; Wine needs more for itself'
    if b'{FAULTS}' in env and read(os.path.join(case, 'user')).strip() == b'unprivileged' and \
            os.geteuid() == 0 and not FAULTS_FOR_ANYONE:
        return 'user nobody can read neither the fault library nor a copy of it in %s' % (
            tempfile.gettempdir())
    if wine and re.search(rb'^(LC_ALL|LC_CTYPE|LANG)=.*utf-?8', env, re.M | re.I) and \
            not os.path.exists(os.path.join(case, 'terminal')):
        return 'the locale decides what a Linux terminal gets; a file gets CP932 on Windows'
    return None


def make_wine_prefix(scratch):
    """A fresh Wine prefix, its server kept running for the whole run (each start is quick)."""
    env = dict(os.environ, WINEPREFIX=os.path.join(scratch, 'prefix'), WINEDEBUG='-all')
    env.pop('DISPLAY', None)
    os.makedirs(env['WINEPREFIX'])
    subprocess.run(['wineserver', '--persistent'], env=env, check=True)
    subprocess.run(['wineboot', '--init'], env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    return env['WINEPREFIX']


def stop_wine(prefix):
    subprocess.run(['wineserver', '--kill'], env=dict(os.environ, WINEPREFIX=prefix))


def place_binary(binary, bindir, wine_prefix):
    """Copies the binary into its own directory, under the name it has on its system."""
    program = os.path.join(bindir, 'mailsift.exe' if wine_prefix else 'mailsift')
    shutil.copy2(binary, program)
    return program


def base_env(wine_prefix):
    env = {k: v for k, v in os.environ.items() if k != 'MAILSIFT_DRIVES'}
    env['LC_ALL'] = 'C'
    if wine_prefix:
        # Wine keeps file names in the codeset of the locale: UTF-8, as on any Linux desktop.
        env.update(WINEPREFIX=wine_prefix, WINEDEBUG='-all', LC_ALL='C.UTF-8')
        env.pop('DISPLAY', None)
    return env


def run_program(command, **kwargs):
    """subprocess.run, tried again while the program is busy: a case that copies its binary
    while another thread forks can find the copy still open for writing in that child for a
    moment (ETXTBSY), which says nothing about mailsift."""
    for attempt in range(50):
        try:
            return subprocess.run(command, **kwargs)
        except OSError as error:
            if error.errno != errno.ETXTBSY or attempt == 49:
                raise
            time.sleep(0.02)


def program_command(program, wine_prefix):
    return [b'wine', program.encode()] if wine_prefix else [program.encode()]


def lay_out_case(case, binary, scratch, wine_prefix):
    """Copies the case's files into SCRATCH, places the binary and runs the case's setup:
    (work, bindir, env, command, args), the command run as the case's user."""
    work = os.path.join(scratch, 'work')
    bindir = os.path.join(scratch, 'bin')
    for src, dst in ((os.path.join(case, 'in'), work), (os.path.join(case, 'bin'), bindir)):
        if os.path.isdir(src):
            shutil.copytree(src, dst, symlinks=True)
        else:
            os.makedirs(dst)
    program = place_binary(binary, bindir, wine_prefix)
    env = base_env(wine_prefix)
    # The user's configuration directory, where an INI file is looked for, is the case's own.
    env['XDG_CONFIG_HOME'] = os.path.join(work, '.config')
    for line in substitute(read(os.path.join(case, 'env')), work, bindir).splitlines():
        if b'=' in line:
            key, value = line.split(b'=', 1)
            env[key.decode()] = value.decode()
    if 'LD_PRELOAD' in env:
        # A sanitized binary wants its runtime first; the fault library only wraps libc.
        env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'),
                                                      'verify_asan_link_order=0']))
    if os.path.exists(os.path.join(case, 'setup')):
        subprocess.run(['bash', '-e', os.path.join(os.path.abspath(case), 'setup')],
                       cwd=work, env=script_env(env, bindir, work), check=True, timeout=120)
    args = [a for a in substitute(read(os.path.join(case, 'args')), work, bindir).split(b'\n')]
    if args and args[-1] == b'':
        args.pop()
    command = program_command(program, wine_prefix)
    if read(os.path.join(case, 'user')).strip() == b'unprivileged' and os.geteuid() == 0:
        command = unprivileged(scratch, work) + command
    limits = read(os.path.join(case, 'limits')).split()
    if limits:
        command = [b'prlimit'] + limits + [b'--'] + command
    return work, bindir, env, command, args


def run_case(case, binary, keep, regenerate, wine_prefix=None):
    scratch = tempfile.mkdtemp(prefix='mailsift-e2e-')
    failures = []
    try:
        work, bindir, env, command, args = lay_out_case(case, binary, scratch, wine_prefix)
        before = snapshot(work)
        terminal = os.path.exists(os.path.join(case, 'terminal'))
        if terminal:
            command = on_a_terminal(command + args)
            args = []
        result = run_program(command + args, cwd=work,
                                env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if terminal:
            result.stdout = shown(result.stdout)
        after = snapshot(work)
        if not regenerate and os.path.exists(os.path.join(case, 'check')):
            checked = subprocess.run(['bash', '-e', os.path.join(os.path.abspath(case), 'check')],
                                     cwd=work, env=script_env(env, bindir, work),
                                     capture_output=True, timeout=120)
            if checked.returncode != 0:
                failures.append('check failed: %s' % (checked.stdout + checked.stderr).decode(errors='replace'))

        expected = dict(before)
        for rel in read(os.path.join(case, 'gone')).decode().split('\n'):
            if rel:
                expected.pop(rel, None)
        out_dir = os.path.join(case, 'out')
        if os.path.isdir(out_dir):
            expected.update(snapshot(out_dir))

        if regenerate:
            regenerate_case(case, result, before, after, work, bindir)
            return []
        status = int(read(os.path.join(case, 'exit'), b'0').strip() or b'0')
        if result.returncode != status:
            failures.append('exit status %d, expected %d' % (result.returncode, status))
        for stream, data in (('stdout', result.stdout), ('stderr', result.stderr)):
            if wine_prefix:
                # The binary's own path comes from Windows: on Wine's drive Z:, the root.
                shown_bindir = 'Z:' + bindir.replace('/', '\\')
                text = read(os.path.join(case, stream)).replace(b'{BIN}/', b'{BIN}\\')
                want = windows_writes(substitute(text, work, shown_bindir), terminal)
            else:
                want = substitute(read(os.path.join(case, stream)), work, bindir)
            if data != want:
                failures.append('%s differs:\n--- expected\n%s\n--- got\n%s' % (stream, show(want), show(data)))
        # A run that did not end with status 0 keeps the record of its progress, from which the
        # same command resumes: it must be one, and one that status 0 never leaves behind.
        for rel in [rel for rel in after if RECORD.fullmatch(os.path.basename(rel))]:
            if rel in before or rel in expected:
                continue
            if result.returncode == 0:
                failures.append('record left behind after status 0: %s' % rel)
            elif not after[rel].startswith(b'mailsift-run '):
                failures.append('%s is no record of a run: %r' % (rel, after[rel][:200]))
            del after[rel]
        # A run that sorted an input whole notes it in the ledger of its output folder. A case
        # about the ledger gives its bytes in out/ (or in/, to be left as it is); in every other
        # case a new one must be a ledger, and is not compared further.
        for rel in [rel for rel in after if os.path.basename(rel) == LEDGER]:
            if rel in before or rel in expected:
                continue
            lines = after[rel].splitlines(keepends=True)
            if not lines or lines[0] != b'mailsift-sorted 1\n' or \
                    not all(LEDGER_LINE.fullmatch(line) for line in lines[1:]):
                failures.append('%s is no ledger of sorted inputs: %r' % (rel, after[rel][:200]))
            del after[rel]
        for rel in sorted(set(expected) | set(after)):
            if rel not in after:
                failures.append('missing file: %s' % rel)
            elif rel not in expected:
                failures.append('unexpected file: %s (%r)' % (rel, after[rel][:200]))
            elif after[rel] != expected[rel]:
                failures.append('file %s differs:\n--- expected\n%r\n--- got\n%r' % (rel, expected[rel][:2000], after[rel][:2000]))
        return failures
    finally:
        if keep:
            print('  kept in %s' % scratch)
        else:
            make_writable(scratch)
            shutil.rmtree(scratch, ignore_errors=True)


def regenerate_case(case, result, before, after, work, bindir):
    """Writes what the run did as the case's expectations (read them before committing)."""
    for stream, data in (('stdout', result.stdout), ('stderr', result.stderr)):
        data = data.replace(work.encode(), b'{WORK}').replace(bindir.encode(), b'{BIN}')
        path = os.path.join(case, stream)
        if data:
            with open(path, 'wb') as f:
                f.write(data)
        elif os.path.exists(path):
            os.remove(path)
    exit_path = os.path.join(case, 'exit')
    if result.returncode:
        with open(exit_path, 'w') as f:
            f.write('%d\n' % result.returncode)
    elif os.path.exists(exit_path):
        os.remove(exit_path)
    out_dir = os.path.join(case, 'out')
    shutil.rmtree(out_dir, ignore_errors=True)
    for rel, data in after.items():
        if rel not in before and os.path.basename(rel) == LEDGER:
            continue
        if before.get(rel) != data:
            path = os.path.join(out_dir, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
    gone = sorted(rel for rel in before if rel not in after)
    gone_path = os.path.join(case, 'gone')
    if gone:
        with open(gone_path, 'w') as f:
            f.write(''.join(rel + '\n' for rel in gone))
    elif os.path.exists(gone_path):
        os.remove(gone_path)


def stamps(root):
    """Every entry below root, root included: relative path -> (modification time, size, mode)."""
    table = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in [''] + dirnames + filenames if dirpath == root else dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            table[os.path.relpath(path, root)] = (st.st_mtime_ns, st.st_size, st.st_mode)
    return table


def run_in_fresh_copy(case, binary, extra_args, wine_prefix=None):
    """Runs the case with extra arguments in front of its own: (status, streams, changes), where
    streams holds stdout, stderr and the "-> " lines, and changes lists every entry whose bytes,
    time, size or mode differ afterwards."""
    scratch = tempfile.mkdtemp(prefix='mailsift-dry-')
    try:
        work, bindir, env, command, args = lay_out_case(case, binary, scratch, wine_prefix)
        before, times_before = snapshot(work), stamps(work)
        result = run_program(command + extra_args + args, cwd=work, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        after, times_after = snapshot(work), stamps(work)
        changes = sorted(rel for rel in set(times_before) | set(times_after)
                         if times_before.get(rel) != times_after.get(rel)
                         or before.get(rel) != after.get(rel))
        streams = {name: data.replace(work.encode(), b'{WORK}').replace(bindir.encode(), b'{BIN}')
                   for name, data in (('stdout', result.stdout), ('stderr', result.stderr))}
        if wine_prefix:  # the binary's folder as Windows names it, on Wine's drive Z:
            shown_bindir = ('Z:' + bindir.replace('/', '\\')).encode()
            streams = {name: data.replace(shown_bindir, b'{BIN}') for name, data in streams.items()}
        if wine_prefix:  # both runs end their lines alike: the lines are what is compared
            streams = {name: data.replace(b'\r\n', b'\n') for name, data in streams.items()}
        streams['arrows'] = [line for line in streams['stdout'].split(b'\n') if line.startswith(b'-> ')]
        return result.returncode, streams, changes
    finally:
        make_writable(scratch)
        shutil.rmtree(scratch, ignore_errors=True)


def dry_run_case(case, binary, wine_prefix=None):
    """The failures of the case's dry run."""
    same = read(os.path.join(case, 'dry_run')).strip() != b'differs'
    succeeds = int(read(os.path.join(case, 'exit'), b'0').strip() or b'0') == 0
    real_status, real, _ = run_in_fresh_copy(case, binary, [], wine_prefix)
    dry_status, dry, changes = run_in_fresh_copy(case, binary, [b'-n', b'-v'], wine_prefix)
    failures = []
    if same and dry_status != real_status:
        failures.append('dry run status %d, run %d' % (dry_status, real_status))
    if (same or succeeds) and dry['arrows'] != real['arrows']:
        failures.append('"-> " lines differ:\n--- run\n%s\n--- dry run\n%s' % (
            show(b'\n'.join(real['arrows'])), show(b'\n'.join(dry['arrows']))))
    if changes:
        failures.append('the dry run changed: %s' % ', '.join(changes))
    # The summary that ends a dry run, the new names it gives and the explanations of -v (indented
    # lines) are the dry run's own (a case may be a dry run already).
    for streams in (real, dry):
        streams['stdout'] = re.sub(b'^    .*\n', b'', streams['stdout'], flags=re.M)
        for coding in ('cp932', 'utf-8'):
            title = '集計:\n'.encode(coding)
            if title in streams['stdout']:
                streams['stdout'] = streams['stdout'][:streams['stdout'].rindex(title)]
            renamed = re.compile(b'^.* ' + 'の名前を'.encode(coding) + b' .* ' +
                                 'に変更し(ます|ました)'.encode(coding) + b'\n', re.M)
            streams['stdout'] = renamed.sub(b'', streams['stdout'])
    for stream in ('stdout', 'stderr') if same else ():
        if dry[stream] != real[stream]:
            failures.append('%s differs:\n--- run\n%s\n--- dry run\n%s' % (
                stream, show(real[stream]), show(dry[stream])))
    return failures


def lay_out_variants(cases, scratch):
    """Each case with variants/ as one case folder for each variant, NAME/VARIANT, in scratch: the
    case's files with the variant's over them. Cases without variants stay as they are."""
    laid_out = {}
    for name, case in cases.items():
        variants_dir = os.path.join(case, 'variants')
        if not os.path.isdir(variants_dir):
            laid_out[name] = case
            continue
        for variant in sorted(os.listdir(variants_dir)):
            merged = os.path.join(scratch, name, variant)
            shutil.copytree(case, merged, symlinks=True,
                            ignore=lambda d, names: ['variants'] if d == case else [])
            shutil.copytree(os.path.join(variants_dir, variant), merged, symlinks=True,
                            dirs_exist_ok=True)
            laid_out[name + '/' + variant] = merged
    return laid_out


def run_one(options, case, wine_prefix):
    """The failures of one case, in the mode that the options ask for, and a note. Under Wine a
    case that fails is run once more, since a start of Wine itself can fail on a loaded machine;
    the second outcome counts, and the note tells of the first."""
    binary = os.path.abspath(options.binary)

    def attempt():
        if options.dry_run:
            return dry_run_case(case, binary, wine_prefix)
        return run_case(case, binary, options.keep, options.regenerate, wine_prefix)

    failures = attempt()
    if not failures or not wine_prefix:
        return failures, ''
    first = failures[0].split('\n')[0]
    failures = attempt()
    return failures, '' if failures else ' (on the second try; the first: %s)' % first


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--cases', required=True)
    parser.add_argument('--wine', action='store_true', help='run mailsift.exe under Wine')
    parser.add_argument('--wine-prefix', help='a Wine prefix made already, its server running')
    parser.add_argument('--jobs', type=int, default=1, help='cases run at once')
    parser.add_argument('--keep', action='store_true', help='keep each scratch directory')
    parser.add_argument('--regenerate', action='store_true',
                        help='write the results as the expectations')
    parser.add_argument('--faults', default='', help='the fault library, for {FAULTS}')
    parser.add_argument('--dry-run', action='store_true',
                        help='compare each succeeding case with its dry run')
    parser.add_argument('names', nargs='*')
    options = parser.parse_args()
    if options.wine and options.regenerate:
        parser.error('expectations are written from the Linux build')
    global FAULTS, FAULTS_FOR_ANYONE
    faults_scratch = tempfile.mkdtemp(prefix='mailsift-faults-')
    if options.faults:
        FAULTS, FAULTS_FOR_ANYONE = faults_for_anyone(os.path.abspath(options.faults),
                                                      faults_scratch)
    names = options.names or sorted(n for n in os.listdir(options.cases)
                                    if os.path.isdir(os.path.join(options.cases, n)))
    variants_scratch = tempfile.mkdtemp(prefix='mailsift-variants-')
    cases = {name: os.path.join(options.cases, name) for name in names}
    if options.regenerate and any(os.path.isdir(os.path.join(c, 'variants')) for c in cases.values()):
        parser.error('the expectations of a case with variants are written by hand')
    cases = lay_out_variants(cases, variants_scratch)
    names = list(cases)
    skipped = {name: skip_reason(case, options.wine) for name, case in cases.items()}
    started = time.monotonic()
    wine_scratch = None
    wine_prefix = os.path.abspath(options.wine_prefix) if options.wine_prefix else None
    if options.wine and not wine_prefix:
        wine_scratch = tempfile.mkdtemp(prefix='mailsift-wine-')
        wine_prefix = make_wine_prefix(wine_scratch)
        print('Wine prefix made in %.1f s' % (time.monotonic() - started))
    try:
        with concurrent.futures.ThreadPoolExecutor(max(1, options.jobs)) as pool:
            results = {name: pool.submit(run_one, options, case, wine_prefix)
                       for name, case in cases.items() if not skipped[name]}
            passed = failed = 0
            for name in names:
                if skipped[name]:
                    print('skip %s (%s)' % (name, skipped[name]))
                    continue
                failures, note = results[name].result()
                if failures:
                    failed += 1
                    print('FAIL %s' % name)
                    for failure in failures:
                        print('  ' + failure.replace('\n', '\n  '))
                else:
                    passed += 1
                    print('ok   %s%s' % (name, note))
    finally:
        shutil.rmtree(variants_scratch, ignore_errors=True)
        shutil.rmtree(faults_scratch, ignore_errors=True)
        if wine_scratch:
            stop_wine(wine_prefix)
            shutil.rmtree(wine_scratch, ignore_errors=True)
    print('%d passed, %d failed, %d skipped in %.1f s' % (
        passed, failed, sum(1 for r in skipped.values() if r), time.monotonic() - started))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
