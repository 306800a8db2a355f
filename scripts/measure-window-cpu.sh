#!/usr/bin/env bash
# Reads what a process showing the instrument's window costs while the user does nothing: the share
# of one core its threads take (user and system time from /proc) over a quiet stretch, with the
# pointer resting on the board or away from the window. It runs under its own virtual X server.
#
#   scripts/measure-window-cpu.sh <vst3|lv2|jalv|standalone> <playing|stopped> <strokes> <board|away> [<seconds>] [<bundle>]
#
# vst3 and lv2 load the plug-in into this project's own host (plugin_host_tests --hold-window), with
# a drawing of <strokes> strokes and the host's transport rolling or stopped; <bundle> loads another
# build's bundle instead. jalv loads the LV2 into jalv.gtk3, a host of another make, on a JACK server
# with a dummy sound card (packages jalv and jackd2), with the same drawing and JACK's transport
# rolling or stopped; only jalv's own process is measured, not the server's. standalone starts the
# stand-alone program as it is (its saved drawing, no sound card: its transport does not move).
# Needs xdotool. Prints one line: the share of a core in percent, and the process's wake-ups a second.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZINTAR_BUILD_DIR:-$root/build/release}"
if [ $# -lt 4 ]; then
    sed -n '2,14p' "$0" >&2
    exit 2
fi
kind="$1" transport="$2" strokes="$3" pointer="$4" seconds="${5:-20}" bundle="${6:-}"

if [ -z "${ZINTAR_MEASURE_INNER:-}" ]; then
    exec env ZINTAR_MEASURE_INNER=1 xvfb-run -a -s "-screen 0 1700x1100x24" "$0" "$@"
fi

settle=4
host="$build/plugin_host_tests_artefacts/Release/plugin_host_tests"
pid="" server="" roller="" state=""
stop() {
    kill $pid $roller 2>/dev/null || true
    sleep 0.5
    kill $server 2>/dev/null || true
    if [ -n "$state" ]; then rm -rf "$state"; fi
}
trap stop EXIT

case "$kind" in
    vst3|lv2)
        "$host" --hold-window "$kind" $((settle + seconds + 4)) "$transport" "$strokes" ${bundle:+"$bundle"} >/dev/null 2>&1 &
        ;;
    jalv)
        lv2="$build/PelivornZintar_artefacts/Release/LV2"
        state="$(mktemp -d)"
        "$host" --lv2-state "$strokes" "$state/drawing" >/dev/null
        jackd -r -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
        server=$!
        sleep 2
        if [ "$transport" = playing ]; then
            # jack_transport rolls the transport (with a tempo) and quits when this script closes
            # the other end of its input.
            mkfifo "$state/transport"
            jack_transport <"$state/transport" >/dev/null 2>&1 &
            roller=$!
            exec 3>"$state/transport"
            printf 'master\nplay\n' >&3
        fi
        uri="$(sed -n 's/^set(ZINTAR_LV2_URI "\(.*\)")$/\1/p' "$root/CMakeLists.txt")"
        LV2_PATH="${bundle:-$lv2}" jalv.gtk3 -l "$state/drawing" "$uri" >/dev/null 2>&1 &
        ;;
    standalone)
        "$build/PelivornZintar_artefacts/Release/Standalone/Pelivorn Zintar" >/dev/null 2>&1 &
        ;;
    *)
        echo "unknown kind: $kind" >&2
        exit 2
        ;;
esac
pid=$!

window=""
for _ in $(seq 1 100); do
    window="$(xdotool search --onlyvisible --name "Zintar" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
done
if [ -z "$window" ]; then
    echo "the window did not appear" >&2
    exit 1
fi
eval "$(xdotool getwindowgeometry --shell "$window")"
if [ "$pointer" = board ]; then
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3))
else
    xdotool mousemove 1690 1090
fi
sleep "$settle"

# User and system time: fields 14 and 15, counted after the name in brackets, which may hold spaces.
ticks() { sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
# How often the process's threads went to sleep waiting for something: its wake-ups, a steadier
# figure than a share of a core on a busy machine.
sleeps() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }
start="$(ticks)" slept="$(sleeps)"
sleep "$seconds"
end="$(ticks)" woke="$(sleeps)"
hz="$(getconf CLK_TCK)"
awk -v d=$((end - start)) -v hz="$hz" -v s="$seconds" -v w=$((woke - slept)) \
    'BEGIN { printf "%.2f %.0f\n", 100.0 * d / hz / s, w / s }'
