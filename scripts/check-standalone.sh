#!/usr/bin/env bash
# Starts the Standalone program under a virtual display, lets it run a few seconds, and checks
# that it is still alive (no crash at start-up), then closes it.
set -euo pipefail
build="$1"
app="$build/PelivornZintar_artefacts/Release/Standalone/Pelivorn Zintar"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a "$app" > "$home/log" 2>&1 &
pid=$!
sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
    echo "The Standalone program exited early:"; cat "$home/log"; exit 1
fi
pkill -TERM -P "$pid" 2>/dev/null || true
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "Standalone ran."
