// libFuzzer harness for the image volume readers: every stream record, the
// header and end-record checks and the data-set reader run over untrusted
// bytes; each record that was read must survive a write and a second read.
#include "engine/image/datasetio.h"
#include "engine/image/imagefile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

// Gives a per-process scratch path under TMPDIR, or /tmp when it is unset; what picks the file,
// "in" for the fuzzer's bytes and "rt" for round trips.
QString scratch(const char *what)
{
    static const QString dir = QString::fromLocal8Bit(qgetenv("TMPDIR").isEmpty() ? "/tmp" : qgetenv("TMPDIR"));
    // Runs once, on the first call. The exit handler calls scratch again, which works because dir
    // was built before the handler was registered and so is destroyed only after the handler runs.
    static const bool cleanup = [] {
        atexit([] {
            QFile::remove(scratch("in"));
            QFile::remove(scratch("rt"));
        });
        return true;
    }();
    Q_UNUSED(cleanup);
    // The process id keeps parallel fuzzing processes off each other's files.
    return QStringLiteral("%1/fuzz_records_%2_%3.bin").arg(dir).arg(getpid()).arg(QLatin1String(what));
}

void check(bool ok)
{
    if (!ok)
        abort();
}

bool sameText(const QString &a, const QString &b) { return a == b; }

