#!/usr/bin/env bash
# Builds tamsor and runs the whole test suite. Tests make their own disk images;
# none of them touches a real disk.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
"$(dirname "$0")/build.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" "$@"
