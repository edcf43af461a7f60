#!/usr/bin/env bash
# Builds the viewer, runs it in a private virtual X server with Mesa's
# software renderer and saves its first frame as a PNG (docs/screenshot.png
# unless another path is given). Prints the path of the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

# shellcheck source=scripts/deps.sh
. scripts/deps.sh

if [ -z "${ORBITVIEW_IN_XVFB:-}" ]; then
    ensure_packages "${BUILD_PACKAGES[@]}" "${VIEWER_PACKAGES[@]}"
    build_viewer
    ORBITVIEW_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$out"
fi

export LIBGL_ALWAYS_SOFTWARE=1
work=$(mktemp -d)
viewer=
cleanup() {
    if [ -n "$viewer" ] && kill -0 "$viewer" 2>/dev/null; then kill "$viewer"; fi
    rm -rf "$work"
}
trap cleanup EXIT

(exec -a orbitview "$VIEWER_BINARY") &
viewer=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^orbitview$' | head -n 1)
if [ -z "$window" ]; then
    echo "error: the viewer window did not appear" >&2
    exit 1
fi
# With no window manager the window sits at (-1, -1), partly off the screen.
xdotool windowmove --sync "$window" 0 0

# The first frame is on screen once two captures agree and show something.
shows_something() { [ "$(tail -c +20 "$1" | tr -d '\000' | wc -c)" -gt 0 ]; }
settled=
for _ in $(seq 100); do
    import -window "$window" "ppm:$work/now.ppm"
    if [ -f "$work/last.ppm" ] && cmp -s "$work/now.ppm" "$work/last.ppm" &&
        shows_something "$work/now.ppm"; then
        settled=1
        break
    fi
    mv "$work/now.ppm" "$work/last.ppm"
    sleep 0.1
done
if [ -z "$settled" ]; then
    echo "error: the first frame did not settle" >&2
    exit 1
fi
import -window "$window" +set date:create +set date:modify -define png:exclude-chunks=date,time "$out"

xdotool mousemove --window "$window" 500 350 key q
status=0
for _ in $(seq 100); do
    kill -0 "$viewer" 2>/dev/null || break
    sleep 0.1
done
wait "$viewer" || status=$?
viewer=
if [ "$status" -ne 0 ]; then
    echo "error: the viewer ended with status $status" >&2
    exit 1
fi
echo "$out"
