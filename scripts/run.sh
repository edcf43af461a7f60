#!/usr/bin/env bash
# Builds the viewer and starts it, with any arguments (a reconstruction to open,
# its options). With no display it runs the viewer in a private virtual X server
# instead, saves a screenshot of the first frame and prints the path of the PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${VIEWER_PACKAGES[@]}"

if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY: running the viewer in a virtual X server for a screenshot" >&2
    if [ $# -eq 0 ]; then
        exec bash scripts/screenshot.sh build/orbitview-first-frame.png
    fi
    build_viewer
    out=build/orbitview-first-frame.png
    LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
        "$VIEWER_BINARY" "$@" --screenshot "$out"
    echo "$out"
    exit 0
fi

build_viewer
exec -a orbitview "$VIEWER_BINARY" "$@"
