#!/usr/bin/python3
"""The Flash emulator's renderers side by side in webgame-shell as it ships.

    bench/renderers.sh [RUNS]          (builds, then runs this; default 5 rounds, about 20 minutes)
    bench/renderers.py --exe PATH [--runs N] [--renderers canvas,webgl,wgpu-webgl]
                       [--seconds S] [--env NAME=VALUE]...

Every renderer plays two movies, full window (Xvfb 1024x768 with openbox, the
program's window as large as the screen), interleaved round by round with the
order rotated:

  anim      the benchmark's movie (make_anim_swf.py: 150 squares moving every
            frame at 30 frames a second);
  filters   the same motion with 50 squares, each with a drop shadow and an
            outer glow (make_anim_swf.py --filters).

The page (pages/flash-renderer.html) asks the emulator for the renderer
after the program has configured it, so the program is otherwise exactly as
it ships: its environment, its engine settings, its watchdog. For each run:
CPU seconds of the program's whole process tree and of the X server over
--seconds once the movie shows (3 s after it first does), the frames on the
screen per second (a band of 32 rows sampled every 5 ms, counted when it
changes, in the 5 s after), the share of the screen in the glow's yellow (the
filters drawn) at the end, whether the engine offers WebGL to a page, and
what context the player's canvas got ("2d" for the canvas renderer). Prints
medians with ranges, and each renderer's cost (tree + X) over the canvas
renderer's.
"""

import argparse
import ctypes
import hashlib
import os
import subprocess
import shutil
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

STAGE = measure.STAGE
BAND = (400, 32)  # the rows whose changes count as frames
MOVIES = ('anim', 'filters')


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int),
                ('bits_per_pixel', ctypes.c_int)]


