#!/usr/bin/python3
"""The Debian package of webgame-shell, installed and used as a player would.

Checks the package's contents and fields, validates its launcher and metadata,
installs it with apt-get, starts /usr/bin/webgame-shell with a private home on
a virtual screen (as an unprivileged user and as root), runs two game folders
of one game side by side against a local server that logs them in, makes a
launcher of a game through the menu and starts its Exec line, and removes the
package. The programs get a system bus address that leads nowhere: nothing
here can reach the machine's power management.
"""

import argparse
import glob
import http.server
import os
import pwd
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'gtk'))
from a11y_bus import start_accessibility_bus  # noqa: E402
from gui_tests import Failure, Screen, check, choose_menu_item, ini_bytes, wait_for  # noqa: E402

APP_ID = 'io.github.webgameshell.WebgameShell'
PROGRAM = '/usr/bin/webgame-shell'


def sh(*argv, **kw):
    r = subprocess.run(list(argv), capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise Failure(f'{argv} failed: {r.stdout.strip()} {r.stderr.strip()}')
    return r.stdout


def png_size(data):
    check(data[:8] == b'\x89PNG\r\n\x1a\n' and data[12:16] == b'IHDR', 'not a PNG')
    return struct.unpack('>II', data[16:24])


def make_png(width, height, rgb):
    raw = b''.join(b'\x00' + bytes(rgb) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def unescape_value(value):
    """A desktop entry's string value as a reader gets it."""
    out, i = '', 0
    while i < len(value):
        if value[i] == '\\' and i + 1 < len(value):
            out += {'s': ' ', 'n': '\n', 't': '\t', 'r': '\r', '\\': '\\'}.get(value[i + 1], value[i + 1])
            i += 2
        else:
            out += value[i]
            i += 1
    return out


def exec_argv(value):
    """An Exec value's arguments as the desktop entry format reads them: the
    string escapes, then double quotes with \\" \\` \\$ \\\\ inside, then %% for %."""
    line, args, current, i, quoted, started = unescape_value(value), [], '', 0, False, False
    while i < len(line):
        ch = line[i]
        if quoted:
            if ch == '\\' and i + 1 < len(line) and line[i + 1] in '"`$\\':
                current += line[i + 1]
                i += 1
            elif ch == '"':
                quoted = False
            else:
                current += ch
        elif ch == '"':
            quoted, started = True, True
        elif ch == ' ':
            if started or current:
                args.append(current)
            current, started = '', False
        else:
            current += ch
        i += 1
    if started or current:
        args.append(current)
    return [a.replace('%%', '%') for a in args]


def entry_fields(path):
    fields = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            if '=' in line:
                k, v = line.rstrip('\n').split('=', 1)
                fields[k] = v
    return fields


def atspi_app_of(pid, timeout=30):
    """The program with this process id on the accessibility bus (others may have been there before)."""
    import pyatspi

    def look():
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.name == 'webgame-shell' and app.get_process_id() == pid:
                    return app
            except Exception:  # noqa: BLE001 -- an application that has gone
                pass
        return None
    return wait_for(look, timeout, what=f'process {pid} on the accessibility bus')


# ---------------------------------------------------------------- a server that logs players in

class Logins(http.server.ThreadingHTTPServer):
    """/login?as=NAME&from=F sets the cookie user=NAME; /home?from=F records the cookie it got."""
    daemon_threads = True
    icon = make_png(24, 24, (220, 30, 30))

    def __init__(self):
        self.seen = {}
        self.icon_served = 0
        self.lock = threading.Lock()
        super().__init__(('127.0.0.1', 0), LoginHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path):
        return f'http://127.0.0.1:{self.server_address[1]}{path}'


class LoginHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        headers = []
        if url.path == '/icon.png':
            with self.server.lock:
                self.server.icon_served += 1
            body, kind = self.server.icon, 'image/png'
        else:
            if url.path == '/login':
                headers.append(('Set-Cookie', f'user={query.get("as", "")}; Max-Age=86400; Path=/'))
            with self.server.lock:
                self.server.seen.setdefault(url.path + ':' + query.get('from', ''), []).append(
                    self.headers.get('Cookie', ''))
            body = ('<!doctype html><link rel="icon" href="/icon.png"><title>game</title>'
                    '<body style="margin:0;background:#3c64b4">game</body>').encode()
            kind = 'text/html'
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# ---------------------------------------------------------------- the suite

class Suite:
    def __init__(self, build):
        debs = glob.glob(os.path.join(build, 'webgame-shell_*_*.deb'))
        check(len(debs) == 1, f'one package in {build}: {debs}')
        self.deb = os.path.abspath(debs[0])
        self.tmp = tempfile.mkdtemp(prefix='wgs-package-')
        os.chmod(self.tmp, 0o755)
        self.results = []
        self.env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        self.env.update({'LANG': 'C.UTF-8',
                         'DBUS_SYSTEM_BUS_ADDRESS': f'unix:path={self.tmp}/no-system-bus'})

    def test(self, name, function):
        start = time.time()
        try:
            function()
            self.results.append((name, True))
            print(f'ok   {name} ({time.time() - start:.1f} s)', flush=True)
        except Exception as e:  # noqa: BLE001 -- every failure is reported, then the next test runs
            detail = str(e) if isinstance(e, AssertionError) else traceback.format_exc()
            self.results.append((name, False))
            print(f'FAIL {name}: {detail}', flush=True)

    # -- a private home for one run, owned by `user`
    def home(self, name, user='root'):
        home = os.path.join(self.tmp, name)
        os.makedirs(home)
        entry = pwd.getpwnam(user)
        os.chown(home, entry.pw_uid, entry.pw_gid)
        env = dict(self.env)
        env['HOME'] = home
        if user != 'root':
            # The user's own runtime folder; root's stays the session's.
            os.makedirs(os.path.join(home, 'run'), mode=0o700)
            os.chown(os.path.join(home, 'run'), entry.pw_uid, entry.pw_gid)
            env['XDG_RUNTIME_DIR'] = os.path.join(home, 'run')
        for var in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME'):
            env.pop(var, None)
        return home, env

    def start(self, env, args=(), user='root'):
        argv = [PROGRAM, *args]
        if user != 'root':
            argv = ['setpriv', f'--reuid={user}', f'--regid={pwd.getpwnam(user).pw_gid}', '--clear-groups'] + argv
        return subprocess.Popen(argv, env=env, cwd='/', stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self, proc, window):
        self.screen.x.close_through_wm(window)
        try:
            rc = proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise Failure('the program did not end')
        check(rc == 0, f'exit code {rc}')

    # ------------------------------------------------------------ the package itself
    def t_contents(self):
        fields = sh('dpkg-deb', '-f', self.deb, 'Package', 'Version', 'Architecture', 'Depends')
        arch = sh('dpkg', '--print-architecture').strip()
        check(os.path.basename(self.deb) == f'webgame-shell_1.3.0_{arch}.deb', f'file name {self.deb}')
        depends = fields.split('Depends:', 1)[1]
        for want in ('fonts-wqy-zenhei', 'fonts-arphic-gbsn00lp', 'bubblewrap', 'xdg-dbus-proxy', 'libwebkit2gtk-4.1-0', 'libgtk-3-0'):
            check(want in depends, f'Depends lacks {want}: {depends}')
        files = sh('dpkg-deb', '-c', self.deb)
        for want in ['./usr/bin/webgame-shell', f'./usr/share/applications/{APP_ID}.desktop',
                     f'./usr/share/metainfo/{APP_ID}.metainfo.xml',
                     './usr/share/webgame-shell/ruffle/ruffle.js',
                     './usr/share/icons/hicolor/scalable/apps/webgame-shell.svg'] + \
                [f'./usr/share/icons/hicolor/{s}x{s}/apps/webgame-shell.png' for s in (16, 24, 32, 48, 64, 128, 256)]:
            check(f' {want}\n' in files, f'the package lacks {want}')
        check('copied.stamp' not in files, 'a build stamp in the package')
        root = os.path.join(self.tmp, 'extracted')
        sh('dpkg-deb', '-x', self.deb, root)
        sh('desktop-file-validate', f'{root}/usr/share/applications/{APP_ID}.desktop')
        sh('appstreamcli', 'validate', '--no-net', f'{root}/usr/share/metainfo/{APP_ID}.metainfo.xml')
        for s in (16, 24, 32, 48, 64, 128, 256):
            with open(f'{root}/usr/share/icons/hicolor/{s}x{s}/apps/webgame-shell.png', 'rb') as f:
                check(png_size(f.read()) == (s, s), f'icon {s}')
        check('not stripped' not in sh('file', f'{root}/usr/bin/webgame-shell'), 'the program is not stripped')
        # The committed PNG sizes are drawings of the SVG as it is now.
        svg = f'{root}/usr/share/icons/hicolor/scalable/apps/webgame-shell.svg'
        for s in (16, 24, 32, 48, 64, 128, 256):
            drawn = os.path.join(self.tmp, f'drawn-{s}.png')
            sh('rsvg-convert', '-w', str(s), '-h', str(s), svg, '-o', drawn)
            same = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '2%', drawn,
                                   f'{root}/usr/share/icons/hicolor/{s}x{s}/apps/webgame-shell.png', 'null:'],
                                  capture_output=True, text=True)
            check(same.returncode == 0, f'the {s}x{s} icon is not the SVG drawn again ({same.stderr.strip()} pixels)')

    def t_install(self):
        sh('apt-get', 'install', '-y', '-qq', '--no-install-recommends', '-o', 'DPkg::Lock::Timeout=300',
           self.deb, env=dict(os.environ, DEBIAN_FRONTEND='noninteractive'))
        check(os.access(PROGRAM, os.X_OK), 'no program in /usr/bin')

    # ------------------------------------------------------------ the installed program
    def run_once(self, env, user, args=(), name='未设置名称'):
        p = self.start(env, args, user)
        try:
            w = self.screen.find_window(f'^{name}   V1\\.3$', timeout=60, pid=p.pid)
            time.sleep(1.0)
            self.close(p, w)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()

    def t_installed_as_user(self):
        before = sorted(os.listdir('/usr/bin')), sorted(os.listdir('/usr/share/webgame-shell'))
        home, env = self.home('home-nobody', 'nobody')
        self.run_once(env, 'nobody')
        ini = os.path.join(home, '.config', 'webgame-shell', 'yxq.ini')
        check(os.path.isfile(ini), f'no {ini}')
        with open(ini, 'rb') as f:
            check(f.read().startswith(ini_bytes([])), 'yxq.ini does not start with the section')
        check(os.stat(ini).st_uid == pwd.getpwnam('nobody').pw_uid, 'yxq.ini is not the user\'s')
        # Root too keeps it in its configuration folder, here XDG_CONFIG_HOME.
        home, env = self.home('home-root')
        env['XDG_CONFIG_HOME'] = os.path.join(home, 'cfg')
        self.run_once(env, 'root')
        check(os.path.isfile(os.path.join(home, 'cfg', 'webgame-shell', 'yxq.ini')), 'root: no yxq.ini in XDG_CONFIG_HOME')
        after = sorted(os.listdir('/usr/bin')), sorted(os.listdir('/usr/share/webgame-shell'))
        check(before == after, 'something was written beside the program')
        check(not os.path.exists('/usr/bin/yxq.ini'), '/usr/bin/yxq.ini')

    def t_two_game_folders(self):
        home, env = self.home('home-folders')
        games = {}
        for game, user in (('GameA', 'alice'), ('GameB', 'bob')):
            folder = os.path.join(home, 'games', game + ' folder')
            os.makedirs(folder)
            with open(os.path.join(folder, 'yxq.ini'), 'wb') as f:
                f.write(ini_bytes([('名称', game), ('地址', self.http.url(f'/login?as={user}&from={game}'))]))
            games[game] = folder
        # Logged in at the same time, each with its own account ...
        procs = {g: self.start(env, [folder]) for g, folder in games.items()}
        try:
            windows = {g: self.screen.find_window(f'^{g}   V1\\.3$', timeout=60, pid=p.pid) for g, p in procs.items()}
            wait_for(lambda: all(f'/login:{g}' in self.http.seen for g in games), 30, what='both logins')
            time.sleep(1.0)
            for g, p in procs.items():
                self.close(p, windows[g])
            # ... and both still logged in, side by side, at the next start.
            for g, folder in games.items():
                with open(os.path.join(folder, 'yxq.ini'), 'wb') as f:
                    f.write(ini_bytes([('名称', g), ('地址', self.http.url(f'/home?from={g}'))]))
            procs = {g: self.start(env, [folder]) for g, folder in games.items()}
            wait_for(lambda: all(f'/home:{g}' in self.http.seen for g in games), 60, what='both games')
            check(self.http.seen['/home:GameA'][-1] == 'user=alice', f'GameA sent {self.http.seen["/home:GameA"]}')
            check(self.http.seen['/home:GameB'][-1] == 'user=bob', f'GameB sent {self.http.seen["/home:GameB"]}')
            for g, p in procs.items():
                self.close(p, self.screen.find_window(f'^{g}   V1\\.3$', pid=p.pid))
        finally:
            for p in procs.values():
                if p.poll() is None:
                    p.kill()
                    p.wait()
        for g, folder in games.items():
            check(os.path.isfile(os.path.join(folder, 'web-data', 'cookies.sqlite')), f'{g}: no cookies in its folder')
        check(not os.path.exists(os.path.join(home, '.config', 'webgame-shell')), 'the default game\'s file was made')
        for usual in (os.path.join(home, '.local', 'share', 'webgame-shell'), os.path.join(home, '.cache', 'webgame-shell')):
            left = [os.path.join(d, f) for d, _, fs in os.walk(usual) for f in fs]
            check(not left, f'web data outside the game folders: {left}')

    def t_launcher(self):
        home, env = self.home('home-launcher')
        os.makedirs(os.path.join(home, 'Desktop'))
        folder = os.path.join(home, 'games', 'my "game" $x%')
        os.makedirs(folder)
        with open(os.path.join(folder, 'yxq.ini'), 'wb') as f:
            f.write(ini_bytes([('名称', '造梦西游'), ('地址', self.http.url('/login?as=carol&from=L'))]))
        env['XDG_DATA_HOME'] = os.path.join(home, 'data')
        apps = os.path.join(home, 'data', 'applications')
        served = self.http.icon_served
        p = self.start(env, [folder])
        procs, launched = [p], []
        try:
            w = self.screen.find_window('   V1\\.3$', timeout=60, pid=p.pid)
            wait_for(lambda: '/login:L' in self.http.seen, 30, what='the page')
            time.sleep(2.0)
            # The page's icon is fetched when the launcher is made, not before.
            check(self.http.icon_served == served, 'the icon was fetched while the page was shown')
            choose_menu_item(atspi_app_of(p.pid), '创建桌面快捷方式')
            entries = wait_for(lambda: glob.glob(os.path.join(apps, '*.desktop')), 20, what='a launcher')
            check(len(entries) == 1, f'entries {entries}')
            check(self.http.icon_served == served + 1, f'the icon was asked {self.http.icon_served - served} times')
            sh('desktop-file-validate', entries[0])
            fields = entry_fields(entries[0])
            check(fields.get('Name') == '造梦西游', f'Name {fields.get("Name")}')
            icon = unescape_value(fields['Icon'])
            with open(icon, 'rb') as f:
                check(png_size(f.read()) == (24, 24), 'the icon is not the page\'s')
            desktop = glob.glob(os.path.join(home, 'Desktop', '*.desktop'))
            check(len(desktop) == 1 and os.access(desktop[0], os.X_OK), f'desktop {desktop}')
            self.close(p, w)
            # The Exec line starts that game, read as the format says and as
            # GLib's launcher (what desktops use) reads it.
            argv = exec_argv(fields['Exec'])
            check(argv == [PROGRAM, folder], f'Exec {argv}')
            # (The program inherits gio's output: a file, not a pipe that would stay open.)
            with tempfile.TemporaryFile() as errors:
                rc = subprocess.run(['gio', 'launch', entries[0]], env=env, cwd='/', stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=errors, timeout=30).returncode
                errors.seek(0)
                check(rc == 0, f'gio launch: {errors.read()!r}')
            w = self.screen.find_window('^造梦西游   V1\\.3$', timeout=60)
            pid = self.screen.window_pid(w)
            launched.append(pid)
            check(pid is not None and os.readlink(f'/proc/{pid}/cwd') is not None, 'no process behind the window')
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                started = f.read().split(b'\0')[:-1]
            check(started == [PROGRAM.encode(), folder.encode()], f'started as {started}')
            time.sleep(2.0)
            choose_menu_item(atspi_app_of(pid), '创建桌面快捷方式')
            time.sleep(2.0)
            check(len(glob.glob(os.path.join(apps, '*.desktop'))) == 1, 'a second click added an entry')
            check(len(glob.glob(os.path.join(home, 'Desktop', '*.desktop'))) == 1, 'a second desktop entry')
            self.screen.x.close_through_wm(w)
            wait_for(lambda: not os.path.exists(f'/proc/{pid}'), 30, what='the launched program to end')
        finally:
            for q in procs:
                if q.poll() is None:
                    q.kill()
                    q.wait()
            for pid in launched:
                if pid is not None and os.path.exists(f'/proc/{pid}'):
                    os.kill(pid, 9)

    def t_remove(self):
        sh('apt-get', 'remove', '-y', '-qq', '-o', 'DPkg::Lock::Timeout=300', 'webgame-shell',
           env=dict(os.environ, DEBIAN_FRONTEND='noninteractive'))
        for path in (PROGRAM, '/usr/share/webgame-shell', f'/usr/share/applications/{APP_ID}.desktop',
                     f'/usr/share/metainfo/{APP_ID}.metainfo.xml'):
            check(not os.path.exists(path), f'{path} is left')

    def run(self):
        if subprocess.run(['dpkg-query', '-W', 'webgame-shell'], capture_output=True).returncode == 0:
            raise SystemExit('webgame-shell is installed on this machine; this suite installs and removes its own')
        self.test('package: name, Depends, contents, launcher and metadata valid', self.t_contents)
        self.test('package: installs with apt-get', self.t_install)
        try:
            self.screen = Screen(dict(self.env))
            self.env['DISPLAY'] = self.screen.display
            self.at_spi = start_accessibility_bus(self.env)
            self.http = Logins()
            try:
                self.test('installed: yxq.ini in the user\'s configuration folder, nothing beside the program',
                          self.t_installed_as_user)
                self.test('game folders: two of one game at once hold two logins', self.t_two_game_folders)
                self.test('创建桌面快捷方式: entry, icon, its Exec, a second click', self.t_launcher)
            finally:
                self.http.shutdown()
                self.at_spi.terminate()
                self.screen.close()
        finally:
            self.test('package: removed cleanly', self.t_remove)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--keep', action='store_true', help='keep the temporary folder')
    args = parser.parse_args()
    suite = Suite(args.build)
    try:
        suite.run()
    finally:
        if not args.keep:
            shutil.rmtree(suite.tmp, ignore_errors=True)
    failed = [r for r in suite.results if not r[1]]
    print(f'package tests: {len(suite.results) - len(failed)} passed, {len(failed)} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
