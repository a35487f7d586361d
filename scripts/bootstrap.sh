#!/usr/bin/env bash
# First run on a fresh Debian 12 machine: install what tamsor needs, build the
# program (only the program: scripts/run-tests.sh builds the test programs in
# the same build folder when it is run), and start it. Unless TAMSOR_DISKS
# says otherwise, the program sees only the demo disk (scripts/demo-disk.sh,
# made on first use in the user's data folder), so nothing can touch a real
# disk.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh tamsor
if [ -z "${TAMSOR_DISKS+set}" ]; then
  TAMSOR_DISKS=$(./scripts/demo-disk.sh)
  TAMSOR_LETTERS=$(./scripts/demo-disk.sh --letters)
  export TAMSOR_DISKS TAMSOR_LETTERS
  echo "tamsor: using the demo disk $TAMSOR_DISKS (letters $TAMSOR_LETTERS)"
fi
exec "./${BUILD_DIR:-build}/tamsor" "$@"
