#!/usr/bin/python3
"""A local game's files for the local game only, in webgame-shell itself on a
virtual screen.

A local game (index.html, data.js, an image, a style, a sound, a movie and a
page that says so to whoever frames it) frames a web page of another origin
served on 127.0.0.1. That page learns the game's address from
location.ancestorOrigins (or its referrer) and tries every way a page loads
another origin's files: <script>, <img>, <link rel=stylesheet>, <audio>,
<video>, fetch(), XMLHttpRequest, an <iframe> of the game's page, and a data:
frame of its own loading the script. It must read or run nothing. The
control: the game's own page tries the same files the same ways and gets
them.

    local_game_frames_tests.py --build BUILD_DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flash_tests import RECT, STAGE, WHITE, Screen, Server, close_enough, run_cases  # noqa: E402
from program_tests import Program, _try, expect_pixels, ini_bytes, pane_top, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
NOTES_SECONDS = 120
# Where the attack page's frame is in the game's page.
FRAME_LEFT = 440

# Each way of loading, and whether the game's own page gets its file that way.
# None: not even the game does, so the row is no control: the engine plays
# no medium from a scheme of the program's own, and a frame of data: has an
# origin of no one's, the game's own data: frames included.
WAYS = [
    ("script", True),
    ("image", True),
    ("style", True),
    ("audio", None),
    ("video", None),
    ("fetch", True),
    ("xhr", True),
    ("frame", True),
    ("data frame", None),
]


def make_game(folder, server):
    """The game's folder; its page runs the probe on its own origin, reports
    to the server and frames the attack page of the server's other origin."""
    os.makedirs(folder)
    with open(os.path.join(PAGES, "game-probe.js")) as f:
        probe = f.read()
    notes = "http://127.0.0.1:%d" % server.port
    attack = "http://127.0.0.1:%d/game-attack.html" % server.other
    with open(os.path.join(folder, "index.html"), "w") as f:
        # The movie at the top left, the attack page's frame beside it, and
        # below them what the probe adds.
        f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>game</title>\n'
                "<style>html, body { margin: 0; background: #ffffff; } body { padding-top: 340px; }</style>\n"
                '</head><body><embed src="movie.swf" type="application/x-shockwave-flash" width="400" height="300"'
                ' style="position: absolute; left: 0; top: 0">\n'
                '<iframe src=%s width="420" height="320" style="position: absolute; left: %dpx; top: 0; border: 0">'
                "</iframe>\n" % (json.dumps(attack), FRAME_LEFT))
        f.write("<script>" + probe + "</script>\n<script>\n"
                "function note(text) { fetch(%s + '/note?' + encodeURIComponent(text), {mode: 'no-cors'}); }\n"
                "probeGame(location.origin, function (r) { note('game ' + JSON.stringify(r)); });\n"
                "</script></body></html>\n" % json.dumps(notes))
    with open(os.path.join(folder, "data.js"), "w") as f:
        f.write("window.gameData = 'the game\\'s secret';\n")
    with open(os.path.join(folder, "style.css"), "w") as f:
        f.write("#styled { width: 123px; }\n")
    with open(os.path.join(folder, "framed.html"), "w") as f:
        f.write("<!DOCTYPE html><script>parent.postMessage('game page ran', '*');</script>\n")
    shutil.copy(os.path.join(os.path.dirname(HERE), "..", "data", "icons", "16x16", "webgame-shell.png"),
                os.path.join(folder, "pic.png"))
    sound = wave.open(os.path.join(folder, "sound.wav"), "wb")
    sound.setnchannels(1)
    sound.setsampwidth(2)
    sound.setframerate(8000)
    sound.writeframes(b"\0\0" * 8000)
    sound.close()
    subprocess.run([sys.executable, os.path.join(HERE, "make_swf.py"), os.path.join(folder, "movie.swf")],
                   check=True)


def notes(server):
    import urllib.request
    with urllib.request.urlopen("http://127.0.0.1:%d/notes" % server.port, timeout=10) as r:
        return r.read().decode().splitlines()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", help="run only the cases whose name contains this")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    root = tempfile.mkdtemp(prefix="wgs-local-frames-")
    site = os.path.join(root, "site")
    os.makedirs(site)
    for name in ("game-probe.js", "game-attack.html"):
        shutil.copy(os.path.join(PAGES, name), site)
    screen = Screen(window_manager=True)
    server = Server(site)
    env = dict(os.environ, DISPLAY=screen.display, HOME=root, LANG="C.UTF-8",
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
               XDG_DATA_HOME=os.path.join(root, "data"))

    def t_frame_of_another_origin():
        game = os.path.join(root, "game")
        make_game(game, server)
        p = Program(build, root, env, ini_bytes([("名称", "local"), ("地址", os.path.join(game, "index.html")),
                                                 ("宽度", 900), ("高度", 700), ("左边", 0), ("顶边", 0)]))
        problems = []
        try:
            # The game's movie plays; the one the attack page embeds from the
            # game does not (checked once the probes are done).
            w = p.window("^local   V1\\.3$")
            x, y, _, _ = p.geometry(w)
            top = wait_for(lambda: _try(lambda: pane_top(screen, x + 420, y, y + 80, WHITE)), 60, "the page")
            try:
                expect_pixels(screen, [((x + 30, top + 30), STAGE), ((x + 200, top + 150), RECT)])
            except AssertionError as e:
                problems.append("control: the game's movie does not play: %s" % e)
            deadline = time.monotonic() + NOTES_SECONDS
            found = {}
            while time.monotonic() < deadline and len(found) < 3:
                for line in notes(server):
                    for key in ("frame learned ", "game {", "frame {"):
                        if line.startswith(key) and key not in found:
                            found[key] = line[len(key) - 1:] if key.endswith("{") else line[len(key):]
                time.sleep(0.5)
            for point in ((x + FRAME_LEFT + 30, top + 30), (x + FRAME_LEFT + 200, top + 150)):
                colour = screen.pixels([point])[0]
                if close_enough(colour, STAGE) or close_enough(colour, RECT):
                    problems.append("the frame plays the game's movie: %s at %s" % (colour, point))
        finally:
            p.close()
        learned = found.get("frame learned ", "")
        # Without the game's address the attack proves nothing.
        if not learned.startswith("local-game://"):
            problems.append("the frame did not learn the game's address: %r" % learned)
        missing = [k[:-2] for k in ("game {", "frame {") if k not in found]
        if missing:
            return problems + ["no results from the %s within %d s: %s" % (" or the ".join(missing), NOTES_SECONDS,
                                                                            found)]
        game, frame = json.loads(found["game {"]), json.loads(found["frame {"])
        for way, control in WAYS:
            if control and game.get(way) != "read":
                problems.append("control: the game's own %s got %r" % (way, game.get(way)))
            if frame.get(way) == "read" or way not in frame:
                problems.append("the frame's %s got %r" % (way, frame.get(way)))
        return problems

    cases = [("a web frame inside a local game reads and runs none of its files; the game itself does",
              t_frame_of_another_origin)]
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
