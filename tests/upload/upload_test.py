"""How an upload test starts and keeps its verdict.

check() prints "ok" or "FAIL" with what was judged and keeps every failure in `failures`, one
list for the test and the modules it takes judges from. main() reads --binary PATH
[--built ON|OFF] [--wine] [--keep], leaves the test out (status 77) where the build has no
--upload or something the test needs is missing, and runs its cases in a new temporary folder,
removed at the end (--keep leaves it, and says where).
"""
import argparse
import os
import shutil
import tempfile

SKIP = 77  # the status by which ctest counts a test as left out

failures = []


def check(condition, what):
    print(('ok   ' if condition else 'FAIL ') + what)
    if not condition:
        failures.append(what)
    return condition


def main(prefix, run_cases, wine=True, missing=None, without_upload=None, values=()):
    """run_cases(binary, work[, wine], **values) gives the status: each name of `values` is an
    option --NAME VALUE of the test's own, handed on by that name (None when not given).
    `missing()`, where given, names what the machine lacks for the test, or gives ''.
    `without_upload(binary, work)`, where given, judges a build without --upload instead of
    leaving the test out."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--built', default='ON')
    if wine:
        parser.add_argument('--wine', action='store_true')
    parser.add_argument('--keep', action='store_true')
    for name in values:
        parser.add_argument('--' + name)
    options = parser.parse_args()
    given = {name: getattr(options, name) for name in values}
    binary = os.path.abspath(options.binary)
    built = options.built.upper() not in ('OFF', 'FALSE', '0', '')
    if not built and without_upload is None:
        print('skip: a build without --upload')
        return SKIP
    lacking = missing() if built and missing else ''
    if lacking:
        print('skip: ' + lacking)
        return SKIP
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        if not built:
            return without_upload(binary, work)
        if wine:
            return run_cases(binary, work, options.wine, **given)
        return run_cases(binary, work, **given)
    finally:
        if options.keep:
            print('kept ' + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
