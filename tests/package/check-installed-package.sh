#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds the bit workload
# three ways against it with -O2 -march=x86-64-v3, where the compiler would
# fuse multiply-adds unless the package's flags forbid it:
#   a CMake project using find_package, a plain compile through pkg-config,
#   and, as a control, a compile that bypasses both and so must contract.
set -euo pipefail
build=$1 work=$2 source=$3 cxx=$4 cxxflags=${5:-} ldflags=${6:-}
expected=$source/expected-bits.txt

if ! grep -qw fma /proc/cpuinfo || ! grep -qw avx2 /proc/cpuinfo; then
    echo "this processor cannot run x86-64-v3 code; the contraction check needs it"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

# Every installed header sits under include/orbitview/, so that no consumer's
# own geometry/ or camera/ folder can be shadowed by ours, or ours by theirs.
strays=$(cd "$prefix" && find . -type f \( -name '*.h' -o -name '*.hpp' \) ! -path './include/orbitview/*')
[ -z "$strays" ] || fail "headers installed outside include/orbitview/: $strays"
[ -f "$prefix/include/orbitview/orbitview.h" ] || fail "the convenience header is not installed"
echo "ok: every header is under include/orbitview/"

# Private headers stay in the source tree, and every public one stands on its own.
private=$(cd "$prefix/include" && find . -path '*/detail/*' -type f)
[ -z "$private" ] || fail "private headers installed: $private"
while IFS= read -r header; do
    echo "#include <$header>" | "$cxx" -std=c++20 -fsyntax-only -ffp-contract=off \
        -I"$prefix/include" -x c++ - || fail "$header does not compile on its own"
done < <(cd "$prefix/include" && find orbitview -name '*.h' | sort)
echo "ok: no private header is installed, and each public one compiles on its own"
check_bits() {
    local name=$1 binary=$2
    "$binary" >"$work/$name.txt"
    diff -u "$expected" "$work/$name.txt" || fail "$name printed other bits"
    echo "ok: $name"
}

v3flags="-O2 -march=x86-64-v3"

cmake -S "$source/consumer" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_EXTENSIONS=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags $v3flags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$work/cmake" >/dev/null
check_bits find_package "$work/cmake/bits"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046,SC2086
"$cxx" $cxxflags $v3flags $(pkg-config --cflags orbitview) "$source/consumer/bits.cpp" \
    $ldflags $(pkg-config --libs orbitview) -o "$work/pkgconfig-bits"
check_bits pkg-config "$work/pkgconfig-bits"

# shellcheck disable=SC2086
"$cxx" -std=gnu++20 $cxxflags $v3flags -I"$prefix/include" "$source/consumer/bits.cpp" \
    $ldflags -L"$prefix/lib" -lorbitview_camera -o "$work/control-bits"
"$work/control-bits" >"$work/control.txt"
if [ "$(head -1 "$work/control.txt")" = "$(head -1 "$expected")" ]; then
    fail "the control build did not fuse multiply-adds, so this check proves nothing"
fi
echo "ok: without the package's flags the compiler fuses multiply-adds, as the control shows"
