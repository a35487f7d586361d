// The FAT32 boot sector (BIOS parameter block) and FSInfo sector: read into
// plain fields and written back from them. No value is judged here; the
// engines decide what geometry they accept.
#include "ondisk/fat32boot.h"

#include "ondisk/byteorder.h"

#include <cstring>

namespace fat32 {

bool ReadBootSector(const uchar* b, qint64 length, BootSector* out)
{
    if (!b || !out || length < bs::Size) return false;
    BootSector s;
    s.jump = b[bs::Jump];
    // A short (EB xx 90) or near (E9 xx xx) jump over the BPB: the mark that
    // this is a boot sector at all, not stray data.
    s.jumpOk = s.jump == 0xEB || s.jump == 0xE9;
    s.bytesPerSector = GetLe16(b + bs::BytesPerSector);
    s.sectorsPerCluster = b[bs::SectorsPerCluster];
    s.reservedSectors = GetLe16(b + bs::ReservedSectors);
    s.fatCount = b[bs::FatCount];
    // The 16-bit fields are FAT12/16's; on FAT32 they are 0 and the 32-bit
    // ones below count. Both are kept, so a caller can tell the kinds apart.
    s.rootEntries = GetLe16(b + bs::RootEntries);
    s.totalSectors16 = GetLe16(b + bs::TotalSectors16);
    s.media = b[bs::Media];
    s.fatSectors16 = GetLe16(b + bs::FatSectors16);
    s.sectorsPerTrack = GetLe16(b + bs::SectorsPerTrack);
    s.heads = GetLe16(b + bs::Heads);
    // Sectors before the partition on its disk; loaders add it to every LBA.
    s.hiddenSectors = GetLe32(b + bs::HiddenSectors);
    s.totalSectors32 = GetLe32(b + bs::TotalSectors32);
    s.fatSectors32 = GetLe32(b + bs::FatSectors32);
    // Bit 7: only one FAT is kept up to date (bits 0-3 say which).
    s.extFlags = GetLe16(b + bs::ExtFlags);
    s.rootCluster = GetLe32(b + bs::RootCluster);
    s.fsInfoSector = GetLe16(b + bs::FsInfoSector);
    s.backupBootSector = GetLe16(b + bs::BackupBootSector);
    s.signature = b[bs::Signature] == 0x55 && b[bs::Signature + 1] == 0xAA;
    *out = s;
    return true;
}

// Writes the fields into a sector the caller already holds, so that the boot
// code and every byte not modelled here are kept as they were.
void WriteBootSector(const BootSector& s, uchar* b)
{
    b[bs::Jump] = s.jump;
    PutLe16(b + bs::BytesPerSector, s.bytesPerSector);
    b[bs::SectorsPerCluster] = s.sectorsPerCluster;
    PutLe16(b + bs::ReservedSectors, s.reservedSectors);
    b[bs::FatCount] = s.fatCount;
    PutLe16(b + bs::RootEntries, s.rootEntries);
    PutLe16(b + bs::TotalSectors16, s.totalSectors16);
    b[bs::Media] = s.media;
    PutLe16(b + bs::FatSectors16, s.fatSectors16);
    PutLe16(b + bs::SectorsPerTrack, s.sectorsPerTrack);
    PutLe16(b + bs::Heads, s.heads);
    PutLe32(b + bs::HiddenSectors, s.hiddenSectors);
    PutLe32(b + bs::TotalSectors32, s.totalSectors32);
    PutLe32(b + bs::FatSectors32, s.fatSectors32);
    PutLe16(b + bs::ExtFlags, s.extFlags);
    PutLe32(b + bs::RootCluster, s.rootCluster);
    PutLe16(b + bs::FsInfoSector, s.fsInfoSector);
    PutLe16(b + bs::BackupBootSector, s.backupBootSector);
    if (s.signature) {
        b[bs::Signature] = 0x55;
        b[bs::Signature + 1] = 0xAA;
    }
}

// FSInfo only caches the free count and where to look next; a wrong value
// is a hint gone stale, so it is rewritten whole after a restore.
void WriteFsInfo(uchar* sector, quint32 freeClusters, quint32 nextFree)
{
    std::memset(sector, 0, fsinfo::Size);
    PutLe32(sector + fsinfo::LeadSig, fsinfo::kLeadSig);
    PutLe32(sector + fsinfo::StructSig, fsinfo::kStructSig);
    PutLe32(sector + fsinfo::FreeCount, freeClusters);
    PutLe32(sector + fsinfo::NextFree, nextFree);
    PutLe32(sector + fsinfo::TrailSig, fsinfo::kTrailSig);
}

} // namespace fat32
