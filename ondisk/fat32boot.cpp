#include "ondisk/fat32boot.h"

#include "ondisk/byteorder.h"

#include <cstring>

namespace fat32 {

bool ReadBootSector(const uchar* b, qint64 length, BootSector* out)
{
    if (!b || !out || length < bs::Size) return false;
    BootSector s;
    s.jump = b[bs::Jump];
    s.jumpOk = s.jump == 0xEB || s.jump == 0xE9;
    s.bytesPerSector = GetLe16(b + bs::BytesPerSector);
    s.sectorsPerCluster = b[bs::SectorsPerCluster];
    s.reservedSectors = GetLe16(b + bs::ReservedSectors);
    s.fatCount = b[bs::FatCount];
    s.rootEntries = GetLe16(b + bs::RootEntries);
    s.totalSectors16 = GetLe16(b + bs::TotalSectors16);
    s.media = b[bs::Media];
    s.fatSectors16 = GetLe16(b + bs::FatSectors16);
    s.sectorsPerTrack = GetLe16(b + bs::SectorsPerTrack);
    s.heads = GetLe16(b + bs::Heads);
    s.hiddenSectors = GetLe32(b + bs::HiddenSectors);
    s.totalSectors32 = GetLe32(b + bs::TotalSectors32);
    s.fatSectors32 = GetLe32(b + bs::FatSectors32);
    s.extFlags = GetLe16(b + bs::ExtFlags);
    s.rootCluster = GetLe32(b + bs::RootCluster);
    s.fsInfoSector = GetLe16(b + bs::FsInfoSector);
    s.backupBootSector = GetLe16(b + bs::BackupBootSector);
    s.signature = b[bs::Signature] == 0x55 && b[bs::Signature + 1] == 0xAA;
    *out = s;
    return true;
}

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
