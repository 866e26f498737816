#!/usr/bin/python3
"""Hours, not seconds: webgame-shell left on an animated page for half an hour.

Two copies of the program run at once, each on a screen of its own (Xvfb
1024x768 with openbox, window maximized): one on the canvas page (200 circles
redrawn every animation frame), one on the generated Flash movie (150 squares
moving every frame at 30 frames a second). Every minute the script records
each one's frame rate (the canvas from its page's beacons over that minute, the
movie from a row of its screen over 5 s), the distinct physical memory of its
whole process tree (each page frame counted once, from /proc/<pid>/pagemap)
and the CPU seconds the tree used in that minute.

Prints one line a minute, then the memory at 1, 10 and 30 minutes (or at 1,
a third of the run and its end, for other lengths) and the growth from the
first minute to the last. Needs root, as measure.py does.
"""

import argparse
import os
import shutil
import statistics
import tempfile
import time

import measure

MIB = 1024 * 1024


class Soaked:
    """One program on one page on one screen, measured every minute."""

    def __init__(self, kind, exe, pages, scratch):
        self.kind = kind
        self.env = dict(os.environ, HOME=os.path.join(scratch, kind, 'home'),
                        XDG_CACHE_HOME=os.path.join(scratch, kind, 'cache'),
                        XDG_CONFIG_HOME=os.path.join(scratch, kind, 'config'),
                        XDG_DATA_HOME=os.path.join(scratch, kind, 'data'), NO_AT_BRIDGE='1')
        self.env.pop('WAYLAND_DISPLAY', None)
        self.screen = measure.Screen(self.env)
        self.bus = measure.session_bus(self.env)
        self.server = measure.Server(pages)
        self.programs = measure.Programs(exe, None, os.path.join(scratch, kind), self.env)
        os.makedirs(os.path.join(scratch, kind), exist_ok=True)
        page = 'anim.html' if kind == 'canvas' else 'flash-anim.html'
        self.started = time.monotonic()
        self.proc = self.programs.start('webgame-shell', self.server.url(page))
        self.samples = []  # (minute, distinct bytes, frames/s, CPU s)
        time.sleep(1.0)
        self.ticks = measure.cpu_ticks(measure.tree(self.proc.pid))

    def sample(self, minute, since):
        if self.kind == 'canvas':
            fps = self.server.frame_rate(since, time.monotonic())
        else:
            fps = measure.screen_rate(self.screen)
        pids = measure.tree(self.proc.pid) if self.proc.poll() is None else []
        distinct = measure.memory(pids)[0] if pids else None
        ticks = measure.cpu_ticks(pids)
        cpu = None
        if self.ticks is not None and pids:
            cpu = sum(ticks[p] - self.ticks.get(p, 0) for p in ticks) / measure.TICKS
        self.ticks = ticks
        self.samples.append((minute, distinct, fps, cpu))
        return distinct, fps, cpu

    def close(self):
        measure.stop(self.proc)
        self.server.shutdown()
        self.bus.kill()
        self.bus.wait()
        self.screen.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--pages', required=True)
    parser.add_argument('--minutes', type=int, default=30)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix='wgs-soak-')
    pages = measure.prepare_pages(args.pages, scratch, args.exe)
    runs = []
    try:
        runs = [Soaked(kind, args.exe, pages, scratch) for kind in ('canvas', 'movie')]
        start = time.monotonic()
        print('minute | canvas: distinct memory, frames/s, CPU s | movie: distinct memory, frames/s, CPU s',
              flush=True)
        for minute in range(1, args.minutes + 1):
            since = start + (minute - 1) * 60
            time.sleep(max(0.0, start + minute * 60 - time.monotonic()))
            cells = []
            for run in runs:
                distinct, fps, cpu = run.sample(minute, max(since, start + 5))
                cells.append(f'{distinct / MIB:.0f} MiB, {fps:.0f}, {cpu:.1f}'
                             if distinct and fps is not None and cpu is not None else 'gone')
            print(f'{minute:6d} | ' + ' | '.join(cells), flush=True)
    finally:
        for run in runs:
            run.close()
        shutil.rmtree(scratch, ignore_errors=True)

    checkpoints = sorted({1, max(1, round(args.minutes / 3)), args.minutes})
    print()
    for run in runs:
        by_minute = {m: d for m, d, _, _ in run.samples}
        rates = [f for _, _, f, _ in run.samples if f is not None]
        cpus = [c for _, _, _, c in run.samples if c is not None]
        marks = ', '.join(f'{m} min {by_minute[m] / MIB:.0f} MiB' if by_minute.get(m) else f'{m} min gone'
                          for m in checkpoints)
        first, last = by_minute.get(1), by_minute.get(args.minutes)
        growth = f'{(last / first - 1) * 100:+.1f} %' if first and last else 'n/a'
        rate = (f'{statistics.median(rates):.0f} frames/s (min {min(rates):.0f}, max {max(rates):.0f})'
                if rates else 'n/a')
        cpu = f'{statistics.median(cpus):.1f} CPU s a minute' if cpus else 'CPU n/a'
        print(f'{run.kind}: {marks}; growth first to last minute {growth}; {rate}; {cpu}')


if __name__ == '__main__':
    main()
