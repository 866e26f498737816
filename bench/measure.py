#!/usr/bin/python3
"""Side-by-side startup, memory and CPU of webgame-shell, the bare engine, surf
and chromium --app.

Every program gets the same pages, served by a local server, in a maximized
window on the same virtual screen (Xvfb 1024x768 with openbox), interleaved
round by round:

  startup   time from exec until a screen pixel inside the window shows the
            solid page's colour (one 1x1 XGetImage of the root window every 2 ms);
  memory    of the whole process tree 3 s after that paint: distinct physical
            pages (each page frame counted once across the tree, from
            /proc/<pid>/pagemap), with PSS and RSS beside it;
  idle      CPU seconds of the whole tree on the solid page from 3.5 to 23.5 s
            after its paint, webgame-shell's one-second tick included, and the
            X server's beside it: the run time of every thread in nanoseconds
            (/proc/<pid>/task/<tid>/schedstat), because the clock-tick counts
            of /proc/<pid>/stat see an idle program's few milliseconds only as
            whole 10 ms ticks that happen to land on it;
  canvas    the same over 20 s of a full-window canvas animated with
            requestAnimationFrame (200 moving circles), 3 s after it started,
            and its frame rate from the page's own beacon to the server;
  swf       webgame-shell and chromium on a generated movie of 150 squares
            moving every frame at 30 frames a second, full window: CPU of the
            tree and of the X server over 20 s once the movie shows, and the
            frames on the screen per second (a row of the screen sampled every
            5 ms, counted when it changes, in the 5 s after). chromium loads the
            same emulator files by a script tag.

webgame-shell runs as it ships: with the Flash emulator's files (ruffle/)
beside --exe; "webgame-shell -ruffle" is the same program without them
(startup, memory and idle only). "bare" is bench/bare_engine.c: one window,
one web view, compositing off.

Prints a table of medians with ranges, and the ratios of webgame-shell to the
others. Needs root (page frame numbers in pagemap are hidden from others).
"""

import argparse
import array
import ctypes
import functools
import hashlib
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PAGE = os.sysconf('SC_PAGE_SIZE')
TICKS = os.sysconf('SC_CLK_TCK')
COLOUR = (0x12, 0xd2, 0x7e)  # the solid page, and the movie page's background
STAGE = (0x10, 0x20, 0x40)   # the animated movie's stage
WIDTH, HEIGHT = 1024, 768
PROBE = (512, 400)           # inside the page area of every window
ROW_Y = 420                  # the row sampled for the movie's frame rate


class Screen:
    """Xvfb with openbox; single pixels and rows read back through Xlib."""

    def __init__(self, env):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', f'{WIDTH}x{HEIGHT}x24',
                                      '-nolisten', 'tcp'], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        number = b''
        while not number.endswith(b'\n'):
            number += os.read(read, 16)
        os.close(read)
        self.display = ':' + number.decode().strip()
        env['DISPLAY'] = self.display
        x = ctypes.CDLL('libX11.so.6')
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(self.display.encode())
        self.root = x.XDefaultRootWindow(self.dpy)
        self.wm = subprocess.Popen(['openbox'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)

    def pixel(self, px, py):
        image = self.x.XGetImage(self.dpy, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        value = self.x.XGetPixel(image, 0, 0)
        self.x.XDestroyImage(image)
        return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)

    def row(self, y):
        """A digest of one row of the screen."""
        image = self.x.XGetImage(self.dpy, self.root, 0, y, WIDTH, 1, 0xFFFFFFFF, 2)

        class XImage(ctypes.Structure):
            _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                        ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                        ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                        ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int)]
        info = ctypes.cast(image, ctypes.POINTER(XImage)).contents
        digest = hashlib.md5(ctypes.string_at(info.data, info.bytes_per_line)).digest()
        self.x.XDestroyImage(image)
        return digest

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            p.wait()


