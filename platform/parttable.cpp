// Partition table parser shared by image files and block devices.
#include "platform.h"
#include "ondisk/byteorder.h"
#include "ondisk/crc32.h"
#include "ondisk/mbr.h"

#include <QSet>
#include <cstring>

namespace {


// Every LBA, in the MBR and in the GPT, is read as a 512-byte sector. Each position and length
// below is an LBA times this value, whatever sector size the device reports.
const qint64 kSector = 512;

// Resizes buf to len and succeeds only when the reader returns exactly len bytes, so a short read
// counts as a failure. The int cast holds because readGpt caps the largest read at 4 MiB.
bool readExact(PlatSectorReader read, void* ctx, qint64 pos, QByteArray& buf, qint64 len)
{
    buf.resize(int(len));
    return read(ctx, pos, buf.data(), len) == len;
}

// MBR type bytes taken as extended containers: their space holds a chain of EBRs, not a file
// system.
bool isExtended(quint8 t) { return t == 0x05 || t == 0x0F || t == 0x85; }

// Reads and checks one GPT header at lba with its entry array.
bool readGpt(PlatSectorReader read, void* ctx, qint64 diskSize, quint64 lba, QVector<PlatPartition>& parts,
             QStringList& warnings)
{
    // Only whole sectors count. A disk of 1000 bytes has 1 sector, so its last 488 bytes are never
    // given to a partition.
    const quint64 sectors = quint64(diskSize / kSector);
    QByteArray hdr;
    if (lba >= sectors || !readExact(read, ctx, qint64(lba) * kSector, hdr, kSector))
        return false;
    const uchar* h = reinterpret_cast<const uchar*>(hdr.constData());
    if (memcmp(h, "EFI PART", 8) != 0)
        return false;
    // The header size must cover the 92 bytes read below and fit in the one sector that was read.
    quint32 hsize = GetLe32(h + 12);
    if (hsize < 92 || hsize > kSector)
        return false;
    // The CRC is taken over the header with its own CRC field (bytes 16 to 19) zeroed. This is
    // done on a copy, so h still holds the stored value for the comparison.
    QByteArray copy = hdr.left(int(hsize));
    memset(copy.data() + 16, 0, 4);
    if (Crc32(0, copy.constData(), hsize) != GetLe32(h + 16))
        return false;
    // The header must name the LBA it was read from, so a header found at the wrong place is
    // refused.
    if (GetLe64(h + 24) != lba)
        return false;
    quint64 entriesLba = GetLe64(h + 72);
    quint32 count = GetLe32(h + 80), esize = GetLe32(h + 84);
    // These limits alone still allow 16384 × 4096 bytes (64 MiB), so the array size is capped
    // again just below.
    if (esize < 128 || esize % 8 != 0 || esize > 4096 || count > 16384)
        return false;
    qint64 arrayBytes = qint64(count) * esize;
    if (arrayBytes > 4 * 1024 * 1024 || entriesLba < 1 || entriesLba >= sectors ||
        qint64(entriesLba) * kSector + arrayBytes > diskSize)
        return false;
    QByteArray arr;
    if (!readExact(read, ctx, qint64(entriesLba) * kSector, arr, arrayBytes))
        return false;
    if (Crc32(0, arr.constData(), arrayBytes) != GetLe32(h + 88))
        return false;
    // parts is cleared only once every check has passed; a failed header leaves the caller's
    // vector as it was.
    parts.clear();
    static const char zero[16] = {};
    for (quint32 i = 0; i < count; ++i) {
        const uchar* e = reinterpret_cast<const uchar*>(arr.constData()) + qint64(i) * esize;
        // An all-zero type GUID marks an unused slot.
        if (memcmp(e, zero, 16) == 0)
            continue;
        quint64 first = GetLe64(e + 32), last = GetLe64(e + 40);
        if (first < 1 || last < first || last >= sectors) {
            warnings << QStringLiteral("GPT entry %1 lies outside the disk, left out").arg(i + 1);
            continue;
        }
        PlatPartition p;
        // Numbers follow the slot, so gaps stay: with slots 1 and 3 used, the partitions are 1 and
        // 3.
        p.nPartNumber = int(i) + 1;
        p.llStart = qint64(first) * kSector;
        p.llLength = qint64(last - first + 1) * kSector;
        p.typeGuid = QByteArray(reinterpret_cast<const char*>(e), 16);
        parts.append(p);
    }
    return true;
}

bool insideDisk(quint64 startLba, quint64 count, qint64 diskSize)
{
    const quint64 sectors = quint64(diskSize / kSector);
    // The count is compared against the room left rather than against startLba + count, which
    // cannot overflow. With 2048 sectors and a start of 2040, a count of 8 fits and 9 does not.
    return startLba >= 1 && count >= 1 && startLba < sectors && count <= sectors - startLba;
}

} // namespace

