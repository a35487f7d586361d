#pragma once
// FAT boot sector (BIOS parameter block, with the FAT32 extension) and the
// FAT32 FSInfo sector: named fields, read from and written back to their
// 512 bytes. What makes a boot sector acceptable differs by reader (the
// backup wants FAT32, the start-up probe takes any FAT), so the checks of
// the values stay with them; the reader here only checks that the bytes are
// there.

#include <QtGlobal>

namespace fat32 {

namespace bs { // boot sector offsets
enum : int {
    Jump = 0x00,              // 0xEB or 0xE9
    Oem = 0x03,               // 8 bytes
    BytesPerSector = 0x0B,    // 16 bits
    SectorsPerCluster = 0x0D, // 8 bits
    ReservedSectors = 0x0E,   // 16 bits
    FatCount = 0x10,          // 8 bits
    RootEntries = 0x11,       // 16 bits, 0 on FAT32
    TotalSectors16 = 0x13,    // 16 bits, 0 when the 32-bit count holds it
    Media = 0x15,             // 8 bits
    FatSectors16 = 0x16,      // 16 bits, 0 on FAT32
    SectorsPerTrack = 0x18,   // 16 bits
    Heads = 0x1A,             // 16 bits
    HiddenSectors = 0x1C,     // 32 bits
    TotalSectors32 = 0x20,    // 32 bits
    // FAT32 extension
    FatSectors32 = 0x24,      // 32 bits
    ExtFlags = 0x28,          // 16 bits, low 4 bits the active FAT when mirroring is off
    RootCluster = 0x2C,       // 32 bits
    FsInfoSector = 0x30,      // 16 bits
    BackupBootSector = 0x32,  // 16 bits
    VolumeState = 0x41,       // 8 bits, bit 0 (kStateDirty): not cleanly unmounted, check it
    Signature = 0x1FE,        // 0x55 0xAA
    Size = 512
};
}

constexpr quint8 kStateDirty = 0x01;

namespace fsinfo { // FSInfo sector offsets and signatures
enum : int { LeadSig = 0, StructSig = 484, FreeCount = 488, NextFree = 492, TrailSig = 508, Size = 512 };
constexpr quint32 kLeadSig = 0x41615252;
constexpr quint32 kStructSig = 0x61417272;
constexpr quint32 kTrailSig = 0xAA550000;
constexpr quint32 kUnknown = 0xFFFFFFFF; // free count or next free not known
}

struct BootSector
{
    quint8 jump = 0;
    quint16 bytesPerSector = 0;
    quint8 sectorsPerCluster = 0;
    quint16 reservedSectors = 0;
    quint8 fatCount = 0;
    quint16 rootEntries = 0;
    quint16 totalSectors16 = 0;
    quint8 media = 0;
    quint16 fatSectors16 = 0;
    quint16 sectorsPerTrack = 0;
    quint16 heads = 0;
    quint32 hiddenSectors = 0;
    quint32 totalSectors32 = 0;
    quint32 fatSectors32 = 0;
    quint16 extFlags = 0;
    quint32 rootCluster = 0;
    quint16 fsInfoSector = 0;
    quint16 backupBootSector = 0;
    bool signature = false; // 0x55 0xAA at the end of the sector
    bool jumpOk = false;    // starts with a jump (0xEB or 0xE9)

    // The 16-bit count when set, else the 32-bit one.
    quint32 totalSectors() const { return totalSectors16 ? totalSectors16 : totalSectors32; }
    // The 16-bit FAT size when set (FAT12/16), else the FAT32 one.
    quint32 fatSectors() const { return fatSectors16 ? fatSectors16 : fatSectors32; }
    // FAT32 has no 16-bit FAT size.
    bool isFat32Layout() const { return fatSectors16 == 0; }
};

// Reads the fields of a boot sector of `length` bytes; false when fewer than
// 512 bytes are there.
bool ReadBootSector(const uchar* sector, qint64 length, BootSector* out);

// Writes every field of `boot` into the first 512 bytes of `sector`, and the
// signature when `signature` is set; the OEM name and the boot code stay as
// they are.
void WriteBootSector(const BootSector& boot, uchar* sector);

// Fills a 512-byte FSInfo sector: zeros, the three signatures, the free
// cluster count and the cluster where the next search for free ones starts.
void WriteFsInfo(uchar* sector, quint32 freeClusters, quint32 nextFree);

} // namespace fat32
