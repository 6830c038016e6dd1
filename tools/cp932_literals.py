#!/usr/bin/env python3
"""Copies a C++ header, turning every non-ASCII character inside a string literal into the octal
escapes of its CP932 bytes, so that the compiler never sees (or reinterprets) Shift-JIS bytes.

usage: cp932_literals.py INPUT OUTPUT
"""
import re
import sys

LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')


def escape(match):
    out = []
    for ch in match.group(0):
        if ord(ch) < 0x80:
            out.append(ch)
        else:
            out.extend('\\%03o' % b for b in ch.encode('cp932'))
    return ''.join(out)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding='utf-8') as f:
        text = f.read()
    text = LITERAL.sub(escape, text)
    with open(target, 'w', encoding='ascii') as f:
        f.write('// Generated from %s by tools/cp932_literals.py: do not edit.\n' % source.split('/src/')[-1])
        f.write(text)


if __name__ == '__main__':
    main()
