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
- No circles inside a folder: a unit (a header and the files that carry it out, NAME.h with
  NAME.cc, NAME_posix.cc, NAME_win32.cc, NAME_anything.cc) that includes another unit's header
  is above it, and no unit is above itself by a round of such includes.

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
SYSTEM_HEADER = re.compile(r'^(unistd|fcntl|dirent|dlfcn|termios|poll|langinfo|iconv|io|pthread|'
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


def unit_of(name, stems):
    """The header stem whose unit the file is part of: the longest stem that names it whole
    or is followed by '_' in it; None for a file of no unit."""
    base = name.rsplit('.', 1)[0]
    best = None
    for stem in stems:
        if base == stem or base.startswith(stem + '_'):
            if best is None or len(stem) > len(best):
                best = stem
    return best


def circles_in(directory, folder, names):
    """The circles among the units of one folder, each as the list of its units."""
    stems = {name[:-2] for name in names if name.endswith('.h')}
    above = {stem: set() for stem in stems}
    for name in names:
        if not name.endswith(('.cc', '.h')) or name.endswith('_test.cc'):
            continue
        unit = unit_of(name, stems)
        if unit is None:
            continue
        with open(os.path.join(directory, name), encoding='utf-8', errors='replace') as f:
            for line in f:
                include = INCLUDE.match(line)
                if not include or include.group(1) != '"':
                    continue
                top, _, rest = include.group(2).partition('/')
                if top == folder and rest.endswith('.h') and rest[:-2] in stems \
                        and rest[:-2] != unit:
                    above[unit].add(rest[:-2])
    # Tarjan's strongly connected components; a component of more than one unit is a circle.
    index, low, on_stack, stack, circles = {}, {}, set(), [], []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for below in sorted(above[unit]):
            if below not in index:
                visit(below)
                low[unit] = min(low[unit], low[below])
            elif below in on_stack:
                low[unit] = min(low[unit], index[below])
        if low[unit] == index[unit]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == unit:
                    break
            if len(component) > 1:
                circles.append(sorted(component))

    for unit in sorted(stems):
        if unit not in index:
            visit(unit)
    return circles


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
        for circle in circles_in(directory, folder, names):
            breaches.append('%s: a circle of includes among %s' % (directory, ', '.join(circle)))
    for breach in breaches:
        print('FAIL ' + breach)
    if not breaches:
        print('ok   the folders point one way, with no circle inside one, and the system is '
              'reached from platform alone')
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())
