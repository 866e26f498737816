#!/usr/bin/env python3
"""A movie's XMLSocket in the web view, against game servers on 127.0.0.1.

The socket movie (swf_actions_socket.py) connects to the host and port of its
FlashVars, sends a line and turns its rectangle the colour the server answers,
or FAILED where the connection failed. Each case starts the Flash check
program on the socket page with a game server of its own:
  - a policy granting the page's host and the port: the movie's first try is
    learnt, granted and the page loaded again once; then the line arrives and
    the answer shows; the next start of the game connects at once;
  - no policy, a policy for another domain, a policy for other ports: the
    movie fails, no reload, and nothing but the policy question reaches the
    port;
  - a movie that writes and closes in its connect handler: every byte arrives;
  - a connection ends when its page goes;
  - webgame-shell itself plays the game page, connects, and remembers the
    server in its data folder;
  - the bridge itself, black box: it listens on the loopback address only, and
    refuses a WebSocket without its secret or from an origin that runs no
    emulator in the view.

    socket_tests.py --build BUILD_DIR
"""
import argparse
import base64
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flash_tests import RECT, Check, Screen, Server, close_enough, count, run_cases  # noqa: E402
from socket_server import GameServer, policy  # noqa: E402
from swf_actions_socket import FAILED  # noqa: E402
from swf_actions_socket import movie as socket_movie  # noqa: E402

ANSWER = (0xF0, 0xC0, 0x20)
FAILED_RGB = tuple(int(FAILED[i:i + 2], 16) for i in (0, 2, 4))
INSIDE = (200, 150)  # a pixel of the movie's rectangle


def wait(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.3)
    return predicate()


