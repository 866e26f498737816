#!/usr/bin/env bash
# Flash content in the Linux build: the address mapping of local games, a
# generated movie played by the injected emulator on a virtual screen (as
# game pages embed it, from the local disk, with the renderer watchdog), and
# the same in webgame-shell itself; a movie's XMLSocket through the program's
# socket bridge; movies and data from other hosts, and the bounds of their
# route against a page that loads without end; a local game's files kept
# from web frames inside it; saves that stay with their site.
set -uo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh flash || exit 1
build=build/flash-test
cmake -S . -B "$build" -DWGS_GTK=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null || exit 1
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" || exit 1
status=0
# The frame script and style that the program embeds parse as they stand.
node tests/flash/check_frame_files.js src/platform/flash/frame.js src/platform/flash/frame.css ||
  status=1
# A home folder of its own: a game lying directly in it is served alone.
home=$(mktemp -d)
HOME=$home "$build"/tests/flash/wgs_flash_tests || status=1
rm -rf "$home"
/usr/bin/python3 tests/flash/flash_tests.py --build "$build" || status=1
# The socket bridge's contract, the same cases the Windows bridge answers.
/usr/bin/python3 tests/contract/socket_bridge_contract.py -- "$build"/tests/flash/socket_bridge_host || status=1
# Movies' sockets through the program's bridge, against game servers on the loopback.
/usr/bin/python3 tests/flash/socket_tests.py --build "$build" || status=1
# Movies and their data from other hosts, under their crossdomain.xml, and a
# hostile page that tries the route their loads take.
/usr/bin/python3 tests/flash/xhost_tests.py --build "$build" || status=1
# A web frame inside a local game against the game's files.
/usr/bin/python3 tests/flash/local_game_frames_tests.py --build "$build" || status=1
# A session bus of its own: the accessibility bus hangs off it.
dbus-run-session -- /usr/bin/python3 tests/flash/program_tests.py --build "$build" || status=1
# A game's saves stay with their site: pages of host names on the loopback.
dbus-run-session -- /usr/bin/python3 tests/flash/saves_tests.py --build "$build" || status=1
# The route's bounds against a hostile page: memory, descriptors, the page's
# loads ending with it, the whole-load time, and yxq.ini written all the same.
dbus-run-session -- /usr/bin/python3 tests/flash/route_bounds_tests.py --build "$build" || status=1
exit $status
