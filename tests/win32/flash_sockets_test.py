#!/usr/bin/env python3
"""The Windows program's socket bridge (flash_sockets.h), black box: the
bridge runs in flash_socket_host.exe under Wine, and this test speaks to it as
the engine would, over real sockets of 127.0.0.1 (Wine's loopback is the
host's), with game and socket-policy servers of its own.

Usage: flash_sockets_test.py WINE_LOADER FLASH_SOCKET_HOST_EXE
"""
import base64
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time

REQUEST = b"<policy-file-request/>\0"


def policy(domain, ports):
    return ('<?xml version="1.0"?><cross-domain-policy><allow-access-from domain="%s" to-ports="%s"/>'
            '</cross-domain-policy>\0' % (domain, ports)).encode()


class Server:
    """A TCP server on 127.0.0.1: a connection starting with the policy request
    gets `policy_bytes` (None: closed unanswered; "silent": held open without
    an answer); any other is a game connection, whose bytes are kept and
    echoed, and which the server closes when they hold b"BYE"."""

    def __init__(self, policy_bytes=None):
        self.policy = policy_bytes
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(32)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.policy_requests = 0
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
                    if self.policy == "silent":
                        time.sleep(30)
                    elif self.policy is not None:
                        conn.sendall(self.policy)
                    return
                if index is None:
                    with self.lock:
                        index = len(self.games)
                        self.games.append(b"")
                        self.ended.append(False)
                with self.lock:
                    self.games[index] = data
                conn.sendall(chunk)
                if b"BYE" in data:
                    break
        except OSError:
            pass
        finally:
            if index is not None:
                with self.lock:
                    self.ended[index] = True
            conn.close()


