#!/usr/bin/env bash
# The Flash emulator's renderers (canvas, webgl, wgpu-webgl) in webgame-shell
# as it ships, on this machine's GL: CPU of the process tree and of the X
# server, frames on the screen and whether filters are drawn, for the
# benchmark's moving movie and one with glow and drop shadows (renderers.py
# says how). Not part of ./test.sh: about 20 minutes for 5 rounds.
# Usage: bench/renderers.sh [RUNS]   (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-5}

scripts/install-deps.sh gtk bench

build=build/bench
cmake -S . -B "$build" -DWGS_GTK=ON -DWGS_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target webgame-shell >/dev/null
exec /usr/bin/python3 bench/renderers.py --exe "$build/webgame-shell" --runs "$runs"
