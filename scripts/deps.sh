# Sourced by the build scripts: installs the Debian packages that are missing,
# or says exactly what to install and stops; and builds the viewer on its own.

missing_packages() {
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$pkg"
        fi
    done
}

ensure_packages() {
    local missing
    missing=$(missing_packages "$@" | tr '\n' ' ')
    missing=${missing% }
    [ -z "$missing" ] && return 0

    local apt=()
    if [ "$(id -u)" -eq 0 ]; then
        apt=(apt-get)
    elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        apt=(sudo apt-get)
    else
        echo "error: missing Debian packages: $missing" >&2
        echo "install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends $missing" >&2
        exit 1
    fi

    echo "installing missing packages: $missing" >&2
    # shellcheck disable=SC2086
    if ! DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends $missing >&2; then
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" update >&2
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends $missing >&2
    fi
}

# The program alone, in a build directory of its own: the test builds keep theirs.
VIEWER_BINARY=build/run/src/viewer/orbitview
build_viewer() {
    cmake --preset default -B build/run -DORBITVIEW_BUILD_TESTS=OFF -DORBITVIEW_BUILD_BENCH=OFF >&2
    cmake --build build/run -j "$(nproc)" --target orbitview >&2
}

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev nlohmann-json3-dev libpng-dev libjpeg-dev)
VIEWER_PACKAGES=(freeglut3-dev libglu1-mesa-dev libx11-dev libxdamage-dev libgl1-mesa-dri xvfb xauth xdotool imagemagick x11-utils)
TEST_PACKAGES=(clang clang-format git libclang-rt-14-dev libbenchmark-dev libglm-dev libeigen3-dev libceres-dev libopencv-dev python3-dev python3-numpy python3-pytest python3-opencv python3-scipy pybind11-dev python3-pybind11 python3-matplotlib python3-mypy python3-venv python3-build python3-distributed python3-dask python3-tqdm python3-open3d)
