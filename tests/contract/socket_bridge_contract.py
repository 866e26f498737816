#!/usr/bin/env python3
"""Runs the socket bridge's contract (socket_bridge_cases.py) against one
bridge host, black box: the test speaks to the host's bridge over real
sockets of 127.0.0.1 as an engine would, with policy and game servers of its
own there (Wine's loopback is this machine's).

    socket_bridge_contract.py [--only TEXT] -- HOST_COMMAND...

HOST_COMMAND starts a bridge host (tests/flash/socket_bridge_host, or
flash_socket_host.exe with Wine before it); the test appends
MASTER_POLICY_PORT CONNECT_MS POLICY_MS NO_POLICY_MEMORY_MS.
"""
import argparse
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import socket_bridge_cases as cases  # noqa: E402
from bridge_peers import Client, ClosedPort, FullListener, Host, Server, wait_for  # noqa: E402


class Contract:
    def __init__(self, command):
        self.command = command
        self.masters = {}  # what a master serves -> Server
        self.hosts = {}  # (what its master serves, connect_ms) -> Host
        self.others = []

    def master(self, served):
        key = repr(served)
        if key not in self.masters:
            self.masters[key] = Server(served)
        return self.masters[key]

    def host(self, master=cases.LOOPBACK_ANY_PORT, connect_ms=20000):
        """A bridge shared by the cases of one master and one time."""
        key = (repr(master), connect_ms)
        if key not in self.hosts:
            self.hosts[key] = Host(self.command, self.master(master).port, connect_ms)
        return self.hosts[key]

    def own_host(self, master_port, connect_ms=20000, memory_ms=30000):
        """A bridge of one case's own, ended with the run."""
        host = Host(self.command, master_port, connect_ms, memory_ms)
        self.others.append(host)
        return host

    def close(self):
        for host in list(self.hosts.values()) + self.others:
            host.quit()

    # ---- the handshakes ----
    def handshake(self, name, path_form, origin, query, status):
        host = self.host()
        game = Server()
        try:
            secret, view = host.paths[1].split("/")[1:3]
            key = view.split("-")[1]
            other_key = host.paths[2].rsplit("-", 1)[1]
            path = {
                "own": host.paths[1],
                "no-secret": "/" + view,
                "zero-secret": "/%s/%s" % ("0" * len(secret), view),
                "short-secret": "/%s/%s" % (secret[:-1], view),
                "view-99": "/%s/99-%s" % (secret, key),
                "number-only": "/%s/1" % secret,
                "number-dash": "/%s/1-" % secret,
                "other-key": "/%s/1-%s" % (secret, other_key),
                "short-key": "/%s/1-%s" % (secret, key[:-1]),
            }[path_form]
            text = "host=127.0.0.1&port={port}" if query == "target" else query
            c = Client(host.port, path + "?" + text.replace("{port}", str(game.port)), origin)
            got = c.status
            c.close()
            assert got == status, "status %d, wanted %d" % (got, status)
            if status != 101:
                time.sleep(0.2)
                assert game.policy_requests == 0 and not game.games, "the target was asked or reached"
        finally:
            game.close()

    # ---- the decisions ----
    def decision(self, case):
        host = self.host(case.get("master"), case.get("connect_ms", 20000))
        master = self.master(case.get("master"))
        master_before = master.policy_requests
        kind = case.get("target", "game")
        target = {"game": lambda: Server(case.get("target_policy")), "full": FullListener,
                  "closed": ClosedPort}[kind]()
        try:
            host.granted(1)  # what earlier cases left
            host.forget(r"decided .*")
            started = time.monotonic()
            c = Client(host.port, host.path(1, case.get("host", "127.0.0.1"), target.port, case.get("want", False)),
                       case.get("origin", cases.LOOPBACK_PAGE))
            assert c.status == 101, "status %d" % c.status
            if "early" in case:
                c.send(2, case["early"])
            first = c.read(timeout=60)
            connected = first == (1, b"connected")
            code = None
            if connected:
                c.send(2, b"hello")
                assert c.received_until(b"hello") == b"hello", "the server's echo did not come back"
                if case["code"] is not None:
                    code = c.close_code(timeout=60)
                else:
                    c.send(8, struct.pack(">H", 1000))
                    assert c.close_code() == 1000, "the page's close was not answered in kind"
            else:
                assert first[0] == 8, "the bridge sent %r before its decision" % (first,)
                code = first[1]
            took = (time.monotonic() - started) * 1000
            c.close()
            assert connected == case.get("connected", False), "connected: %s" % connected
            assert code == case["code"], "closed with %s, wanted %s" % (code, case["code"])
            if "within_ms" in case:
                assert took < case["within_ms"], "closed after %d ms" % took
            if "after_ms" in case:
                assert took >= case["after_ms"], "closed after %d ms only" % took
            time.sleep(0.3)  # room for a connection that must not come
            reached = bool(target.games)
            assert reached == case.get("reached", False), "the target's port was %sreached" % (
                "" if reached else "not ")
            asked = case.get("target_asked")
            if asked is not None:
                assert (target.policy_requests > 0) == asked, "the target's port was asked %d times" % (
                    target.policy_requests)
            asked = case.get("master_asked")
            if asked is not None:
                assert (master.policy_requests > master_before) == asked, "the master was asked %d times" % (
                    master.policy_requests - master_before)
            assert wait_for(lambda: host.count(1) == 0, 5), "the view still holds the connection"
            if case.get("granted") is not None:
                wanted = [g.replace("{port}", str(target.port)) for g in case["granted"]]
                if wanted:
                    assert host.wait_line("decided 1"), "the view was not told"
                got = host.granted(1)
                assert got == wanted, "handed over %r, wanted %r" % (got, wanted)
        finally:
            target.close()

    # ---- the scenarios ----
    def relay(self):
        host = self.host()
        game = Server()
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.read() == (1, b"connected")
        data = bytes(range(256)) * 300 + b"\0"
        c.send(2, data)
        assert c.received_until(data) == data
        c.send(8, struct.pack(">H", 1000))
        assert c.close_code() == 1000
        c.close()
        assert wait_for(lambda: game.ended and game.ended[-1], 5), "the server's connection stayed open"
        assert game.received() == data, "the server got other bytes"
        assert wait_for(lambda: host.count(1) == 0, 5), "the view still holds the connection"
        game.close()

    def server_closes(self):
        host = self.host()
        game = Server(answer_and_close=True)
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.read() == (1, b"connected")
        c.send(2, b"hello")
        assert c.received_until(b"answer") == b"answer"
        assert c.close_code() == 1000
        c.close()
        assert wait_for(lambda: host.count(1) == 0, 5), "the view still holds the connection"
        game.close()

    def message_bound(self):
        host = self.host()
        game = Server()
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.read() == (1, b"connected")
        whole = b"m" * (1024 * 1024)
        c.send(2, whole)
        assert c.received_until(whole) == whole
        c.close()
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.read() == (1, b"connected")
        before = len(game.received())
        # The bound is judged from the frame's head, before its bytes come:
        # the bridge never waits for them, nor holds any. Its close says 1009
        # where it reaches the page: the Linux bridge's WebSocket library
        # drops such a connection at once, its close frame often unsent.
        c.sock.sendall(Client.header(2, 1024 * 1024 + 1, os.urandom(4)))
        try:
            code = c.close_code()
        except (EOFError, ConnectionResetError):
            code = None
        assert code in (1009, None), "closed with %s" % code
        try:
            c.sock.sendall(b"x" * 65536)
        except OSError:
            pass  # the bridge has let go
        c.close()
        time.sleep(0.5)
        assert len(game.received()) == before, "bytes of the large message were sent"
        game.close()

    def master_remembered(self):
        master = Server(cases.EVERYONE)
        host = self.own_host(master.port)
        game = Server()  # no policy of its own: the master's grant is enough
        for _ in range(3):
            c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
            assert c.read() == (1, b"connected")
            c.close()
        assert master.policy_requests == 1, "the master was asked %d times" % master.policy_requests
        assert game.policy_requests == 0, "the target port was asked"
        game.close()
        master.close()

    def silence_forgotten(self):
        master = Server(None)
        host = self.own_host(master.port, memory_ms=1500)
        game = Server(None)
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.close_code() == 4403
        asked = game.policy_requests
        # The server starts serving its policy: not asked again at once...
        game.policy = cases.EVERYONE
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.close_code() == 4403
        assert game.policy_requests == asked, "asked again at once"
        # ...but once the memory of its silence has passed.
        time.sleep(1.6)
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.read() == (1, b"connected"), "not asked again"
        c.close()
        game.close()
        master.close()

    def wish_ends_with_page(self):
        held = Server(cases.HOLD)
        host = self.own_host(held.port)
        c = Client(host.port, host.path(port=held.port, want=True), cases.LOOPBACK_PAGE)
        assert c.status == 101
        assert wait_for(lambda: held.policy_requests == 1, 10), "the policy was not asked"
        assert host.count(1) == 1
        left = time.monotonic()
        host.command("close 1")
        assert c.close_code(timeout=3) == 1001
        assert wait_for(lambda: held.policies_ended == 1, 3), "the policy question outlived the page"
        assert time.monotonic() - left < 3
        time.sleep(0.3)
        assert host.granted(1) == [], "a wish of a page that went was handed over"
        assert wait_for(lambda: host.count(1) == 0, 5)
        held.close()

    def page_goes(self):
        host = self.own_host(self.master(cases.LOOPBACK_ANY_PORT).port)
        game = Server()
        first = Client(host.port, host.path(1, port=game.port), cases.LOOPBACK_PAGE)
        second = Client(host.port, host.path(2, port=game.port), cases.LOOPBACK_PAGE)
        assert first.read() == (1, b"connected") and second.read() == (1, b"connected")
        assert host.count(1) == 1 and host.count(2) == 1
        first.send(2, b"one")
        assert first.received_until(b"one") == b"one"
        host.command("close 1")
        assert first.close_code() == 1001
        assert wait_for(lambda: sum(game.ended) == 1, 5), "the server's connection of the page that went stayed"
        second.send(2, b"still here")
        assert second.received_until(b"still here") == b"still here"
        assert wait_for(lambda: host.count(1) == 0, 5) and host.count(2) == 1
        again = Client(host.port, host.path(1, port=game.port), cases.LOOPBACK_PAGE)
        assert again.read() == (1, b"connected"), "the view's address went with its page"
        again.close()
        host.command("end 2")
        assert second.close_code() == 1001
        gone = Client(host.port, host.path(2, port=game.port), cases.LOOPBACK_PAGE)
        assert gone.status == 404, "a view that ended is still served"
        game.close()

    def view_limit(self):
        host = self.own_host(self.master(cases.LOOPBACK_ANY_PORT).port)
        game = Server()
        clients = [Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE) for _ in range(16)]
        for c in clients:
            assert c.read() == (1, b"connected")
        for want in (False, True):
            extra = Client(host.port, host.path(port=game.port, want=want), cases.LOOPBACK_PAGE)
            assert extra.status == 503, extra.status
            extra.close()
        elsewhere = Client(host.port, host.path(2, port=game.port), cases.LOOPBACK_PAGE)
        assert elsewhere.read() == (1, b"connected"), "another view was touched"
        host.command("close 1")
        for c in clients:
            assert c.close_code() == 1001
        assert wait_for(lambda: host.count(1) == 0, 5)
        assert host.count(2) == 1
        for c in clients + [elsewhere]:
            c.close()
        game.close()

    def broken_frame(self):
        host = self.host()
        game = Server()
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.read() == (1, b"connected")
        c.send(2, b"unmasked", masked=False)
        assert c.close_code() == 1002
        game.close()

    def loopback_only(self):
        host = self.host()
        s = socket.socket()
        s.settimeout(5)
        try:
            s.connect(("127.0.0.2", host.port))
            raise AssertionError("reached the bridge at 127.0.0.2")
        except (ConnectionRefusedError, socket.timeout):
            pass
        finally:
            s.close()
        with open("/proc/net/tcp") as f:
            listening = f.read()
        assert ("0100007F:%04X" % host.port) in listening, "no listening socket on 127.0.0.1"
        assert ("00000000:%04X" % host.port) not in listening, "a listening socket on every address"

    def program_ends(self):
        host = self.own_host(self.master(cases.LOOPBACK_ANY_PORT).port)
        game = Server()
        c = Client(host.port, host.path(port=game.port), cases.LOOPBACK_PAGE)
        assert c.read() == (1, b"connected")
        c.send(2, b"last")
        assert c.received_until(b"last") == b"last"
        host.quit()
        assert wait_for(lambda: game.ended and game.ended[-1], 5), "the server's connection outlived the program"
        game.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", help="run only the cases whose name contains this")
    parser.add_argument("host", nargs="+", help="the command that starts a bridge host")
    args = parser.parse_args()
    contract = Contract(args.host)
    runs = []
    for name, path, origin, query, status in cases.HANDSHAKES:
        runs.append(("handshake: " + name, lambda a=(name, path, origin, query, status): contract.handshake(*a)))
    for case in cases.DECISIONS:
        runs.append(("decision: " + case["name"], lambda c=case: contract.decision(c)))
    for scenario, description in cases.SCENARIOS:
        runs.append(("scenario: " + description, getattr(contract, scenario.replace("-", "_"))))
    failures = 0
    started = time.monotonic()
    try:
        for name, run in runs:
            if args.only and args.only not in name:
                continue
            try:
                run()
                print("ok: " + name, flush=True)
            except Exception as e:  # noqa: BLE001 - a failed case is reported and the next runs
                failures += 1
                print("FAILED: %s: %s" % (name, e), flush=True)
    finally:
        contract.close()
    print("socket bridge contract: %d failed (%.0f s)" % (failures, time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
