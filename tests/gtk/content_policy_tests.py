"""Attack pages against the Linux program: what a page, or a frame of another
origin in it, can make reach the system, the disk or the downloads folder,
and a configuration read that fails at the close. Run by gui_tests.py on its
virtual screen with openbox; black box: only what the user and the system see.
"""

import http.server
import os
import re
import shutil
import subprocess
import threading
import time
import urllib.parse

from gui_tests import check, ini_bytes, wait_for

PAGE = 'e8e0c0'  # the attack pages' background, to find the pane on the screen


class Server(http.server.ThreadingHTTPServer):
    """Serves pages from a dict and records /report?key=value calls."""
    daemon_threads = True

    def __init__(self):
        self.pages = {}
        self.reports = []
        self.lock = threading.Lock()
        super().__init__(('127.0.0.1', 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path=''):
        return f'http://127.0.0.1:{self.server_address[1]}{path}'

    def reported(self, key):
        with self.lock:
            return [v for k, v in self.reports if k == key]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == '/report':
            with self.server.lock:
                self.server.reports += urllib.parse.parse_qsl(parts.query, keep_blank_values=True)
            self.reply(b'', 'text/plain')
            return
        page = self.server.pages.get(parts.path)
        if page is None:
            self.send_error(404)
            return
        body, content_type, headers = page
        self.reply(body.encode() if isinstance(body, str) else body, content_type, headers)

    def reply(self, body, content_type, headers=()):
        self.send_response(200)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.send_header('Access-Control-Allow-Origin', '*')
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def cells(urls, height=90):
    """A row of click areas, each calling window.open with one address."""
    out = []
    for i, url in enumerate(urls):
        out.append(f'<div onclick="window.open({url!r})" style="position:absolute;left:{i * 120}px;top:0;'
                   f'width:110px;height:{height}px;background:#{PAGE}">{i}</div>')
    return ''.join(out)


def install_logger(suite):
    """A logger as the default handler of mailto, a custom scheme and text/plain."""
    log = os.path.join(suite.tmp, 'handler.log')
    script = os.path.join(suite.tmp, 'handler-logger.sh')
    with open(script, 'w') as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{log}"\n')
    os.chmod(script, 0o755)
    apps = os.path.join(suite.env['XDG_DATA_HOME'], 'applications')
    with open(os.path.join(apps, 'wgs-logger.desktop'), 'w') as f:
        f.write('[Desktop Entry]\nType=Application\nName=Logger\n'
                f'Exec={script} %u\nMimeType=x-scheme-handler/mailto;x-scheme-handler/wgstest;text/plain;\n')
    with open(os.path.join(suite.env['XDG_CONFIG_HOME'], 'mimeapps.list'), 'a') as f:
        f.write('x-scheme-handler/mailto=wgs-logger.desktop\nx-scheme-handler/wgstest=wgs-logger.desktop\n'
                'text/plain=wgs-logger.desktop\n')
    return log


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ''


def pane_origin(s, window):
    """The top-left corner of the page on the screen: the first row of its colour."""
    out = s.run('xwininfo', '-id', str(window))
    x = int(re.search(r'Absolute upper-left X:\s+(-?\d+)', out).group(1))
    y = int(re.search(r'Absolute upper-left Y:\s+(-?\d+)', out).group(1))

    def find():
        for dy in range(0, 60):
            if s.pixel(x + 3, y + dy) == PAGE:
                return (x, y + dy)
        return None
    return wait_for(find, 15, what='the page on the screen')


def run(suite):
    s = suite.screen
    a, b = Server(), Server()
    logger = install_logger(suite)
    downloads = os.path.join(suite.env['HOME'], 'Downloads')
    os.makedirs(downloads, exist_ok=True)
    with open(os.path.join(suite.env['XDG_CONFIG_HOME'], 'user-dirs.dirs'), 'w') as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')

    def start(name, address, extra=()):
        return suite.start(ini_bytes([('名称', name), ('地址', address), ('宽度', 900), ('高度', 600),
                                      ('左边', 0), ('顶边', 0)] + list(extra)))

    def t_handlers():
        denied = ['mailto:someone@example.org', 'wgstest:hello', 'file:///etc/hostname']
        b.pages['/frame.html'] = (f'<!doctype html><body style="margin:0;background:#{PAGE}">'
                                  + cells(denied + [b.url('/popup.html')], 80) + '</body>', 'text/html', ())
        b.pages['/popup.html'] = ('<!doctype html><title>frame popup</title><script>fetch("/report?frame_opener="'
                                  '+ !!window.opener)</script>', 'text/html', ())
        a.pages['/opener.html'] = (
            f'<!doctype html><body style="margin:0;background:#{PAGE}"><script>document.cookie="wgs=kept"</script>'
            + cells(denied) +
            '<a target=_blank href="mailto:link@example.org" style="position:absolute;left:360px;top:0;'
            'width:110px;height:90px;display:block">m</a>'
            f'<div onclick="window.open({a.url("/popup.html")!r})" style="position:absolute;left:480px;top:0;'
            f'width:110px;height:90px">p</div>'
            f'<iframe src="{b.url("/frame.html")}" style="position:absolute;left:0;top:110px;width:600px;'
            'height:100px;border:0"></iframe></body>', 'text/html', ())
        a.pages['/popup.html'] = ('<!doctype html><title>the popup</title><script>fetch("/report?cookie="'
                                  '+ encodeURIComponent(document.cookie) + "&opener=" + !!window.opener)</script>',
                                  'text/html', ())
        p = start('弹窗', a.url('/opener.html'))
        try:
            w = s.find_window('^弹窗   V1\\.3$', pid=p.proc.pid)
            x, y = pane_origin(s, w)
            time.sleep(1.0)  # the frame too
            s.run('xdotool', 'windowactivate', '--sync', str(w), check_rc=False)
            for cx, cy in [(50, 40), (170, 40), (290, 40), (410, 40), (50, 150), (170, 150), (290, 150)]:
                s.run('xdotool', 'mousemove', str(x + cx), str(y + cy), 'click', '1')
                time.sleep(0.3)
            time.sleep(1.5)
            check(read(logger) == '', f'a system handler was started: {read(logger)!r}')
            windows = s.run('xdotool', 'search', '--onlyvisible', '--pid', str(p.proc.pid), '.',
                            check_rc=False).split()
            check(windows == [str(w)], f'no window for any other scheme: {windows}')
            # An http window from the page itself: a window of the program, in the session.
            s.run('xdotool', 'mousemove', str(x + 530), str(y + 40), 'click', '1')
            popup = s.find_window('^the popup$', pid=p.proc.pid, timeout=10)
            wait_for(lambda: a.reported('cookie'), 10, what="the popup's report")
            check(a.reported('cookie') == ['wgs=kept'] and a.reported('opener') == ['true'],
                  f'the popup reads its opener\'s cookie and sees window.opener: {a.reports}')
            s.x.close_through_wm(popup)
            wait_for(lambda: not s.window_exists('^the popup$'), 10, what='the popup closing')
            # And one from the cross-origin frame.
            s.run('xdotool', 'windowactivate', '--sync', str(w), check_rc=False)
            s.run('xdotool', 'mousemove', str(x + 410), str(y + 150), 'click', '1')
            s.find_window('^frame popup$', pid=p.proc.pid, timeout=10)
            wait_for(lambda: b.reported('frame_opener'), 10, what="the frame popup's report")
            check(read(logger) == '', f'a system handler was started: {read(logger)!r}')
            check(not any('popup' in u or 'example.org' in u for u in suite.browser_addresses()),
                  f'nothing reached the default browser: {suite.browser_addresses()}')
            suite.close_and_wait(p, w)
            check(not s.window_exists('^frame popup$'), 'the popup closed with the main window')
        finally:
            p.kill()

    def files_in(folder):
        found = []
        for root, _, names in os.walk(folder):
            found += [os.path.join(root, n) for n in names]
        return found

    def written():
        """What a download may have left: anything in the downloads folder, and
        a file of the offered names anywhere under the home folder."""
        return sorted(f for f in files_in(suite.env['HOME'])
                      if f.startswith(downloads + '/') or os.path.basename(f) in ('report.txt', 'game-save.txt'))

    def t_downloads():
        a.pages['/attachment'] = ('secret data', 'application/octet-stream',
                                  [('Content-Disposition', 'attachment; filename="report.txt"')])
        a.pages['/hidden.html'] = (f'<!doctype html><body style="background:#{PAGE}"><iframe style="display:none" '
                                   f'src="/attachment"></iframe></body>', 'text/html', ())
        a.pages['/saved.txt'] = ('saved by the user', 'text/plain', ())
        a.pages['/clicked.html'] = (f'<!doctype html><body style="background:#{PAGE}"><a id=d download="game-save.txt" '
                                    'href="/saved.txt">x</a><script>setTimeout(function(){'
                                    'document.getElementById("d").click()}, 500)</script></body>', 'text/html', ())
        p = start('下载', a.url('/hidden.html'))
        try:
            w = s.find_window('^下载   V1\\.3$', pid=p.proc.pid)
            dialog = s.find_window('^保存下载的文件$', pid=p.proc.pid, timeout=15)
            s.keys(dialog, 'Escape')
            wait_for(lambda: not s.window_exists('^保存下载的文件$'), 10, what='the dialog closing')
            time.sleep(1.0)
            check(written() == [], f'cancel wrote nothing: {written()}')
            suite.close_and_wait(p, w)
        finally:
            p.kill()
        chosen = os.path.join(suite.tmp, 'chosen')
        os.makedirs(chosen, exist_ok=True)
        target = os.path.join(chosen, 'kept.txt')
        p = start('下载', a.url('/clicked.html'))
        try:
            w = s.find_window('^下载   V1\\.3$', pid=p.proc.pid)
            dialog = s.find_window('^保存下载的文件$', pid=p.proc.pid, timeout=15)
            time.sleep(0.5)
            check(written() == [], f'nothing written before the answer: {written()}')
            s.keys(dialog, 'ctrl+a')
            s.type(target)
            s.run('xdotool', 'key', 'Return')
            wait_for(lambda: read(target) == 'saved by the user', 15, what='the file written where chosen')
            check(written() == [], f'nothing else was written: {written()}')
            suite.close_and_wait(p, w)
        finally:
            p.kill()

    def t_local_game():
        root = os.path.join(suite.tmp, 'games')
        game = os.path.join(root, 'game')
        shutil.rmtree(root, ignore_errors=True)
        for d in ('sub', '.secret', '../outside'):
            os.makedirs(os.path.join(game, d), exist_ok=True)
        with open(os.path.join(game, 'sub', 'nested.txt'), 'w') as f:
            f.write('nested')
        with open(os.path.join(game, '.secret', 'id_rsa'), 'w') as f:
            f.write('KEY')
        os.symlink('/etc', os.path.join(game, 'escape'))
        outside = os.path.join(root, 'outside', 'evil.js')
        with open(outside, 'w') as f:
            f.write('window.evilRan = true;')
        report = a.url('/report')
        with open(os.path.join(game, 'game.html'), 'w') as f:
            f.write(f'''<!doctype html><body style="background:#{PAGE}">
<script>
function tell(name, what) {{ fetch({report!r} + '?' + name + '=' + what, {{mode: 'no-cors'}}); }}
function probe(name, url) {{
  fetch(url).then(function (r) {{ return r.text().then(function (t) {{
    tell(name, r.ok && t.length ? 'read' : 'refused'); }}); }}, function () {{ tell(name, 'refused'); }});
}}
probe('nested', 'sub/nested.txt');
probe('secret', '.secret/id_rsa');
probe('escape', 'escape/hostname');
probe('file', 'file:///etc/hostname');
</script>
<script src="file://{outside}"></script>
<script>setTimeout(function () {{ tell('script', window.evilRan ? 'ran' : 'blocked'); }}, 1500);</script>
</body>''')
        p = start('本地游戏', 'file://' + os.path.join(game, 'game.html'))
        try:
            w = s.find_window('^本地游戏   V1\\.3$', pid=p.proc.pid)
            keys = ('nested', 'secret', 'escape', 'file', 'script')
            wait_for(lambda: all(a.reported(k) for k in keys), 20, what=f'every probe reporting: {a.reports}')
            got = {k: a.reported(k)[0] for k in keys}
            check(got == {'nested': 'read', 'secret': 'refused', 'escape': 'refused', 'file': 'refused',
                          'script': 'blocked'}, f'only the nested file is readable: {got}')
            suite.close_and_wait(p, w)
        finally:
            p.kill()

    def t_failed_read():
        """One EMFILE in the first read of yxq.ini at the close (the program reads it
        eight times while it starts): every line stays."""
        before = ini_bytes([('名称', '读取失败'), ('地址', 'about:blank'), ('宽度', 700), ('高度', 500),
                            ('左边', 20), ('顶边', 30)]) + '[另一个程序]\r\n键=值\r\n'.encode('gbk')

        def under_strace(argv, program):
            # Only the calls that open yxq.ini are traced, and the ninth fails.
            return ['strace', '-f', '--seccomp-bpf', '-qq', '-o', '/dev/null', '-P', program.ini, '-e',
                    'trace=openat', '-e', 'inject=openat:error=EMFILE:when=9'] + argv
        p = suite.start(before, wrap=under_strace)
        try:
            w = s.find_window('^读取失败   V1\\.3$', timeout=30)
            s.run('xdotool', 'windowmove', '--sync', str(w), '60', '70', check_rc=False)
            wait_for(lambda: s.x.frame_rect(w)[:2] == (60, 70), 5, what='the move')
            time.sleep(0.8)
            suite.close_and_wait(p, w)
            after = p.ini_bytes().decode('gbk')
            # The first write of the close (the height) had no readable file: it is
            # not saved; the others are; no line of anyone else is lost.
            check(after == ('[请勿随便修改此配置文件]\r\n名称=读取失败\r\n地址=about:blank\r\n宽度=700\r\n高度=500\r\n'
                            '左边=60\r\n顶边=70\r\n[另一个程序]\r\n键=值\r\n'), f'yxq.ini {after!r}')
        finally:
            p.kill()

    def t_sandbox():
        p = start('沙箱', a.url('/hidden.html').replace('hidden', 'nothing'))
        try:
            w = s.find_window('^沙箱   V1\\.3$', pid=p.proc.pid)
            probe = subprocess.run(['bwrap', '--ro-bind', '/', '/', '--proc', '/proc', '--dev', '/dev',
                                    '--unshare-pid', '--die-with-parent', 'true'], capture_output=True)

            def web_process_parent():
                out = subprocess.run(['ps', '-eo', 'pid,ppid,args'], capture_output=True, text=True).stdout
                table = {int(line.split()[0]): line.split(None, 2) for line in out.splitlines()[1:]}
                for pid, (_, ppid, args) in table.items():
                    if 'WebKitWebProcess' in args and not args.startswith('/usr/bin/bwrap'):
                        return table.get(int(ppid), ['', '', ''])[2]
                return None
            parent = wait_for(web_process_parent, 15, what='the web process')
            if probe.returncode == 0:
                check(parent.startswith('/usr/bin/bwrap'), f'the web process runs in the sandbox: {parent}')
            else:
                print(f'note: bubblewrap cannot run here; the web process runs under {parent}', flush=True)
            suite.close_and_wait(p, w)
        finally:
            p.kill()

    try:
        suite.test('no click in a page or a cross-origin frame reaches a system handler; '
                   'http popups are windows of the program in its session', t_handlers)
        suite.test('downloads ask: cancel writes nothing, accept writes where chosen', t_downloads)
        suite.test('a local game reads its folder only: no hidden file, no link out, no file://', t_local_game)
        suite.test('a read of yxq.ini that fails at the close costs no line', t_failed_read)
        suite.test('the web process runs in the engine\'s sandbox where bubblewrap can make one', t_sandbox)
    finally:
        a.shutdown()
        b.shutdown()
