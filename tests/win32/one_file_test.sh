#!/usr/bin/env bash
# webgame-shell.exe alone, as players copy it: run by tests/suites/win32.sh
# with DISPLAY, WINEPREFIX and the Wine variables set, after the smoke test
# (which needs a prefix without a runtime; this one takes its own out again):
#   one_file_test.sh EXE WINE-LOADER WORK-DIR PROBE FAKE-RUNTIME-DLL PACKAGE-DIR ARCH
#
# The fake runtime (fake_webview2.h) is installed for the prefix and drives
# the program from inside, as a page would: it asks for every file of the
# emulator's npm package (PACKAGE-DIR) and for addresses that must be
# refused, and writes down what the program answered. PROBE
# (window_probe.exe) sends menu commands and reads the shortcut back through
# the shell's link object. ARCH is the runtime DLL's folder, x86 or x64.
#
#  1. The exe alone in an empty folder serves the package's files byte for
#     byte with their content types, refuses everything else under its host,
#     answers the watchdog's report, and makes no folder beside itself.
#  2. A folder "ruffle" beside the exe is not read. 高画质 (with the runtime)
#     is written to yxq.ini when chosen; 创建桌面快捷方式 makes one shortcut on
#     the desktop named after the game (Chinese kept), starting this exe in
#     its folder, its icon beside the exe; made again, it is the same one.
#  3. Without the runtime (the WebBrowser control): the log says it plays no
#     Flash, and 高画质 is not offered (choosing its command changes nothing).
set -euo pipefail
exe=$1
wine_loader=$2
work=$3
probe=$4
fake_dll=$5
package=$6
arch=$7

fail() {
    echo "one-file test: $*" >&2
    exit 1
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
gbk() { printf "$1" | iconv -f UTF-8 -t GBK; }

mkdir -p "$work"
client_state='HKCU\SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
# The runtime's entry is looked up in the registry's 32-bit view.
view=()
[ "$arch" = x64 ] && view=(/reg:32)
runtime_unix="$WINEPREFIX/drive_c/wgs-fake-runtime/Application/120.0.2210.91"
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    "$wine_loader" reg delete "$client_state" /f "${view[@]}" >/dev/null 2>&1 || true
    "$wine_loader" reg delete "$shell_folders" /v Desktop /f >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX/drive_c/wgs-fake-runtime"
}
trap cleanup EXIT

install_runtime() {
    mkdir -p "$runtime_unix/EBWebView/$arch"
    cp "$fake_dll" "$runtime_unix/EBWebView/$arch/EmbeddedBrowserWebView.dll"
    "$wine_loader" reg add "$client_state" /v EBWebView /t REG_SZ /d 'C:\wgs-fake-runtime\Application\120.0.2210.91' \
        /f "${view[@]}" >/dev/null 2>&1 || fail "could not install the fake runtime"
}
# The prefix's own desktop is the user's home folder: the test's own instead.
mkdir -p "$work/desktop"
"$wine_loader" reg add "$shell_folders" /v Desktop /t REG_EXPAND_SZ /d "$(winpath "$work/desktop")" /f >/dev/null 2>&1 ||
    fail "could not name the test's desktop"

title="造梦西游   V1.3"
start() {  # start FOLDER DRIVE-FOLDER FETCH-LIST
    mkdir -p "$2"
    (cd "$1" && WGS_FAKE_DRIVE="$(winpath "$2")" WGS_FAKE_FETCH="$3" exec "$wine_loader" ./webgame-shell.exe) &
    program_pid=$!
    for _ in $(seq 300); do
        "$wine_loader" "$probe" find "$(hex "$title")" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    fail "no window titled \"$title\" appeared"
}
command() { "$wine_loader" "$probe" command "$(hex "$title")" "$1" >/dev/null 2>&1 || fail "could not send command $1"; }
stop() {
    "$wine_loader" "$probe" close "$(hex "$title")" >/dev/null 2>&1 || fail "could not close the window"
    local status=0
    wait "$program_pid" || status=$?
    program_pid=""
    [ "$status" -eq 0 ] || fail "exit code $status, not 0"
}
wait_for() {  # wait_for FILE SECONDS
    for _ in $(seq $(($2 * 5))); do
        [ -e "$1" ] && return 0
        sleep 0.2
    done
    return 1
}

