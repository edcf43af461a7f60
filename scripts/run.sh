#!/usr/bin/env bash
# Builds the viewer and starts it. With no display it runs the viewer in a
# private virtual X server instead, saves a screenshot of the first frame and
# prints the path of the PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${VIEWER_PACKAGES[@]}"

if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY: running the viewer in a virtual X server for a screenshot" >&2
    exec bash scripts/screenshot.sh build/orbitview-first-frame.png
fi

build_viewer
exec -a orbitview "$VIEWER_BINARY" "$@"
