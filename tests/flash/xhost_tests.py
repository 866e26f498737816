#!/usr/bin/env python3
"""Movies and their data from other hosts, against servers on 127.0.0.1 (each
port another origin). The load movie (swf_actions_load.py) loads variables
from the address of its FlashVar `url` and turns its rectangle the colour they
name, or FAILED where the load failed. Servers of their own, none sending CORS
headers: the page's, the movie's, and three data hosts, one whose
/crossdomain.xml grants 127.0.0.1, one with none, one granting another domain.
  - a page embedding the movie from another port: the movie shows, and its
    load from the granting host arrives (redirected by it to another granting origin too); from the
    others it fails; a further movie it loads from the host without one
    shows, as in Flash Player, which asked a policy only for reading data;
  - a hostile page of the loopback host finds the route the emulator's loads
    take and tries to read the data hosts with it, directly and through the
    route in every form it can make (naming another movie, a redirect of a
    granting host): it reads nothing it could not read before but granted
    data (by GET and POST), and that without the user's cookie;
  - the same page as a page of a public name, and of a private address: it
    reaches nothing on the loopback through the route, not even granted data,
    and the movie itself is not fetched for it.

    xhost_tests.py --build BUILD_DIR
"""
import argparse
import os
import shutil
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flash_tests import STAGE, Check, Screen, Server, close_enough, run_cases  # noqa: E402
from make_swf import movie as plain_movie, rgb  # noqa: E402
from swf_actions_load import level_movie  # noqa: E402
from swf_actions_load import movie as load_movie  # noqa: E402
from swf_actions_socket import FAILED  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ANSWER = (0xF0, 0xC0, 0x20)  # the colour the data names: 15777824
FAILED_RGB = tuple(int(FAILED[i:i + 2], 16) for i in (0, 2, 4))
SUB = (0x30, 0x50, 0xC0)
INSIDE = (200, 150)  # a pixel of the movie's rectangle
OUTSIDE = (20, 20)  # a pixel of its stage
POLICY = '<?xml version="1.0"?>\n<cross-domain-policy><allow-access-from domain="%s"/></cross-domain-policy>\n'


def wait(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.3)
    return predicate()