def grab(screen, y, height):
    """Rows y..y+height of the screen as BGRX bytes."""
    image = screen.x.XGetImage(screen.dpy, screen.root, 0, y, measure.WIDTH, height, 0xFFFFFFFF, 2)
    info = ctypes.cast(image, ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(info.data, info.bytes_per_line * height)
    screen.x.XDestroyImage(image)
    return data


def band_rate(screen, seconds=5.0):
    """Changes of a band of the screen per second, sampled every 5 ms."""
    changes, last = 0, None
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        digest = hashlib.md5(grab(screen, *BAND)).digest()
        if last is not None and digest != last:
            changes += 1
        last = digest
        time.sleep(0.005)
    return changes / seconds


def glow_share(screen):
    """Per cent of the screen in the glow's yellow over the dark stage: red and
    green well up, blue low. Neither the stage (102040), the squares (3050c0),
    the shadow (black) nor the page (12d27e) comes near it."""
    data = grab(screen, 0, measure.HEIGHT)
    blue, green, red = data[0::4], data[1::4], data[2::4]
    hits = sum(1 for b, g, r in zip(blue, green, red) if r >= 0x70 and g >= 0x50 and b <= 0x40)
    return 100.0 * hits / (measure.WIDTH * measure.HEIGHT)


def probes(server, since):
    with server.lock:
        return {what: value for t, what, value in server.probes if t >= since}


def run(screen, server, programs, url, seconds):
    """(tree s, X s, frames/s, glow %, webgl offered, canvas context), or Nones when the movie never showed."""
    started = time.monotonic()
    p = programs.start('webgame-shell', url)
    try:
        if measure.wait_colour(screen, STAGE, started, 90, (20, 420)) is None:
            seen = probes(server, started)
            return None, None, None, None, seen.get('webgl'), seen.get('context')
        time.sleep(3.0)
        cpu, xcpu = measure.cpu_window(measure.tree(p.pid), screen.xvfb.pid, seconds)
        fps = band_rate(screen)
        glow = glow_share(screen)
        seen = probes(server, started)
        return cpu, xcpu, fps, glow, seen.get('webgl'), seen.get('context')
    finally:
        measure.stop(p)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--renderers', default='canvas,webgl,wgpu-webgl')
    parser.add_argument('--seconds', type=float, default=20.0)
    parser.add_argument('--env', action='append', default=[], metavar='NAME=VALUE',
                        help='set in the programs\' environment (e.g. to try the engine with compositing)')
    args = parser.parse_args()
    renderers = args.renderers.split(',')
    here = os.path.dirname(os.path.abspath(__file__))
    scratch = tempfile.mkdtemp(prefix='wgs-renderers-')
    env = dict(os.environ, HOME=os.path.join(scratch, 'home'), XDG_CACHE_HOME=os.path.join(scratch, 'cache'),
               XDG_CONFIG_HOME=os.path.join(scratch, 'config'), XDG_DATA_HOME=os.path.join(scratch, 'data'))
    env.pop('WAYLAND_DISPLAY', None)
    env['NO_AT_BRIDGE'] = '1'
    for pair in args.env:
        name, _, value = pair.partition('=')
        env[name] = value
    screen = measure.Screen(env)
    bus = measure.session_bus(env)
    pages = measure.prepare_pages(os.path.join(here, 'pages'), scratch, args.exe)
    subprocess.run([sys.executable, os.path.join(here, 'make_anim_swf.py'), os.path.join(pages, 'filters.swf'),
                    '--filters', '--squares', '50'], check=True)
    server = measure.Server(pages)
    programs = measure.Programs(args.exe, None, scratch, env)
    swf = {'anim': 'anim.swf', 'filters': 'filters.swf'}

    def url(renderer, movie):
        return server.url('flash-renderer.html?' + urllib.parse.urlencode({'movie': swf[movie], 'renderer': renderer}))

    cases = [(r, m) for r in renderers for m in MOVIES]
    keys = ('cpu', 'x', 'fps', 'glow', 'webgl', 'context')
    results = {c: {k: [] for k in keys} for c in cases}
    try:
        # A first start warms the disk cache and the emulator's files; not counted.
        p = programs.start('webgame-shell', url(renderers[0], 'anim'))
        measure.wait_colour(screen, STAGE, time.monotonic(), 90, (20, 420))
        measure.stop(p)
        for r in range(args.runs):
            shift = r % len(cases)
            for case in cases[shift:] + cases[:shift]:
                for key, value in zip(keys, run(screen, server, programs, url(*case), args.seconds)):
                    results[case][key].append(value)
            print(f'round {r + 1} done', file=sys.stderr, flush=True)
    finally:
        server.shutdown()
        bus.kill()
        bus.wait()
        screen.close()
        shutil.rmtree(scratch, ignore_errors=True)

    s = f'{args.seconds:.0f} s'
    extra = f' with {" ".join(args.env)}' if args.env else ''
    print(f'\nwebgame-shell as it ships{extra}, Xvfb {measure.WIDTH}x{measure.HEIGHT} with openbox, full window, '
          f'interleaved; {args.runs} rounds; median (min–max)\n')
    print(f'| renderer | movie | CPU tree / {s} | CPU X / {s} | frames/s on screen | glow pixels % '
          f'| page sees WebGL | player canvas |')
    print('|---|---|---|---|---|---|---|---|')
    for (renderer, movie), res in results.items():
        def seen(key):
            values = sorted({v or 'none' for v in res[key]})
            return ', '.join(values)
        # The benchmark's movie has squares of every colour, some yellow: its share says nothing.
        glow = measure.fmt(res['glow'], '%', 1, 2) if movie == 'filters' else '—'
        print(f"| {renderer} | {movie} | {measure.fmt(res['cpu'], 's', 1, 1)} | {measure.fmt(res['x'], 's', 1, 1)} | "
              f"{measure.fmt(res['fps'], '', 1, 0)} | {glow} | {seen('webgl')} | "
              f"{seen('context')} |")
    if 'canvas' in renderers:
        print()
        for movie in MOVIES:
            base = results[('canvas', movie)]
            b = measure.median(base['cpu']) + measure.median(base['x'])
            for renderer in renderers:
                if renderer == 'canvas':
                    continue
                res = results[(renderer, movie)]
                a = measure.median(res['cpu']) + measure.median(res['x'])
                ratio = f'{a / b:.2f}x' if b == b and b > 0 and a == a else 'n/a'
                print(f'{movie}: {renderer} / canvas, CPU tree + X: {ratio}')


if __name__ == '__main__':
    main()
