// Label, file-system name and free space read from NTFS and FAT structures.
#include "fsprobe.h"

#include "ondisk/byteorder.h"
#include "ondisk/fat32boot.h"
#include "ondisk/fatdirentry.h"
#include "ondisk/ntfslayout.h"
#include "ondisk/runlist.h"

#include <QStringDecoder>
#include <cstring>

namespace {

// True only for nonzero powers of two: 8 gives 8 & 7 = 0, while 6 gives 6 & 5 = 4; zero is
// rejected.
bool pow2(quint64 v) { return v && !(v & (v - 1)); }

bool readExact(DeviceHandle h, qint64 pos, QByteArray& buf, qint64 len)
{
    // PlatReadAt stops at the handle's end, so a read running past the volume comes back short and
    // counts as failure.
    buf.resize(int(len));
    return PlatReadAt(h, pos, buf.data(), len) == len;
}

int popcount8(uchar b) { return __builtin_popcount(b); }

// ---- NTFS ----

struct Ntfs {
    qint64 clusterBytes = 0, totalClusters = 0, mftOffset = 0, recordBytes = 0;
};

// NTFS, FAT and exFAT boot sectors all end in 0x55 0xAA.
bool hasBootSignature(const uchar* b)
{
    return b[fat32::bs::Signature] == 0x55 && b[fat32::bs::Signature + 1] == 0xAA;
}

bool hasOem(const uchar* b, const char* oem) { return memcmp(b + ntfs::boot::Oem, oem, 8) == 0; }

// The boot sector's checks, and what the probe adds: a volume no longer than
// its window, the MFT inside it, records of 512 bytes to 64 KiB.
bool ntfsBoot(const uchar* b, qint64 length, Ntfs& n)
{
    ntfs::BootSector boot;
    if (!hasBootSignature(b) || !ntfs::ParseBootSector(b, ntfs::boot::Size, &boot))
        return false;
    // Allows the volume one sector beyond its window: with a 1 MiB window and 512-byte sectors,
    // 2049 sectors pass and 2050 fail.
    if (quint64(boot.totalSectors) > quint64(length / boot.bytesPerSector) + 1)
        return false;
    n.clusterBytes = boot.clusterSize;
    n.totalClusters = boot.totalSectors / boot.sectorsPerCluster;
    if (boot.mftLcn >= n.totalClusters)
        return false;
    // Byte offset of the MFT from the volume start; the records are then read as one contiguous
    // array from there.
    n.mftOffset = boot.mftLcn * n.clusterBytes;
    n.recordBytes = boot.fileRecordSize;
    return n.recordBytes >= 512 && n.recordBytes <= 65536;
}

// Reads file record no and applies its update sequence.
bool ntfsRecord(DeviceHandle h, const Ntfs& n, int no, QByteArray& rec)
{
    // Record no lies no record sizes past the MFT start: record 3 of 1024-byte records is read
    // 3072 bytes in.
    if (!readExact(h, n.mftOffset + qint64(no) * n.recordBytes, rec, n.recordBytes))
        return false;
    const ntfs::FileRecord record(rec.data(), quint32(n.recordBytes));
    return record.hasFileMagic() && ntfs::ApplyFixups(record.data(), record.size());
}

// The first unnamed attribute of `type` in a record read by ntfsRecord.
bool ntfsFindAttr(QByteArray& rec, quint32 type, ntfs::Attribute* out)
{
    const ntfs::FileRecord record(rec.data(), quint32(rec.size()));
    return ntfs::FindAttribute(record, type, QString(), out);
}

// Every run of a non-resident attribute's list, each inside the volume.
bool ntfsRuns(const ntfs::Attribute& a, const Ntfs& n, QVector<RunPair>& runs)
{
    if (!a.isNonResident() || !DecodeRunList(a, RunListTolerance::WholeList, runs))
        return false;
    for (const RunPair& r : std::as_const(runs)) {
        // No run, sparse or not, is longer than the volume.
        if (r.length <= 0 || r.length > n.totalClusters)
            return false;
        // A sparse run (negative lcn) has no location to check; a located one must end inside the
        // volume: with 1000 clusters, lcn 990 and length 20 fail because only 10 clusters remain.
        if (r.lcn >= 0 && (r.lcn >= n.totalClusters || r.length > n.totalClusters - r.lcn))
            return false;
    }
    return true;
}

bool probeNtfs(DeviceHandle h, qint64 length, const uchar* boot, FsProbe& probe)
{
    Ntfs n;
    if (!ntfsBoot(boot, length, n))
        return false;
    probe.strFsName = QStringLiteral("NTFS");
    probe.llClusterBytes = n.clusterBytes;
    probe.llTotalClusters = n.totalClusters;

    QByteArray rec;
    ntfs::Attribute a;
    if (ntfsRecord(h, n, ntfs::kMftVolume, rec)) {
        if (ntfsFindAttr(rec, ntfs::kAttrVolumeName, &a) && !a.isNonResident()) {
            const uchar* v = a.value();
            // The name is UTF-16LE; each pair of bytes becomes one character, and an odd trailing
            // byte is dropped.
            QString label(int(a.valueLength() / 2), Qt::Uninitialized);
            for (int i = 0; i < label.size(); ++i)
                label[i] = QChar(GetLe16(v + 2 * i));
            probe.strLabel = label;
        }
        // The flags follow 8 reserved bytes and the two version bytes.
        if (ntfsFindAttr(rec, ntfs::kAttrVolumeInformation, &a) && !a.isNonResident() && a.valueLength() >= 12)
            probe.bMarkedForCheck = GetLe16(a.value() + 10) & 0x0001;
    }

    // Free clusters: zero bits of $Bitmap over the volume's clusters.
    QVector<RunPair> runs;
    // Any failure from here on still counts as NTFS, just without a free count; the bitmap must
    // also hold one bit per cluster, 125 bytes for 1000 clusters.
    if (!ntfsRecord(h, n, ntfs::kMftBitmap, rec) || !ntfsFindAttr(rec, ntfs::kAttrData, &a) || !ntfsRuns(a, n, runs)
        || a.dataSize() < (n.totalClusters + 7) / 8)
        return true;
    qint64 bitsLeft = n.totalClusters, used = 0;
    QByteArray chunk;
    for (const RunPair& run : std::as_const(runs)) {
        qint64 bytes = run.length * n.clusterBytes;
        for (qint64 done = 0; done < bytes && bitsLeft > 0;) {
            // Reads at most 1 MiB at a time, and never more than the rest of the run or the bytes
            // that still hold wanted bits.
            qint64 take = qMin<qint64>(qMin<qint64>(bytes - done, 1 << 20), (bitsLeft + 7) / 8);
            if (run.lcn < 0) {
                // A sparse part of the bitmap reads as zeros, which counts its clusters as free.
                chunk.fill(0, int(take));
            } else if (!readExact(h, run.lcn * n.clusterBytes + done, chunk, take)) {
                return true;
            }
            const uchar* c = reinterpret_cast<const uchar*>(chunk.constData());
            for (qint64 i = 0; i < take; ++i) {
                uchar b = c[i];
                // Masks the bits past the last cluster: with 3 bits left only the mask 0x07 is
                // counted.
                if (bitsLeft < 8)
                    b &= uchar((1u << bitsLeft) - 1);
                used += popcount8(b);
                bitsLeft -= qMin<qint64>(8, bitsLeft);
            }
            done += take;
        }
    }
    // The free count is set only when the runs covered every cluster's bit.
    if (bitsLeft == 0)
        probe.llFreeClusters = n.totalClusters - used;
    return true;
}

// ---- FAT ----

struct Fat {
    // Counts in sectors, except bps (bytes per sector) and rootEntries; firstData is the sector
    // where cluster 2 starts.
    qint64 bps = 0, spc = 0, reserved = 0, nfats = 0, fatSectors = 0, rootEntries = 0, totalSectors = 0;
    qint64 firstData = 0, clusters = 0;
    quint32 rootCluster = 0;
    int bits = 0;
};

// `b` holds at least 512 bytes.
bool fatBoot(const uchar* b, qint64 length, Fat& f)
{
    fat32::BootSector boot;
    if (!fat32::ReadBootSector(b, fat32::bs::Size, &boot) || !boot.signature || !boot.jumpOk)
        return false;
    f.bps = boot.bytesPerSector;
    f.spc = boot.sectorsPerCluster;
    f.reserved = boot.reservedSectors;
    f.nfats = boot.fatCount;
    f.rootEntries = boot.rootEntries;
    f.totalSectors = boot.totalSectors();
    f.fatSectors = boot.fatSectors();
    if (f.bps < 512 || f.bps > 4096 || !pow2(quint64(f.bps)) || !pow2(quint64(f.spc)) || f.reserved == 0 ||
        f.nfats == 0 || f.nfats > 4 || f.fatSectors == 0 || f.totalSectors == 0)
        return false;
    // The volume may reach past its window by at most one sector.
    if (f.totalSectors * f.bps > length + f.bps)
        return false;
    // Root directory entries take 32 bytes each: 512 entries on 512-byte sectors take 32 sectors;
    // a FAT32 layout with no fixed root takes none.
    qint64 rootSectors = (f.rootEntries * 32 + f.bps - 1) / f.bps;
    f.firstData = f.reserved + f.nfats * f.fatSectors + rootSectors;
    if (f.firstData >= f.totalSectors)
        return false;
    f.clusters = (f.totalSectors - f.firstData) / f.spc;
    if (boot.isFat32Layout()) {
        f.bits = 32;
        f.rootCluster = boot.rootCluster;
    } else {
        // 4084 data clusters or fewer count as 12-bit, more as 16-bit.
        f.bits = f.clusters < 4085 ? 12 : 16;
    }
    // The FATs must hold an entry for each cluster plus the two first ones: 1000 clusters at 16
    // bits need 16032 bits, so four 512-byte sectors.
    if (f.fatSectors * f.bps * 8 < (f.clusters + 2) * f.bits)
        return false;
    return true;
}

quint32 fatEntry(const QByteArray& fat, int bits, qint64 cl)
{
    const uchar* p = reinterpret_cast<const uchar*>(fat.constData());
    if (bits == 32)
        return GetLe32(p + cl * 4) & 0x0FFFFFFF;
    if (bits == 16)
        return GetLe16(p + cl * 2);
    // 12-bit entries pack two to three bytes: cluster 2 reads offset 3 and keeps the low 12 bits,
    // cluster 3 reads offset 4 and keeps the high 12.
    quint16 v = GetLe16(p + cl * 3 / 2);
    return (cl & 1) ? (v >> 4) : (v & 0x0FFF);
}

QString fatLabel(const uchar* e)
{
    QByteArray raw(reinterpret_cast<const char*>(e), 11);
    while (raw.endsWith(' '))
        raw.chop(1);
    // Trailing spaces are dropped first; the 11 bytes decode as GBK when that codec exists, else
    // as Latin-1.
    QStringDecoder gbk("GBK");
    return gbk.isValid() ? gbk.decode(raw) : QString::fromLatin1(raw);
}

// Scans directory bytes for the volume label entry; returns true at the end marker.
bool scanForLabel(const QByteArray& dir, QString& label, bool& found)
{
    for (int o = 0; o + fat32::kEntrySize <= dir.size(); o += fat32::kEntrySize) {
        const uchar* e = reinterpret_cast<const uchar*>(dir.constData()) + o;
        if (e[0] == 0)
            return true;
        if (e[0] == fat32::kDeletedMark || e[fat32::kOffAttr] == fat32::kAttrLongName)
            continue;
        if (e[fat32::kOffAttr] & fat32::kAttrVolumeId) {
            label = fatLabel(e);
            found = true;
            return true;
        }
    }
    // False means no end marker and no label in these bytes, so a caller walking a chain reads the
    // next cluster.
    return false;
}

bool probeFat(DeviceHandle h, qint64 length, const uchar* boot, FsProbe& probe)
{
    Fat f;
    if (!fatBoot(boot, length, f))
        return false;
    probe.strFsName = f.bits == 32 ? QStringLiteral("FAT32") : QStringLiteral("FAT");
    probe.llClusterBytes = f.spc * f.bps;
    probe.llTotalClusters = f.clusters;

    QByteArray fat;
    // No more of the FAT is read than four bytes per entry plus 8, enough for every entry width; a
    // failed read keeps the FAT result without a free count.
    qint64 fatBytes = qMin(f.fatSectors * f.bps, (f.clusters + 2) * 4 + 8);
    if (!readExact(h, f.reserved * f.bps, fat, fatBytes))
        return true;
    qint64 freeCount = 0;
    // Counts zero entries over clusters 2 through clusters + 1, the data clusters.
    for (qint64 cl = 2; cl < f.clusters + 2; ++cl)
        if (fatEntry(fat, f.bits, cl) == 0)
            ++freeCount;
    probe.llFreeClusters = freeCount;

    bool found = false;
    QByteArray dir;
    if (f.bits != 32) {
        // A FAT12/16 root directory lies right after the FATs, 32 bytes per entry.
        if (readExact(h, (f.reserved + f.nfats * f.fatSectors) * f.bps, dir, f.rootEntries * 32))
            scanForLabel(dir, probe.strLabel, found);
        return true;
    }
    // A directory holds at most 65,536 entries (2 MiB), which also ends a looping chain.
    const qint64 maxSteps = qMax<qint64>(1, (2 * 1024 * 1024) / (f.spc * f.bps));
    qint64 cl = f.rootCluster;
    // Any entry outside the data clusters ends the walk, which covers both the end-of-chain values
    // and a free entry.
    for (qint64 steps = 0; cl >= 2 && cl < f.clusters + 2 && steps < maxSteps; ++steps) {
        qint64 pos = (f.firstData + (cl - 2) * f.spc) * f.bps;
        if (!readExact(h, pos, dir, f.spc * f.bps) || scanForLabel(dir, probe.strLabel, found))
            break;
        // The next cluster of the root directory is the current cluster's entry in the FAT.
        cl = fatEntry(fat, 32, cl);
    }
    return true;
}

} // namespace

bool IsMountableBootSector(const QByteArray& sector)
{
    if (sector.size() < 512)
        return false;
    const uchar* b = reinterpret_cast<const uchar*>(sector.constData());
    if (!hasBootSignature(b))
        return false;
    // NTFS and exFAT pass on their OEM name alone; FAT gets the full boot-sector checks, with a
    // length so large that the window check never refuses it.
    if (hasOem(b, "NTFS    ") || hasOem(b, "EXFAT   "))
        return true;
    Fat f;
    return fatBoot(b, qint64(1) << 50, f);
}

bool ProbeFileSystem(DeviceHandle h, qint64 length, FsProbe& probe)
{
    probe = FsProbe();
    QByteArray boot;
    if (!readExact(h, 0, boot, 512))
        return false;
    const uchar* b = reinterpret_cast<const uchar*>(boot.constData());
    // exFAT is named only: no label, sizes or free count are read.
    if (hasOem(b, "EXFAT   ") && hasBootSignature(b)) {
        probe.strFsName = QStringLiteral("exFAT");
        return true;
    }
    if (probeNtfs(h, length, b, probe))
        return true;
    probe = FsProbe();
    return probeFat(h, length, b, probe);
}
