#!/usr/bin/env bash
# webgame-shell left for half an hour on the animated canvas page and on the
# animated Flash movie at once (a screen each): distinct memory of the whole
# process tree and the frame rate, every minute. Not part of ./test.sh.
# Usage: bench/soak.sh [MINUTES]   (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
minutes=${1:-30}

scripts/install-deps.sh gtk bench

build=build/bench
cmake -S . -B "$build" -DWGS_GTK=ON -DWGS_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target webgame-shell >/dev/null

# Page frame numbers in /proc/<pid>/pagemap are visible to root only.
[ "$(id -u)" -eq 0 ] || { echo "soak.sh: run as root (pagemap)" >&2; exit 2; }
exec /usr/bin/python3 bench/soak.py --exe "$build/webgame-shell" --pages bench/pages --minutes "$minutes"
