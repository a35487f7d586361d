#pragma once
// What the benches share: the records a backup writes before its data, and
// the median of timings.

#include "engine/enginejob.h"
#include "engine/ntfs/ntfsbackup.h"

#include <QString>

#include <algorithm>
#include <vector>

// The job every engine of a bench reports to; left for the process's end.
inline EngineJob& BenchJob()
{
    static EngineJob* const job = new EngineJob;
    return *job;
}

// Backs up partition S: into IMAGE at LEVEL, unprotected, in one volume;
// USED is the partition record's used bytes (a restore target must hold them).
inline bool BenchBackup(const QString& image, int level, qint64 used = 700LL << 20)
{
    CPartNtfsBackup b(BenchJob());
    if (!b.CreateImage(QStringLiteral("S:"), image))
        return false;
    ImageHeader h;
    h.wVersion = kImageVersion;
    h.llChainId = 1700000000000LL + level;
    h.llTime = h.llChainId;
    h.strFileName = image;
    BackupOptions o;
    o.byCompressLevel = qint8(level);
    o.llSplitSize = -1;
    o.baPassword = QByteArray(kNoPassword);
    DiskLocation d;
    PartitionRecord p;
    p.chLetter = QLatin1Char('S');
    p.byFsType = 4;
    p.llUsed = used;
    p.baMbrSector = QByteArray(512, 0);
    b.WriteHeader(h);
    b.WriteOptions(o);
    b.WriteDiskLocation(d);
    b.WritePartitionRecord(p);
    return b.Backup();
}

// The middle one of some timings (of an even count, the upper of the two).
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
