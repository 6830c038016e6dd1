"""Who ended a test: with the signal witness (tests/support/signal_witness.c) loaded, a signal
that ends the test's own process is told on standard error with its number, its name and the
process that sent it, and the test's children are killed behind it. CTest itself tells only
that the test ended by a signal ("Subprocess terminated" for SIGTERM; a test over its TIMEOUT is
killed with SIGKILL and told as "Timeout")."""
import ctypes
import os


def witness_signals(library, label):
    """From now on a signal that ends this process says who sent it; nothing without a library."""
    if library:
        ctypes.CDLL(os.path.abspath(library)).mailsift_witness_signals(label.encode())
