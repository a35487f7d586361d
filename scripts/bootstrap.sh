#!/usr/bin/env bash
# First run on a fresh Debian 12 machine: install what tamsor needs, build it, start it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec ./build/tamsor "$@"
