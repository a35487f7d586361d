#pragma once
// The master boot record (and an extended boot record, which has its layout):
// boot code, the disk signature, four 16-byte partition entries and the boot
// signature 0x55 0xAA.

#include "ondisk/byteorder.h"

#include <QtGlobal>

namespace mbr {

constexpr int kSectorSize = 512;
constexpr int kBootCodeSize = 440;     // what a boot-code restore writes
constexpr int kDiskSignature = 440;    // 4 bytes: the disk's id
constexpr int kTable = 446;            // the four entries
constexpr int kEntrySize = 16;
constexpr int kEntries = 4;
constexpr int kBootSignature = 510;    // 0x55 0xAA

// Partition types with a meaning of their own.
constexpr quint8 kTypeGptProtective = 0xEE;

// Offsets inside an entry.
enum Entry : int {
    Status = 0,      // 0x80 and up: the active partition
    Type = 4,
    StartLba = 8,    // relative to the disk, or for a logical partition to its EBR
    SectorCount = 12,
};

struct Partition {
    bool active = false;
    quint8 type = 0;
    quint32 startLba = 0;
    quint32 sectorCount = 0;
    // An entry with type 0 or no sectors holds no partition.
    bool used() const { return type != 0 && sectorCount != 0; }
};

inline bool HasBootSignature(const uchar *sector)
{
    return sector[kBootSignature] == 0x55 && sector[kBootSignature + 1] == 0xAA;
}

inline quint32 DiskSignature(const uchar *sector)
{
    return GetLe32(sector + kDiskSignature);
}

// Entry `index` (0..3) of the sector's table.
inline Partition ReadPartition(const uchar *sector, int index)
{
    const uchar *e = sector + kTable + index * kEntrySize;
    Partition p;
    p.active = e[Status] >= 0x80;
    p.type = e[Type];
    p.startLba = GetLe32(e + StartLba);
    p.sectorCount = GetLe32(e + SectorCount);
    return p;
}

} // namespace mbr
