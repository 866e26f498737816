"""The page's icon costs the program nothing while a page is shown, and a
bounded fetch and decode when 创建桌面快捷方式 makes a launcher. Run by
gui_tests.py on its virtual screen with openbox; black box: the program's own
process memory (its peak, from /proc), what the servers were asked and the
launcher's files.

Each page names its icon with <link rel=icon>:
  - a PNG of 20000 x 20000 pixels in 1.5 MB (the deflate of its zeros), and
    the same size in 50 kB (one bit a pixel, under the byte bound, so that
    only its header can refuse it): the program's peak memory stays that of
    the control, and the launcher gets the program's own icon;
  - a page of the name evil.test (mapped to 127.0.0.5 by a hosts file of the
    test's own, bind-mounted over /etc/hosts in a mount namespace of the
    program's) naming an icon on 127.0.0.1: the program never asks for it,
    as a page of the internet must not make it reach the user's machine;
  - the control, a page of 127.0.0.1 with a 48 x 48 icon, the same icon on
    https from a server that answers only a client that names it (as servers
    behind a shared address do; its certificate from a CA of the test's own,
    bind-mounted as the system's), and a local game with a 32 x 32 icon in its
    folder: their launchers get their icons.
"""

import glob
import http.server
import os
import ssl
import struct
import subprocess
import tempfile
import threading
import time
import zlib

from content_policy_tests import PAGE, pane_origin
from gui_tests import atspi_app, check, choose_menu_item, ini_bytes, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
OWN_ICON = os.path.join(HERE, '..', '..', 'data', 'icons', '128x128', 'webgame-shell.png')
# How much more the program may take at its peak than with the control's icon.
MARGIN_KB = 64 * 1024
EVIL = '127.0.0.5'


def png(width, height, depth, colour_type, row_bytes, pixel=b''):
    """A PNG whose rows all hold `pixel` repeated (zeros when empty), compressed as tightly as zlib can."""
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    row = b'\0' + (pixel * width if pixel else b'\0' * row_bytes)
    packer = zlib.compressobj(9)
    data = b''.join(packer.compress(row) for _ in range(height)) + packer.flush()
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, 0))
            + chunk(b'IDAT', data) + chunk(b'IEND', b''))


def png_size(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        return None
    return struct.unpack('>II', data[16:24])


def page(icon_href):
    return (f'<!doctype html><link rel="icon" href="{icon_href}"><title>game</title>'
            f'<body style="margin:0;background:#{PAGE}"></body>')


class IconServer(http.server.ThreadingHTTPServer):
    """Serves `files` (path -> bytes) on `address`; counts every request by its path.
    With a certificate, over TLS to clients that name `tls_name` only."""
    daemon_threads = True

    def __init__(self, address, files, certificate=None, tls_name=None):
        self.files = files
        self.asked = {}
        self.names = []
        self.lock = threading.Lock()
        super().__init__((address, 0), IconHandler)
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)

            def named(sock, name, ctx):
                with self.lock:
                    self.names.append(name)
                return None if name == tls_name else ssl.ALERT_DESCRIPTION_UNRECOGNIZED_NAME
            context.sni_callback = named
            self.socket = context.wrap_socket(self.socket, server_side=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def handle_error(self, request, client_address):
        pass  # the program stops reading an icon past its bound: a broken pipe here is expected

    def url(self, path, host=None):
        return f'http://{host or self.server_address[0]}:{self.server_address[1]}{path}'

    def count(self, path):
        with self.lock:
            return self.asked.get(path, 0)


class IconHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with self.server.lock:
            self.server.asked[self.path] = self.server.asked.get(self.path, 0) + 1
        body = self.server.files.get(self.path)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header('Content-Type', 'image/png' if self.path.endswith('.png') else 'text/html')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def peak_kb(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    raise AssertionError('no VmHWM for the program')


def launcher_of(apps, program):
    """The launcher entry whose Exec starts the program, and its icon's path."""
    for entry in glob.glob(os.path.join(apps, '*.desktop')):
        with open(entry, encoding='utf-8') as f:
            fields = dict(line.split('=', 1) for line in f.read().splitlines() if '=' in line)
        if fields.get('Exec', '').startswith(program):
            return entry, fields.get('Icon')
    return None


def in_namespace(binds):
    """Runs the program in a mount namespace of its own with files of the test's
    own bound over the system's: (the test's file, the system's path) pairs."""
    mounts = ' && '.join(f'mount --bind "{ours}" "{theirs}"' for ours, theirs in binds)

    def wrap(argv, program):
        return ['unshare', '--mount', '--propagation', 'private', 'sh', '-c', f'{mounts} && exec "$@"',
                'sh'] + argv
    return wrap


def certificates(folder):
    """A CA of the test's own and a certificate it signed for icon.test: the
    CA's file, and the server's certificate and key."""
    def openssl(*args):
        subprocess.run(['openssl'] + list(args), cwd=folder, check=True, capture_output=True)
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
            '-subj', '/CN=webgame-shell icon tests')
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'icon.key', '-out', 'icon.csr', '-subj',
            '/CN=icon.test')
    with open(os.path.join(folder, 'san'), 'w') as f:
        f.write('subjectAltName=DNS:icon.test\n')
    openssl('x509', '-req', '-in', 'icon.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out',
            'icon.pem', '-days', '2', '-extfile', 'san')
    return [os.path.join(folder, n) for n in ('ca.pem', 'icon.pem', 'icon.key')]


