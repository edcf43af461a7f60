#!/usr/bin/env bash
# Builds the viewer and starts it, with any arguments (a reconstruction to open,
# its options), which keep their meaning: relative paths are taken from the
# folder the script is run in. With no display it runs the viewer in a private
# virtual X server instead, saves a screenshot of the first frame (to the
# --screenshot given, else build/orbitview-first-frame.png) and prints the path
# of the PNG. ORBITVIEW_VIEWER names a viewer binary to run instead of building one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${VIEWER_PACKAGES[@]}"

viewer=${ORBITVIEW_VIEWER:-}
if [ -z "$viewer" ]; then
    (cd "$root" && build_viewer)
    viewer=$root/$VIEWER_BINARY
fi

if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY: running the viewer in a virtual X server for a screenshot" >&2
    if [ $# -eq 0 ]; then
        exec bash "$root/scripts/screenshot.sh" "$root/build/orbitview-first-frame.png"
    fi
    out=
    previous=
    for a in "$@"; do
        [ "$previous" = --screenshot ] && out=$a
        previous=$a
    done
    extra=()
    if [ -z "$out" ]; then
        out=$root/build/orbitview-first-frame.png
        mkdir -p "$root/build"
        extra=(--screenshot "$out")
    fi
    LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
        "$viewer" "$@" "${extra[@]}"
    echo "$out"
    exit 0
fi

exec -a orbitview "$viewer" "$@"
