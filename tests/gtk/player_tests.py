"""GUI tests of the player's controls in the Linux program: fullscreen (F11,
Esc, a page's own request), the whole page's zoom and mute, and what yxq.ini
keeps of them. Run by gui_tests.py on its virtual screen with openbox."""

import os
import re
import subprocess
import time

from gui_tests import atspi_app, check, choose_menu_item, ini_bytes, wait_for

SCREEN = (0, 0, 1024, 768)
BOX = '2050c8'   # the zoom page's 100 px box
PAGE = 'f0e060'  # and its background


def client_origin(screen, window):
    """Where the window's client area (menu bar and pane) starts on the screen."""
    out = screen.run('xwininfo', '-id', str(window))
    x = int(re.search(r'Absolute upper-left X:\s+(-?\d+)', out).group(1))
    y = int(re.search(r'Absolute upper-left Y:\s+(-?\d+)', out).group(1))
    return x, y


def row(screen, x, y, width):
    """The colours of `width` pixels from (x, y) to the right, as hex strings."""
    out = screen.run('/usr/bin/import', '-window', 'root', '-crop', f'{width}x1+{x}+{y}', '-depth', '8', 'txt:-')
    colours = []
    for line in out.splitlines()[1:]:
        m = re.search(r'#([0-9A-Fa-f]{6})', line)
        if m:
            colours.append(m.group(1).lower())
    return colours


def box_width(screen, window):
    """The on-screen width of the page's box: the run of its colour in the row
    a few pixels under the pane's top edge."""
    x, y = client_origin(screen, window)
    for dy in range(0, 80):
        line = row(screen, x, y + dy, 500)
        if line and line[0] == BOX:
            return next((i for i, c in enumerate(line) if c != BOX), len(line))
    return None


def mute_item_checked():
    import pyatspi

    def find(node, depth=0):
        if node is None or depth > 12:
            return None
        try:
            if node.getRoleName() in ('menu item', 'check menu item') and node.name == '网页静音':
                return node
            if node.getRoleName() in ('document web', 'scroll pane') and depth > 3:
                return None
            for child in node:
                hit = find(child, depth + 1)
                if hit is not None:
                    return hit
        except Exception:  # noqa: BLE001 -- nodes come and go while the program runs
            return None
        return None
    item = wait_for(lambda: find(atspi_app()), 10, what='the mute item')
    return item.getState().contains(pyatspi.STATE_CHECKED)