// QList's operator== hands memcmp a null pointer for some empty lists.
template <typename T> bool sameList(const QVector<T> &a, const QVector<T> &b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

// Writes `write`, reads back with `read`, returns the record read back.
template <typename R, typename W, typename Rd> R roundTrip(const W &write, const Rd &read)
{
    // Truncates the scratch file, writes one record, then closes and reopens it for reading. The
    // record must read back to exactly the end of the file, so a reader that consumes more or
    // fewer bytes than its writer wrote aborts here.
    ImageFile f;
    check(f.Open(scratch("rt"), ImageOpenReadWrite | ImageOpenTruncate));
    write(f);
    check(f.Close());
    check(f.Open(scratch("rt"), ImageOpenRead));
    R r;
    read(f, r);
    check(f.Pos() == f.Size());
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // ImageFile reads from a path, so the input is written to a file first; if that file cannot be
    // opened, the input is skipped rather than counted as a failure.
    const QString in = scratch("in");
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    ImageFile f;
    // Opening must succeed whatever the bytes, even for an empty file. The checks and reads after
    // it are run for their side effects only, so only crashes, hangs and sanitizer reports count.
    check(f.Open(in, ImageOpenRead));
    f.VerifyHeader();
    f.CheckEndRecord();
    VolumeEndRecord end;
    f.ReadEndRecord(end);

    ImageHeader h;
    BackupOptions o;
    DiskLocation d;
    PartitionRecord p;
    f.ReadHeader(h).ReadOptions(o).ReadDiskLocation(d).ReadPartition(p);
    // Reads that fail part way must still leave the position inside the file.
    check(f.Pos() <= f.Size());

    MftInfoRecord m;
    f.ReadMftInfo(m);
    QVector<int> numbers;
    f.ReadMftNumbers(numbers);
    QByteArray bytes;
    f.ReadBytes(bytes);
    check(f.Pos() <= f.Size());

    // Records from the start of the input as each kind, so every reader sees
    // the fuzzer's bytes at offset 0 too.
    const int kind = size ? data[0] % 5 : 0;
    // For non-empty input the read starts at offset 1, just after the byte that chose the kind.
    // For example, a first byte of 7 gives kind 2, a partition record read from offset 1.
    check(f.Seek(size ? 1 : 0, 0));
    if (kind == 0)
        f.ReadOptions(o);
    else if (kind == 1)
        f.ReadDiskLocation(d);
    else if (kind == 2)
        f.ReadPartition(p);
    else if (kind == 3)
        f.ReadMftInfo(m);
    else
        f.ReadMftNumbers(numbers);

    // A data set from the body position, not continued into other volumes.
    if (end.llBodyPos >= 0 && end.llBodyPos < qint64(size)) {
        // The data set starts at the body position the end record gave, and is read only when that
        // position lies inside the input.
        check(f.Seek(end.llBodyPos, 0));
        DataSetReader r(&f, [] { return false; });
        if (r.Begin()) {
            char buf[4096];
            qint64 total = 0;
            qint64 n;
            while ((n = r.Read(buf, sizeof buf)) > 0)
                total += n;
            // A data set read from this input must never yield more bytes than the whole input
            // holds.
            check(total <= qint64(size));
        }
    }

    // What was read writes and reads back the same.
    const ImageHeader h2 = roundTrip<ImageHeader>([&](ImageFile &w) { ImageHeader c = h; w.WriteHeader(c); },
                                                  [](ImageFile &r, ImageHeader &x) { r.ReadHeader(x); });
    check(h2.wVersion == h.wVersion && h2.wReserved == h.wReserved && h2.llChainId == h.llChainId
          && h2.llTime == h.llTime && h2.wLevel == h.wLevel && h2.wVolumeIndex == h.wVolumeIndex
          && sameText(h2.strFileName, h.strFileName) && sameText(h2.strPrevFileName, h.strPrevFileName));
    const BackupOptions o2 = roundTrip<BackupOptions>([&](ImageFile &w) { w.WriteOptions(o); },
                                                      [](ImageFile &r, BackupOptions &x) { r.ReadOptions(x); });
    check(o2.byCompressLevel == o.byCompressLevel && o2.llSplitSize == o.llSplitSize
          && o2.baPassword == o.baPassword && o2.baComment == o.baComment);
    const DiskLocation d2 = roundTrip<DiskLocation>([&](ImageFile &w) { w.WriteDiskLocation(d); },
                                                    [](ImageFile &r, DiskLocation &x) { r.ReadDiskLocation(x); });
    check(d2.byDiskNumber == d.byDiskNumber && d2.nSignature == d.nSignature && d2.llDiskSize == d.llDiskSize
          && d2.byReserved == d.byReserved && d2.byPartCount == d.byPartCount
          && sameList(d2.vecPartStarts, d.vecPartStarts) && sameList(d2.vecPartLengths, d.vecPartLengths));
    const PartitionRecord p2 = roundTrip<PartitionRecord>([&](ImageFile &w) { w.WritePartition(p); },
                                                          [](ImageFile &r, PartitionRecord &x) { r.ReadPartition(x); });
    check(p2.chLetter == p.chLetter && sameText(p2.strLabel, p.strLabel) && p2.llStart == p.llStart
          && p2.llLength == p.llLength && p2.llUsed == p.llUsed && p2.byFsType == p.byFsType
          && p2.bActive == p.bActive && p2.bWindows == p.bWindows && p2.bBootPart == p.bBootPart
          && p2.bPrimary == p.bPrimary && p2.baMbrSector == p.baMbrSector);
    const MftInfoRecord m2 = roundTrip<MftInfoRecord>([&](ImageFile &w) { w.WriteMftInfo(m); },
                                                      [](ImageFile &r, MftInfoRecord &x) { r.ReadMftInfo(x); });
    check(m2.nMftNo == m.nMftNo && m2.byNonResidentCount == m.byNonResidentCount && m2.llDataSize == m.llDataSize
          && m2.llCreateTime == m.llCreateTime && m2.llModifyTime == m.llModifyTime
          && m2.nAttributes == m.nAttributes && m2.nNameFlags == m.nNameFlags && m2.nParentRef == m.nParentRef
          && m2.strName == m.strName && m2.strName.isNull() == m.strName.isNull());
    const QVector<int> n2 = roundTrip<QVector<int>>([&](ImageFile &w) { w.WriteMftNumbers(numbers); },
                                                    [](ImageFile &r, QVector<int> &x) { r.ReadMftNumbers(x); });
    check(sameList(n2, numbers));
    return 0;
}
