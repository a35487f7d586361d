#!/usr/bin/env bash
# Makes the seed corpora of the parttable, fsprobe and fatdirentry harnesses
# with the real tools (sfdisk, mkfs.fat, mkntfs, mtools):
#   tests/fuzz/mkseeds.sh [corpus folder, default tests/fuzz/corpus]
# Seeds are cut after their last non-zero sector: the harnesses read past an
# input's end as zeros.
set -euo pipefail
out=$(realpath "${1:-$(dirname "$0")/corpus}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export MTOOLS_SKIP_CHECK=1 PATH=$PATH:/usr/sbin:/sbin
mkdir -p "$out/parttable" "$out/fsprobe" "$out/fatdirentry"

cut() {   # cut SRC DST: copy without the trailing zero sectors
    python3 - "$1" "$2" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read()
n = (len(b.rstrip(b'\0')) + 511) // 512 * 512
open(sys.argv[2], 'wb').write(b[:n])
PY
}

# Partition tables on 64 KiB disks (GPT seeds keep their full length: the backup
# header is the disk's last sector).
truncate -s 64K gpt.img
printf 'label: gpt\nfirst-lba: 34\nlast-lba: 94\nstart=34, size=20, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\nstart=54, size=40, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n' |
    sfdisk -q gpt.img
cp gpt.img "$out/parttable/gpt"
printf '\xff' | dd of=gpt.img bs=1 seek=612 conv=notrunc status=none   # primary header's CRC no longer holds
cp gpt.img "$out/parttable/gpt-backup-only"
truncate -s 64K mbr.img
printf 'label: dos\nlabel-id: 0x12345678\nstart=1, size=20, type=7, bootable\nstart=21, size=20, type=c\nstart=41, size=80, type=5\nstart=42, size=10, type=7\nstart=53, size=10, type=c\nstart=64, size=30, type=83\n' |
    sfdisk -q mbr.img
cut mbr.img "$out/parttable/mbr-logical"
truncate -s 64K mbr4.img
printf 'label: dos\nstart=1, size=10, type=ee\nstart=11, size=20, type=7\nstart=31, size=20, type=f\nstart=51, size=60, type=0b\n' |
    sfdisk -q mbr4.img
cut mbr4.img "$out/parttable/mbr-protective-and-extended"

# Volumes for the probe.
echo hello > h.txt
head -c 5000 /dev/urandom > r.bin
truncate -s 200K fat12.img && mkfs.fat -F 12 -n FAT12LBL fat12.img >/dev/null && mcopy -i fat12.img h.txt ::host.txt
cut fat12.img "$out/fsprobe/fat12"
truncate -s 3M fat16.img && mkfs.fat -F 16 -s 1 -n FAT16LBL fat16.img >/dev/null && mcopy -i fat16.img h.txt ::host.txt
cut fat16.img "$out/fsprobe/fat16"
truncate -s 1M small32.img && mkfs.fat -F 32 -s 1 -R 2 -f 1 -n SMALL32 small32.img >/dev/null 2>&1
cut small32.img "$out/fsprobe/fat32-small"
# mtools needs a FAT32 of at least 65525 clusters.
truncate -s 34M fat32.img && mkfs.fat -F 32 -s 1 -n FAT32LBL fat32.img >/dev/null
mcopy -i fat32.img h.txt "::A long file name with spaces.txt"
mcopy -i fat32.img r.bin ::SHORT.BIN
mcopy -i fat32.img h.txt "::中文名字.txt"
mmd -i fat32.img ::sub "::Another Folder"
mcopy -i fat32.img h.txt "::sub/deleted later.txt"
mcopy -i fat32.img r.bin ::sub/kept.bin
mdel -i fat32.img "::sub/deleted later.txt"
mcopy -i fat32.img h.txt ::PAGEFILE.SYS
mcopy -i fat32.img h.txt ::sub/PAGEFILE.SYS
mattrib -i fat32.img +a ::PAGEFILE.SYS
cut fat32.img "$out/fsprobe/fat32"
truncate -s 2M ntfs.img && mkntfs -F -f -q -c 512 -s 512 -L NTFSLBL ntfs.img >/dev/null 2>&1

python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

# NTFS: only what the probe reads (boot sector, the first 16 records, $Bitmap's data).
b = open('ntfs.img', 'rb').read()
bps = struct.unpack('<H', b[11:13])[0]
cluster = bps * b[13]
mft = struct.unpack('<Q', b[48:56])[0] * cluster
rs = 1 << (256 - b[64]) if b[64] > 127 else b[64] * cluster
rec = bytearray(b[mft + 6 * rs:mft + 7 * rs])
usa, count = struct.unpack('<HH', rec[4:8])
for i in range(1, count):
    rec[i * 512 - 2:i * 512] = rec[usa + 2 * i:usa + 2 * i + 2]
keep = [(0, 512), (mft, 16 * rs)]
off = struct.unpack('<H', rec[20:22])[0]
while struct.unpack('<I', rec[off:off + 4])[0] != 0xFFFFFFFF:
    kind, length = struct.unpack('<II', rec[off:off + 8])
    if kind == 0x80 and rec[off + 8]:
        p = off + struct.unpack('<H', rec[off + 32:off + 34])[0]
        lsz, osz = rec[p] & 15, rec[p] >> 4
        n = int.from_bytes(rec[p + 1:p + 1 + lsz], 'little')
        lcn = int.from_bytes(rec[p + 1 + lsz:p + 1 + lsz + osz], 'little', signed=True)
        keep.append((lcn * cluster, n * cluster))
    off += length
v = bytearray(len(b))
for s, n in keep:
    v[s:s + n] = b[s:s + n]
open(out + '/fsprobe/ntfs', 'wb').write(bytes(v).rstrip(b'\0'))

# FAT32 directory streams: the root (as version 3 and 4, in the root) and each folder.
b = open('fat32.img', 'rb').read()
bps = struct.unpack('<H', b[11:13])[0]
spc, reserved, nfats = b[13], struct.unpack('<H', b[14:16])[0], b[16]
fsz, root = struct.unpack('<I', b[36:40])[0], struct.unpack('<I', b[44:48])[0]
first = reserved + nfats * fsz
fat = b[reserved * bps:(reserved + fsz) * bps]
def chain(c):
    d = b''
    while 2 <= c < 0x0FFFFFF8:
        d += b[(first + (c - 2) * spc) * bps:(first + (c - 1) * spc) * bps]
        c = struct.unpack('<I', fat[c * 4:c * 4 + 4])[0] & 0x0FFFFFFF
    return d
def trim(d):
    return d[:(len(d.rstrip(b'\0')) + 31) // 32 * 32 + 32]
r = trim(chain(root))
open(out + '/fatdirentry/root-v4', 'wb').write(b'\x03' + r)
open(out + '/fatdirentry/root-v3', 'wb').write(b'\x01' + r)
for i in range(0, len(r), 32):
    e = r[i:i + 32]
    if e[11] & 0x10 and e[11] != 0x0F and e[0] != 0xE5:
        c = (struct.unpack('<H', e[20:22])[0] << 16) | struct.unpack('<H', e[26:28])[0]
        name = e[:8].decode('latin1').strip().lower().replace('~', '')
        open(out + '/fatdirentry/dir-' + name, 'wb').write(b'\x02' + trim(chain(c)))
PY
echo "seeds written to $out"
