#!/usr/bin/env bash
# scripts/run.sh without a display, run from another folder with the real viewer
# (ORBITVIEW_VIEWER, so that it builds nothing): relative paths keep their
# meaning, and a --screenshot the user gives is the one written, byte for byte
# the PNG the viewer writes when run directly; without one, the script's own.
# Usage: check-run-script.sh SOURCE_DIR VIEWER MAKE_RECONSTRUCTION WORK_DIR
set -euo pipefail
source=$1 viewer=$2 make=$3 work=$4
# Under the sanitizers, the leaks of Mesa's own libraries are not the viewer's.
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/here"
"$make" "$work/here/model/sparse" 2000 >/dev/null
(cd "$work/here" && env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a \
    -s "-screen 0 1280x1024x24 -nolisten tcp" "$viewer" model/sparse --camera 3 \
    --screenshot direct.png) || fail "the viewer run directly failed"

cd "$work/here"
printed=$(env -u DISPLAY ORBITVIEW_VIEWER="$viewer" bash "$source/scripts/run.sh" model/sparse \
    --camera 3 --screenshot mine.png 2>run.log) || fail "run.sh ended with $?: $(cat run.log)"
[ "$printed" = mine.png ] || fail "run.sh printed '$printed', not the --screenshot given"
[ -f mine.png ] || fail "the --screenshot given was not written"
cmp -s mine.png direct.png || fail "run.sh's screenshot is not the viewer's own"

# The same with no --screenshot: the script's file, the same picture.
printed=$(env -u DISPLAY ORBITVIEW_VIEWER="$viewer" bash "$source/scripts/run.sh" model/sparse \
    --camera 3 2>run.log) || fail "run.sh without --screenshot ended with $?: $(cat run.log)"
[ "$printed" = "$source/build/orbitview-first-frame.png" ] || fail "run.sh printed '$printed'"
cmp -s "$printed" direct.png || fail "run.sh's own screenshot is not the viewer's picture"

# A relative path that names nothing here: the viewer's own refusal and status.
status=0
env -u DISPLAY ORBITVIEW_VIEWER="$viewer" bash "$source/scripts/run.sh" missing/sparse \
    --screenshot x.png >/dev/null 2>run.log || status=$?
[ "$status" = 1 ] || fail "a missing model gave status $status, not 1"
grep -q "missing/sparse: no such file or folder" run.log || fail "no error naming the path: $(cat run.log)"
echo "run.sh: relative paths and --screenshot kept"
