#!/usr/bin/python3
"""The bounds of the route of movies' loads from other hosts, black box, with
a hostile page that loads through the route itself (pages/route-loads.html)
from a server of the test's own on 127.0.0.1 (route_server.py):
  - 40 loads whose gzip bodies inflate to 63 MiB each leave the check
    program's whole process tree (its web and network processes included)
    under 1 GB; control: one such load alone arrives whole;
  - 1,200 loads that trickle a byte every 10 s leave the program most of its
    descriptors (its limit set to 1,024), and once the page has gone for a
    new one, no load of the old page is open 5 s later and the new page's
    load is served;
  - a page that closes its own view takes its loads with it within 5 s;
  - the whole-load time limit (shortened by an option of the check program)
    ends a load that trickles under the idle limit: directly, through a
    redirect, and in the check of the movie it names; control: an ordinary
    load with the same limit arrives;
  - webgame-shell itself, showing a page that holds every load the bounds
    allow (descriptor limit 512, hard limit 1,024), raises its limit and, moved
    and closed the ordinary way, writes the new place into yxq.ini.

Run inside `dbus-run-session` with Debian's /usr/bin/python3, as
program_tests.py is.

    route_bounds_tests.py --build BUILD_DIR [--only TEXT]
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flash_tests import Check, Screen, run_cases  # noqa: E402
from program_tests import Program, ini_bytes  # noqa: E402
from route_server import RouteServer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GB = 1000 * 1000 * 1000


def wait(predicate, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def tree(pid):
    """The process and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(name))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo += children.get(p, [])
    return found


def tree_memory(pid):
    """The bytes of memory the tree holds: each process's proportional share
    (its own pages, and its part of those it shares)."""
    total = 0
    for p in tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


def descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return -1


def soft_descriptor_limit(pid):
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max open files"):
                return int(line.split()[3])
    return -1


def notes_starting(server, prefix):
    return [n for n in server.state()["notes"] if n.startswith(prefix)]


def storm_failed(server):
    """The most loads of the storm the page saw fail."""
    return max([int(n.split()[2]) for n in notes_starting(server, "storm failed ")] + [0])


def request_time(server, path):
    return next((t for t, p in server.state()["requests"] if p.startswith(path)), None)


