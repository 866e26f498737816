#!/usr/bin/env bash
# Smoke test of webgame-shell.exe under Wine, run by tests/suites/win32.sh
# with DISPLAY, WINEPREFIX and the Wine variables set:
#   smoke_test.sh EXE WINE-LOADER WORK-DIR
#
# Wine has no HTML engine here (no Gecko in the prefix, no network), so the
# browser pane shows nothing: this test proves the wiring (window, caption,
# menu keys, the settings window, fullscreen, the zoom keys, the configuration
# file, the close box and the exit code, the control's document mode in the
# registry), not the rendering of pages.
#
# The program starts from a fresh folder whose name holds Chinese characters
# and a blank, and Wine runs in the machine's own locale (normally not code
# page 936): the caption must still read back as the right characters,
# because the program converts its GBK texts naming code page 936 itself.
set -euo pipefail
exe=$1
wine_loader=$2
work=$3

fail() {
    echo "smoke test: $*" >&2
    exit 1
}

# The X window (a Wine top-level) whose _NET_WM_NAME is exactly $1, or nothing.
find_window() {
    local id
    for id in $(xdotool search --name . 2>/dev/null); do
        if [ "$(xprop -id "$id" _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME(UTF8_STRING) = \"$1\"" ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

wait_for_window() {  # wait_for_window TITLE SECONDS
    local i
    for i in $(seq $(($2 * 5))); do
        find_window "$1" && return 0
        sleep 0.2
    done
    return 1
}

wait_until_gone() {  # wait_until_gone TITLE SECONDS
    local i
    for i in $(seq $(($2 * 5))); do
        find_window "$1" >/dev/null || return 0
        sleep 0.2
    done
    return 1
}

gbk() { printf "$1" | iconv -f UTF-8 -t GBK; }

# "X Y WIDTH HEIGHT" of the window (Wine's part of it, inside any frame of the window manager).
geometry() {
    xwininfo -id "$1" |
        awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /  Width/{w=$NF} /  Height/{h=$NF}
             END{print x, y, w, h}'
}

wait_for_geometry() {  # wait_for_geometry WINDOW "X Y WIDTH HEIGHT" SECONDS
    local i
    for i in $(seq $(($3 * 5))); do
        [ "$(geometry "$1")" = "$2" ] && return 0
        sleep 0.2
    done
    return 1
}

# The control's document mode for this exe: one value under the user's hive.
feature_key='HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION'
document_mode() {  # document_mode HIVE-KEY: the exe's value as `reg query` shows it, or nothing
    "$wine_loader" reg query "$1" /v webgame-shell.exe 2>/dev/null | tr -d '\r' |
        sed -n 's/^[[:space:]]*webgame-shell\.exe[[:space:]]*\(REG_[A-Z_]*\)[[:space:]]*\(.*\)$/\1 \2/p'
}
[ -z "$(document_mode "$feature_key")" ] || fail "the prefix is not fresh: a document mode is set already"

folder="$work/游戏 目录"
mkdir -p "$folder"
cp "$exe" "$folder/webgame-shell.exe"
ini="$folder/yxq.ini"

# A window manager gives the windows frames with a close box.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    kill "$wm_pid" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1

(cd "$folder" && exec "$wine_loader" ./webgame-shell.exe) &
program_pid=$!

main_title="未设置名称   V1.3"
main=$(wait_for_window "$main_title" 60) || fail "no window titled \"$main_title\" appeared"
echo "main window $main: \"$main_title\""
[ ! -e "$ini" ] || fail "yxq.ini was written at start"

# A fresh prefix has no WebView2 runtime: the control's pane is used, and the
# log beside the program says so in one line.
log="$folder/webgame-shell.log"
for _ in $(seq 50); do [ -s "$log" ] && break; sleep 0.2; done
[ "$(grep -c 'WebView2 runtime not used: no WebView2 runtime is installed' "$log" 2>/dev/null)" = 1 ] ||
    fail "the log beside the program does not say once why the WebView2 runtime was not used: $(cat "$log" 2>&1)"
[ "$(wc -l <"$log")" = 1 ] || fail "the log beside the program has more than one line: $(cat "$log")"
echo "fallback: the WebBrowser control, and one line in webgame-shell.log"

# F1 is a hotkey of the menu bar; the browser pane has the focus at this point.
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || xdotool windowfocus --sync "$main"
sleep 1
xdotool key F1
settings=$(wait_for_window "设置" 20) || fail "F1 did not open the window \"设置\""
echo "settings window $settings"

# The name box has the focus and holds the default name: append "2", then
# Tab, Tab to the 保存 button and press it with Space.
sleep 1
xdotool key End
xdotool type 2
xdotool key Tab Tab space
wait_until_gone "设置" 20 || fail "保存 did not close the settings window"
wait_for_window "未设置名称2   V1.3" 10 >/dev/null || fail "the caption did not take the saved name"

expected_saved=$(gbk '[请勿随便修改此配置文件]\r\n名称=未设置名称2\r\n地址=about:blank\r\n' | od -An -tx1)
actual_saved=$(od -An -tx1 <"$ini")
[ "$actual_saved" = "$expected_saved" ] || fail "yxq.ini after saving is not the expected GBK bytes:
$(iconv -f GBK -t UTF-8 <"$ini" | cat -A)"
echo "saved: 名称 and 地址 in GBK"

# F11: the main window covers the whole screen, without the frame of the
# window manager; F11 again, and Esc, put back exactly the frame from before.
screen=$(xwininfo -root | awk '/  Width/{w=$NF} /  Height/{h=$NF} END{print "0 0", w, h}')
framed=$(geometry "$main")
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || xdotool windowfocus --sync "$main"
sleep 0.5
for leave in F11 Escape; do
    xdotool key F11
    wait_for_geometry "$main" "$screen" 10 ||
        fail "F11 (before $leave) did not make the main window cover the screen: $(geometry "$main"), $(xprop -id "$main" _NET_WM_STATE)"
    xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN ||
        fail "the window manager was not told that the main window is fullscreen"
    xdotool key "$leave"
    wait_for_geometry "$main" "$framed" 10 || fail "$leave did not put back the frame $framed: $(geometry "$main")"
done
echo "fullscreen: F11 covers the screen ($screen); F11 and Esc put back $framed"

# Ctrl+= and Ctrl+Shift+= (which is Ctrl++) zoom the page in by two steps; the
# zoom is kept in yxq.ini.
xdotool key ctrl+equal
sleep 0.5
xdotool key ctrl+shift+equal
sleep 0.5

# The close box: the window manager asks the window to close (WM_DELETE_WINDOW).
wmctrl -i -c "$main"
status=0
for _ in $(seq 150); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after its window was closed"
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "exit code $status, not 0"
echo "exit code 0"

iconv -f GBK -t UTF-8 <"$ini" >"$work/yxq.utf8" || fail "yxq.ini is not GBK"
mapfile -t lines <"$work/yxq.utf8"
patterns=('\[请勿随便修改此配置文件\]' '名称=未设置名称2' '地址=about:blank' '缩放=125'
          '高度=-?[0-9]+' '宽度=-?[0-9]+' '左边=-?[0-9]+' '顶边=-?[0-9]+')
[ "${#lines[@]}" -eq "${#patterns[@]}" ] || fail "yxq.ini has ${#lines[@]} lines, not ${#patterns[@]}:
$(cat -A "$work/yxq.utf8")"
for i in "${!patterns[@]}"; do
    [[ "${lines[$i]}" =~ ^${patterns[$i]}$'\r'$ ]] ||
        fail "line $((i + 1)) of yxq.ini is not ${patterns[$i]} with CR LF:
$(cat -A "$work/yxq.utf8")"
done
echo "zoom and geometry written:" "${lines[@]:3}" | tr -d '\r'

mode=$(document_mode "$feature_key")
[ "$mode" = "REG_DWORD 0x2af9" ] || fail "the document mode after a start is \"$mode\", not REG_DWORD 0x2af9 (11001)"
machine_key=${feature_key/#HKCU/HKLM}
[ -z "$(document_mode "$machine_key")" ] || fail "a document mode was written under HKLM"
echo "registry: $feature_key\\webgame-shell.exe = $mode; nothing under HKLM"

# An older mode of another program's making is put right at the next start.
"$wine_loader" reg add "$feature_key" /v webgame-shell.exe /t REG_DWORD /d 7000 /f >/dev/null 2>&1 ||
    fail "could not set an older document mode"
[ "$(document_mode "$feature_key")" = "REG_DWORD 0x1b58" ] || fail "reg add did not take"
(cd "$folder" && exec "$wine_loader" ./webgame-shell.exe) &
program_pid=$!
main=$(wait_for_window "未设置名称2   V1.3" 60) || fail "the second start showed no window"
wmctrl -i -c "$main"
for _ in $(seq 150); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.2
done
wait "$program_pid" || fail "the second start did not end with exit code 0"
program_pid=""
mode=$(document_mode "$feature_key")
[ "$mode" = "REG_DWORD 0x2af9" ] || fail "an older document mode was left as \"$mode\""
echo "registry: the older mode 7000 became $mode at the next start"
echo "smoke test passed"
