#!/usr/bin/python3
"""Flash content in webgame-shell itself, on a virtual screen.

The program runs from a folder of its own with its yxq.ini and the emulator's
files beside it, as the build folder has them:
  - a game page with the movie as <embed>, <object> and in a frame of another
    origin: pixels of each movie inside the pane;
  - the movie on the local disk, given as the address in the settings window
    (F1): the movie fills the pane, yxq.ini keeps the address as typed, and
    the jump prompt offers the file:// address back;
  - a page without Flash paints as before, and a page that calls alert()
    shows no dialog;
  - a local movie's save (SharedObject) lasts: written with flush() in one
    run, or left pending when the window closes, it is read in the next;
  - a page that never finishes its unload does not hold the program's end
    beyond the close's budget;
  - Chinese text in the device fonts _sans, _serif and _typewriter is drawn;
  - text committed by the input method (GTK's own, Ctrl+Shift+U and a hex
    code) reaches a movie's input field at the caret, once, without the
    pre-edit.
  - a game's saves move: 导出游戏存档 writes a served game's save as a .sol
    file, 导入游戏存档 brings it into a fresh profile, and the stand-alone
    player's folder too; a folder with a damaged .sol changes nothing.
  - a movie's glow and drop shadow: not drawn by the usual renderer on
    software GL, drawn once 高画质 is chosen, and from the start of the next
    run, which yxq.ini tells.

Run inside `dbus-run-session` with Debian's /usr/bin/python3 (python3-pyatspi
reads the jump prompt).

    program_tests.py --build BUILD_DIR
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flash_tests import (DETECTED, PLAIN, RECT, STAGE, WAIT_SECONDS, WHITE, Screen, Server, end_process,  # noqa: E402
                         close_enough, file_uri, make_fixture)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gtk"))
from a11y_bus import start_accessibility_bus  # noqa: E402

SECTION = "请勿随便修改此配置文件"
HERE = os.path.dirname(os.path.abspath(__file__))
# What a save movie shows when it finds the earlier run's save.
FOUND = (0x30, 0x50, 0xC0)
STAGE_GREY = (0xF0, 0xF0, 0xF0)
DARK_STAGE = (0x10, 0x20, 0x40)


def ini_bytes(pairs):
    text = "[" + SECTION + "]\r\n" + "".join("%s=%s\r\n" % (k, v) for k, v in pairs)
    return text.encode("gbk")


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


class Program:
    """webgame-shell in a folder of its own, the emulator's files beside it."""

    def __init__(self, build, root, env, ini, wrap=None, preexec_fn=None):
        """`wrap` turns the program's command line into the one run (named_hosts.py)."""
        self.dir = tempfile.mkdtemp(prefix="wgs-flash-run-", dir=root)
        shutil.copy2(os.path.join(build, "webgame-shell"), self.dir)
        os.symlink(os.path.join(build, "ruffle"), os.path.join(self.dir, "ruffle"))
        self.ini = os.path.join(self.dir, "yxq.ini")
        with open(self.ini, "wb") as f:
            f.write(ini)
        self.env = env
        argv = [os.path.join(self.dir, "webgame-shell")]
        self.proc = subprocess.Popen(wrap(argv) if wrap else argv, env=env, cwd="/",
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=preexec_fn)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True).stdout

    def windows(self, name=None):
        args = ["search", "--all", "--onlyvisible", "--pid", str(self.proc.pid)]
        args += ["--name", name] if name else ["."]
        return [int(w) for w in self.xdotool(*args).split()]

    def window(self, name):
        return wait_for(lambda: (self.windows(name) or [None])[0], 30, "a window named " + name)

    def geometry(self, window):
        """The client area's place on the screen, inside the window manager's frame."""
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))

    def keys(self, window, *keys):
        self.xdotool("windowactivate", "--sync", str(window))
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def saved(self):
        with open(self.ini, "rb") as f:
            return f.read()

    def close(self):
        end_process(self.proc)

    def close_window(self, window, seconds=30):
        """Closes the window the way its close box does and waits for the end."""
        subprocess.run(["wmctrl", "-i", "-c", str(window)], env=self.env, check=True)
        asked = time.monotonic()
        try:
            code = self.proc.wait(seconds)
            self.closed_in = time.monotonic() - asked
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %d s of its window's close" % seconds)
        if code != 0:
            raise AssertionError("the program ended with %d" % code)