def run(suite):
    s = suite.screen
    with open(OWN_ICON, 'rb') as f:
        own = f.read()
    local = IconServer('127.0.0.1', {})
    evil = IconServer(EVIL, {})
    ca, cert, key = certificates(tempfile.mkdtemp(prefix='icon-tls-', dir=suite.tmp))
    tls = IconServer('127.0.0.1', {'/icon.png': png(48, 48, 8, 2, 0, b'\x20\x90\xd0')}, (cert, key), 'icon.test')
    local.files.update({
        '/control/': page('icon.png').encode(),
        '/control/icon.png': png(48, 48, 8, 2, 0, b'\x20\x90\xd0'),
        '/huge/': page('icon.png').encode(),
        '/huge/icon.png': png(20000, 20000, 8, 6, 20000 * 4),
        '/huge-small-file/': page('icon.png').encode(),
        '/huge-small-file/icon.png': png(20000, 20000, 1, 0, 2500),
        '/reach/icon.png': png(48, 48, 8, 2, 0, b'\x20\x90\xd0'),
    })
    evil.files['/reach/'] = page(local.url('/reach/icon.png')).encode()
    local.files['/https/'] = page(f'https://icon.test:{tls.server_address[1]}/icon.png').encode()
    hosts = os.path.join(suite.tmp, 'icon-hosts')
    with open(hosts, 'w') as f:
        f.write(f'127.0.0.1 localhost icon.test\n{EVIL} evil.test\n')
    game = tempfile.mkdtemp(prefix='icon-game-', dir=suite.tmp)
    with open(os.path.join(game, 'index.html'), 'w') as f:
        f.write(page('icon.png'))
    with open(os.path.join(game, 'icon.png'), 'wb') as f:
        f.write(png(32, 32, 8, 2, 0, b'\xd0\x90\x20'))
    apps = os.path.join(suite.env['XDG_DATA_HOME'], 'applications')

    # name, the page's address, how the program is run, the launcher's icon
    # (a size, or None for the program's own), and the icon's request: its
    # server, its path and how often it must be asked for the launcher.
    names = in_namespace([(hosts, '/etc/hosts')])
    names_and_ca = in_namespace([(hosts, '/etc/hosts'), (ca, '/etc/ssl/certs/ca-certificates.crt')])
    cases = [
        ('control', local.url('/control/'), None, (48, 48), (local, '/control/icon.png', 1)),
        ('huge', local.url('/huge/'), None, None, (local, '/huge/icon.png', 1)),
        ('huge-small-file', local.url('/huge-small-file/'), None, None, (local, '/huge-small-file/icon.png', 1)),
        ('reach', evil.url('/reach/', 'evil.test'), names, None, (local, '/reach/icon.png', 0)),
        ('https', local.url('/https/'), names_and_ca, (48, 48), (tls, '/icon.png', 1)),
        ('local-game', os.path.join(game, 'index.html'), None, (32, 32), None),
    ]

    def launcher(name, address, wrap, asked):
        """Shows the page, then makes its launcher: the launcher's icon, the
        program's peak memory while the page was shown and after, and how
        often the icon was asked for before and after the command."""
        p = suite.start(ini_bytes([('名称', name), ('地址', address), ('宽度', 700), ('高度', 500), ('左边', 60),
                                   ('顶边', 60)]), wrap=wrap)
        server, path, _ = asked or (None, None, 0)
        try:
            w = s.find_window(f'^{name}   V1\\.3$', pid=p.proc.pid)
            pane_origin(s, w)
            # Time for an engine that fetched and decoded icons by itself to do so.
            time.sleep(5)
            early = server.count(path) if path else 0
            shown = peak_kb(p.proc.pid)
            choose_menu_item(atspi_app(), '创建桌面快捷方式')
            made = wait_for(lambda: launcher_of(apps, p.exe), 30, what=f'{name}: the launcher')
            time.sleep(1)
            after = peak_kb(p.proc.pid)
            suite.close_and_wait(p, w)
        finally:
            p.kill()
        with open(made[1], 'rb') as f:
            icon = f.read()
        return dict(icon=icon, shown=shown, after=after, early=early,
                    asked=(server.count(path) - early) if path else 0)

    def t_icons():
        results = {}
        problems = []
        for name, address, wrap, size, asked in cases:
            r = results[name] = launcher(name, address, wrap, asked)
            print(f'measured: {name}: the program\'s peak {r["shown"] // 1024} MB while the page was shown, '
                  f'{r["after"] // 1024} MB after its launcher was made', flush=True)
            if size is None and r['icon'] != own:
                problems.append(f'{name}: the launcher\'s icon is not the program\'s own ({png_size(r["icon"])})')
            if size is not None and png_size(r['icon']) != size:
                problems.append(f'{name}: the launcher\'s icon is {png_size(r["icon"])}, wanted {size}')
            # Never while the page was shown; for the launcher as often as the page's reach allows.
            if asked and (r['early'], r['asked']) != (0, asked[2]):
                problems.append(f'{name}: {asked[1]} was asked {r["early"]} times while the page was shown '
                                f'and {r["asked"]} times for the launcher')
        control = results['control']
        for name in ('huge', 'huge-small-file'):
            for moment in ('shown', 'after'):
                if results[name][moment] >= control[moment] + MARGIN_KB:
                    problems.append(f'{name}: the program\'s peak {results[name][moment] // 1024} MB ({moment}), '
                                    f'the control\'s {control[moment] // 1024} MB')
        if evil.count('/reach/') == 0:
            problems.append('the page of evil.test was never shown: the hosts file did not take')
        if evil.count('/favicon.ico') != 0:
            problems.append('the program asked evil.test, a name of the loopback, for its /favicon.ico')
        if 'icon.test' not in tls.names:
            problems.append(f'the https server heard the names {tls.names}, not icon.test')
        check(not problems, '; '.join(problems))

    try:
        suite.test('a page\'s icon of 20000 x 20000 pixels costs the program nothing and its launcher gets the '
                   'program\'s icon; a page of a name reaches no icon on the loopback; a 48 x 48 icon (on http and https) and a '
                   'local game\'s are their launchers\' own', t_icons)
    finally:
        for server in (local, evil, tls):
            server.shutdown()