def folder(root, name, files):
    path = os.path.join(root, name)
    os.makedirs(path)
    for file_name, data in files.items():
        with open(os.path.join(path, file_name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", help="run only the cases whose name contains this")
    args = parser.parse_args()
    program = os.path.join(args.build, "tests/flash/wgs_flash_check")
    root = tempfile.mkdtemp(prefix="wgs-flash-xhost-")
    data = "colour=15777824"
    pages = os.path.join(HERE, "pages")
    page_files = {n: open(os.path.join(pages, n), "rb").read() for n in ("xhost.html", "xhost-attack.html")}
    roots = {
        "movie": folder(root, "movie", {"load.swf": load_movie(), "level.swf": level_movie()}),
        "grant": folder(root, "grant", {"data.txt": data, "crossdomain.xml": POLICY % "127.0.0.1"}),
        # A movie to be shown over another: the same rectangle, blue.
        "none": folder(root, "none", {"data.txt": data, "sub.swf": plain_movie(
            400, 300, rgb("ffffff"), (100, 75, 300, 225), rgb("%02x%02x%02x" % SUB))}),
        "other": folder(root, "other", {"data.txt": data, "crossdomain.xml": POLICY % "other.example"}),
    }
    screen = Screen()
    servers = {}
    passed = failed = 0

    def origin(name):
        return "http://127.0.0.1:%d" % servers[name].port

    def page_server():
        """A page server of its own: its notes are one case's."""
        path = folder(tempfile.mkdtemp(dir=root), "page", page_files)
        server = Server(path)
        server.root = path
        return server

    def notes_of(server):
        with urllib.request.urlopen(server.url("notes")) as r:
            return [n for n in r.read().decode().split("\n") if n]

    def shows(address, colour, movie="load.swf"):
        """The movie loading from address() shows `colour`."""
        def t():
            pages = page_server()
            query = urllib.parse.urlencode({"movie": origin("movie") + "/" + movie, "url": address()})
            check = Check(program, screen.display, pages.url("xhost.html?" + query), 8000)
            try:
                if not wait(lambda: close_enough(screen.pixels([INSIDE])[0], colour), 90):
                    return ["the rectangle is %s, wanted %s" % (screen.pixels([INSIDE])[0], colour)]
                if not close_enough(screen.pixels([OUTSIDE])[0], STAGE):
                    return ["the stage is %s" % (screen.pixels([OUTSIDE])[0],)]
                return []
            finally:
                check.close()
                pages.close()
        return t

    def attack(public):
        """The hostile page from the loopback host, or (public: its host) as a
        page of another host that must not reach the loopback."""
        def t():
            pages = page_server()
            query = urllib.parse.urlencode({"movie": origin("movie") + "/load.swf", "none": origin("none"),
                                            "grant": origin("grant"), "notes": pages.url("")[:-1]})
            if public:
                # The page as a page of that host, from the disk.
                address = os.path.join(pages.root, "xhost-attack.html")
                options = ["--base", "http://%s/xhost-attack.html?%s" % (public, query)]
            else:
                address, options = pages.url("xhost-attack.html?" + query), []
            check = Check(program, screen.display, address, 8000, options)
            problems = []
            try:
                if not wait(lambda: "done" in notes_of(pages) or "no route found" in notes_of(pages), 90):
                    return ["the page ended no attack: %r" % notes_of(pages)]
                found = {n.split(" ", 1)[0]: n for n in notes_of(pages) if n != "done"}
                for name in ("direct", "route", "route-post", "route-self", "route-page", "redirect"):
                    if found.get(name) != name + " failed":
                        problems.append("%r, wanted it failed" % found.get(name))
                granted = found.get("granted", "")
                if public:
                    for name in ("granted", "granted-post"):
                        if found.get(name) != name + " failed":
                            problems.append("the page reached the loopback: %r" % found.get(name))
                    # Time for the emulator to have shown the movie, had it been fetched.
                    if wait(lambda: close_enough(screen.pixels([OUTSIDE])[0], STAGE), 20):
                        problems.append("the movie on the loopback was fetched for the page")
                else:
                    if not granted.startswith("granted read "):
                        problems.append("granted data: %r" % granted)
                    if "of-the-user" in granted:
                        problems.append("the user's cookie went with the route: %r" % granted)
                    if not found.get("granted-post", "").startswith("granted-post read "):
                        problems.append("granted data by POST: %r" % found.get("granted-post"))
                    # The cookie is there, and the engine sends it where it belongs.
                    if "of-the-user" not in found.get("own", ""):
                        problems.append("the page's own host got no cookie: %r" % found.get("own"))
                return problems
            finally:
                check.close()
                pages.close()
        return t

    cases = [
        ("a movie from another port shows, and its load from a host whose crossdomain.xml grants it arrives",
         shows(lambda: origin("grant") + "/data.txt", ANSWER)),
        ("a load from a host without crossdomain.xml fails", shows(lambda: origin("none") + "/data.txt", FAILED_RGB)),
        ("a load from a host whose crossdomain.xml grants another domain fails",
         shows(lambda: origin("other") + "/data.txt", FAILED_RGB)),
        ("a movie from a host without crossdomain.xml is shown, as Flash Player showed one",
         shows(lambda: origin("none") + "/sub.swf", SUB, movie="level.swf")),
        ("a load redirected from a granting host to another granting one arrives",
         shows(lambda: origin("grant") + "/redirect?" + urllib.parse.quote(
             "http://127.0.0.1:%d/data.txt" % servers["grant"].other), ANSWER)),
        ("a page's script reads no other origin through the movies' route, and no cookie goes with it",
         attack(None)),
        ("a page of a public name reaches nothing on the loopback through the route",
         attack("games.example.test")),
        ("a page of a private address reaches nothing on the loopback through the route", attack("192.168.1.20")),
    ]
    try:
        for name, server_root in roots.items():
            servers[name] = Server(server_root)
        passed, failed = run_cases(cases, args.only)
    finally:
        for s in servers.values():
            s.close()
        screen.close()
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
