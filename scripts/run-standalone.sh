#!/usr/bin/env bash
# One command for a newcomer: install what is needed, build, and start the Standalone program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
app="${ZINTAR_BUILD_DIR:-$root/build/release}/PelivornZintar_artefacts/Release/Standalone/Pelivorn Zintar"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting under a virtual X server (xvfb-run)."
    exec xvfb-run -a "$app" "$@"
fi
exec "$app" "$@"