PlatLayout PlatParseLayout(PlatSectorReader read, void* ctx, qint64 diskSize)
{
    PlatLayout layout;
    QByteArray mbr;
    // A disk shorter than a sector, a failed read or a missing boot signature leaves the default
    // layout, read as raw.
    if (diskSize < kSector || !readExact(read, ctx, 0, mbr, kSector))
        return layout;
    const uchar* m = reinterpret_cast<const uchar*>(mbr.constData());
    if (!mbr::HasBootSignature(m))
        return layout;                                  // raw
    layout.dwSignature = mbr::DiskSignature(m);

    // A protective entry in any of the four slots sends the parse to the GPT.
    bool protective = false;
    for (int i = 0; i < mbr::kEntries; ++i)
        if (mbr::ReadPartition(m, i).type == mbr::kTypeGptProtective)
            protective = true;
    if (protective) {
        QVector<PlatPartition> parts;
        if (readGpt(read, ctx, diskSize, 1, parts, layout.warnings)) {
            layout.nStyle = PLAT_STYLE_GPT;
            layout.parts = parts;
            return layout;
        }
        layout.warnings << QStringLiteral("Primary GPT header or entries are damaged");
        parts.clear();
        QStringList backupWarnings;
        // The backup header is in the last whole sector. Its entry warnings are kept only when the
        // backup is used.
        if (readGpt(read, ctx, diskSize, quint64(diskSize / kSector) - 1, parts, backupWarnings)) {
            layout.warnings << QStringLiteral("Using the backup GPT") << backupWarnings;
            layout.nStyle = PLAT_STYLE_GPT;
            layout.parts = parts;
            return layout;
        }
        layout.warnings << QStringLiteral("Backup GPT is damaged too, disk read as MBR");
    }

    layout.nStyle = PLAT_STYLE_MBR;
    for (int i = 0; i < mbr::kEntries; ++i) {
        const mbr::Partition e = mbr::ReadPartition(m, i);
        if (!e.used())
            continue;
        // An entry outside the disk is skipped with a warning. Its slot number is still used up.
        if (!insideDisk(e.startLba, e.sectorCount, diskSize)) {
            layout.warnings << QStringLiteral("Partition %1 lies outside the disk, left out").arg(i + 1);
            continue;
        }
        PlatPartition p;
        p.nPartNumber = i + 1;
        p.llStart = qint64(e.startLba) * kSector;
        p.llLength = qint64(e.sectorCount) * kSector;
        p.byType = e.type;
        p.bBoot = e.active;
        layout.parts.append(p);
    }

    // Logical partitions of the first extended container, following the EBR chain.
    int nextNumber = 5;
    // The loop runs over a copy because logical partitions are appended to layout.parts inside it.
    for (const PlatPartition& ext : QVector<PlatPartition>(layout.parts)) {
        if (!isExtended(ext.byType))
            continue;
        const quint64 extStart = quint64(ext.llStart / kSector);
        const quint64 extEnd = extStart + quint64(ext.llLength / kSector);
        quint64 ebr = extStart;
        QSet<quint64> seen;
        // The chain ends at a zero link, at an EBR already seen (a loop) or after 256 EBRs.
        while (ebr != 0 && !seen.contains(ebr) && seen.size() < 256) {
            seen.insert(ebr);
            QByteArray sec;
            // An EBR outside its container ends the chain with a warning. A missing signature ends
            // it without one.
            if (ebr >= extEnd || !readExact(read, ctx, qint64(ebr) * kSector, sec, kSector)) {
                layout.warnings << QStringLiteral("Extended partition chain points outside its container");
                break;
            }
            const uchar* s = reinterpret_cast<const uchar*>(sec.constData());
            if (!mbr::HasBootSignature(s))
                break;
            // An EBR's first entry is its logical partition, the second the next EBR.
            const mbr::Partition e0 = mbr::ReadPartition(s, 0);
            const mbr::Partition e1 = mbr::ReadPartition(s, 1);
            if (e0.used()) {
                // A logical partition's start is relative to its own EBR, while the next EBR's is
                // relative to the container. With the container at 2048, an EBR at 2048 with
                // e0.startLba 63 gives a partition at 2111, and e1.startLba 4096 leads to an EBR
                // at 6144.
                quint64 start = ebr + e0.startLba;
                quint64 count = e0.sectorCount;
                if (start < extEnd && count <= extEnd - start && insideDisk(start, count, diskSize)) {
                    PlatPartition p;
                    p.nPartNumber = nextNumber;
                    p.llStart = qint64(start) * kSector;
                    p.llLength = qint64(count) * kSector;
                    p.byType = e0.type;
                    p.bBoot = e0.active;
                    p.bLogical = true;
                    layout.parts.append(p);
                } else {
                    layout.warnings << QStringLiteral("Logical partition %1 lies outside its container, left out")
                                           .arg(nextNumber);
                }
                // The number advances even for a partition left out, so later logical partitions
                // keep their places: 5, 6, 7.
                ++nextNumber;
            }
            ebr = (isExtended(e1.type) && e1.startLba != 0) ? extStart + e1.startLba : 0;
        }
        // Only the first extended container is followed.
        break;
    }
    return layout;
}
