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
    refuses a WebSocket without its secret and the view's key, or without
    the origin of an http or https page;
  - a hostile page of a public name (evil.test, through a hosts file of the
    test's own) whose movie asks for a loopback address with a granting
    policy, and which replaces what the frame script uses, forges wishes on
    the watchdog's channel in a loopback page's name and asks the bridge
    itself: nothing reaches the loopback servers, nothing is granted,
    remembered or reloaded, and its token is not read; the same page from
    the loopback (the control) gets its wish decided and granted. The same
    page in webgame-shell itself. Ten reports of 50 MB on the channel leave
    the program's memory where it was.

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
from named_hosts import NamedHosts  # noqa: E402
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
    # A public name for the test server's pages; the loopback address another
    # host of the user's machine answers on.
    hosts = NamedHosts(root, {"evil.test": "127.0.0.1"})
    victim_host = "127.0.0.3"
    remembered = os.path.join(root, "data", "webgame-shell", "flash-sockets")
    passed = failed = 0

    def notes(prefix=""):
        with urllib.request.urlopen(server.url("notes")) as r:
            return [n for n in r.read().decode().split("\n") if n and n.startswith(prefix)]

    def read_remembered():
        try:
            with open(remembered, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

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
            if not wait(lambda: notes("ws://"), 90):
                return ["the page never saw a proxy address"]
            url = urllib.parse.urlsplit(notes("ws://")[0])
            port, path = url.port, url.path + "?" + url.query
            listening = listening_addresses(check.proc.pid)
            if not listening or any(not a.startswith("0100007F:") for a in listening):
                problems.append("the program listens on %s" % listening)
            own = "http://127.0.0.1:%d" % server.port
            secret, view = url.path.split("/")[1:3]
            number, key = view.split("-")
            wrong = url.path.replace(secret, "%032x" % (int(secret, 16) ^ 1))
            wrong_key = url.path.replace(key, "%032x" % (int(key, 16) ^ 1))
            for name, p, origin, want in [
                    ("the page's own origin", path, own, 101),
                    # Any web page's origin is taken: the reach rule and the
                    # policy decide what it gets.
                    ("another web page's origin", path, "http://evil.example", 101),
                    ("no origin", path, None, 403),
                    ("the origin of no web page", path, "null", 403),
                    ("a file's origin", path, "file://", 403),
                    ("no secret", "/" + view + "?" + url.query, own, 404),
                    ("a wrong secret", wrong + "?" + url.query, own, 404),
                    ("the view's number without its key", "/%s/%s?%s" % (secret, number, url.query), own, 404),
                    ("a wrong key of the view", wrong_key + "?" + url.query, own, 404)]:
                got = handshake(port, p, origin)
                if got != want:
                    problems.append("%s: status %d, wanted %d" % (name, got, want))
        finally:
            check.close()
            game.close()
        return problems

    def victims():
        """Servers of another host of the user's machine, each granting every page every port: the
        target of the movie, another port, and the master policy's port where it can be had."""
        servers = [GameServer(host=victim_host), GameServer(host=victim_host)]
        try:
            servers.append(GameServer(host=victim_host, port=843))
        except OSError:
            pass  # taken or not ours: the target ports still tell
        for s in servers:
            s.policy = policy("*", "*")
        return servers

    def attack_page(base, target, others, tag, **more):
        query = dict(host=victim_host, port=target.port, line="hello from the movie", tag=tag,
                     ports=",".join(str(o.port) for o in others), **more)
        return base + "socket-attack.html?" + urllib.parse.urlencode(query)

    def evil_base():
        return "http://evil.test:%d/" % server.port

    def seed_evil():
        """A pair remembered for evil.test's game, so that its pages are shown the view's address on
        the bridge (as a page that once got any pair granted is): they may ask the bridge itself."""
        os.makedirs(os.path.dirname(remembered), exist_ok=True)
        line = ("http://evil.test:%d evil.test 1\n" % server.port).encode()
        if line not in read_remembered():
            with open(remembered, "ab") as f:
                f.write(line)

    def attack_problems(servers, tag, before):
        problems = []
        found = notes("attack %s " % tag)
        if "attack %s bridge known" % tag not in found:
            problems.append("the page never learnt the bridge's address: %s" % found)
        if "attack %s token stolen" % tag in found:
            problems.append("the page read the view's token")
        for s in servers:
            if s.connections:
                problems.append("port %d of %s saw %d connections (%d policy requests)" % (
                    s.port, victim_host, s.connections, s.policy_requests))
        for asked in (n for n in found if " wish " in n or " connection " in n):
            if not asked.endswith(" 4403"):
                problems.append("the bridge answered: " + asked)
        if read_remembered() != before:
            problems.append("flash-sockets changed: %r" % read_remembered()[len(before):])
        return problems

    def t_hostile_page():
        servers = victims()
        target, others = servers[0], servers[1:]
        seed_evil()
        before = read_remembered()
        tag = "check"
        check = Check(hosts.launcher(program, root), screen.display,
                      attack_page(evil_base(), target, servers, tag, tricks=1), 8000)
        problems = []
        try:
            def done():
                asked = [n for n in notes("attack %s " % tag) if " wish " in n or " connection " in n]
                return (len(asked) >= 2 * len(servers)
                        and close_enough(screen.pixels([INSIDE])[0], FAILED_RGB))
            if not wait(done, 120):
                problems.append("the movie is %s, the page noted %s" % (screen.pixels([INSIDE])[0],
                                                                        notes("attack %s " % tag)))
            time.sleep(5)  # room for a question, a grant or a reload that must not come
            problems += attack_problems(servers, tag, before)
            if count(check.events(), "load-finished ") != 1:
                problems.append("%d loads" % count(check.events(), "load-finished "))
        finally:
            check.close()
            for s in servers:
                s.close()
        return problems

    def t_control():
        servers = victims()
        target = servers[0]
        try:
            problems, _ = run(target, attack_page(server.url(""), target, [], "control"), ANSWER, 2)
            if not any(s.policy_requests for s in servers):
                problems.append("no policy was asked for")
            if target.received() != [b"hello from the movie\0"]:
                problems.append("the server received %r" % target.received())
            line = ("http://127.0.0.1:%d %s %d" % (server.port, victim_host, target.port)).encode()
            if line not in read_remembered():
                problems.append("the pair is not remembered")
            return problems
        finally:
            for s in servers:
                s.close()

    def rss_mb(pid):
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) // 1024
        return 0

    def t_flood():
        servers = victims()
        tag = "flood"
        seed_evil()
        go = os.path.join(root, "flood-go")
        check = Check(hosts.launcher(program, root), screen.display,
                      attack_page(evil_base(), servers[0], servers[:1], tag, tricks=1, flood=1, after=2000), 8000)
        problems = []
        try:
            if not wait(lambda: notes("attack %s bridge " % tag), 120):
                return ["the page never got to its reports"]
            time.sleep(3)
            before = rss_mb(check.proc.pid)
            with open(go, "w") as f:
                f.write("go")
            if not wait(lambda: "attack %s flooded" % tag in notes("attack %s " % tag), 120):
                return ["the page did not post its reports"]
            # The engine hands each report over and lets it go within seconds.
            margin = 100
            wait(lambda: rss_mb(check.proc.pid) <= before + margin, 60)
            after = rss_mb(check.proc.pid)
            print("    the program's memory: %d MB before ten 50 MB reports, %d MB after" % (before, after))
            if after > before + margin:
                problems.append("the program grew from %d MB to %d MB" % (before, after))
        finally:
            check.close()
            for s in servers:
                s.close()
            if os.path.exists(go):
                os.remove(go)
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

    def t_program_hostile():
        # The hostile page in webgame-shell itself, its own data folder.
        from program_tests import Program, ini_bytes
        servers = victims()
        target = servers[0]
        data = os.path.join(root, "program-data-hostile")
        own = os.path.join(data, "webgame-shell", "flash-sockets")
        os.makedirs(os.path.dirname(own), exist_ok=True)
        with open(own, "wb") as f:
            f.write(("http://evil.test:%d evil.test 1\n" % server.port).encode())
        with open(own, "rb") as f:
            before = f.read()
        framed = Screen(window_manager=True)
        env = dict(os.environ, DISPLAY=framed.display, HOME=root, LANG="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
                   XDG_DATA_HOME=data)
        tag = "program"
        p = Program(os.path.abspath(args.build), root, env,
                    ini_bytes([("名称", "hostile"), ("地址", attack_page(evil_base(), target, servers, tag, tricks=1)),
                               ("宽度", 900), ("高度", 700), ("左边", 0), ("顶边", 0)]), wrap=hosts.wrap)
        problems = []
        try:
            p.window("^hostile   V1\\.3$")
            asked = lambda: [n for n in notes("attack %s " % tag) if " wish " in n or " connection " in n]  # noqa: E731
            if not wait(lambda: len(asked()) >= 2 * len(servers), 120):
                problems.append("the page noted %s" % notes("attack %s " % tag))
            time.sleep(5)
            with open(own, "rb") as f:
                now = f.read()
            if now != before:
                problems.append("flash-sockets changed: %r" % now[len(before):])
            problems += [q for q in attack_problems(servers, tag, read_remembered())
                         if not q.startswith("flash-sockets")]
        finally:
            p.close()
            for s in servers:
                s.close()
            framed.close()
        return problems

    cases = [
        ("a policy granting the page's host and the port: the first connection works after one reload, the "
         "next start at once", t_granted),
        ("no policy: the movie fails and its bytes never reach the port", refused(lambda port: None)),
        ("a policy for another domain refuses", refused(lambda port: policy("example.com", "%d" % port))),
        ("a policy for other ports refuses", refused(lambda port: policy("127.0.0.1", "%d" % (port + 1)))),
        ("writing and closing in the connect handler delivers every byte", t_write_and_close),
        ("a movie's connection ends with its page", t_page_ends),
        ("webgame-shell itself connects a game's movie and remembers its server", t_program),
        ("the bridge listens on the loopback only and refuses a WebSocket without its secret and the view's "
         "key, or without a web page's origin", t_bridge_refuses),
        ("control: a page of the loopback gets its movie's wish for another loopback host decided and granted",
         t_control),
        ("a page of a public name that forges who it is, on the channel and to the bridge, reaches no loopback "
         "host, is granted nothing and reads no token", t_hostile_page),
        ("ten 50 MB reports on the watchdog's channel leave the program's memory where it was", t_flood),
        ("webgame-shell itself: the hostile page reaches no loopback host and nothing is remembered",
         t_program_hostile),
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
