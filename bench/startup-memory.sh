#!/usr/bin/env bash
# Startup time, memory, idle CPU, canvas animation and an animated Flash movie
# of webgame-shell side by side with the bare engine, surf (a minimal browser
# on the same engine) and chromium --app (what a shell built on a bundled
# Chromium costs), interleaved, maximized under openbox, with the X server's
# CPU beside each. Not part of ./test.sh: it takes about half an hour.
# Usage: bench/startup-memory.sh [RUNS [ANIM_RUNS]]   (defaults 7 and 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-7}
anim_runs=${2:-5}

scripts/install-deps.sh gtk bench

build=build/bench
cmake -S . -B "$build" -DWGS_GTK=ON -DWGS_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target webgame-shell >/dev/null
# shellcheck disable=SC2046
cc -O2 -o "$build/bare-engine" bench/bare_engine.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

# Page frame numbers in /proc/<pid>/pagemap are visible to root only.
[ "$(id -u)" -eq 0 ] || { echo "startup-memory.sh: run as root (pagemap)" >&2; exit 2; }
exec /usr/bin/python3 bench/measure.py --exe "$build/webgame-shell" --bare "$build/bare-engine" \
    --pages bench/pages --runs "$runs" --anim-runs "$anim_runs"