class Server(http.server.ThreadingHTTPServer):
    """Serves the pages' folder and records the canvas page's beacons and
    what pages report on /probe (what=NAME&value=TEXT)."""
    daemon_threads = True

    def __init__(self, folder):
        self.beacons = []
        self.probes = []
        self.lock = threading.Lock()
        super().__init__(('127.0.0.1', 0), functools.partial(Handler, directory=folder))
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path):
        return f'http://127.0.0.1:{self.server_address[1]}/{path}'

    def frame_rate(self, since, until):
        with self.lock:
            points = [b for b in self.beacons if since <= b[0] <= until]
        if len(points) < 2:
            return None
        return (points[-1][1] - points[0][1]) / (points[-1][0] - points[0][0])


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.swf': 'application/x-shockwave-flash',
                      '.wasm': 'application/wasm', '.js': 'text/javascript', '.html': 'text/html'}

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == '/beacon':
            frames = int(dict(urllib.parse.parse_qsl(parts.query)).get('frames', 0))
            with self.server.lock:
                self.server.beacons.append((time.monotonic(), frames))
            self.send_response(204)
            self.end_headers()
            return
        if parts.path == '/probe':
            fields = dict(urllib.parse.parse_qsl(parts.query))
            with self.server.lock:
                self.server.probes.append((time.monotonic(), fields.get('what', ''), fields.get('value', '')))
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(')') + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def cpu_ticks(pids):
    """utime + stime of each process (threads that ended included)."""
    total = {}
    for p in pids:
        try:
            with open(f'/proc/{p}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total[p] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def session_bus(env):
    """Starts a session bus for the programs run with `env` and names it there.

    As every desktop session has one: without it each program autolaunches its
    own through the X display, and dbus-launch sleeps 3 s whenever two launches
    race. The caller kills the returned process.
    """
    bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    env['DBUS_SESSION_BUS_ADDRESS'] = bus.stdout.readline().decode().strip()
    return bus


def prepare_pages(source, scratch, exe):
    """The benchmark's pages copied into `scratch`, with the generated movie and
    the emulator's files beside the program linked in as ruffle/. Its folder."""
    pages = os.path.join(scratch, 'pages')
    shutil.copytree(source, pages)
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([sys.executable, os.path.join(here, 'make_anim_swf.py'), os.path.join(pages, 'anim.swf')],
                   check=True)
    emulator = os.path.join(os.path.dirname(os.path.abspath(exe)), 'ruffle')
    if os.path.isdir(emulator):
        os.symlink(emulator, os.path.join(pages, 'ruffle'))
    return pages


def cpu_nanoseconds(pids):
    """Run time of every thread of the processes, by (pid, tid)."""
    total = {}
    for p in pids:
        try:
            tids = os.listdir(f'/proc/{p}/task')
        except OSError:
            continue
        for t in tids:
            try:
                with open(f'/proc/{p}/task/{t}/schedstat') as f:
                    total[(p, t)] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return total


def memory(pids):
    """(distinct physical bytes, PSS bytes, RSS bytes) of a set of processes."""
    frames = set()
    pss = rss = 0
    for p in pids:
        try:
            with open(f'/proc/{p}/smaps_rollup') as f:
                for line in f:
                    if line.startswith('Pss:'):
                        pss += int(line.split()[1]) * 1024
                    elif line.startswith('Rss:'):
                        rss += int(line.split()[1]) * 1024
            ranges = []
            with open(f'/proc/{p}/smaps') as f:
                current = None
                for line in f:
                    head = line.split()
                    if '-' in head[0] and len(head) >= 5 and ':' in head[3]:
                        current = tuple(int(v, 16) for v in head[0].split('-'))
                    elif head[0] == 'Rss:' and current and int(head[1]) > 0:
                        ranges.append(current)
            with open(f'/proc/{p}/pagemap', 'rb') as pm:
                for lo, hi in ranges:
                    pm.seek(lo // PAGE * 8)
                    entries = array.array('Q')
                    entries.frombytes(pm.read((hi - lo) // PAGE * 8))
                    for e in entries:
                        if e >> 63:  # present in memory
                            frames.add(e & ((1 << 55) - 1))
        except OSError:
            continue
    return len(frames) * PAGE, pss, rss


def stop(proc):
    """Ends a program's whole tree: politely first, then for sure."""
    pids = tree(proc.pid)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in reversed(pids):
            try:
                os.kill(p, sig)
            except OSError:
                pass
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            pass
        pids = pids + tree(proc.pid)
    time.sleep(0.5)


class Programs:
    def __init__(self, exe, bare, scratch, env):
        self.exe, self.bare, self.scratch, self.env = exe, bare, scratch, env
        self.runs = 0

    def argv(self, name, url):
        self.runs += 1
        if name.startswith('webgame-shell'):
            folder = os.path.join(self.scratch, f'wgs-{self.runs}')
            os.makedirs(folder)
            shutil.copy2(self.exe, folder)
            emulator = os.path.join(os.path.dirname(os.path.abspath(self.exe)), 'ruffle')
            if name == 'webgame-shell' and os.path.isdir(emulator):
                os.symlink(emulator, os.path.join(folder, 'ruffle'))
            # The whole screen: what a maximized window covers.
            text = (f'[请勿随便修改此配置文件]\r\n名称=bench\r\n地址={url}\r\n宽度={WIDTH}\r\n高度={HEIGHT}\r\n'
                    '左边=0\r\n顶边=0\r\n')
            with open(os.path.join(folder, 'yxq.ini'), 'wb') as f:
                f.write(text.encode('gbk'))
            return [os.path.join(folder, 'webgame-shell')]
        if name == 'bare':
            return [self.bare, url]
        if name == 'surf':
            return ['surf', url]
        profile = os.path.join(self.scratch, f'chromium-{self.runs}')
        return ['chromium', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-quic', f'--user-data-dir={profile}',
                '--start-maximized', f'--app={url}']

    def start(self, name, url):
        p = subprocess.Popen(self.argv(name, url), env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        if name == 'surf':
            # surf has no option of its own for it: maximized once its window is there.
            threading.Thread(target=self.maximize, args=(p.pid,), daemon=True).start()
        return p

    def maximize(self, pid):
        for _ in range(200):
            out = subprocess.run(['wmctrl', '-lp'], env=self.env, capture_output=True, text=True).stdout
            for line in out.splitlines():
                fields = line.split()
                if len(fields) > 2 and fields[2] == str(pid):
                    subprocess.run(['wmctrl', '-i', '-r', fields[0], '-b', 'add,maximized_vert,maximized_horz'],
                                   env=self.env)
                    return
            time.sleep(0.02)


def wait_colour(screen, colour, started, timeout=60, probe=PROBE):
    while time.monotonic() - started < timeout:
        if screen.pixel(*probe) == colour:
            return time.monotonic() - started
        time.sleep(0.002)
    return None


def cpu_window(pids, xserver, seconds, precise=False):
    """CPU seconds of the processes and of the X server over `seconds`.

    precise: from the threads' run times in nanoseconds (a thread born in the
    window counts whole, one that ended in it is missed), instead of the
    processes' clock ticks.
    """
    if precise:
        before, xb = cpu_nanoseconds(pids), cpu_nanoseconds([xserver])
        time.sleep(seconds)
        after, xa = cpu_nanoseconds(pids), cpu_nanoseconds([xserver])
        used = sum(after[q] - before.get(q, 0) for q in after)
        xused = sum(xa[q] - xb.get(q, 0) for q in xa)
        return used / 1e9, xused / 1e9
    before, xb = cpu_ticks(pids), cpu_ticks([xserver])
    time.sleep(seconds)
    after, xa = cpu_ticks(pids), cpu_ticks([xserver])
    used = sum(after[q] - before.get(q, after[q]) for q in after)
    return used / TICKS, (xa[xserver] - xb[xserver]) / TICKS


def screen_rate(screen, seconds=5.0, y=ROW_Y):
    """Changes of a row of the screen per second, sampled every 5 ms."""
    changes, last = 0, None
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        digest = screen.row(y)
        if last is not None and digest != last:
            changes += 1
        last = digest
        time.sleep(0.005)
    return changes / seconds


def solid_run(screen, programs, name, url, idle_seconds):
    """(startup s, distinct, PSS, RSS, idle tree s, idle X s)."""
    started = time.monotonic()
    p = programs.start(name, url)
    try:
        t = wait_colour(screen, COLOUR, started)
        if t is None:
            return (None,) * 6
        time.sleep(3.0)
        d, pss, rss = memory(tree(p.pid))
        cpu, xcpu = cpu_window(tree(p.pid), screen.xvfb.pid, idle_seconds, precise=True)
        return t, d, pss, rss, cpu, xcpu
    finally:
        stop(p)


def anim_run(screen, server, programs, name, url, seconds):
    """(tree s, X s, frames/s) on the canvas page."""
    p = programs.start(name, url)
    try:
        time.sleep(3.0)
        a = time.monotonic()
        cpu, xcpu = cpu_window(tree(p.pid), screen.xvfb.pid, seconds)
        return cpu, xcpu, server.frame_rate(a, time.monotonic())
    finally:
        stop(p)


def swf_run(screen, programs, name, url, seconds):
    """(tree s, X s, frames/s on the screen) on the movie page, or Nones when it never showed."""
    started = time.monotonic()
    p = programs.start(name, url)
    try:
        if wait_colour(screen, STAGE, started, 90, (20, 420)) is None:
            return None, None, None
        time.sleep(3.0)
        cpu, xcpu = cpu_window(tree(p.pid), screen.xvfb.pid, seconds)
        return cpu, xcpu, screen_rate(screen)
    finally:
        stop(p)


def fmt(values, unit, scale=1.0, digits=0):
    values = [v * scale for v in values if v is not None]
    if not values:
        return 'n/a'
    m = statistics.median(values)
    return f'{m:.{digits}f} {unit} ({min(values):.{digits}f}–{max(values):.{digits}f})'


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float('nan')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--bare', required=True)
    parser.add_argument('--pages', required=True)
    parser.add_argument('--runs', type=int, default=7, help='rounds of the solid page')
    parser.add_argument('--anim-runs', type=int, default=5, help='rounds of the canvas and the movie')
    parser.add_argument('--programs', default='webgame-shell,webgame-shell -ruffle,bare,surf,chromium')
    parser.add_argument('--seconds', type=float, default=20.0)
    args = parser.parse_args()
    names = args.programs.split(',')
    scratch = tempfile.mkdtemp(prefix='wgs-bench-')
    env = dict(os.environ, HOME=os.path.join(scratch, 'home'), XDG_CACHE_HOME=os.path.join(scratch, 'cache'),
               XDG_CONFIG_HOME=os.path.join(scratch, 'config'), XDG_DATA_HOME=os.path.join(scratch, 'data'))
    env.pop('WAYLAND_DISPLAY', None)
    env['NO_AT_BRIDGE'] = '1'  # GTK's accessibility bridge off, for any of them
    screen = Screen(env)
    bus = session_bus(env)
    pages = prepare_pages(args.pages, scratch, args.exe)
    server = Server(pages)
    programs = Programs(args.exe, args.bare, scratch, env)
    solid, anim = server.url('solid.html'), server.url('anim.html')
    movie = {'webgame-shell': server.url('flash-anim.html'), 'chromium': server.url('flash-anim-script.html')}
    keys = ('startup', 'distinct', 'pss', 'rss', 'idle', 'idle_x', 'anim', 'anim_x', 'anim_fps', 'swf', 'swf_x',
            'swf_fps')
    results = {n: {k: [] for k in keys} for n in names}
    animated = [n for n in names if n in ('webgame-shell', 'bare', 'surf', 'chromium')]
    movies = [n for n in names if n in movie]
    try:
        # A first start of each warms the disk cache; it is not counted.
        for n in names:
            p = programs.start(n, solid)
            wait_colour(screen, COLOUR, time.monotonic())
            stop(p)
        for r in range(max(args.runs, args.anim_runs)):
            shift = r % len(names)
            order = names[shift:] + names[:shift]
            if r < args.runs:
                for n in order:
                    for key, value in zip(keys[:6], solid_run(screen, programs, n, solid, args.seconds)):
                        results[n][key].append(value)
            if r < args.anim_runs:
                for n in [n for n in order if n in animated]:
                    for key, value in zip(('anim', 'anim_x', 'anim_fps'),
                                          anim_run(screen, server, programs, n, anim, args.seconds)):
                        results[n][key].append(value)
                for n in [n for n in order if n in movies]:
                    for key, value in zip(('swf', 'swf_x', 'swf_fps'),
                                          swf_run(screen, programs, n, movie[n], args.seconds)):
                        results[n][key].append(value)
            print(f'round {r + 1} done', file=sys.stderr, flush=True)
    finally:
        server.shutdown()
        bus.kill()
        bus.wait()
        screen.close()
        shutil.rmtree(scratch, ignore_errors=True)

    mib = 1 / (1024 * 1024)
    s = f'{args.seconds:.0f} s'
    print(f'\nXvfb {WIDTH}x{HEIGHT} with openbox, windows maximized, interleaved; {args.runs} rounds of the solid '
          f'page, {args.anim_runs} of the canvas and the movie; median (min–max)\n')
    print(f'| | startup | distinct memory | PSS | RSS | idle CPU / {s} (tree + X) | canvas CPU / {s} (tree + X) '
          f'| canvas frames/s | movie CPU / {s} (tree + X) | movie frames/s |')
    print('|---|---|---|---|---|---|---|---|---|---|')
    for n in names:
        res = results[n]
        print(f"| {n} | {fmt(res['startup'], 'ms', 1000)} | {fmt(res['distinct'], 'MiB', mib)} | "
              f"{fmt(res['pss'], 'MiB', mib)} | {fmt(res['rss'], 'MiB', mib)} | "
              f"{fmt(res['idle'], 's', 1, 3)} + {fmt(res['idle_x'], 's', 1, 3)} | "
              f"{fmt(res['anim'], 's', 1, 1)} + {fmt(res['anim_x'], 's', 1, 1)} | {fmt(res['anim_fps'], '', 1, 0)} | "
              f"{fmt(res['swf'], 's', 1, 1)} + {fmt(res['swf_x'], 's', 1, 1)} | {fmt(res['swf_fps'], '', 1, 0)} |")
    me = results.get('webgame-shell')
    if me is None:
        return
    print()
    for other in names:
        if other == 'webgame-shell':
            continue
        o = results[other]

        def ratio(*key):
            a = sum(median(me[k]) for k in key)
            b = sum(median(o[k]) for k in key)
            return f'{a / b:.2f}x' if b == b and b > 0 else 'n/a'
        print(f'webgame-shell / {other}: startup {ratio("startup")}, distinct memory {ratio("distinct")}, '
              f'idle CPU (tree + X) {ratio("idle", "idle_x")}, canvas CPU (tree + X) {ratio("anim", "anim_x")}, '
              f'movie CPU (tree + X) {ratio("swf", "swf_x")}')


if __name__ == '__main__':
    main()
