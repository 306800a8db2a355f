#!/usr/bin/env bash
# Runs a command on the current X display with a window manager (openbox) managing its windows, as
# on every desktop: keyboard focus then follows the manager, not the pointer.
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
trap 'kill $manager 2>/dev/null || true' EXIT
# Wait until the manager has taken the screen (it names itself on the root window).
for _ in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
        break
    fi
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || { echo "openbox did not start" >&2; exit 1; }
"$@"
