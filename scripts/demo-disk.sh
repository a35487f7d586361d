#!/usr/bin/env bash
# Makes the demo disk on first use and prints its path: a 128 MiB raw disk
# image (sparse) in the user's data folder, so that tamsor can be tried
# without touching a real disk. Made with the real tools, without root:
#
#   partition 1  NTFS  24 MiB  "DEMONTFS"  a few files (ntfscp)
#   partition 2  FAT32 36 MiB  "DEMOFAT"   the same files and folders (mtools)
#   partition 3  NTFS  24 MiB  "SPARE"     empty: a place to restore to
#   partition 4  FAT32 36 MiB  "SPARE"     empty: a place to restore to
#
#   scripts/demo-disk.sh            make it if missing, print its path
#   scripts/demo-disk.sh --letters  print the TAMSOR_LETTERS value for it
#   scripts/demo-disk.sh --force    make it again
#
# Folder: $XDG_DATA_HOME/tamsor (default ~/.local/share/tamsor).
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

LETTERS="C=0:1,D=0:2,E=0:3,F=0:4"
DIR="${XDG_DATA_HOME:-$HOME/.local/share}/tamsor"
IMG="$DIR/demo-disk.img"

case "${1:-}" in
  --letters) echo "$LETTERS"; exit 0 ;;
  --force) rm -f "$IMG" ;;
  "") ;;
  *) echo "usage: $0 [--letters|--force]" >&2; exit 2 ;;
esac

if [ -f "$IMG" ]; then
  echo "$IMG"
  exit 0
fi

for tool in sfdisk mkntfs ntfscp mkfs.fat mcopy mmd; do
  command -v "$tool" >/dev/null || { echo "demo-disk: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

mkdir -p "$DIR"
WORK=$(mktemp -d "$DIR/.demo-disk.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
MIB=2048 # sectors

# The tools talk on the error output even when they succeed: show it only
# when one fails.
quiet() {
  "$@" >"$WORK/tool.log" 2>&1 || { cat "$WORK/tool.log" >&2; echo "demo-disk: $1 failed" >&2; exit 1; }
}

# Partition starts and sizes in sectors.
P1=$((1 * MIB));  S1=$((24 * MIB))
P2=$((25 * MIB)); S2=$((36 * MIB))
P3=$((61 * MIB)); S3=$((24 * MIB))
P4=$((85 * MIB)); S4=$((36 * MIB))

# A few files, the same on both file systems.
mkdir -p "$WORK/files/docs" "$WORK/files/photos"
printf 'Hello from the tamsor demo disk.\r\n' > "$WORK/files/hello.txt"
printf 'Back me up, then restore me onto the spare partition.\n' > "$WORK/files/docs/readme.txt"
seq 1 20000 > "$WORK/files/docs/numbers.txt"
head -c 300000 /dev/urandom > "$WORK/files/photos/random.bin"
printf '你好，世界\n' > "$WORK/files/docs/中文.txt"

disk="$WORK/disk.img"
truncate -s 128M "$disk"
printf 'label: dos\nstart=%d, size=%d, type=7\nstart=%d, size=%d, type=c\nstart=%d, size=%d, type=7\nstart=%d, size=%d, type=c\n' \
  "$P1" "$S1" "$P2" "$S2" "$P3" "$S3" "$P4" "$S4" | sfdisk -q "$disk"

# NTFS: formatted in a file of its own, filled with ntfscp (which needs no
# mount but writes only into the root folder), then copied into place.
ntfs_part() { # START SIZE LABEL FILL
  local vol="$WORK/ntfs.vol"
  rm -f "$vol"
  truncate -s $(($2 * 512)) "$vol"
  quiet mkntfs -q -Q -F -s 512 -c 4096 -p "$1" -H 255 -S 63 -L "$3" "$vol"
  if [ "$4" = fill ]; then
    quiet ntfscp "$vol" "$WORK/files/hello.txt" hello.txt
    quiet ntfscp "$vol" "$WORK/files/docs/readme.txt" readme.txt
    quiet ntfscp "$vol" "$WORK/files/docs/numbers.txt" numbers.txt
    quiet ntfscp "$vol" "$WORK/files/photos/random.bin" random.bin
  fi
  dd if="$vol" of="$disk" bs=512 seek="$1" conv=notrunc,sparse status=none
}

# FAT32: formatted in place (512-byte clusters, enough of them for FAT32),
# filled with mtools through the partition's offset.
fat_part() { # START SIZE LABEL FILL
  quiet mkfs.fat -F 32 -S 512 -s 1 -n "$3" --offset="$1" "$disk" $(($2 / 2))
  if [ "$4" = fill ]; then
    local at="$disk@@$(($1 * 512))"
    quiet mcopy -i "$at" -s "$WORK/files/hello.txt" "$WORK/files/docs" "$WORK/files/photos" ::
  fi
}

ntfs_part "$P1" "$S1" DEMONTFS fill
fat_part "$P2" "$S2" DEMOFAT fill
ntfs_part "$P3" "$S3" SPARE empty
fat_part "$P4" "$S4" SPARE empty

mv "$disk" "$IMG"
echo "$IMG"
