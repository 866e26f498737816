"""A game server for the socket tests, on a port of 127.0.0.1 (or another
loopback address), in a thread.

A connection whose first bytes are a policy request ("<policy-file-request/>"
and a zero byte) gets the server's policy (None: the connection is closed
unanswered) and is not counted as a game connection. Any other connection is
the game's: everything it sends is kept, and for each zero-terminated message
the server answers `answer` and a zero byte.
"""
import socket
import threading

REQUEST = b"<policy-file-request/>\0"


def policy(domain, ports):
    return ('<?xml version="1.0"?><cross-domain-policy><allow-access-from domain="%s" to-ports="%s"/>'
            '</cross-domain-policy>\0' % (domain, ports)).encode()


class GameServer:
    def __init__(self, answer=b"15777824", policy_bytes=None, answer_data=True, host="127.0.0.1", port=0):
        self.answer = answer
        self.policy = policy_bytes
        self.answer_data = answer_data
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.policy_requests = 0
        self.connections = 0  # every connection accepted, whatever it sent
        self.games = []  # bytes received by each game connection
        self.closed = []  # whether each game connection was closed by the other side
        self.open = True
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while self.open:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        conn.settimeout(60)
        data = b""
        index = None
        try:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
                if index is None and REQUEST.startswith(data[:len(REQUEST)]):
                    if len(data) < len(REQUEST):
                        continue
                    with self.lock:
                        self.policy_requests += 1
                    if self.policy is not None:
                        conn.sendall(self.policy)
                    return
                if index is None:
                    with self.lock:
                        index = len(self.games)
                        self.games.append(b"")
                        self.closed.append(False)
                with self.lock:
                    self.games[index] = data
                if self.answer_data:
                    for _ in range(chunk.count(b"\0")):
                        conn.sendall(self.answer + b"\0")
        except OSError:
            pass  # a reset: the other side is gone as well
        finally:
            if index is not None:
                with self.lock:
                    self.closed[index] = True
            conn.close()

    def received(self):
        with self.lock:
            return list(self.games)

    def close(self):
        self.open = False
        self.sock.close()
