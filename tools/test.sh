#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Pixmend and runs every test.
# Usage: tools/test.sh [build-folder] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup-deps.sh
build=${1:-build}
shift || true
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900
