"""GUI tests of unattended play in the Linux program: logins kept across
restarts and a kill, the game playing on while minimized, recovery from a
dead web process and from an outage, and the machine kept awake once a
power-off is armed. Run by gui_tests.py on its virtual screen with openbox.

The figures this measures (rates shown and minimized, CPU, recovery times)
are printed as lines starting with "measured:".
"""

import http.server
import os
import signal
import socket
import threading
import time
import urllib.parse

from gui_tests import atspi_app, check, choose_menu_item, ini_bytes, wait_for

GAME = '3cb450'  # the games' colour
OWN = '203040'   # the program's own pages


class Server(http.server.ThreadingHTTPServer):
    """A game server: records each request's path and Cookie header."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port=0):
        self.requests = []
        self.rates = []
        self.lock = threading.Lock()
        super().__init__(('127.0.0.1', port), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path):
        return f'http://127.0.0.1:{self.server_address[1]}{path}'

    def seen(self, path):
        with self.lock:
            return [c for p, c in self.requests if p == path]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        with self.server.lock:
            self.server.requests.append((parts.path, self.headers.get('Cookie', '')))
            if parts.path == '/rate':
                q = dict(urllib.parse.parse_qsl(parts.query))
                self.server.rates.append((time.monotonic(), int(q['t']), int(q['f'])))
        headers = []
        body = f'<!doctype html><body style="margin:0;background:#{GAME}"></body>'
        if parts.path.startswith('/login'):
            value = dict(urllib.parse.parse_qsl(parts.query)).get('v', 'x')
            headers.append(('Set-Cookie', f'login={value}; Max-Age=86400; Path=/'))
        elif parts.path == '/rates.html':
            body = (f'<!doctype html><body style="margin:0;background:#{GAME}"><canvas id=c width=50 height=50>'
                    '</canvas><script>var t=0,f=0,c=document.getElementById("c").getContext("2d");'
                    'setInterval(function(){t++;},20);'
                    'function frame(){f++;c.fillStyle=f%2?"#fff":"#000";c.fillRect(0,0,50,50);'
                    'requestAnimationFrame(frame);}requestAnimationFrame(frame);'
                    'setInterval(function(){fetch("/rate?t="+t+"&f="+f);},1000);</script></body>')
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Cache-Control', 'no-store')
        for name, value in headers:
            self.send_header(name, value)
        body = body.encode()
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def descendants(pid):
    """Every process below `pid`, from /proc."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, queue = [], [pid]
    while queue:
        p = queue.pop()
        for c in children.get(p, []):
            found.append(c)
            queue.append(c)
    return found


def thread_times(pids):
    """Run time of every thread of the processes, in nanoseconds, by thread.

    The clock-tick counts of /proc/<pid>/stat only sample which process the
    10 ms tick finds running; the threads' own run times are exact, which a
    comparison of a few hundred milliseconds needs.
    """
    times = {}
    for p in pids:
        try:
            tids = os.listdir(f'/proc/{p}/task')
        except OSError:
            continue
        for t in tids:
            try:
                with open(f'/proc/{p}/task/{t}/schedstat') as f:
                    times[(p, t)] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
    return times


def cpu_between(before, after):
    """CPU seconds between two thread_times (a thread born in between counts whole)."""
    return sum(ns - before.get(thread, 0) for thread, ns in after.items()) / 1e9


