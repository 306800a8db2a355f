#!/usr/bin/env bash
# The LV2 in jalv.gtk3, a GTK host of another make, under a window manager, driven as a user drives
# it: a click on the host's title bar and one on the board (each gives the keyboard focus to the
# host's window first), then SAVE, a name typed with letters that are shortcuts elsewhere, and
# Return. The preset must hold the typed name, and the shortcuts must not have fired. Then SAVE
# again with the same name: the replace dialog answers Escape.
#
#   tests/host/jalv-save-dialog.sh <build folder>
#
# Runs on the current display (ctest gives it a virtual one with openbox, see CMakeLists.txt); needs
# jalv, jackd2, xdotool and x11-utils. The jack server, jalv and the presets are its own.
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
uri="$(sed -n 's/^set(ZINTAR_LV2_URI "\(.*\)")$/\1/p' "$root/CMakeLists.txt")"
layout="$build/zintar_layout"

home="$(mktemp -d)"
server="zintar-jalv-$$"
jack="" host=""
finish() {
    kill $host 2>/dev/null || true
    sleep 0.5
    kill $jack 2>/dev/null || true
    rm -rf "$home"
}
trap finish EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

jackd -n "$server" -r -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
jack=$!
jack_wait -s "$server" -w -t 10 >/dev/null 2>&1 || fail "the jack server did not start"

HOME="$home" JACK_DEFAULT_SERVER="$server" LV2_PATH="$build/PelivornZintar_artefacts/Release/LV2" \
    jalv.gtk3 "$uri" >"$home/jalv.log" 2>&1 &
host=$!
top=""
for _ in $(seq 1 150); do
    top="$(xdotool search --onlyvisible --name "Pelivorn Zintar" 2>/dev/null | head -n 1 || true)"
    [ -n "$top" ] && break
    sleep 0.2
done
[ -n "$top" ] || fail "jalv showed no window"
sleep 2

# The instrument's own window: the innermost of the host's windows as large as the instrument's
# smallest size (the host frames it below its menu bar).
read -r width height x y < <(xwininfo -tree -id "$top" |
    sed -n 's/.* \([0-9]\+\)x\([0-9]\+\)+-\?[0-9]\++-\?[0-9]\+ \++\(-\?[0-9]\+\)+\(-\?[0-9]\+\)$/\1 \2 \3 \4/p' |
    awk '$1 >= 1160 && $2 >= 640' | tail -n 1) || true
[ -n "${width:-}" ] || fail "no instrument window inside jalv's"
# Where a control's centre is on screen.
centre() { "$layout" "$width" "$height" | awk -v c="$1" -v x="$x" -v y="$y" \
    '$1 == c { printf "%d %d\n", x + $2 + $4 / 2, y + $3 + $5 / 2 }'; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.5; }

presets="$home/.config/Pelivorn/ZINTAR/Presets"
eval "$(xdotool getwindowgeometry --shell "$top")"
click $((X + WIDTH / 2)) $((Y - 10)) # the host's title bar (the window manager's frame)
read -r bx by < <(centre board)
click "$bx" "$by"
read -r sx sy < <(centre save)
click "$sx" "$sy"
xdotool type --delay 60 "gb song"
sleep 0.3
xdotool key Return
for _ in $(seq 1 50); do
    [ -f "$presets/gb song.zintar" ] && break
    sleep 0.2
done
[ -f "$presets/gb song.zintar" ] || fail "no preset \"gb song\" (presets: $(ls "$presets" 2>/dev/null | tr '\n' ' '))"
grep -q '<PARAM id="canvas" value="0' "$presets/gb song.zintar" || fail "\"g\" switched to the grid layer"

# The same name again: the replace dialog, and Escape leaves the one preset there is.
click "$sx" "$sy"
xdotool key Return
sleep 0.5
xdotool key Escape
sleep 0.5
[ "$(ls "$presets" | wc -l)" -eq 1 ] || fail "more presets than one: $(ls "$presets" | tr '\n' ' ')"
echo "jalv.gtk3: the save dialog took the typed name"
