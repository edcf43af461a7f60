#!/usr/bin/env bash
# Configures, builds and installs the `library` preset with every package
# lookup forbidden, then checks what it installed: the two targets, the
# headers under include/orbitview/ and nothing of the viewer, tests or benchmarks.
set -euo pipefail
root=$1 work=$2
rm -rf "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$root"
cmake --preset library -B "$work/build" \
    -DCMAKE_PROJECT_INCLUDE="$root/tests/package/forbid-find-package.cmake" >/dev/null
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null

[ -f "$work/prefix/lib/liborbitview_camera.a" ] || fail "the camera library is not installed"
[ -f "$work/prefix/include/orbitview/orbitview.h" ] || fail "the headers are not installed"
[ ! -e "$work/prefix/bin" ] || fail "the library preset installed programs: $(ls "$work/prefix/bin")"
strays=$(cd "$work/prefix" && find . -type f -name '*.h' ! -path './include/orbitview/*')
[ -z "$strays" ] || fail "headers installed outside include/orbitview/: $strays"
echo "ok: the library preset configures, builds and installs on its own"
