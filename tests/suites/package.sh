#!/usr/bin/env bash
# The Debian package of the Linux program: built with cpack from a release
# build, its contents, launcher and metadata validated, installed with apt,
# the installed program run as a user on a virtual screen (where yxq.ini goes,
# game folders side by side, a launcher of a game), and removed again.
# Installs and removes a package: runs as root (through sudo when started as a user).
set -euo pipefail
cd "$(dirname "$0")/../.."
# Installing a package, and running the program as another user, take root.
[ "$(id -u)" -eq 0 ] || exec sudo -E bash "$0" "$@"
scripts/install-deps.sh gtk package
build=build/package
cmake -S . -B "$build" -DWGS_GTK=ON -DWGS_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
rm -f "$build"/webgame-shell_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
# A session bus of its own: the accessibility bus hangs off it.
exec dbus-run-session -- /usr/bin/python3 tests/package/package_tests.py --build "$build"