class Bridge:
    def __init__(self, wine, exe, master_port, connect_ms=4000):
        self.process = subprocess.Popen([wine, exe, str(master_port), str(connect_ms)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        first = self.process.stdout.readline().split()
        assert first and first[0] == "bridge", "the host printed %r" % first
        self.port = int(first[1])
        self.views = {1: first[2], 2: first[3]}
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

    def granted(self, view):
        self.command("granted %d" % view)
        assert self.wait_line("granted %d" % view)
        pairs = []
        while True:
            line = self.wait_line(r"pair .*|end")
            if line is None or line == "end":
                return pairs
            pairs.append(tuple(line.split()[1:]))

    def count(self, view):
        self.command("count %d" % view)
        line = self.wait_line(r"count %d \d+" % view)
        return int(line.split()[2])

    def quit(self):
        self.command("quit")
        self.process.wait(timeout=30)


class Client:
    """A WebSocket client as an engine's: masks its frames, sends Origin."""

    def __init__(self, port, path, origin, headers=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=15)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = ["GET %s HTTP/1.1" % path, "Host: 127.0.0.1:%d" % port, "Upgrade: websocket",
                 "Connection: Upgrade", "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: " + key]
        if origin is not None:
            lines.append("Origin: " + origin)
        self.sock.sendall(("\r\n".join(lines + (headers or [])) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b" ")[1]) if head else 0
        self.buffer = b""

    def send(self, opcode, payload, masked=True):
        header = bytes([0x80 | opcode])
        n = len(payload)
        bit = 0x80 if masked else 0
        if n < 126:
            header += bytes([bit | n])
        elif n <= 0xFFFF:
            header += bytes([bit | 126]) + struct.pack(">H", n)
        else:
            header += bytes([bit | 127]) + struct.pack(">Q", n)
        if masked:
            mask = os.urandom(4)
            header += mask
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + payload)

    def _need(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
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


failures = []


def case(name):
    def run(function):
        try:
            function()
            print("ok: " + name)
        except Exception as e:  # noqa: BLE001 - a failed case is reported and the next runs
            failures.append(name)
            print("FAILED: %s: %r" % (name, e))
        return function
    return run


def main():
    wine, exe = sys.argv[1], sys.argv[2]
    local = "http://127.0.0.1:8000"  # a page from the loopback may reach it
    game = Server()
    master = Server(policy("127.0.0.1", str(game.port)))
    bridge = Bridge(wine, exe, master.port)
    secret_path = bridge.views[1][len("ws://127.0.0.1:%d" % bridge.port):]
    secret = secret_path.split("/")[1]

    def target(view=1, host="127.0.0.1", port=None, want=False):
        path = bridge.views[view][len("ws://127.0.0.1:%d" % bridge.port):]
        return path + "?" + ("want&" if want else "") + "host=%s&port=%d" % (host, port or game.port)

    key1 = bridge.views[1].rsplit("-", 1)[1]
    key2 = bridge.views[2].rsplit("-", 1)[1]

    @case("a path without the secret and the view's key, or with a wrong one, is refused")
    def _():
        query = "?host=127.0.0.1&port=%d" % game.port
        for path in ["/1-%s%s" % (key1, query),
                     "/%s/1-%s%s" % ("0" * 32, key1, query),
                     "/%s/1-%s%s" % (secret[:-1], key1, query),
                     "/%s/99-%s%s" % (secret, key1, query),
                     # a view's number alone, or with another view's key
                     "/%s/1%s" % (secret, query),
                     "/%s/1-%s" % (secret, query),
                     "/%s/1-%s%s" % (secret, key2, query),
                     "/%s/1-%s%s" % (secret, key1[:-1], query)]:
            c = Client(bridge.port, path, local)
            assert c.status in (403, 404), (path, c.status)
            c.close()
        assert not game.games, "the game server was reached"

    @case("a missing, null or foreign-scheme Origin is refused")
    def _():
        for origin in [None, "null", "file://", "chrome-extension://abcdef", "ftp://127.0.0.1"]:
            c = Client(bridge.port, target(), origin)
            assert c.status == 403, (origin, c.status)
            c.close()
        assert not game.games

    @case("a granting policy: connected, bytes both ways unchanged, closed both ways")
    def _():
        c = Client(bridge.port, target(), local)
        assert c.status == 101, c.status
        assert c.read() == (1, b"connected")
        data = bytes(range(256)) * 300 + b"\0"
        c.send(2, data)
        assert c.received_until(data) == data
        # The page closes: the server's connection ends.
        c.send(8, struct.pack(">H", 1000))
        assert c.close_code() == 1000
        c.close()
        time.sleep(1)
        assert game.games[-1] == data, "the server got other bytes"
        assert game.ended[-1], "the server's connection stayed open"
        # The server closes: the page's WebSocket ends with 1000.
        c = Client(bridge.port, target(), local)
        assert c.read() == (1, b"connected")
        c.send(2, b"BYE")
        assert c.received_until(b"BYE") == b"BYE"
        assert c.close_code() == 1000
        c.close()

    @case("a message of a megabyte is relayed; a larger one ends the connection (1009) and sends nothing")
    def _():
        c = Client(bridge.port, target(), local)
        assert c.read() == (1, b"connected")
        whole = b"m" * (1024 * 1024)
        c.send(2, whole)
        assert c.received_until(whole) == whole
        c.close()
        c = Client(bridge.port, target(), local)
        assert c.read() == (1, b"connected")
        before = len(game.games)
        c.send(2, b"x" * (1024 * 1024 + 1))
        assert c.close_code() == 1009
        c.close()
        time.sleep(0.5)
        assert len(game.games) == before, "bytes of the large message were sent"

    @case("nothing the page sends before \"connected\" goes anywhere (4400)")
    def _():
        silent_master = Server("silent")
        other = Bridge(wine, exe, silent_master.port)
        try:
            c = Client(other.port, other.views[1][len("ws://127.0.0.1:%d" % other.port):] +
                       "?host=127.0.0.1&port=%d" % game.port, local)
            before = len(game.games)
            c.send(2, b"too early")
            assert c.close_code() == 4400
            assert len(game.games) == before
        finally:
            other.quit()

    @case("without a policy the port is never reached (4403)")
    def _():
        bare = Server(None)
        c = Client(bridge.port, target(port=bare.port), local)
        assert c.close_code() == 4403
        assert bare.policy_requests >= 1, "the target port was not asked for its policy"
        assert not bare.games, "the game port was reached"

    @case("a policy for another domain, or for other ports, refuses (4403)")
    def _():
        for served in [policy("game.example.com", "*"), policy("127.0.0.1", "1-2")]:
            other_master = Server(served)
            own = Server(served)
            other = Bridge(wine, exe, other_master.port)
            try:
                path = other.views[1][len("ws://127.0.0.1:%d" % other.port):]
                c = Client(other.port, path + "?host=127.0.0.1&port=%d" % own.port, local)
                assert c.close_code() == 4403, served
                assert not own.games
            finally:
                other.quit()

    @case("a loopback target from a page of a public name is refused before any question (4403)")
    def _():
        # A policy that grants every domain every port: only the reach refuses.
        everyone = Server(policy("*", "*"))
        own = Server(policy("*", "*"))
        other = Bridge(wine, exe, everyone.port)
        try:
            path = other.views[1][len("ws://127.0.0.1:%d" % other.port):]
            c = Client(other.port, path + "?host=127.0.0.1&port=%d" % own.port, "https://game.example.com")
            assert c.close_code() == 4403
            assert everyone.policy_requests == 0 and own.policy_requests == 0, "a policy was asked out of reach"
            assert not own.games, "the game port was reached"
            # The same from a page of the loopback connects: the policy was not the refusal.
            c = Client(other.port, path + "?host=127.0.0.1&port=%d" % own.port, local)
            assert c.read() == (1, b"connected")
            c.close()
        finally:
            other.quit()

    @case("an unreachable port (4502)")
    def _():
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()  # nothing listens there now
        grants = Server(policy("127.0.0.1", "*"))
        other = Bridge(wine, exe, grants.port)
        try:
            path = other.views[1][len("ws://127.0.0.1:%d" % other.port):]
            c = Client(other.port, path + "?host=127.0.0.1&port=%d" % port, local)
            assert c.close_code() == 4502
        finally:
            other.quit()

    @case("a name that does not resolve (4404)")
    def _():
        c = Client(bridge.port, target(host="no-such-host.invalid"), local)
        assert c.close_code(timeout=60) == 4404

    @case("no decision within the connection's time (4504)")
    def _():
        silent = Server("silent")
        other = Bridge(wine, exe, silent.port, connect_ms=1000)
        try:
            path = other.views[1][len("ws://127.0.0.1:%d" % other.port):]
            c = Client(other.port, path + "?host=127.0.0.1&port=%d" % game.port, local)
            assert c.close_code() == 4504
        finally:
            other.quit()

    @case("the bridge listens on 127.0.0.1 only")
    def _():
        for address in ["127.0.0.2"]:
            s = socket.socket()
            s.settimeout(5)
            try:
                s.connect((address, bridge.port))
                raise AssertionError("reached the bridge at " + address)
            except (ConnectionRefusedError, socket.timeout):
                pass
            finally:
                s.close()
        listening = open("/proc/net/tcp").read()
        assert ("0100007F:%04X" % bridge.port) in listening, "no listening socket on 127.0.0.1"
        assert ("00000000:%04X" % bridge.port) not in listening, "a listening socket on every address"

    @case("a view's connections end with its page; another view's stay")
    def _():
        first = Client(bridge.port, target(view=1), local)
        second = Client(bridge.port, target(view=2), local)
        assert first.read() == (1, b"connected") and second.read() == (1, b"connected")
        assert bridge.count(1) == 1 and bridge.count(2) == 1
        first.send(2, b"one")
        assert first.received_until(b"one") == b"one"
        ended_before = sum(game.ended)
        bridge.command("close 1")
        assert first.close_code() == 1001
        time.sleep(0.5)
        assert sum(game.ended) == ended_before + 1, "the server's connection of the page that went stayed"
        second.send(2, b"still here")
        assert second.received_until(b"still here") == b"still here"
        assert bridge.count(1) == 0 and bridge.count(2) == 1
        bridge.command("end 2")
        assert second.close_code() == 1001
        gone = Client(bridge.port, target(view=2), local)
        assert gone.status == 404, "a view that ended is still served"

    @case("at most 16 connections per view")
    def _():
        clients = [Client(bridge.port, target(), local) for _ in range(16)]
        for c in clients:
            assert c.read() == (1, b"connected")
        extra = Client(bridge.port, target(), local)
        assert extra.status == 503, extra.status
        for c in clients:
            c.close()

    @case("a wanted pair: granted is handed to the view, refused is not")
    def _():
        c = Client(bridge.port, target(want=True), local)
        assert c.status == 101
        assert c.close_code() == 1000
        assert bridge.wait_line("decided 1"), "the view was not told"
        assert bridge.granted(1) == [("127.0.0.1", str(game.port))]
        bare = Server(None)
        c = Client(bridge.port, target(port=bare.port, want=True), local)
        assert c.close_code() == 4403
        assert not bare.games, "a wanted pair was connected to"
        c = Client(bridge.port, target(want=True), "https://game.example.com")
        assert c.close_code() == 4403
        assert bridge.granted(1) == [], "a refused pair was handed over"

    @case("frames that break the protocol end the WebSocket")
    def _():
        c = Client(bridge.port, target(), local)
        assert c.read() == (1, b"connected")
        c.send(2, b"unmasked", masked=False)
        assert c.close_code() == 1002

    @case("every connection ends with the program")
    def _():
        c = Client(bridge.port, target(), local)
        assert c.read() == (1, b"connected")
        c.send(2, b"last")
        assert c.received_until(b"last") == b"last"
        ended = sum(game.ended)
        bridge.quit()
        for _ in range(50):
            if sum(game.ended) > ended:
                break
            time.sleep(0.1)
        assert sum(game.ended) == ended + 1, "the server's connection outlived the program"

    if bridge.process.poll() is None:
        bridge.quit()
    print("flash sockets: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