def run(suite):
    s = suite.screen
    pages = suite.pages
    with open(os.path.join(pages, 'zoom.html'), 'w') as f:
        f.write(f'<!doctype html><body style="margin:0;background:#{PAGE}">'
                f'<div style="width:100px;height:60px;background:#{BOX}"></div></body>')
    with open(os.path.join(pages, 'fullscreen.html'), 'w') as f:
        f.write('<!doctype html><body style="margin:0;background:#12d27e">'
                '<button id=b style="width:100%;height:100vh;background:#12d27e;border:0" '
                'onclick="document.documentElement.requestFullscreen()">full</button></body>')

    def start(name, page, extra=()):
        url = 'file://' + os.path.join(pages, page)
        return suite.start(ini_bytes([('名称', name), ('地址', url), ('宽度', 700), ('高度', 500),
                                      ('左边', 110), ('顶边', 70)] + list(extra)))

    def t_f11():
        p = start('全屏', 'fullscreen.html')
        try:
            w = s.find_window('^全屏   V1\\.3$', pid=p.proc.pid)
            wait_for(lambda: s.x.frame_rect(w) == (110, 70, 700, 500), 10, what='the saved frame')
            s.keys(w, 'F11')
            wait_for(lambda: s.x.frame_rect(w) == SCREEN, 10, what='the window covering the screen')
            # The page fills it: its colour at the screen's bottom corner.
            wait_for(lambda: s.pixel(1020, 764) == '12d27e', 10, what='the page filling the screen')
            s.keys(w, 'F11')
            wait_for(lambda: s.x.frame_rect(w) == (110, 70, 700, 500), 10, what='the exact frame back')
            s.keys(w, 'F11')
            wait_for(lambda: s.x.frame_rect(w) == SCREEN, 10, what='fullscreen again')
            time.sleep(0.5)
            suite.close_and_wait(p, w)
            text = p.ini_bytes().decode('gbk')
            for line in ('高度=500', '宽度=700', '左边=110', '顶边=70'):
                check(line + '\r\n' in text, f'closed while fullscreen, {line} in {text!r}')
        finally:
            p.kill()

    def t_page_request():
        p = start('网页全屏', 'fullscreen.html')
        try:
            w = s.find_window('^网页全屏   V1\\.3$', pid=p.proc.pid)
            wait_for(lambda: s.x.frame_rect(w) == (110, 70, 700, 500), 10, what='the saved frame')
            x, y = client_origin(s, w)
            wait_for(lambda: s.pixel(x + 100, y + 150) == '12d27e', 10, what='the page')
            s.run('xdotool', 'windowactivate', '--sync', str(w), check_rc=False)
            s.run('xdotool', 'mousemove', str(x + 100), str(y + 150), 'click', '1')
            wait_for(lambda: s.x.frame_rect(w) == SCREEN, 10, what="the page's fullscreen request taking the screen")
            s.keys(w, 'Escape')
            wait_for(lambda: s.x.frame_rect(w) == (110, 70, 700, 500), 10, what='Esc putting the frame back')
            check(wait_for(lambda: s.pixel(x + 100, y + 150) == '12d27e', 10, what='the page again'),
                  'the page is on show again')
            suite.close_and_wait(p, w)
        finally:
            p.kill()

    def t_zoom():
        p = start('缩放', 'zoom.html')
        try:
            w = s.find_window('^缩放   V1\\.3$', pid=p.proc.pid)
            wait_for(lambda: box_width(s, w) == 100, 15, what='the box at its own size')
            s.keys(w, 'ctrl+equal')
            s.keys(w, 'ctrl+plus')
            wait_for(lambda: box_width(s, w) == 125, 10, what='the box zoomed to 125 %')
            suite.close_and_wait(p, w)
            check('缩放=125\r\n' in p.ini_bytes().decode('gbk'), f'zoom saved: {p.ini_bytes()!r}')
        finally:
            p.kill()
        p = start('缩放', 'zoom.html', [('缩放', 125)])
        try:
            w = s.find_window('^缩放   V1\\.3$', pid=p.proc.pid)
            wait_for(lambda: box_width(s, w) == 125, 15, what='the next start at 125 %')
            # Ctrl with the wheel over the page.
            x, y = client_origin(s, w)
            s.run('xdotool', 'mousemove', str(x + 350), str(y + 300))
            s.run('xdotool', 'keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl')
            wait_for(lambda: box_width(s, w) == 150, 10, what='Ctrl with the wheel zooming in')
            s.keys(w, 'ctrl+0')
            wait_for(lambda: box_width(s, w) == 100, 10, what='Ctrl+0 back to the page size')
            wait_for(lambda: '缩放=100\r\n' in (p.ini_bytes() or b'').decode('gbk'), 5, what='the reset written')
            suite.close_and_wait(p, w)
        finally:
            p.kill()

    def t_mute():
        p = start('静音', 'zoom.html')
        try:
            w = s.find_window('^静音   V1\\.3$', pid=p.proc.pid)
            check(not mute_item_checked(), 'not muted at first')
            s.keys(w, 'ctrl+m')
            wait_for(mute_item_checked, 10, what='the mute item checked')
            check('静音=1\r\n' in p.ini_bytes().decode('gbk'), f'mute saved: {p.ini_bytes()!r}')
            suite.close_and_wait(p, w)
        finally:
            p.kill()
        p = start('静音', 'zoom.html', [('静音', 1)])
        try:
            w = s.find_window('^静音   V1\\.3$', pid=p.proc.pid)
            wait_for(mute_item_checked, 10, what='still muted at the next start')
            choose_menu_item(atspi_app(), '网页静音')
            wait_for(lambda: not mute_item_checked(), 10, what='unmuted from the menu')
            wait_for(lambda: '静音=0\r\n' in p.ini_bytes().decode('gbk'), 5, what='the unmute written')
            suite.close_and_wait(p, w)
        finally:
            p.kill()

    suite.test('F11 covers the monitor and restores the exact frame; closing saves the frame from before', t_f11)
    suite.test("a page's requestFullscreen() from a click takes the screen and Esc leaves it", t_page_request)
    suite.test('zoom keys and Ctrl with the wheel zoom the whole page, remembered; Ctrl+0 resets', t_zoom)
    suite.test('Ctrl+M and the menu mute the page, the item checked, remembered', t_mute)