def web_process(pid):
    for p in descendants(pid):
        try:
            with open(f'/proc/{p}/cmdline', 'rb') as f:
                argv = f.read().split(b'\0')
        except OSError:
            continue
        if argv and argv[0].endswith(b'WebKitWebProcess'):
            return p
    return None


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def run(suite):
    s = suite.screen
    server = Server()

    def start(name, address, extra=(), env=None):
        return suite.start(ini_bytes([('名称', name), ('地址', address), ('宽度', 600), ('高度', 400),
                                      ('左边', 100), ('顶边', 100)] + list(extra)), env)

    def middle(w):
        x, y, width, height = s.x.frame_rect(w)
        return x + width // 2, y + height // 2 + 20

    def t_cookies():
        for ending, value in (('closed', 'first'), ('killed', 'second')):
            p = start('登录', server.url(f'/login?v={value}'))
            try:
                w = s.find_window('^登录   V1\\.3$', pid=p.proc.pid)
                wait_for(lambda: server.seen('/login'), 10, what='the login page')
                time.sleep(1.5)
                if ending == 'closed':
                    suite.close_and_wait(p, w)
                else:
                    p.proc.send_signal(signal.SIGKILL)
                    p.proc.wait()
            finally:
                p.kill()
            p = start('游戏', server.url(f'/after-{ending}'))
            try:
                w = s.find_window('^游戏   V1\\.3$', pid=p.proc.pid)
                wait_for(lambda: server.seen(f'/after-{ending}'), 10, what='the game page')
                first = server.seen(f'/after-{ending}')[0]
                check(f'login={value}' in first, f'after the program was {ending}, the first request carries '
                                                 f'the login cookie: {first!r}')
                suite.close_and_wait(p, w)
            finally:
                p.kill()

    def rates(since, until):
        with server.lock:
            points = [r for r in server.rates if since <= r[0] <= until]
        if len(points) < 2:
            return 0.0, 0.0
        (t0, ticks0, frames0), (t1, ticks1, frames1) = points[0], points[-1]
        return (ticks1 - ticks0) / (t1 - t0), (frames1 - frames0) / (t1 - t0)

    def t_background():
        p = start('后台', server.url('/rates.html'))
        try:
            w = s.find_window('^后台   V1\\.3$', pid=p.proc.pid)
            wait_for(lambda: len(server.rates) > 2, 15, what='the page reporting')
            time.sleep(1)
            tree = [p.proc.pid] + descendants(p.proc.pid)
            a, cpu_a = time.monotonic(), thread_times(tree)
            time.sleep(9)
            b, cpu_b = time.monotonic(), thread_times(tree)
            shown = rates(a, b)
            s.run('xdotool', 'windowminimize', '--sync', str(w))
            time.sleep(1)
            c, cpu_c = time.monotonic(), thread_times(tree)
            time.sleep(9)
            d, cpu_d = time.monotonic(), thread_times(tree)
            hidden = rates(c, d)
            s.run('xdotool', 'windowactivate', '--sync', str(w), check_rc=False)
            time.sleep(1)
            e = time.monotonic()
            time.sleep(4)
            again = rates(e, time.monotonic())
            shown_cpu = cpu_between(cpu_a, cpu_b) / (b - a)
            hidden_cpu = cpu_between(cpu_c, cpu_d) / (d - c)
            print(f'measured: shown {shown[0]:.1f} ticks/s {shown[1]:.1f} frames/s cpu {shown_cpu:.3f} s/s; '
                  f'minimized {hidden[0]:.1f} ticks/s {hidden[1]:.1f} frames/s cpu {hidden_cpu:.3f} s/s; '
                  f'restored {again[0]:.1f} ticks/s {again[1]:.1f} frames/s', flush=True)
            check(hidden[0] >= 0.9 * shown[0], f'timers keep their rate minimized: {hidden[0]:.1f} vs {shown[0]:.1f}')
            check(hidden[1] >= 30, f'animation frames keep coming minimized: {hidden[1]:.1f}/s')
            check(again[0] >= 0.9 * shown[0] and again[1] >= 30, f'restored, the page goes on: {again}')
            # The work nobody sees is not more than the work shown (a little room for a busy machine).
            check(hidden_cpu <= shown_cpu * 1.15 + 0.02, f'CPU minimized {hidden_cpu:.3f} vs shown {shown_cpu:.3f}')
            suite.close_and_wait(p, w)
        finally:
            p.kill()

    def t_crash():
        p = start('崩溃', server.url('/crash-game'))
        try:
            w = s.find_window('^崩溃   V1\\.3$', pid=p.proc.pid)
            x, y = middle(w)
            wait_for(lambda: s.pixel(x, y) == GAME, 15, what='the game')
            times = []
            for kill in range(1, 5):
                victim = wait_for(lambda: web_process(p.proc.pid), 10, what='the web process')
                before = len(server.seen('/crash-game'))
                os.kill(victim, signal.SIGKILL)
                killed = time.monotonic()
                if kill < 3:
                    # Back by itself: the page asked for again, and on the screen.
                    wait_for(lambda: len(server.seen('/crash-game')) > before and web_process(p.proc.pid) != victim
                             and s.pixel(x, y) == GAME, 3, interval=0.05, what=f'the game back after kill {kill}')
                    times.append(time.monotonic() - killed)
                else:
                    wait_for(lambda: s.pixel(x, y) == OWN, 5, what=f"the program's page after kill {kill}")
                    check(len(server.seen('/crash-game')) == before, 'not loaded again once it keeps dying')
            print('measured: the game back after a dead web process in ' +
                  ', '.join(f'{t * 1000:.0f} ms' for t in times), flush=True)
            # F5 loads the game again.
            s.keys(w, 'F5')
            wait_for(lambda: s.pixel(x, y) == GAME, 10, what='F5 loading the game')
            suite.close_and_wait(p, w)
        finally:
            p.kill()

    def t_outage():
        port = free_port()
        address = f'http://127.0.0.1:{port}/late-game'
        p = start('断网', address)
        late = None
        try:
            w = s.find_window('^断网   V1\\.3$', pid=p.proc.pid)
            begun = time.monotonic()
            x, y = middle(w)
            wait_for(lambda: s.pixel(x, y) == OWN, 10, what="the program's page while the server is away")
            time.sleep(max(0.0, 10 - (time.monotonic() - begun)))
            late = Server(port)
            up = time.monotonic()
            wait_for(lambda: s.pixel(x, y) == GAME, 40, what='the game by itself once its server answers')
            print(f'measured: the game on show {time.monotonic() - up:.1f} s after its server came up '
                  f'({time.monotonic() - begun:.1f} s after the start)', flush=True)
            suite.close_and_wait(p, w)
        finally:
            p.kill()
            if late is not None:
                late.shutdown()

    def inhibitors():
        listed = suite.logind.ListInhibitors(dbus_interface='org.freedesktop.login1.Manager')
        return [tuple(str(v) for v in i[:4]) for i in listed if str(i[1]) == 'webgame-shell']

    def t_keep_awake():
        # A local time of 03:xx, so that 05:07 is ahead.
        now = time.gmtime()
        offset = (3 * 60) - (now.tm_hour * 60 + now.tm_min)
        sign = '-' if offset >= 0 else '+'
        tz = f'WGS{sign}{abs(offset) // 60:02d}:{abs(offset) % 60:02d}'
        p = start('挂机', server.url('/idle'), env={'TZ': tz})
        try:
            w = s.find_window('^挂机   V1\\.3$', pid=p.proc.pid)
            time.sleep(1.5)
            check(inhibitors() == [], f'nothing inhibited while nothing is armed: {inhibitors()}')
            choose_menu_item(atspi_app(), '定时关机（挂机专用）')
            sw = s.find_window('^定时关机$', pid=p.proc.pid)
            s.run('xdotool', 'windowactivate', '--sync', str(sw), check_rc=False)
            time.sleep(0.5)
            s.type('5')
            s.run('xdotool', 'key', 'Tab')
            s.type('7')
            s.run('xdotool', 'key', 'Tab')
            s.run('xdotool', 'key', 'space')
            wait_for(lambda: not s.window_exists('^定时关机$'), 5, what='the shutdown window closing')
            wait_for(inhibitors, 5, what='an inhibitor')
            check(inhibitors() == [('sleep:idle', 'webgame-shell', '定时关机 5:07', 'block')],
                  f'held while armed: {inhibitors()}')
            suite.close_and_wait(p, w)
            wait_for(lambda: inhibitors() == [], 5, what='the lock gone with the program')
        finally:
            p.kill()

    try:
        suite.test('logins last: a persistent cookie comes back after a restart and after a kill', t_cookies)
        suite.test('minimized, the game keeps its timer and frame rates and costs no more CPU', t_background)
        suite.test('a killed web process comes back by itself; after three deaths in a minute, our page', t_crash)
        suite.test("a server that comes up late: our page, then the game by itself", t_outage)
        suite.test('armed, the machine is kept awake (logind sleep:idle inhibitor); not before', t_keep_awake)
    finally:
        server.shutdown()