def screenshot(screen):
    """The whole screen as (width, height, rgb bytes)."""
    shot = subprocess.run(["import", "-display", screen.display, "-window", "root", "-depth", "8", "ppm:-"],
                          check=True, capture_output=True).stdout
    magic, width, height, maximum, rest = shot.split(maxsplit=4)
    if magic != b"P6" or maximum != b"255":
        raise AssertionError("unexpected screenshot format")
    return int(width), int(height), rest


def dark_share(shot, box):
    """The share of pixels darker than mid grey in box (left, top, right, bottom)."""
    width, _, data = shot
    left, top, right, bottom = box
    dark = total = 0
    for y in range(top, bottom):
        row = data[(y * width + left) * 3:(y * width + right) * 3]
        for i in range(0, len(row), 3):
            total += 1
            dark += row[i] + row[i + 1] + row[i + 2] < 3 * 128
    return dark / max(total, 1)


def pane_top(screen, x, top, bottom, colour):
    """The first row at or below `top` where column x shows the page's colour."""
    column = screen.pixels([(x, y) for y in range(top, bottom)])
    for y, c in zip(range(top, bottom), column):
        if c == colour:
            return y
    raise AssertionError("no row of the page's colour in column %d" % x)


def expect_pixels(screen, points, seconds=WAIT_SECONDS):
    def good():
        got = screen.pixels([p for p, _ in points])
        return all(close_enough(c, want) for (_, want), c in zip(points, got))
    try:
        wait_for(good, seconds, "the movie's colours")
    except AssertionError:
        got = screen.pixels([p for p, _ in points])
        raise AssertionError("; ".join("pixel %s is %s, wanted %s" % (p, c, w)
                                       for (p, w), c in zip(points, got) if not close_enough(c, w)))


# ---- the program's widgets through the accessibility bus: input focus under a
# virtual screen is unreliable, the widgets' own interfaces are not.

def find(node, test, depth=0):
    if node is None or depth > 14:
        return None
    try:
        if test(node):
            return node
        if node.getRoleName() in ("document web", "scroll pane") and depth > 3:
            return None  # the web page's own tree holds none of the program's widgets
        for child in node:
            hit = find(child, test, depth + 1)
            if hit is not None:
                return hit
    except Exception:  # noqa: BLE001 - nodes come and go while the program runs
        return None
    return None


def find_all(node, test, depth=0):
    found = []
    if node is None or depth > 14:
        return found
    try:
        if test(node):
            found.append(node)
        for child in node:
            found += find_all(child, test, depth + 1)
    except Exception:  # noqa: BLE001
        pass
    return found


def application(timeout=20):
    import pyatspi

    def look():
        for a in pyatspi.Registry.getDesktop(0):
            if a is not None and a.name == "webgame-shell":
                return a
        return None
    return wait_for(look, timeout, "the program on the accessibility bus")


def do_action(node):
    action = node.queryAction()
    # A modal window runs a loop of its own inside the action: do not wait for it.
    threading.Thread(target=lambda: action.doAction(0), daemon=True).start()


def window_node(name, timeout=20):
    return wait_for(lambda: find(application(), lambda n: n.name == name and n.getRoleName() in ("frame", "dialog")),
                    timeout, "the window " + name)


def choose_menu_item(label, timeout=20):
    item = wait_for(lambda: find(application(), lambda n: n.getRoleName() == "menu item" and n.name == label),
                    timeout, "the menu item " + label)
    do_action(item)


def text_boxes(window):
    return find_all(window, lambda n: n.getRoleName() == "text")


