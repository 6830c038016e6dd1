#!/usr/bin/env python3
"""The shape of the source tree, which the compiler does not hold it to.

- The folders point one way: driver over upload, over verify, export and resume, over split,
  over output and config (and the progress line), over platform, over text. The upload sends
  what the export makes. A folder includes from itself and
  from those below it, never from one above or beside it.
- Only platform includes the headers of the operating system.
- Each *_posix.cc and *_win32.cc of platform stands beside the other and one portable header;
  a *_posix.cc may have a *_absent.cc instead, a service that the other systems lack so far.
- No preprocessor condition inside a function body: the build picks a file, not a branch.

Test files are left out of the first two rules: they link the whole library and may set up what
they test with any part of it. Every breach is listed with its file and line; status 1 if any.
"""

import argparse
import os
import re
import sys

# Each folder and the folders it may include from, besides itself.
BELOW = {
    'text': set(),
    'platform': {'text'},
    'config': {'platform', 'text'},
    'progress': {'platform', 'text'},
    'output': {'config', 'platform', 'text'},
    'split': {'output', 'config', 'progress', 'platform', 'text'},
}
for upper in ('verify', 'export', 'resume'):
    BELOW[upper] = {'split'} | BELOW['split']
BELOW['upload'] = {'export'} | BELOW['export']
BELOW['driver'] = {'upload', 'verify', 'export', 'resume'} | BELOW['verify']

# Headers of the operating system (C and C++ standard headers are portable).
SYSTEM_HEADER = re.compile(r'^(unistd|fcntl|dirent|termios|poll|langinfo|iconv|io|pthread|'
                           r'windows|shellapi|tlhelp32|sys/.*|linux/.*)\.h$')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CONDITION = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif|else)\b')


def breaches_of(path, folder, is_test):
    found = []
    # For each open brace, whether it is a function's body or inside one (a namespace, an
    # extern "C" block or a type is not).
    bodies = []
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.readlines()
    for number, line in enumerate(lines, 1):
        where = '%s:%d' % (path, number)
        include = INCLUDE.match(line)
        if include and not is_test:
            kind, name = include.groups()
            top = name.split('/', 1)[0]
            if kind == '"' and '/' in name and top in BELOW and top != folder \
                    and top not in BELOW.get(folder, set()):
                found.append('%s: %s includes from %s, which is not below it' % (where, folder, top))
            if kind == '<' and folder != 'platform' and SYSTEM_HEADER.match(name):
                found.append('%s: <%s> outside platform' % (where, name))
        if CONDITION.match(line) and any(bodies):
            found.append('%s: a preprocessor condition inside a function body' % where)
        if line.lstrip().startswith('#'):
            continue
        for ch in re.sub(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'', '', line.split('//', 1)[0]):
            if ch == '{':
                opens_scope = re.match(r'^\s*(namespace\b|extern\s+"C")', line) is not None
                opens_type = re.match(r'^\s*(struct|class|union|enum)\b', line) is not None
                bodies.append(any(bodies) or not (opens_scope or opens_type))
            elif ch == '}' and bodies:
                bodies.pop()
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--src', required=True, help='the source folder')
    options = parser.parse_args()
    breaches = []
    for folder in sorted(os.listdir(options.src)):
        directory = os.path.join(options.src, folder)
        if not os.path.isdir(directory):
            continue
        if folder not in BELOW:
            breaches.append('%s: a folder with no place among the layers' % directory)
        names = sorted(os.listdir(directory))
        for name in names:
            if not name.endswith(('.cc', '.h')):
                continue
            path = os.path.join(directory, name)
            breaches += breaches_of(path, folder, name.endswith('_test.cc'))
            for own, other in (('_posix.cc', '_win32.cc'), ('_win32.cc', '_posix.cc'),
                               ('_absent.cc', '_posix.cc')):
                if folder == 'platform' and name.endswith(own) and not name.endswith('_test.cc'):
                    stem = name[:-len(own)]
                    if stem + other not in names and not (own == '_posix.cc' and
                                                          stem + '_absent.cc' in names):
                        breaches.append('%s: no %s beside it' % (path, stem + other))
                    if stem + '.h' not in names:
                        breaches.append('%s: no portable header %s.h beside it' % (path, stem))
    for breach in breaches:
        print('FAIL ' + breach)
    if not breaches:
        print('ok   the folders point one way, and the system is reached from platform alone')
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())
