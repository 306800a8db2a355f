#!/usr/bin/env bash
# One command for a newcomer: install what is needed, build the Standalone program (only what it
# needs), and start it. Without a display it starts under a virtual X server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" PelivornZintar_Standalone
app="${ZINTAR_BUILD_DIR:-$root/build/release}/PelivornZintar_artefacts/Release/Standalone/Pelivorn Zintar"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting under a virtual X server (xvfb-run)."
    exec xvfb-run -a "$app" "$@"
fi
exec "$app" "$@"
