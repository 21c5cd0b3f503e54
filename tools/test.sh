#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Pixmend and runs every test.
# Usage: tools/test.sh [build-folder] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup-deps.sh
build=${1:-build}
shift || true
# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL for the build and CTEST_PARALLEL_LEVEL for the
# tests when set, every core otherwise.
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$build_jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -j "$test_jobs" --output-on-failure --timeout 900
