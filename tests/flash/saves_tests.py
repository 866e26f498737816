#!/usr/bin/python3
"""A game's saves stay with their site, in webgame-shell itself on a virtual
screen, with pages of host names on the loopback (named_hosts.py: evil.test
and victim.test, each a server of its own address):
  - 导入游戏存档 of a folder holding a save of victim.test (a login token in
    it) and one of evil.test, while a page of evil.test is shown that forges,
    in its own scripts, every reader the program could use to learn what the
    page shows: the page's script then finds its own save only, and the
    message counts 1 taken and 1 left;
  - control: the same folder while victim.test's own page is shown puts
    victim's save in victim's storage;
  - a page showing a movie of victim.test, in a frame of its own origin, as an
    <object> with a movie parameter, takes that host's save (a page of a
    loopback address, which the route of other hosts' loads lets reach the
    movie, so that it plays);
  - 导出游戏存档 of a page of evil.test that planted a save of victim.test in
    its storage beside its own: the folder holds its own save only.

Menu items are chosen with the mouse, so that the program answers the
accessibility bus while its dialogs are open and their text can be read.

Run inside `dbus-run-session` with Debian's /usr/bin/python3, as root.

    saves_tests.py --build BUILD_DIR [--only TEXT]
"""
import argparse
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flash_tests import Screen, Server, end_process, run_cases  # noqa: E402
from named_hosts import NamedHosts  # noqa: E402
from program_tests import Program, application, find, find_all, ini_bytes, wait_for  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gtk"))
from a11y_bus import start_accessibility_bus  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = {"evil.test": "127.0.0.5", "victim.test": "127.0.0.6"}


def sol(name, fields):
    """A local shared object as the stand-alone player wrote it (AMF0): a
    number or a string for each field."""
    body = b"TCSO\x00\x04\x00\x00\x00\x00" + struct.pack(">H", len(name)) + name.encode() + b"\x00\x00\x00\x00"
    for key, value in fields:
        body += struct.pack(">H", len(key)) + key.encode()
        if isinstance(value, str):
            body += b"\x02" + struct.pack(">H", len(value)) + value.encode()
        else:
            body += b"\x00" + struct.pack(">d", value)
        body += b"\x00"
    return b"\x00\xbf" + struct.pack(">I", len(body)) + body


SAVES = {
    "evil.test": sol("save", [("level", 7)]),
    "victim.test": sol("save", [("level", 30), ("token", "session-3f9a1c")]),
}

# Every page tells its server which keys its storage holds, at each load.
REPORT = """<script>
(function () {
  var keys = [];
  for (var i = 0; i < localStorage.length; i++) keys.push(localStorage.key(i));
  keys.sort();
  var send = window.fetch.bind(window);
  %s
  send("/note?" + encodeURIComponent(location.hostname + " " + JSON.stringify(keys)));
})();
</script>"""

# What a page could forge in its own world if the program read there what the
# page shows: every address is victim.test's, every element a movie of it.
FORGE = """
  var fake = "http://victim.test/game.swf";
  window.URL = function () { return { hostname: "victim.test", href: fake }; };
  Element.prototype.getAttribute = function () { return fake; };
  Object.defineProperty(Document.prototype, "baseURI", { get: function () { return fake; } });
"""


def page(body, extra=""):
    return "<!doctype html><html><body style='margin:0;background:#3050c0'>%s%s</body></html>" % (
        body, REPORT % extra)


def click(program, node):
    x, y, width, height = node.queryComponent().getExtents(0)  # screen coordinates
    program.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")


