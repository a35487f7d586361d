// Label, file-system name and free space read from NTFS and FAT structures.
#include "fsprobe.h"

#include "ondisk/byteorder.h"
#include "ondisk/fat32boot.h"

#include <QStringDecoder>
#include <cstring>

namespace {

bool pow2(quint64 v) { return v && !(v & (v - 1)); }

bool readExact(DeviceHandle h, qint64 pos, QByteArray& buf, qint64 len)
{
    buf.resize(int(len));
    return PlatReadAt(h, pos, buf.data(), len) == len;
}

int popcount8(uchar b) { return __builtin_popcount(b); }

// ---- NTFS ----

struct Ntfs {
    qint64 bytesPerSector = 0, clusterBytes = 0, totalClusters = 0, mftOffset = 0, recordBytes = 0;
};

bool ntfsBoot(const uchar* b, qint64 length, Ntfs& n)
{
    if (memcmp(b + 3, "NTFS    ", 8) != 0 || b[510] != 0x55 || b[511] != 0xAA)
        return false;
    n.bytesPerSector = GetLe16(b + 11);
    if (n.bytesPerSector < 256 || n.bytesPerSector > 4096 || !pow2(quint64(n.bytesPerSector)))
        return false;
    quint8 spcRaw = b[13];
    // Above 0x80 the byte is a negative power of two; only small powers are sizes at all.
    qint64 spc = spcRaw <= 0x80 ? spcRaw : spcRaw >= 0xF0 ? (qint64(1) << (256 - spcRaw)) : 0;
    if (!pow2(quint64(spc)) || spc > 65536)
        return false;
    n.clusterBytes = spc * n.bytesPerSector;
    quint64 totalSectors = GetLe64(b + 40);
    if (totalSectors == 0 || totalSectors > quint64(length / n.bytesPerSector) + 1)
        return false;
    n.totalClusters = qint64(totalSectors / quint64(spc));
    quint64 mftLcn = GetLe64(b + 48);
    if (mftLcn >= quint64(n.totalClusters))
        return false;
    n.mftOffset = qint64(mftLcn) * n.clusterBytes;
    qint8 cpr = qint8(b[64]);
    n.recordBytes = cpr < 0 ? (cpr >= -16 ? qint64(1) << -cpr : 0) : qint64(cpr) * n.clusterBytes;
    if (n.recordBytes < 512 || n.recordBytes > 65536 || !pow2(quint64(n.recordBytes)))
        return false;
    return true;
}

// Reads file record no and applies its update sequence.
bool ntfsRecord(DeviceHandle h, const Ntfs& n, int no, QByteArray& rec)
{
    if (!readExact(h, n.mftOffset + qint64(no) * n.recordBytes, rec, n.recordBytes))
        return false;
    uchar* r = reinterpret_cast<uchar*>(rec.data());
    if (memcmp(r, "FILE", 4) != 0)
        return false;
    quint16 usaOfs = GetLe16(r + 4), usaCount = GetLe16(r + 6);
    if (usaCount < 1 || usaOfs + usaCount * 2 > n.recordBytes || (usaCount - 1) * 512 > n.recordBytes)
        return false;
    for (int i = 1; i < usaCount; ++i) {
        uchar* end = r + i * 512 - 2;
        if (memcmp(end, r + usaOfs, 2) != 0)
            return false;
        memcpy(end, r + usaOfs + i * 2, 2);
    }
    return true;
}

// Finds the first unnamed attribute of type in a record; returns its offset or -1.
int ntfsFindAttr(const QByteArray& rec, quint32 type)
{
    const uchar* r = reinterpret_cast<const uchar*>(rec.constData());
    const int size = rec.size();
    int off = GetLe16(r + 20);
    while (off >= 0 && off + 16 <= size) {
        quint32 t = GetLe32(r + off);
        quint32 len = GetLe32(r + off + 4);
        if (t == 0xFFFFFFFF || len < 16 || off + qint64(len) > size)
            return -1;
        if (t == type && r[off + 9] == 0)
            return off;
        off += int(len);
    }
    return -1;
}

struct Run {
    qint64 lcn;   // -1 for sparse
    qint64 count;
};

bool ntfsRuns(const QByteArray& rec, int attr, const Ntfs& n, QVector<Run>& runs, qint64& dataSize)
{
    const uchar* r = reinterpret_cast<const uchar*>(rec.constData());
    quint32 len = GetLe32(r + attr + 4);
    if (r[attr + 8] == 0 || len < 64)
        return false;
    dataSize = qint64(GetLe64(r + attr + 48));
    int p = attr + GetLe16(r + attr + 32);
    const int end = attr + int(len);
    qint64 lcn = 0;
    while (p < end && r[p] != 0) {
        int lsz = r[p] & 0x0F, osz = r[p] >> 4;
        if (lsz == 0 || lsz > 8 || osz > 8 || p + 1 + lsz + osz > end)
            return false;
        // Unsigned arithmetic: eight-byte fields and negative offsets must not overflow.
        quint64 ucount = 0;
        for (int i = lsz - 1; i >= 0; --i)
            ucount = (ucount << 8) | r[p + 1 + i];
        // No run, sparse or not, is longer than the volume.
        if (ucount == 0 || ucount > quint64(n.totalClusters))
            return false;
        const qint64 count = qint64(ucount);
        if (osz == 0) {
            runs.append({-1, count});
        } else {
            quint64 udelta = 0;
            for (int i = osz - 1; i >= 0; --i)
                udelta = (udelta << 8) | r[p + 1 + lsz + i];
            if (osz < 8 && (r[p + lsz + osz] & 0x80))   // sign of the top byte
                udelta |= ~quint64(0) << (8 * osz);
            const qint64 delta = qint64(udelta);
            if (delta < -lcn || delta >= n.totalClusters - lcn)
                return false;
            lcn += delta;
            if (count > n.totalClusters - lcn)
                return false;
            runs.append({lcn, count});
        }
        p += 1 + lsz + osz;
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
    if (ntfsRecord(h, n, 3, rec)) {
        int a = ntfsFindAttr(rec, 0x60);
        if (a >= 0) {
            const uchar* r = reinterpret_cast<const uchar*>(rec.constData());
            quint32 vlen = GetLe32(r + a + 16);
            quint16 voff = GetLe16(r + a + 20);
            if (r[a + 8] == 0 && a + voff + qint64(vlen) <= rec.size())
                probe.strLabel = QString(reinterpret_cast<const QChar*>(r + a + voff), int(vlen / 2));
        }
    }

    // Free clusters: zero bits of $Bitmap over the volume's clusters.
    if (!ntfsRecord(h, n, 6, rec))
        return true;
    int a = ntfsFindAttr(rec, 0x80);
    QVector<Run> runs;
    qint64 dataSize = 0;
    if (a < 0 || !ntfsRuns(rec, a, n, runs, dataSize) || dataSize * 8 < n.totalClusters)
        return true;
    qint64 bitsLeft = n.totalClusters, used = 0;
    QByteArray chunk;
    for (const Run& run : runs) {
        qint64 bytes = run.count * n.clusterBytes;
        for (qint64 done = 0; done < bytes && bitsLeft > 0;) {
            qint64 take = qMin<qint64>(qMin<qint64>(bytes - done, 1 << 20), (bitsLeft + 7) / 8);
            if (run.lcn < 0) {
                chunk.fill(0, int(take));
            } else if (!readExact(h, run.lcn * n.clusterBytes + done, chunk, take)) {
                return true;
            }
            const uchar* c = reinterpret_cast<const uchar*>(chunk.constData());
            for (qint64 i = 0; i < take; ++i) {
                uchar b = c[i];
                if (bitsLeft < 8)
                    b &= uchar((1u << bitsLeft) - 1);
                used += popcount8(b);
                bitsLeft -= qMin<qint64>(8, bitsLeft);
            }
            done += take;
        }
    }
    if (bitsLeft == 0)
        probe.llFreeClusters = n.totalClusters - used;
    return true;
}

// ---- FAT ----

struct Fat {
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
    if (f.totalSectors * f.bps > length + f.bps)
        return false;
    qint64 rootSectors = (f.rootEntries * 32 + f.bps - 1) / f.bps;
    f.firstData = f.reserved + f.nfats * f.fatSectors + rootSectors;
    if (f.firstData >= f.totalSectors)
        return false;
    f.clusters = (f.totalSectors - f.firstData) / f.spc;
    if (boot.isFat32Layout()) {
        f.bits = 32;
        f.rootCluster = boot.rootCluster;
    } else {
        f.bits = f.clusters < 4085 ? 12 : 16;
    }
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
    quint16 v = GetLe16(p + cl * 3 / 2);
    return (cl & 1) ? (v >> 4) : (v & 0x0FFF);
}

QString fatLabel(const uchar* e)
{
    QByteArray raw(reinterpret_cast<const char*>(e), 11);
    while (raw.endsWith(' '))
        raw.chop(1);
    QStringDecoder gbk("GBK");
    return gbk.isValid() ? gbk.decode(raw) : QString::fromLatin1(raw);
}

// Scans directory bytes for the volume label entry; returns true at the end marker.
bool scanForLabel(const QByteArray& dir, QString& label, bool& found)
{
    for (int o = 0; o + 32 <= dir.size(); o += 32) {
        const uchar* e = reinterpret_cast<const uchar*>(dir.constData()) + o;
        if (e[0] == 0)
            return true;
        if (e[0] == 0xE5 || e[11] == 0x0F)
            continue;
        if (e[11] & 0x08) {
            label = fatLabel(e);
            found = true;
            return true;
        }
    }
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
    qint64 fatBytes = qMin(f.fatSectors * f.bps, (f.clusters + 2) * 4 + 8);
    if (!readExact(h, f.reserved * f.bps, fat, fatBytes))
        return true;
    qint64 freeCount = 0;
    for (qint64 cl = 2; cl < f.clusters + 2; ++cl)
        if (fatEntry(fat, f.bits, cl) == 0)
            ++freeCount;
    probe.llFreeClusters = freeCount;

    bool found = false;
    QByteArray dir;
    if (f.bits != 32) {
        if (readExact(h, (f.reserved + f.nfats * f.fatSectors) * f.bps, dir, f.rootEntries * 32))
            scanForLabel(dir, probe.strLabel, found);
        return true;
    }
    // A directory holds at most 65,536 entries (2 MiB), which also ends a looping chain.
    const qint64 maxSteps = qMax<qint64>(1, (2 * 1024 * 1024) / (f.spc * f.bps));
    qint64 cl = f.rootCluster;
    for (qint64 steps = 0; cl >= 2 && cl < f.clusters + 2 && steps < maxSteps; ++steps) {
        qint64 pos = (f.firstData + (cl - 2) * f.spc) * f.bps;
        if (!readExact(h, pos, dir, f.spc * f.bps) || scanForLabel(dir, probe.strLabel, found))
            break;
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
    if (b[510] != 0x55 || b[511] != 0xAA)
        return false;
    if (memcmp(b + 3, "NTFS    ", 8) == 0 || memcmp(b + 3, "EXFAT   ", 8) == 0)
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
    if (memcmp(b + 3, "EXFAT   ", 8) == 0 && b[510] == 0x55 && b[511] == 0xAA) {
        probe.strFsName = QStringLiteral("exFAT");
        return true;
    }
    if (probeNtfs(h, length, b, probe))
        return true;
    probe = FsProbe();
    return probeFat(h, length, b, probe);
}
