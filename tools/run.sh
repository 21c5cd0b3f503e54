#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Pixmend when needed and starts the program.
# Usage: tools/run.sh [arguments for pixmend...]   (build folder: $PIXMEND_BUILD_DIR or build)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup-deps.sh
build=${PIXMEND_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set, every core otherwise.
cmake --build "$build" --target pixmend -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<MSG
Pixmend is built ($build/app/pixmend) but there is no display to open its window on
(neither DISPLAY nor WAYLAND_DISPLAY is set).
Run it on a virtual X display instead (the xvfb package is installed by this script):

    xvfb-run -a bash tools/run.sh
MSG
    exit 1
fi

exec "$build/app/pixmend" "$@"
