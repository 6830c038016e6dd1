"""What an export left, for the tests that stop exports and run them again: its tree byte for
byte, and its mails counted as Python's mailbox and email read them, so that a test can say
that none was lost and none doubled."""
import collections
import os

import mailboxes


def target_of(name, export_format):
    """The output of the input NAME.TXT beside it."""
    return name + '.mbox' if export_format == 'mbox' else name


def tree(root, skip=()):
    """Every entry below root but those named in skip (paths relative to root): relative path ->
    bytes, None for a directory."""
    found = {}
    for dirpath, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(dirpath, name)
            relative = os.path.relpath(path, root)
            if relative in skip:
                continue
            if os.path.isdir(path):
                found[relative] = None
            else:
                with open(path, 'rb') as f:
                    found[relative] = f.read()
    return found


def outputs_below(root, export_format):
    """The outputs of an export of a folder into root: its mbox files, or its Maildirs (folders
    with cur in them), or its folders of .eml files."""
    found = []
    for dirpath, dirs, files in os.walk(root):
        if export_format == 'mbox':
            found += [os.path.join(dirpath, name) for name in files if name.endswith('.mbox')]
        elif export_format == 'maildir' and 'cur' in dirs:
            found.append(dirpath)
        elif export_format == 'eml' and any(name.endswith('.eml') for name in files):
            found.append(dirpath)
    return sorted(found)


def mails_of(paths, export_format):
    """The Subject: of every mail in these outputs, counted (None for an output not there)."""
    counted = collections.Counter()
    for path in paths:
        got = mailboxes.exported_subjects(path, export_format)
        if got is None:
            return None
        counted += got
    return counted


def lost_and_doubled(got, want):
    """What an export holds against what it should hold, each mail once: a failure's text, or
    None when every mail is there exactly once."""
    got = got or collections.Counter()
    lost = want - got
    doubled = got - want
    if not lost and not doubled:
        return None
    return '%d lost, %d doubled (%s)' % (sum(lost.values()), sum(doubled.values()),
                                         ', '.join(sorted(lost) + sorted(doubled))[:200])