def listening_addresses(pid):
    """The local addresses of the TCP sockets process `pid` listens on."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                    found.append(fields[1])
    return found


def handshake(port, path, origin):
    """The HTTP status of a WebSocket handshake to the bridge."""
    key = base64.b64encode(os.urandom(16)).decode()
    lines = ["GET %s HTTP/1.1" % path, "Host: 127.0.0.1:%d" % port, "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
    if origin is not None:
        lines.append("Origin: " + origin)
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        reply = s.recv(4096).decode("latin-1")
    return int(reply.split(" ")[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", help="run only the cases whose name contains this")
    args = parser.parse_args()
    program = os.path.join(args.build, "tests/flash/wgs_flash_check")
    root = tempfile.mkdtemp(prefix="wgs-flash-socket-")
    # The programs remember granted sockets in a data folder of the tests' own.
    os.environ["XDG_DATA_HOME"] = os.path.join(root, "data")
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages"), root, dirs_exist_ok=True)
    with open(os.path.join(root, "socket.swf"), "wb") as f:
        f.write(socket_movie())
    screen = Screen()
    server = Server(root)
    passed = failed = 0

    def page(game, line="hello from the movie", close=False, note=False):
        query = {"host": "127.0.0.1", "port": game.port, "line": line}
        if close:
            query["close"] = 1
        if note:
            query["note"] = 1
        return server.url("socket.html?" + urllib.parse.urlencode(query))

    def run(game, address, colour, loads):
        """Shows the page until the rectangle has `colour`; the problems seen."""
        check = Check(program, screen.display, address, 8000)
        problems = []
        try:
            if not wait(lambda: close_enough(screen.pixels([INSIDE])[0], colour)
                        and count(check.events(), "load-finished ") >= loads, 90):
                problems.append("the rectangle is %s after %d loads, wanted %s after %d" % (
                    screen.pixels([INSIDE])[0], count(check.events(), "load-finished "), colour, loads))
            time.sleep(3)  # room for a reload or a connection that must not come
            if count(check.events(), "load-finished ") != loads:
                problems.append("%d loads, wanted %d" % (count(check.events(), "load-finished "), loads))
        finally:
            check.close()
        return problems, check

    def t_granted():
        game = GameServer()
        game.policy = policy("127.0.0.1", "%d" % game.port)
        try:
            problems, _ = run(game, page(game), ANSWER, 2)
            if game.received() != [b"hello from the movie\0"]:
                problems.append("the server received %r" % game.received())
            # The pair is remembered for the game: no reload the next time.
            again, _ = run(game, page(game), ANSWER, 1)
            problems += ["next start: " + p for p in again]
            if len(game.received()) != 2:
                problems.append("next start: the server received %r" % game.received())
            return problems
        finally:
            game.close()

    def refused(policy_of):
        def t():
            game = GameServer()
            game.policy = policy_of(game.port)
            try:
                problems, _ = run(game, page(game), FAILED_RGB, 1)
                if game.received():
                    problems.append("the movie's bytes reached the port: %r" % game.received())
                if game.policy_requests < 1:
                    problems.append("no policy was asked for")
                return problems
            finally:
                game.close()
        return t

    def t_write_and_close():
        game = GameServer()
        game.policy = policy("*", "%d" % game.port)
        line = "".join(chr(0x21 + i % 90) for i in range(3000))
        try:
            problems, _ = run(game, page(game, line=line, close=True), RECT, 2)
            if not wait(lambda: game.received() and game.closed[0], 10):
                problems.append("the server saw no closed connection: %r" % game.received())
            elif game.received() != [line.encode() + b"\0"]:
                problems.append("the server received %d bytes, wanted %d" % (len(game.received()[0]), len(line) + 1))
            return problems
        finally:
            game.close()

    def t_page_ends():
        game = GameServer()
        game.policy = policy("127.0.0.1", "%d" % game.port)
        check = Check(program, screen.display, page(game) + "&leave=1", 8000)
        problems = []
        try:
            if not wait(lambda: game.received() == [b"hello from the movie\0"], 90):
                problems.append("the server received %r" % game.received())
            elif game.closed[0]:
                problems.append("the connection ended before the page did")
            elif not wait(lambda: count(check.events(), "load-finished ") >= 3, 30):
                problems.append("the page did not go elsewhere")
            elif not wait(lambda: game.closed[0], 10):
                problems.append("the connection outlived its page")
        finally:
            check.close()
            game.close()
        return problems

    def t_bridge_refuses():
        game = GameServer()
        game.policy = policy("127.0.0.1", "%d" % game.port)
        check = Check(program, screen.display, page(game, note=True), 8000)
        problems = []
        try:
            def notes():
                with urllib.request.urlopen(server.url("notes")) as r:
                    return [n for n in r.read().decode().split("\n") if n]
            if not wait(notes, 90):
                return ["the page never saw a proxy address"]
            url = urllib.parse.urlsplit(notes()[0])
            port, path = url.port, url.path + "?" + url.query
            listening = listening_addresses(check.proc.pid)
            if not listening or any(not a.startswith("0100007F:") for a in listening):
                problems.append("the program listens on %s" % listening)
            own = "http://127.0.0.1:%d" % server.port
            secret = url.path.split("/")[1]
            wrong = url.path.replace(secret, "%032x" % (int(secret, 16) ^ 1))
            for name, p, origin, want in [
                    ("the page's own origin", path, own, 101),
                    ("no origin", path, None, 403),
                    ("a foreign origin", path, "http://evil.example", 403),
                    ("another origin of the same host", path, "http://127.0.0.1:%d" % server.other, 403),
                    ("no secret", "/" + url.path.split("/")[2] + "?" + url.query, own, 404),
                    ("a wrong secret", wrong + "?" + url.query, own, 404)]:
                got = handshake(port, p, origin)
                if got != want:
                    problems.append("%s: status %d, wanted %d" % (name, got, want))
        finally:
            check.close()
            game.close()
        return problems

    def t_program():
        # The same in webgame-shell itself: its game page, its data folder.
        from program_tests import Program, _try, expect_pixels, ini_bytes, pane_top, wait_for
        from flash_tests import WHITE
        game = GameServer()
        game.policy = policy("127.0.0.1", "%d" % game.port)
        # The program's window is drawn as it is under a window manager.
        framed = Screen(window_manager=True)
        env = dict(os.environ, DISPLAY=framed.display, HOME=root, LANG="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
                   XDG_DATA_HOME=os.path.join(root, "program-data"))
        p = Program(os.path.abspath(args.build), root, env, ini_bytes([("名称", "socket"), ("地址", page(game)), ("宽度", 900),
                                                      ("高度", 700), ("左边", 0), ("顶边", 0)]))
        try:
            w = p.window("^socket   V1\\.3$")
            x, y, _, _ = p.geometry(w)
            top = wait_for(lambda: _try(lambda: pane_top(framed, x + 600, y, y + 80, WHITE)), 60, "the page")
            expect_pixels(framed, [((x + INSIDE[0], top + INSIDE[1]), ANSWER)], 90)
            remembered = os.path.join(root, "program-data", "webgame-shell", "flash-sockets")
            with open(remembered) as f:
                if "127.0.0.1 %d" % game.port not in f.read():
                    return ["the game's socket is not remembered"]
            return [] if game.received() == [b"hello from the movie\0"] else ["the server received %r" % game.received()]
        finally:
            p.close()
            game.close()
            framed.close()

    cases = [
        ("a policy granting the page's host and the port: the first connection works after one reload, the "
         "next start at once", t_granted),
        ("no policy: the movie fails and its bytes never reach the port", refused(lambda port: None)),
        ("a policy for another domain refuses", refused(lambda port: policy("example.com", "%d" % port))),
        ("a policy for other ports refuses", refused(lambda port: policy("127.0.0.1", "%d" % (port + 1)))),
        ("writing and closing in the connect handler delivers every byte", t_write_and_close),
        ("a movie's connection ends with its page", t_page_ends),
        ("webgame-shell itself connects a game's movie and remembers its server", t_program),
        ("the bridge listens on the loopback only and refuses a WebSocket without its secret or from a "
         "foreign origin", t_bridge_refuses),
    ]
    try:
        passed, failed = run_cases(cases, args.only)
    finally:
        server.close()
        screen.close()
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
