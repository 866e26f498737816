#!/usr/bin/env bash
# What carrying the Flash emulator inside webgame-shell.exe costs, under Wine
# with the tests' fake WebView2 runtime (which stands in for the runtime's
# engine, so pages are not drawn: "shown" is the program handing the game's
# address to the runtime):
#   the exe's size;
#   the time from the process's start to the game's address handed over;
#   the memory of the program's own process (resident, of it private and
#   file-backed) once the page is there,
# for the same program built without the emulator inside and with it, on a
# page without Flash, and with it on a page with Flash (every file of the
# emulator asked for and read to its end, as the runtime reads them). Medians
# of RUNS (5) fresh starts, each from a new folder with the exe alone.
#
#   bench/win32-one-file.sh [RUNS]
#
# Builds build/win32 (or build/win64 where this machine runs no 32-bit code)
# and runs in a Wine prefix and X display of its own. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
root=$(pwd)

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    dir=build/win32 toolchain=mingw-i686.cmake arch=x86 view=()
    export WINEARCH=win32
    wine_loader=/usr/bin/wine
else
    dir=build/win64 toolchain=mingw-x86_64.cmake arch=x64 view=(/reg:32)
    export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
    wine_loader=/usr/lib/wine/wine64
fi
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(nproc)" --target webgame-shell webgame-shell-without-emulator window_probe \
    fake_webview2_runtime >/dev/null
package=$dir/npm/node_modules/@ruffle-rs/ruffle

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
"$wine_loader" wineboot -i >/dev/null 2>&1 || true
wineserver -w || true
runtime="$WINEPREFIX/drive_c/wgs-fake-runtime/Application/120.0.2210.91/EBWebView/$arch"
mkdir -p "$runtime"
cp "$dir/tests/win32/fake_webview2_runtime.dll" "$runtime/EmbeddedBrowserWebView.dll"
"$wine_loader" reg add 'HKCU\SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
    /v EBWebView /t REG_SZ /d 'C:\wgs-fake-runtime\Application\120.0.2210.91' /f "${view[@]}" >/dev/null 2>&1

winpath() { printf 'Z:%s' "${1//\//\\}"; }
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
title=$(hex "bench   V1.3")
flash=""
for f in "$package"/*.js "$package"/*.wasm; do flash+="https://ruffle.webgame-shell.example/$(basename "$f")|"; done
flash=${flash%|}

# one EXE FETCH: "<ms to the address> <VmRSS kB> <RssAnon kB> <RssFile kB>"
one() {
    local folder drive pid=""
    folder=$(mktemp -d "$work/run.XXXXXX")
    drive="$folder/drive"
    mkdir -p "$drive"
    cp "$1" "$folder/webgame-shell.exe"
    printf '[请勿随便修改此配置文件]\r\n名称=bench\r\n地址=http://game.example/\r\n' | iconv -f UTF-8 -t GBK \
        >"$folder/yxq.ini"
    local started
    started=$(date +%s%3N)
    (cd "$folder" && WGS_FAKE_DRIVE="$(winpath "$drive")" WGS_FAKE_FETCH="$2" exec "$wine_loader" ./webgame-shell.exe) &
    for _ in $(seq 600); do [ -e "$drive/done" ] && break; sleep 0.1; done
    sleep 2
    for p in /proc/[0-9]*; do
        if { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -q 'webgame-shell.exe'; then
            grep -q '^VmRSS' "$p/status" 2>/dev/null && pid=${p#/proc/}
        fi
    done
    local navigated
    navigated=$(awk 'NR == 1 { print $2 }' "$drive/events")
    local rss anon file
    rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
    anon=$(awk '/^RssAnon/ { print $2 }' "/proc/$pid/status")
    file=$(awk '/^RssFile/ { print $2 }' "/proc/$pid/status")
    "$wine_loader" "$dir/tests/win32/window_probe.exe" close "$title" >/dev/null 2>&1 || true
    wait 2>/dev/null || true
    echo "$((navigated - started)) $rss $anon $file"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {  # report NAME EXE FETCH
    local lines=()
    for _ in $(seq "$runs"); do lines+=("$(one "$2" "$3")"); done
    local column
    printf '%-44s' "$1"
    for column in 1 2 3 4; do
        printf '%10s' "$(printf '%s\n' "${lines[@]}" | awk -v c="$column" '{ print $c }' | median)"
    done
    echo
}

echo "exe sizes (bytes): without the emulator $(stat -c %s "$dir/webgame-shell-without-emulator.exe"), with it $(stat -c %s "$dir/webgame-shell.exe")"
printf '%-44s%10s%10s%10s%10s\n' "medians of $runs starts" "start ms" "RSS kB" "private" "file"
report "without the emulator, a page without Flash" "$dir/webgame-shell-without-emulator.exe" ""
report "with it inside, a page without Flash" "$dir/webgame-shell.exe" ""
report "with it inside, a page with Flash" "$dir/webgame-shell.exe" "$flash"
