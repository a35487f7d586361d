#pragma once
// What the benches share: the records a backup writes before its data, the
// median of timings, and two builds timed in turns.

#include "disk/disklist.h"
#include "engine/enginejob.h"
#include "engine/ntfs/ntfsbackup.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>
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
    GetVolumeSize(QStringLiteral("S"), p.llLength);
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

// The machine's load averages (1, 5 and 15 minutes), for the report: a
// shared machine makes timings noisy.
inline QString LoadText()
{
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    return QStringLiteral("load %1 %2 %3").arg(load[0], 0, 'f', 2).arg(load[1], 0, 'f', 2).arg(load[2], 0, 'f', 2);
}

// Times two contenders taking turns: one untimed run each (the page cache
// warm), then `rounds` rounds, the order swapped every round so that the
// machine's drift weighs on both alike. Each run returns its seconds
// (negative when it failed). False when a run failed; else the medians.
inline bool TakeTurns(int rounds, const std::function<double()>& runOld, const std::function<double()>& runNew,
                      double* oldMedian, double* newMedian)
{
    std::vector<double> times[2];
    const std::function<double()>* run[2] = {&runOld, &runNew};
    for (int round = -1; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int who = (round & 1) ? 1 - k : k;
            const double t = (*run[who])();
            if (t < 0)
                return false;
            if (round >= 0)
                times[who].push_back(t);
        }
    }
    *oldMedian = Median(times[0]);
    *newMedian = Median(times[1]);
    return true;
}
