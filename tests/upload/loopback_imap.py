"""The frame of a small IMAP server on loopback, for the upload tests that script a server's
answers: a listener on 127.0.0.1 (a port the system picks, or a given one again, for a second
session on the same account), one connection accepted in a daemon thread and handed to the
test's own session, and an end that never waits longer than WAIT.

The session is a function (connection, its reader): it greets, reads the commands and answers
them as the test's server does; it returns when the session is over. A connection that breaks
or times out ends it quietly: the test judges what the server was sent, not how it ended.
"""
import socket
import threading

WAIT = 30  # seconds, for every wait on the client or on the server's thread


class Loopback:
    def __init__(self, session, port=0):
        self.session = session
        self.listener = socket.socket()
        # A second session on the port of the first: that one's connection may linger in
        # TIME_WAIT.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', port))
        self.listener.listen(4)
        self.listener.settimeout(WAIT)
        self.port = self.listener.getsockname()[1]
        self.accepted = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        self.accepted = True
        conn.settimeout(WAIT)
        try:
            self.session(conn, conn.makefile('rb'))
        except (OSError, ValueError):
            pass
        finally:
            conn.close()
            self.listener.close()

    def end(self):
        """Waits (bounded) for the session to end; whether it has. Where the client made no
        connection, the accept is woken by one, not waited out."""
        if not self.accepted:
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=WAIT).close()
            except OSError:
                pass
        self.thread.join(WAIT)
        self.listener.close()
        return not self.thread.is_alive()
