#!/usr/bin/env bash
# Configures and builds tamsor into ./build (or $BUILD_DIR): every target, or
# only the targets named as arguments (`./scripts/build.sh tamsor` builds the
# program alone, without the test programs).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
targets=()
if [ $# -gt 0 ]; then
    targets=(--target "$@")
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