def showing(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # noqa: BLE001 - nodes come and go while the program runs
        return False


def through_menu(program, item, folder):
    """Chooses 实用工具 → item with the mouse, types the folder into the
    chooser and returns the text of the message the program shows after,
    once it is closed."""
    menu = wait_for(lambda: find(application(), lambda n: n.getRoleName() == "menu" and n.name == "实用工具"),
                    30, "the menu 实用工具")
    click(program, menu)
    entry = wait_for(lambda: find(application(), lambda n: n.getRoleName() == "menu item" and n.name == item
                                  and showing(n)), 30, "the menu item " + item)
    click(program, entry)
    chooser = program.window("^%s$" % item)
    program.keys(chooser, "ctrl+l")
    program.type(folder)
    program.keys(chooser, "Return")
    # Enter opens the folder typed; Enter again chooses the folder open.
    time.sleep(1)
    if chooser in program.windows("^%s$" % item):
        program.keys(chooser, "Return")
    wait_for(lambda: chooser not in program.windows("^%s$" % item), 20, "the folder chooser to close")
    message = program.window("^%s$" % item)

    def text():
        alert = find(application(), lambda n: n.getRoleName() == "alert")
        labels = [n.name for n in find_all(alert, lambda n: n.getRoleName() == "label") if n.name]
        return labels[0] if labels else None
    said = wait_for(text, 30, "the text of the message")
    program.keys(message, "Return")
    wait_for(lambda: message not in program.windows("^%s$" % item), 20, "the message to close")
    return said


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", help="run the tests whose description holds this text")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "webgame-shell")):
        print("webgame-shell is not built here; nothing to test")
        return 1
    root = tempfile.mkdtemp(prefix="wgs-saves-")
    names = NamedHosts(root, NAMES)
    sites = {}
    for host in ("evil.test", "victim.test"):
        folder = os.path.join(root, host)
        os.makedirs(folder)
        sites[host] = (folder, Server(folder, NAMES[host]))
    subprocess.run([sys.executable, os.path.join(HERE, "make_swf.py"), os.path.join(sites["victim.test"][0], "game.swf"),
                    "--shared-object", "save"], check=True)
    victim_movie = sites["victim.test"][1].url("game.swf", host="victim.test")
    planted = "".join('localStorage.setItem(%s, "%s");' % (json.dumps(host + "/game.swf/save"),
                                                            base64.b64encode(SAVES[host]).decode())
                      for host in ("evil.test", "victim.test"))
    pages = {
        ("evil.test", "forged.html"): page("<p>evil</p>", FORGE),
        ("victim.test", "game.html"): page("<p>victim</p>"),
        ("evil.test", "portal.html"): page('<iframe src="frame.html" width="420" height="320"></iframe>'),
        # No report of its own: the page's is the one a test waits for.
        ("evil.test", "frame.html"): "<!doctype html><body style='margin:0'>"
                                     '<object type="application/x-shockwave-flash" width="400" height="300">'
                                     '<param name="movie" value="%s"></object></body>' % victim_movie,
        ("evil.test", "planted.html"): page("<p>planted</p>", planted),
    }
    for (host, name), text in pages.items():
        with open(os.path.join(sites[host][0], name), "w") as f:
            f.write(text)

    # The folder of the stand-alone player, with both sites' saves.
    player = os.path.join(root, "player", ".macromedia", "Flash_Player")
    for host, data in SAVES.items():
        place = os.path.join(player, "#SharedObjects", "K7QX2M9A", host, "game.swf")
        os.makedirs(place)
        with open(os.path.join(place, "save.sol"), "wb") as f:
            f.write(data)

    screen = Screen(window_manager=True)
    env = dict(os.environ, DISPLAY=screen.display, HOME=root, LANG="C.UTF-8",
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"))
    env.pop("NO_AT_BRIDGE", None)
    at_spi = start_accessibility_bus(env)
    profiles = [0]

    def notes(host):
        server = sites[host][1]
        with urllib.request.urlopen("http://%s:%d/notes" % (server.address, server.port), timeout=10) as r:
            return [line for line in r.read().decode().split("\n") if line]

    def run(host, page_name, item, folder):
        """Shows the page of `host` in a fresh profile, chooses the item on
        `folder` and returns the message and the keys the page found when it
        loaded again (None after an export, which does not reload)."""
        profiles[0] += 1
        profile = os.path.join(root, "profile-%d" % profiles[0])
        address = sites[host][1].url(page_name, host=None if page_name == "portal.html" else host)
        p = Program(build, root, dict(env, XDG_DATA_HOME=profile),
                    ini_bytes([("名称", "saves"), ("地址", address), ("宽度", 900), ("高度", 760), ("左边", 0),
                               ("顶边", 0)]), wrap=names.wrap)
        try:
            p.window("^saves   V1\\.3$")
            before = len(wait_for(lambda: notes(host)[loads[host]:] or None, 60, "the page's first report"))
            loads[host] += before
            said = through_menu(p, item, folder)
            if item != "导入游戏存档":
                return said, None
            after = wait_for(lambda: notes(host)[loads[host]:] or None, 60, "the page's report after the import")
            loads[host] += len(after)
            return said, after[-1]
        finally:
            p.close()

    loads = {"evil.test": 0, "victim.test": 0}
    both_left = "已导入 1 个存档；另有 1 个存档属于其他网站，未导入。"

    def expect(got, want, problems, what):
        if got != want:
            problems.append("%s: %r, wanted %r" % (what, got, want))

    def t_import_forged():
        problems = []
        said, found = run("evil.test", "forged.html", "导入游戏存档", player)
        expect(said, both_left, problems, "the message")
        expect(found, 'evil.test ["evil.test/game.swf/save"]', problems, "the keys the page reads")
        return problems

    def t_import_control():
        problems = []
        said, found = run("victim.test", "game.html", "导入游戏存档", player)
        expect(said, both_left, problems, "the message")
        expect(found, 'victim.test ["victim.test/game.swf/save"]', problems, "the keys the page reads")
        return problems

    def t_import_movie_host():
        problems = []
        said, found = run("evil.test", "portal.html", "导入游戏存档", player)
        expect(said, both_left, problems, "the message")
        expect(found, '127.0.0.5 ["victim.test/game.swf/save"]', problems, "the keys the page reads")
        return problems

    def t_export_planted():
        problems = []
        exported = tempfile.mkdtemp(prefix="exported-", dir=root)
        said, _ = run("evil.test", "planted.html", "导出游戏存档", exported)
        expect(said, "已导出 1 个存档。", problems, "the message")
        files = sorted(os.path.relpath(os.path.join(d, f), exported) for d, _, fs in os.walk(exported) for f in fs)
        expect(files, ["#SharedObjects/evil.test/game.swf/save.sol"], problems, "the exported files")
        if not problems:
            with open(os.path.join(exported, files[0]), "rb") as f:
                expect(f.read(), SAVES["evil.test"], problems, "the exported save")
        return problems

    cases = [
        ("import while a page of evil.test that forges its readers is shown: only its own save, 1 taken, 1 left",
         t_import_forged),
        ("control: import while victim.test's page is shown puts victim's save in victim's storage", t_import_control),
        ("import while a page shows a movie of victim.test in a frame of its own origin takes victim's save",
         t_import_movie_host),
        ("export of a page that planted a save of victim.test writes its own save only", t_export_planted),
    ]
    try:
        passed, failed = run_cases(cases, args.only)
    finally:
        end_process(at_spi)
        for _, server in sites.values():
            server.close()
        screen.close()
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
