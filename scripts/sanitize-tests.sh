#!/usr/bin/env bash
# Builds tamsor with a sanitizer into a build folder of its own and runs the
# whole suite under it:
#   scripts/sanitize-tests.sh thread    ThreadSanitizer      (build-tsan)
#   scripts/sanitize-tests.sh address   AddressSanitizer+UBSan (build-asan)
# Further arguments go to ctest (e.g. -R engine.ntfs -j3). The sanitizer's
# settings and suppressions come with each test (tests/sanitizer/); a report
# fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case "$kind" in
thread) dir=${BUILD_DIR:-build-tsan} ;;
address) dir=${BUILD_DIR:-build-asan} ;;
*)
    echo "usage: $0 thread|address [ctest arguments]" >&2
    exit 2
    ;;
esac
shift
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DTAMSOR_SANITIZE="$kind" \
    -DTAMSOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir"
ctest --output-on-failure -j"$(nproc)" "$@"