def prompt_text(program, timeout=20):
    """Opens the jump prompt through the menu and reads the address it offers:
    the prompt shows it all selected, so it is the primary selection. (The
    program answers the accessibility bus again only once the prompt is gone.)"""
    choose_menu_item("跳转至网页")
    prompt = program.window("^请输入：$")

    def selection():
        r = subprocess.run(["xclip", "-o", "-selection", "primary"], env=program.env, capture_output=True,
                           text=True, timeout=10)
        return r.stdout if r.returncode == 0 and r.stdout else None
    try:
        return wait_for(selection, timeout, "the prompt's selected text")
    finally:
        program.keys(prompt, "Escape")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", help="run the tests whose description holds this text")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "webgame-shell")):
        print("webgame-shell is not built here; nothing to test")
        return 1
    root = tempfile.mkdtemp(prefix="wgs-flash-program-")
    local = make_fixture(root)
    screen = Screen(window_manager=True)
    server = Server(root)
    env = dict(os.environ, DISPLAY=screen.display, HOME=root, LANG="C.UTF-8",
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
               XDG_DATA_HOME=os.path.join(root, "data"))
    env.pop("NO_AT_BRIDGE", None)
    at_spi = start_accessibility_bus(env)
    results = []

    def start(name, address, width=900, height=760):
        return Program(build, root, env, ini_bytes([("名称", name), ("地址", address), ("宽度", width),
                                                    ("高度", height), ("左边", 0), ("顶边", 0)]))

    def t_players():
        p = start("players", server.url("players.html?other=%d" % server.other))
        try:
            w = p.window("^players   V1\\.3$")
            x, y, _, h = p.geometry(w)
            # The gap between the two players is the page's white: the first
            # white row under the menu bar is the top of the pane.
            top = wait_for(lambda: _try(lambda: pane_top(screen, x + 420, y, y + 80, WHITE)), 30, "the page")
            points = []
            for left, ptop in ((0, 0), (440, 0), (0, 340)):
                points += [((x + left + 30, top + ptop + 30), STAGE), ((x + left + 200, top + ptop + 150), RECT)]
            expect_pixels(screen, points)
        finally:
            p.close()

    def t_settings_local_movie():
        p = start("plain", server.url("plain.html"))
        try:
            w = p.window("^plain   V1\\.3$")
            x, y, width, height = p.geometry(w)
            top = wait_for(lambda: _try(lambda: pane_top(screen, x + 20, y, y + 80, PLAIN)), 60, "the plain page")
            p.keys(w, "F1")
            p.window("^设置$")
            settings = window_node("设置")
            address = file_uri(os.path.join(local, "movie.swf"))
            boxes = wait_for(lambda: text_boxes(settings)[:2] or None, 20, "the two boxes")
            # Told apart by what they hold: the name and the address of now.
            texts = [b.queryText().getText(0, -1) for b in boxes]
            name_box, address_box = boxes if texts[0] == "plain" else reversed(boxes)
            name_box.queryEditableText().setTextContents("Local movie")
            address_box.queryEditableText().setTextContents(address)
            do_action(find(settings, lambda n: n.getRoleName() == "push button" and n.name == "保存"))
            p.window("^Local movie   V1\\.3$")
            # The movie's page fills the pane; the stage keeps its proportions.
            cx, cy = x + width // 2, top + (y + height - top) // 2
            expect_pixels(screen, [((cx, cy), RECT), ((cx, top + 8), STAGE)])
            saved = p.saved().decode("gbk")
            if "地址=" + address + "\r\n" not in saved:
                raise AssertionError("yxq.ini does not keep the address as typed: %r" % saved)
            offered = prompt_text(p)
            if offered != address:
                raise AssertionError("the jump prompt offers %r, wanted %r" % (offered, address))
        finally:
            p.close()

    def t_plain_and_alert():
        for page, colour in (("plain.html", PLAIN), ("alert.html", PLAIN)):
            p = start(page, server.url(page))
            try:
                w = p.window("^%s   V1\\.3$" % page.replace(".", "\\."))
                x, y, width, height = p.geometry(w)
                expect_pixels(screen, [((x + width // 2, y + height - 20), colour)], 60)
                time.sleep(1)
                if p.windows() != [w]:
                    raise AssertionError("%s: windows %s besides the main window %s" % (page, p.windows(), w))
            finally:
                p.close()

    def t_renderer():
        # The emulator's renderer follows the machine: WebGL with a GPU render
        # node the program may open, its canvas renderer on software GL.
        gpu = False
        if os.environ.get("LIBGL_ALWAYS_SOFTWARE", "0") in ("", "0") and os.path.isdir("/dev/dri"):
            for name in os.listdir("/dev/dri"):
                if name.startswith("renderD"):
                    try:
                        os.close(os.open(os.path.join("/dev/dri", name), os.O_RDWR))
                        gpu = True
                    except OSError:
                        pass
        p = start("renderer", server.url("renderer.html"))
        try:
            w = p.window("^renderer   V1\\.3$")
            x, y, width, height = p.geometry(w)
            expect_pixels(screen, [((x + width // 2, y + height - 20), PLAIN if gpu else DETECTED)], 30)
        finally:
            p.close()

    def t_local_saves_last():
        # Two movies of one game folder: one flushes its save at once, the
        # other leaves it to the player, which writes it when the page goes.
        game = os.path.join(root, "saved game")
        os.makedirs(game)
        for name, flush in (("flushed", ["--flush"]), ("pending", [])):
            subprocess.run([sys.executable, os.path.join(HERE, "make_swf.py"), os.path.join(game, name + ".swf"),
                            "--shared-object", name, "--found-colour", "%02x%02x%02x" % FOUND] + flush,
                           check=True)
        for name in ("flushed", "pending"):
            for run, colour in (("first", RECT), ("next", FOUND)):
                p = start("saves", os.path.join(game, name + ".swf"))
                try:
                    w = p.window("^saves   V1\\.3$")
                    x, y, width, height = p.geometry(w)
                    try:
                        expect_pixels(screen, [((x + width // 2, y + height // 2 + 12), colour)])
                    except AssertionError as e:
                        raise AssertionError("%s, %s run: %s" % (name, run, e))
                    # The movie's script has run once its frame shows.
                    time.sleep(0.5)
                    p.close_window(w)
                    print("measured: %s, %s run: the program ended %d ms after its window's close"
                          % (name, run, p.closed_in * 1000))
                finally:
                    p.close()

    def t_hung_unload():
        game = os.path.join(root, "hung game")
        os.makedirs(game)
        with open(os.path.join(game, "hang.html"), "w") as f:
            f.write('<!doctype html><body style="margin:0;background:#%02x%02x%02x">'
                    '<script>addEventListener("pagehide", function () { for (;;) {} });</script></body>' % PLAIN)
        p = start("hung", os.path.join(game, "hang.html"))
        try:
            w = p.window("^hung   V1\\.3$")
            x, y, width, height = p.geometry(w)
            expect_pixels(screen, [((x + width // 2, y + height - 20), PLAIN)], 60)
            # The budget is 2 s; the rest is the program's own way out.
            p.close_window(w, seconds=8)
            print("measured: a page hung in its unload: the program ended %d ms after its window's close"
                  % (p.closed_in * 1000))
        finally:
            p.close()

    def t_chinese_device_text():
        # Three rows of the stage, one field each; the stage (light grey)
        # keeps its proportions in the pane, black around it.
        game = os.path.join(root, "text game")
        os.makedirs(game)
        fonts = ("_sans", "_serif", "_typewriter")
        fields = []
        for font, text in zip(fonts, ("中文游戏", "保存进度", "角色名字")):
            fields += ["--text-field", font, text]
        subprocess.run([sys.executable, os.path.join(HERE, "make_swf.py"), os.path.join(game, "text.swf"),
                        "--size", "400", "300", "--background", "f0f0f0"] + fields, check=True)
        p = start("text", os.path.join(game, "text.swf"))
        try:
            w = p.window("^text   V1\\.3$")
            x, y, width, height = p.geometry(w)
            cx = x + width // 2
            # The stage's edges: the light grey in the middle column and row.
            top = wait_for(lambda: _try(lambda: pane_top(screen, cx, y, y + height, STAGE_GREY)), WAIT_SECONDS,
                           "the movie's stage")
            column = screen.pixels([(cx, yy) for yy in range(top, y + height)])
            bottom = top + sum(1 for c in column if close_enough(c, STAGE_GREY))
            scale = (bottom - top) / 300.0
            left = cx - int(200 * scale)

            def rows():
                shot = screenshot(screen)
                # Each field's first four characters: 40 px high, 160 wide.
                return [dark_share(shot, (left + int(10 * scale), top + int((100 * i + 5) * scale),
                                          left + int(170 * scale), top + int((100 * i + 60) * scale)))
                        for i in range(3)]
            try:
                wait_for(lambda: all(share > 0.03 for share in rows()), 60, "dark pixels in every field")
            except AssertionError:
                raise AssertionError("share of dark pixels in the fields %s: %s" % (fonts, rows()))
        finally:
            p.close()

    def t_high_quality():
        # A red rectangle with a drop shadow and a yellow glow on a dark stage:
        # just left of the rectangle (its glow reaches 8 pixels out) the glow
        # shows, or the bare stage.
        game = os.path.join(root, "effects game")
        os.makedirs(game)
        subprocess.run([sys.executable, os.path.join(HERE, "make_swf.py"), os.path.join(game, "glow.swf"),
                        "--background", "%02x%02x%02x" % DARK_STAGE, "--glow", "ffd000", "--drop-shadow", "000000"],
                       check=True)

        def stage_points(w):
            """Screen points of the stage's (x, y) points, from its edges on the middle column and a top row."""
            x, y, width, height = p.geometry(w)
            top = wait_for(lambda: _try(lambda: pane_top(screen, x + width // 2, y, y + height, DARK_STAGE)),
                           WAIT_SECONDS, "the movie's stage")
            row = screen.pixels([(xx, top + 2) for xx in range(x, x + width)])
            inside = [xx for xx, c in zip(range(x, x + width), row) if c == DARK_STAGE]
            left, scale = inside[0], (inside[-1] + 1 - inside[0]) / 400.0
            return lambda sx, sy: (left + int(sx * scale), top + int(sy * scale))

        def glowing(c):
            # The glow's yellow over the stage, half covering it or more.
            return c[0] > 100 and c[1] > 80 and c[2] < 60

        settings = [("名称", "effects"), ("地址", os.path.join(game, "glow.swf")), ("宽度", 900), ("高度", 760),
                    ("左边", 0), ("顶边", 0)]
        p = Program(build, root, env, ini_bytes(settings))
        try:
            w = p.window("^effects   V1\\.3$")
            at = stage_points(w)
            beside, inside = at(97, 150), at(200, 150)
            expect_pixels(screen, [(inside, RECT)])
            time.sleep(1)
            if screen.pixels([beside])[0] != DARK_STAGE:
                raise AssertionError("the usual renderer drew %s beside the rectangle" % (screen.pixels([beside]),))
            choose_menu_item("高画质")
            try:
                wait_for(lambda: glowing(screen.pixels([beside])[0]), WAIT_SECONDS, "the glow beside the rectangle")
            except AssertionError as e:
                raise AssertionError("%s: %s" % (e, screen.pixels([beside])[0]))
            expect_pixels(screen, [(inside, RECT)])
            p.close_window(w)
            if "高画质=1\r\n".encode("gbk") not in p.saved():
                raise AssertionError("yxq.ini holds %r" % p.saved().decode("gbk"))
        finally:
            p.close()
        # The next run starts with it.
        p = Program(build, root, env, ini_bytes(settings + [("高画质", 1)]))
        try:
            w = p.window("^effects   V1\\.3$")
            at = stage_points(w)
            wait_for(lambda: glowing(screen.pixels([at(97, 150)])[0]), WAIT_SECONDS, "the glow from the start")
        finally:
            p.close()

    def t_saves_move():
        # A game served over http keeps its host in every profile, so a save
        # exported from one profile is the game's own save in another.
        subprocess.run([sys.executable, os.path.join(HERE, "make_swf.py"), os.path.join(root, "saves.swf"),
                        "--shared-object", "moved", "--flush", "--found-colour", "%02x%02x%02x" % FOUND], check=True)
        for name, body in (("saves.html", '<embed src="saves.swf" width="400" height="300">'),
                           ("blank.html", "<p>saves</p>")):
            with open(os.path.join(root, name), "w") as f:
                f.write("<!doctype html><html><body style='margin:0'>%s</body></html>" % body)

        def run(profile, page):
            env_p = dict(env, XDG_DATA_HOME=os.path.join(root, profile), XDG_CACHE_HOME=os.path.join(root, profile))
            return Program(build, root, env_p, ini_bytes([("名称", "saves"), ("地址", server.url(page)),
                                                          ("宽度", 900), ("高度", 760), ("左边", 0), ("顶边", 0)]))

        def movie_shows(profile, colour, what):
            p = run(profile, "saves.html")
            try:
                w = p.window("^saves   V1\\.3$")
                x, y, _, _ = p.geometry(w)
                try:
                    expect_pixels(screen, [((x + 200, y + 150 + 12), colour)])
                except AssertionError as e:
                    raise AssertionError("%s: %s" % (what, e))
                time.sleep(0.5)
                p.close_window(w)
            finally:
                p.close()

        def through_menu(p, item, folder):
            """Chooses the item, types the folder into the chooser and closes
            the message the program shows after."""
            choose_menu_item(item)
            chooser = p.window("^%s$" % item)
            p.keys(chooser, "ctrl+l")
            p.type(folder)
            p.keys(chooser, "Return")
            # Enter opens the folder typed; Enter again chooses the folder open
            # when it is empty, or else its first folder.
            time.sleep(1)
            if chooser in p.windows("^%s$" % item):
                p.keys(chooser, "Return")
            wait_for(lambda: chooser not in p.windows("^%s$" % item), 20, "the folder chooser to close")
            # Its message (read in the simulated desktop's tests: the program
            # answers the accessibility bus only once its dialogs are gone).
            message = p.window("^%s$" % item)
            p.keys(message, "Return")
            wait_for(lambda: message not in p.windows("^%s$" % item), 20, "the message to close")

        def import_into(profile, folder):
            p = run(profile, "blank.html")
            try:
                w = p.window("^saves   V1\\.3$")
                time.sleep(1)
                through_menu(p, "导入游戏存档", folder)
                time.sleep(1)
                p.close_window(w)
            finally:
                p.close()

        movie_shows("profile-a", RECT, "the first run")
        p = run("profile-a", "saves.html")
        try:
            w = p.window("^saves   V1\\.3$")
            x, y, _, _ = p.geometry(w)
            expect_pixels(screen, [((x + 200, y + 150 + 12), FOUND)])
            exported = os.path.join(root, "exported")
            os.makedirs(exported)
            through_menu(p, "导出游戏存档", exported)
            p.close_window(w)
        finally:
            p.close()
        sol = os.path.join(exported, "#SharedObjects", "127.0.0.1", "saves.swf", "moved.sol")
        if not os.path.exists(sol):
            raise AssertionError("the export holds %s" % list(os.walk(exported)))
        with open(sol, "rb") as f:
            data = f.read()
        if data[:2] != b"\x00\xbf" or b"TCSO" not in data[:12]:
            raise AssertionError("the exported save is not a .sol file: %r" % data[:16])

        import_into("profile-b", exported)  # whose only folder is #SharedObjects
        movie_shows("profile-b", FOUND, "after the import into a fresh profile")

        # The stand-alone player's folder, with its random folder above the
        # hosts and a save written here (the same object: level = 7, AMF0).
        body = b"TCSO\x00\x04\x00\x00\x00\x00" + struct.pack(">H", 5) + b"moved" + b"\x00\x00\x00\x00"
        body += b"\x00\x05level\x00" + struct.pack(">d", 7.0) + b"\x00"
        player = os.path.join(root, "home-player", ".macromedia", "Flash_Player", "#SharedObjects")
        place = os.path.join(player, "K7QX2M9A", "127.0.0.1", "saves.swf")
        os.makedirs(place)
        with open(os.path.join(place, "moved.sol"), "wb") as f:
            f.write(b"\x00\xbf" + struct.pack(">I", len(body)) + body)
        import_into("profile-c", os.path.dirname(player))  # whose only folder is #SharedObjects
        movie_shows("profile-c", FOUND, "after the import of the player's folder")

        # A damaged file beside a good save: the whole folder is refused, and
        # the game finds no save.
        damaged = os.path.join(root, "damaged", "#SharedObjects", "127.0.0.1", "saves.swf")
        os.makedirs(damaged)
        with open(os.path.join(damaged, "moved.sol"), "wb") as f:
            f.write(data)
        with open(os.path.join(damaged, "other.sol"), "wb") as f:
            f.write(data[:-5])
        import_into("profile-d", os.path.join(root, "damaged"))  # likewise
        movie_shows("profile-d", RECT, "after a damaged file")

    def t_chinese_typing():
        game = os.path.join(root, "typing game")
        os.makedirs(game)
        # The movie turns its rectangle from RECT to FOUND once its field holds this.
        subprocess.run([sys.executable, os.path.join(HERE, "make_swf.py"), os.path.join(game, "input.swf"),
                        "--size", "400", "300", "--background", "f0f0f0", "--rect", "0", "150", "400", "300",
                        "--found-colour", "%02x%02x%02x" % FOUND, "--input-field", "a中文b"], check=True)
        ini = ini_bytes([("名称", "typing"), ("地址", os.path.join(game, "input.swf")), ("宽度", 900),
                         ("高度", 760), ("左边", 0), ("顶边", 0)])
        p = Program(build, root, dict(env, GTK_IM_MODULE="gtk-im-context-simple"), ini)
        try:
            w = p.window("^typing   V1\\.3$")
            x, y, width, height = p.geometry(w)
            cx = x + width // 2
            top = wait_for(lambda: _try(lambda: pane_top(screen, cx, y, y + height, STAGE_GREY)), WAIT_SECONDS,
                           "the movie's stage")
            row = screen.pixels([(xx, top + 2) for xx in range(x, x + width)])
            scale = sum(1 for c in row if close_enough(c, STAGE_GREY)) / 400.0
            left = cx - int(200 * scale)
            below = (cx, top + int(225 * scale))
            expect_pixels(screen, [(below, RECT)])
            subprocess.run(["xdotool", "mousemove", str(left + int(200 * scale)), str(top + int(45 * scale)),
                            "click", "1"], env=p.env, check=True)
            time.sleep(1)
            # "ab", back over the b, then two characters by their code points.
            p.keys(w, "a", "b", "Left")
            for code in ("4e2d", "6587"):
                p.keys(w, "ctrl+shift+u")
                p.type(code)
                p.keys(w, "space")
            try:
                expect_pixels(screen, [(below, FOUND)], 30)
            except AssertionError as e:
                raise AssertionError("the field does not hold a中文b: %s" % e)
        finally:
            p.close()

    tests = [
        ("the program plays <embed>, <object> and a movie in a cross-origin frame", t_players),
        ("a local movie given in the settings window plays and is offered back as file://",
         t_settings_local_movie),
        ("a page without Flash and a page that calls alert() behave as before", t_plain_and_alert),
        ("the emulator's renderer follows the machine: canvas without a GPU", t_renderer),
        ("a local movie's saves last: flushed, and pending when the window closes", t_local_saves_last),
        ("a page hung in its unload does not hold the program's end", t_hung_unload),
        ("Chinese text in a movie's device fonts is drawn", t_chinese_device_text),
        ("Chinese typed through the input method reaches a movie's field once, at the caret", t_chinese_typing),
        ("a game's saves move: exported, imported into a fresh profile, from the player's folder, not when damaged",
         t_saves_move),
        ("a movie's glow shows once 高画质 is chosen, and in the next run", t_high_quality),
    ]
    try:
        for name, test in tests:
            if args.only and args.only not in name:
                continue
            try:
                test()
                results.append(True)
                print("ok   " + name)
            except Exception as e:  # noqa: BLE001 - every failure is reported the same way
                results.append(False)
                print("FAIL %s: %s" % (name, e))
            sys.stdout.flush()
    finally:
        end_process(at_spi)
        server.close()
        screen.close()
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if all(results) else 1


def _try(f):
    try:
        return f()
    except AssertionError:
        return None


if __name__ == "__main__":
    sys.exit(main())