# ---- 1. the exe alone
install_runtime
game="$work/one file"
mkdir -p "$game"
cp "$exe" "$game/webgame-shell.exe"
gbk '[请勿随便修改此配置文件]\r\n名称=造梦西游\r\n地址=http://game.example/\r\n' >"$game/yxq.ini"
files=()
for f in "$package"/*.js "$package"/*.wasm; do files+=("$(basename "$f")"); done
[ "${#files[@]}" -ge 3 ] || fail "the package has no emulator files at $package"
host=https://ruffle.webgame-shell.example/
refused=(ruffle.js.map LICENSE_MIT package.json README.md "" "..%5Cyxq.ini" "sub/ruffle.js")
fetch=""
for f in "${files[@]}" "${refused[@]}"; do fetch+="$host$f|"; done
fetch+="https://report.webgame-shell.example/stalled"
start "$game" "$work/drive1" "$fetch"
wait_for "$work/drive1/done" 120 || fail "the fake runtime did not finish asking"
n=0
for f in "${files[@]}"; do
    n=$((n + 1))
    answer="$work/drive1/$n.answer"
    [ "$(head -n1 "$answer")" = 200 ] || fail "$f: $(tr '\n' ' ' <"$answer")"
    case "$f" in
    *.wasm) type=application/wasm ;;
    *) type=text/javascript ;;
    esac
    grep -qx "Content-Type: $type" "$answer" || fail "$f is not served as $type: $(tr '\n' ' ' <"$answer")"
    grep -qx "Access-Control-Allow-Origin: \*" "$answer" || fail "$f is not readable by every page"
    cmp -s "$work/drive1/$n.body" "$package/$f" || fail "$f is not the package's, byte for byte"
done
echo "the exe alone serves the package's ${#files[@]} files byte for byte, with their content types"
for f in "${refused[@]}"; do
    n=$((n + 1))
    [ "$(head -n1 "$work/drive1/$n.answer")" = 404 ] && [ ! -s "$work/drive1/$n.body" ] ||
        fail "\"$f\" under the emulator's host was not refused: $(tr '\n' ' ' <"$work/drive1/$n.answer")"
done
n=$((n + 1))
[ "$(head -n1 "$work/drive1/$n.answer")" = 204 ] || fail "the watchdog's report was not answered"
echo "nothing else under the emulator's host: ${#refused[@]} addresses refused; the report host answers"
stop
# A player who never chose 高画质 gets no line of it.
! grep -q "$(gbk '高画质')" "$game/yxq.ini" || fail "高画质 was written although the player never chose it"
leftover=$(cd "$game" && ls -A | grep -v -x -e webgame-shell.exe -e yxq.ini -e webgame-shell.exe.WebView2 || true)
[ -z "$leftover" ] || fail "the program left beside itself: $leftover"

# ---- 2. a folder "ruffle" beside the exe is not read; 高画质; the shortcut
mkdir -p "$game/ruffle"
echo "not the emulator" >"$game/ruffle/ruffle.js"
start "$game" "$work/drive2" "${host}ruffle.js"
wait_for "$work/drive2/done" 60 || fail "the fake runtime did not finish asking"
cmp -s "$work/drive2/1.body" "$package/ruffle.js" || fail "the folder ruffle beside the exe was read"
echo "a folder ruffle beside the exe is not read"
command 1208
command 1209
link="$work/desktop/造梦西游.lnk"
wait_for "$link" 20 || fail "no shortcut named after the game on the desktop: $(ls -A "$work/desktop")"
command 1209
sleep 2
[ "$(ls -A "$work/desktop" | wc -l)" = 1 ] || fail "the shortcut made again is not the same one: $(ls -A "$work/desktop")"
mapfile -t fields < <("$wine_loader" "$probe" link "$(winpath "$link")" 2>/dev/null | tr -d '\r')
[ "${fields[0]-}" = "$(winpath "$game/webgame-shell.exe")" ] || fail "the shortcut starts \"${fields[0]-}\""
[ "${fields[1]-x}" = "" ] || fail "the shortcut passes arguments: \"${fields[1]}\""
[ "${fields[2]-}" = "$(winpath "$game")" ] || fail "the shortcut's working folder is \"${fields[2]-}\""
[ "${fields[3]-}" = "$(winpath "$game/webgame-shell.ico"),0" ] || fail "the shortcut's icon is \"${fields[3]-}\""
[ "$(od -An -tx1 -N6 "$game/webgame-shell.ico" | tr -d ' \n')" = 000001000100 ] ||
    fail "webgame-shell.ico is not an icon file"
echo "one shortcut 造梦西游.lnk, made twice: it starts the exe in its folder, with its icon beside it"
stop
grep -q "$(gbk '高画质=1')" "$game/yxq.ini" || fail "高画质 chosen with the runtime was not kept in yxq.ini"
echo "高画质, chosen with the runtime, is kept in yxq.ini"

# ---- 3. without the runtime: the control, no Flash, no 高画质
"$wine_loader" reg delete "$client_state" /f "${view[@]}" >/dev/null 2>&1 || true
start "$game" "$work/drive3" ""
command 1208
sleep 1
stop
grep -q "it plays no Flash" "$game/webgame-shell.log" || fail "the log does not say the control plays no Flash"
# Chosen where it is offered, the item would have turned it off.
grep -q "$(gbk '高画质=1')" "$game/yxq.ini" || fail "高画质 was chosen where the control shows the page"
echo "without the runtime: the log says the control plays no Flash, and 高画质 is not offered"
echo "one-file test passed"
