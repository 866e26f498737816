"""The peers of a socket bridge host in the contract cases: policy and game
servers of the test's own on 127.0.0.1, the host itself (its views, its
printed lines), and a WebSocket client as an engine's.
"""
import base64
import os
import re
import socket
import struct
import subprocess
import threading
import time

import socket_bridge_cases as cases

REQUEST = b"<policy-file-request/>\0"
POLICY_MS = 1500


def policy_bytes(served, port):
    if served == cases.NOT_A_POLICY:
        return b"<html>hello</html>\0"
    domain, ports = served
    return ('<?xml version="1.0"?><cross-domain-policy><allow-access-from domain="%s" to-ports="%s"/>'
            '</cross-domain-policy>\0' % (domain, ports.replace("{port}", str(port)))).encode()


class Server:
    """A TCP server on 127.0.0.1: a connection starting with the policy request
    gets the policy (None: closed unanswered; SILENT: held without an answer;
    HOLD: held until the other side lets go, which is counted); any other is a
    game connection, whose bytes are kept and echoed, and which the server
    closes after answering once where `answer_and_close`."""

    def __init__(self, policy=None, answer_and_close=False):
        self.policy = policy
        self.answer_and_close = answer_and_close
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(32)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.policy_requests = 0
        self.policies_ended = 0
        self.games = []
        self.ended = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        data, index = b"", None
        conn.settimeout(60)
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
                    if self.policy == cases.SILENT:
                        time.sleep(30)
                    elif self.policy == cases.HOLD:
                        while conn.recv(4096):
                            pass
                        with self.lock:
                            self.policies_ended += 1
                    elif self.policy is not None:
                        conn.sendall(policy_bytes(self.policy, self.port))
                    return
                if index is None:
                    with self.lock:
                        index = len(self.games)
                        self.games.append(b"")
                        self.ended.append(False)
                with self.lock:
                    self.games[index] = data
                if self.answer_and_close:
                    conn.sendall(b"answer")
                    break
                conn.sendall(chunk)
        except OSError:
            pass
        finally:
            if index is not None:
                with self.lock:
                    self.ended[index] = True
            conn.close()

    def received(self):
        with self.lock:
            return b"".join(self.games)

    def close(self):
        self.sock.close()


class FullListener:
    """A port whose queue is full: a new connection is never answered."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(0)
        self.port = self.sock.getsockname()[1]
        self.fillers = []
        for _ in range(4):
            f = socket.socket()
            f.setblocking(False)
            try:
                f.connect(("127.0.0.1", self.port))
            except BlockingIOError:
                pass
            self.fillers.append(f)
        self.policy_requests, self.games = 0, []

    def close(self):
        for f in self.fillers:
            f.close()
        self.sock.close()


class ClosedPort:
    """A port of 127.0.0.1 where nothing listens."""

    def __init__(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        self.port = closed.getsockname()[1]
        closed.close()
        self.policy_requests, self.games = 0, []

    def close(self):
        pass


class Host:
    """A bridge host: its port, its two views' addresses, its printed lines."""

    def __init__(self, command, master_port, connect_ms=20000, memory_ms=30000):
        self.process = subprocess.Popen(command + [str(master_port), str(connect_ms), str(POLICY_MS),
                                                   str(memory_ms)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        first = self.process.stdout.readline().split()
        assert first and first[0] == "bridge", "the host printed %r" % first
        self.port = int(first[1])
        root = "ws://127.0.0.1:%d" % self.port
        self.paths = {1: first[2][len(root):], 2: first[3][len(root):]}
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.cond:
                self.lines.append(line.strip())
                self.cond.notify_all()

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def wait_line(self, pattern, timeout=10):
        end = time.time() + timeout
        with self.cond:
            while True:
                for i, line in enumerate(self.lines):
                    if re.fullmatch(pattern, line):
                        del self.lines[i]
                        return line
                left = end - time.time()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def forget(self, pattern):
        with self.cond:
            self.lines = [line for line in self.lines if not re.fullmatch(pattern, line)]

    def granted(self, view):
        self.command("granted %d" % view)
        assert self.wait_line("granted %d" % view), "the host did not answer"
        pairs = []
        while True:
            line = self.wait_line(r"pair .*|end")
            if line is None or line == "end":
                return pairs
            pairs.append(line[len("pair "):])

    def count(self, view):
        self.command("count %d" % view)
        line = self.wait_line(r"count %d \d+" % view)
        return int(line.split()[2])

    def path(self, view=1, host="127.0.0.1", port=0, want=False):
        return self.paths[view] + "?" + ("want&" if want else "") + "host=%s&port=%d" % (host, port)

    def quit(self):
        if self.process.poll() is None:
            self.command("quit")
            self.process.wait(timeout=30)


class Client:
    """A WebSocket client as an engine's: masks its frames, sends Origin."""

    def __init__(self, port, path, origin):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=15)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = ["GET %s HTTP/1.1" % path, "Host: 127.0.0.1:%d" % port, "Upgrade: websocket",
                 "Connection: Upgrade", "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: " + key]
        if origin is not None:
            lines.append("Origin: " + origin)
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b" ")[1]) if head else 0
        self.buffer = b""

    @staticmethod
    def header(opcode, n, mask):
        """A frame's head for `n` bytes, masked with `mask` (none: unmasked)."""
        header = bytes([0x80 | opcode])
        bit = 0x80 if mask else 0
        if n < 126:
            header += bytes([bit | n])
        elif n <= 0xFFFF:
            header += bytes([bit | 126]) + struct.pack(">H", n)
        else:
            header += bytes([bit | 127]) + struct.pack(">Q", n)
        return header + (mask or b"")

    def send(self, opcode, payload, masked=True):
        mask = os.urandom(4) if masked else None
        if masked:
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(self.header(opcode, len(payload), mask) + payload)

    def _need(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the bridge closed the connection without a close frame")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def read(self, timeout=15):
        """The next frame: (opcode, payload); a close's payload is its code."""
        self.sock.settimeout(timeout)
        b0, b1 = self._need(2)
        assert not b1 & 0x80, "a server frame is never masked"
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._need(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._need(8))[0]
        payload = self._need(n)
        if b0 & 0x0F == 8:
            code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 1005
            try:
                self.send(8, payload[:2])
            except OSError:
                pass
            return 8, code
        return b0 & 0x0F, payload

    def close_code(self, timeout=15):
        while True:
            opcode, payload = self.read(timeout)
            if opcode == 8:
                return payload

    def received_until(self, wanted, timeout=15):
        got = b""
        while len(got) < len(wanted):
            opcode, payload = self.read(timeout)
            assert opcode == 2, "data comes as binary messages, got %d" % opcode
            got += payload
        return got

    def close(self):
        self.sock.close()


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()