def limit_descriptors(soft, hard):
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", help="run only the cases whose name contains this")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.join(build, "tests/flash/wgs_flash_check")
    root = tempfile.mkdtemp(prefix="wgs-flash-route-")
    pages = os.path.join(root, "pages")
    os.makedirs(pages)
    shutil.copy(os.path.join(HERE, "pages", "route-loads.html"), pages)
    screen = Screen()

    def page(server, query):
        return server.url("route-loads.html?" + query)

    def bombs(count):
        def t():
            server = RouteServer(pages)
            check = Check(program, screen.display, page(server, "do=bombs&n=%d" % count), 8000)
            problems, peak = [], 0
            try:
                deadline = time.monotonic() + 240
                while len(notes_starting(server, "bomb ")) < count and time.monotonic() < deadline:
                    if check.proc.poll() is not None:
                        problems.append("the check program ended")
                        break
                    peak = max(peak, tree_memory(check.proc.pid))
                    time.sleep(0.2)
                peak = max(peak, tree_memory(check.proc.pid))
                notes = notes_starting(server, "bomb ")
                print("measured: %d loads of 63 MiB bombs: the process tree held at most %d MB; %d whole, %d failed"
                      % (count, peak // 1000000, sum(n.endswith(" whole") for n in notes),
                         sum(n.endswith(" failed") for n in notes)))
                if len(notes) < count:
                    problems.append("%d of %d loads answered" % (len(notes), count))
                if any(n.endswith(" broken") for n in notes):
                    problems.append("a load arrived broken: %r" % notes)
                if peak >= GB:
                    problems.append("the process tree held %d MB" % (peak // 1000000))
                if count == 1 and notes != ["bomb 0 whole"]:
                    problems.append("the one load: %r" % notes)
                return problems
            finally:
                check.close()
                server.close()
        return t

    def storm():
        server = RouteServer(pages)
        check = Check(program, screen.display, page(server, "do=storm&n=1200"), 8000,
                      preexec_fn=limit_descriptors(1024, 1024))
        problems = []
        try:
            # Beyond the places to run and to wait, the loads fail at once.
            if not wait(lambda: storm_failed(server) >= 1200 - 60, 90):
                problems.append("only %d of the 1200 loads failed at once" % storm_failed(server))
            wait(lambda: server.state()["open"] >= 12, 20)
            time.sleep(1)  # room for a load beyond the page's share to reach the server
            if server.state()["open"] > 12:
                problems.append("%d loads of one page at the server at once" % server.state()["open"])
            held = descriptors(check.proc.pid)
            print("measured: 1200 trickling loads: %d loads open at the server, the program holds %d of its 1024 "
                  "descriptors" % (server.state()["open"], held))
            if not 0 <= held < 512:
                problems.append("the program holds %d of its 1024 descriptors" % held)
            if server.state()["open"] < 1:
                problems.append("no load reached the server")
            server.release()
            if not wait(lambda: notes_starting(server, "fresh "), 60):
                problems.append("the new page's load was never answered")
            elif notes_starting(server, "fresh ") != ["fresh read data of the route server"]:
                problems.append("the new page: %r" % notes_starting(server, "fresh "))
            went = request_time(server, "/route-loads.html?do=fresh")
            if went is None:
                problems.append("the page never went")
            elif not wait(lambda: server.state()["open"] == 0, 10):
                problems.append("%d loads of the page that went still open" % server.state()["open"])
            else:
                closed = max(server.state()["closes"]) - went
                print("measured: the old page's loads closed %.1f s after the new page was asked for" % closed)
                if closed > 5:
                    problems.append("the old page's loads closed %.1f s after it went" % closed)
            return problems
        finally:
            check.close()
            server.close()

    def closed_view():
        server = RouteServer(pages)
        check = Check(program, screen.display, page(server, "do=close&n=20"), 8000)
        problems = []
        try:
            if not wait(lambda: server.state()["open"] >= 12, 60):
                problems.append("only %d loads reached the server" % server.state()["open"])
            server.release()
            if not check.wait_for(lambda lines: "view-closed" in lines, 30):
                return problems + ["the page's view was not closed"]
            # The line comes once the view is gone; its loads may have closed just before.
            gone = time.monotonic()
            if not wait(lambda: server.state()["open"] == 0, 10):
                problems.append("%d loads of the closed view still open" % server.state()["open"])
            else:
                closed = max(0.0, max(server.state()["closes"]) - gone)
                print("measured: the closed view's loads closed %.1f s after the view went" % closed)
                if closed > 5:
                    problems.append("the closed view's loads closed %.1f s after it went" % closed)
            if check.proc.poll() is not None:
                problems.append("the check program ended with the view")
            return problems
        finally:
            check.close()
            server.close()

    def time_limit(query, succeeds):
        def t():
            server = RouteServer(pages)
            trickle = server.url("trickle?every=1")
            check = Check(program, screen.display, page(server, query.replace("@TRICKLE@", trickle)), 8000,
                          ["--load-time-limit-ms", "4000"])
            try:
                answered = wait(lambda: notes_starting(server, "trickle "), 60)
                if not answered:
                    return ["the load was never answered"]
                if succeeds:
                    return [] if answered == ["trickle read"] else ["the load: %r" % answered]
                problems = [] if answered == ["trickle failed"] else ["the load: %r" % answered]
                started = request_time(server, "/trickle")
                if started is None:
                    return problems + ["the trickle never reached the server"]
                if not wait(lambda: server.state()["open"] == 0, 10):
                    problems.append("the load is still open")
                else:
                    took = max(server.state()["closes"]) - started
                    if not 3 <= took <= 12:
                        problems.append("the load ended %.1f s after it began, wanted about 4" % took)
                return problems
            finally:
                check.close()
                server.close()
        return t

    def yxq_ini():
        server = RouteServer(pages)
        wm = Screen(window_manager=True)
        env = dict(os.environ, DISPLAY=wm.display, HOME=root, LANG="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
                   XDG_DATA_HOME=os.path.join(root, "data"))
        ini = ini_bytes([("名称", "hostile"), ("地址", page(server, "do=storm&n=1200&bombs=40")), ("宽度", 800),
                         ("高度", 600), ("左边", 0), ("顶边", 0)])
        p = Program(build, root, env, ini, preexec_fn=limit_descriptors(512, 1024))
        problems = []
        try:
            w = p.window("^hostile   V1\\.3$")
            if not wait(lambda: storm_failed(server) >= 1200 - 60 and len(notes_starting(server, "bomb ")) >= 40,
                        120):
                problems.append("the page's loads: %d of the storm failed, %d bombs answered"
                                % (storm_failed(server), len(notes_starting(server, "bomb "))))
            limit = soft_descriptor_limit(p.proc.pid)
            if limit != 1024:
                problems.append("the program's descriptor limit is %d, wanted its hard limit 1024" % limit)
            print("measured: the program holds %d descriptors, %d loads open at the server"
                  % (descriptors(p.proc.pid), server.state()["open"]))
            p.xdotool("windowmove", "--sync", str(w), "200", "150")
            time.sleep(1)
            p.close_window(w, seconds=30)
            text = p.saved().decode("gbk")
            for line in ("左边=200", "顶边=150", "宽度=800", "高度=600"):
                if line + "\r\n" not in text:
                    problems.append("%s not in yxq.ini: %r" % (line, text))
            return problems
        finally:
            p.close()
            wm.close()
            server.close()

    cases = [
        ("one load of a gzip body inflating to 63 MiB arrives whole", bombs(1)),
        ("40 loads of gzip bodies inflating to 63 MiB each leave the process tree under 1 GB", bombs(40)),
        ("1200 trickling loads leave most descriptors; the page's loads end when it goes; the next page loads",
         storm),
        ("a page that closes its view takes its loads with it", closed_view),
        ("the whole-load limit ends a load that trickles under the idle limit",
         time_limit("do=trickle&path=/trickle?every=1", False)),
        ("the whole-load limit ends a redirected load that trickles",
         time_limit("do=trickle&path=/redirect?@TRICKLE@", False)),
        ("the whole-load limit ends a load whose movie check trickles",
         time_limit("do=trickle&path=/data.txt&movie=/trickle?every=3%26movie=1", False)),
        ("control: an ordinary load under the shortened whole-load limit arrives",
         time_limit("do=trickle&path=/data.txt", True)),
        ("webgame-shell with a page holding all the route allows still saves its place when closed", yxq_ini),
    ]
    try:
        passed, failed = run_cases(cases, args.only)
    finally:
        screen.close()
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
