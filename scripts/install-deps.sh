#!/usr/bin/env bash
# Installs everything tamsor needs to build and test on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=(-o DPkg::Lock::Timeout=300 -o Acquire::Retries=3)
PKGS=(
  build-essential cmake ninja-build pkg-config zlib1g-dev libisal-dev
  qt6-base-dev qt6-5compat-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-translations-l10n libgl-dev fonts-wqy-microhei
  ntfs-3g fusefat dosfstools mtools sleuthkit fdisk util-linux
  python3 lz4 gzip pigz partclone
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get "${APT[@]}" update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
