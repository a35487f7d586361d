#pragma once
// A small real NTFS volume for the layout and run-list tests, made by mkntfs
// and filled through an ntfs-3g mount, plus a reader of its MFT that uses only
// our own code. The image is cached in the fixture folder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "ondisk/ntfslayout.h"
#include "ondisk/runlist.h"
#include "testenv.h"

namespace ntfsvol {

// Runs a tool; its standard output, or a null array when it did not exit 0.
inline QByteArray Run(const QString& program, const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
        return QByteArray();
    }
    QByteArray out = p.readAllStandardOutput();
    if (out.isNull()) out = QByteArray("");
    return out;
}

// Seeded content, so the cached image holds the same files on every build.
inline const char* FillScript()
{
    return R"PY(
import os, random, sys
m = sys.argv[1]
def rnd(seed, n): return random.Random(seed).randbytes(n)
def put(p, data):
    with open(p, 'wb') as f:
        f.write(data); f.flush(); os.fsync(f.fileno())
put(m + '/small.txt', b'resident file of a hundred bytes '.ljust(100, b'.'))
os.makedirs(m + '/dir', exist_ok=True)
put(m + '/dir/pagefile.sys', rnd(1, 3000))
put(m + '/dir/hiberfil.sys', rnd(2, 5000))
os.makedirs(m + '/hiberfil.sys', exist_ok=True)
put(m + '/PageFile.SYS', rnd(3, 9000))
with open(m + '/sparse.bin', 'wb') as f:
    f.write(rnd(4, 5000)); f.seek(1 << 20); f.write(rnd(5, 7000)); f.seek(3 << 20); f.write(b'end')
with open(m + '/frag_a.bin', 'wb') as fa, open(m + '/frag_b.bin', 'wb') as fb:
    for i in range(24):
        fa.write(rnd(100 + 2*i, 4096)); fa.flush(); os.fsync(fa.fileno())
        fb.write(rnd(101 + 2*i, 4096)); fb.flush(); os.fsync(fb.fileno())
os.makedirs(m + '/fill', exist_ok=True)
n = 0
try:
    while True:
        put(m + '/fill/f%05d' % n, rnd(1000 + n, 4096)); n += 1
except OSError:
    pass
try: os.remove(m + '/fill/f%05d' % n)
except OSError: pass
for i in range(0, n, 2):
    os.remove(m + '/fill/f%05d' % i)
os.sync()
put(m + '/big.bin', rnd(7, (n // 2 - 40) * 4096))
)PY";
}

// Path of the cached volume, built on first use; empty (and `why` set) when
// this machine cannot build it (no mkntfs, not root, no FUSE).
inline QString EnsureVolume(QString* why)
{
    const QString dir = testenv::fixtureDir();
    QDir().mkpath(dir);
    const QString image = dir + QStringLiteral("/ntfs-layout-v1.img");
    QLockFile lock(dir + QStringLiteral("/ntfs-layout-v1.lock"));
    if (!lock.lock()) {
        *why = QStringLiteral("cannot lock the fixture folder");
        return QString();
    }
    if (QFileInfo::exists(image)) return image;
    if (QStandardPaths::findExecutable(QStringLiteral("mkntfs"), {"/usr/sbin", "/sbin"}).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ntfs-3g")).isEmpty()) {
        *why = QStringLiteral("ntfs-3g tools are not installed");
        return QString();
    }
    if (geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        *why = QStringLiteral("an ntfs-3g mount needs root and /dev/fuse");
        return QString();
    }
    QTemporaryDir tmp;
    const QString part = tmp.filePath(QStringLiteral("v.img"));
    const QString mnt = tmp.filePath(QStringLiteral("m"));
    const QString script = tmp.filePath(QStringLiteral("fill.py"));
    QDir().mkpath(mnt);
    {
        QFile f(part);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(12 * 1024 * 1024)) {
            *why = QStringLiteral("cannot create the volume file");
            return QString();
        }
        QFile s(script);
        if (!s.open(QIODevice::WriteOnly) || s.write(FillScript()) < 0) {
            *why = QStringLiteral("cannot write the fill script");
            return QString();
        }
    }
    QString err;
    if (Run(QStringLiteral("/usr/sbin/mkntfs"), {"-F", "-Q", "-c", "4096", "-L", "LAYOUT", part}, &err).isNull()) {
        *why = QStringLiteral("mkntfs failed: ") + err;
        return QString();
    }
    if (Run(QStringLiteral("ntfs-3g"), {part, mnt}, &err).isNull()) {
        *why = QStringLiteral("ntfs-3g mount failed: ") + err;
        return QString();
    }
    const bool filled = !Run(QStringLiteral("python3"), {script, mnt}, &err).isNull();
    const bool unmounted = !Run(QStringLiteral("umount"), {mnt}).isNull();
    if (!filled || !unmounted) {
        *why = QStringLiteral("filling the volume failed: ") + err;
        return QString();
    }
    QFile::remove(image + QStringLiteral(".part"));
    if (!QFile::copy(part, image + QStringLiteral(".part")) || !QFile::rename(image + QStringLiteral(".part"), image)) {
        *why = QStringLiteral("cannot store the fixture");
        return QString();
    }
    return image;
}

// Reads a volume image file as a ClusterSource.
class FileSource : public ClusterSource
{
public:
    // `base` is the byte offset of the volume in the file (a partition of a disk image).
    explicit FileSource(const QString& path, qint64 base = 0) : m_file(path), m_base(base)
    {
        m_file.open(QIODevice::ReadOnly);
    }
    bool SeekTo(qint64 position) override
    {
        return m_file.isOpen() && position >= 0 && m_base + position <= m_file.size() && m_file.seek(m_base + position);
    }
    qint64 ReadBytes(void* buffer, qint64 length) override { return m_file.read(static_cast<char*>(buffer), length); }
    bool isOpen() const { return m_file.isOpen(); }

private:
    QFile m_file;
    qint64 m_base = 0;
};

// The volume as our code sees it: boot sector, record 0 (fixed up) and every
// record of the MFT (fixed up; empty when not "FILE" or when its update
// sequence does not check).
struct Mft
{
    ntfs::BootSector boot;
    QByteArray record0;
    QByteArray raw; // the $MFT's data as it lies on the disk
    QVector<QByteArray> records;
    QString error;
    bool viaAttributeList = false; // the $MFT's own $DATA spans several records

    ntfs::FileRecord Record(int n)
    {
        QByteArray& r = records[n];
        return r.isEmpty() ? ntfs::FileRecord() : ntfs::FileRecord(r.data(), quint32(r.size()));
    }
};



// The contents of a file's $DATA named `stream` (empty: the unnamed one) as a
// reader of the file system sees them: resident value, or the clusters of
// every extent (through the attribute list) cut to the data size, zeros past
// the initialized size. False for compressed or encrypted data.
inline bool ReadFileData(Mft& mft, ClusterSource* src, int inode, const QString& stream, QByteArray* out,
                         QString* why)
{
    ntfs::FileRecord base = mft.Record(inode);
    if (!base.isValid()) return (*why = "record not readable"), false;
    QVector<int> holders{inode};
    ntfs::Attribute list;
    if (ntfs::FindAttribute(base, ntfs::kAttrAttributeList, &list)) {
        QByteArray value;
        if (list.isNonResident()) {
            RunReader r(src, list, mft.boot.clusterSize);
            value.resize(int(list.dataSize()));
            quint32 done = 0;
            if (!r.BuildRuns() || !r.Read(0, value.data(), quint32(value.size()), done) || done != quint32(value.size()))
                return (*why = "attribute list unreadable"), false;
        } else {
            value = QByteArray(reinterpret_cast<const char*>(list.value()), int(list.valueLength()));
        }
        QVector<ntfs::AttrListEntry> entries;
        if (!ntfs::ParseAttributeList(reinterpret_cast<const uchar*>(value.constData()), quint32(value.size()), &entries))
            return (*why = "attribute list broken"), false;
        holders.clear();
        for (const ntfs::AttrListEntry& e : entries)
            if (e.type == ntfs::kAttrData && e.name == stream && !holders.contains(int(ntfs::RefNumber(e.mftRef))))
                holders << int(ntfs::RefNumber(e.mftRef));
    }
    const qint64 cs = mft.boot.clusterSize;
    qint64 dataSize = -1, initialized = 0;
    QByteArray clusters;
    for (int no : holders) {
        ntfs::Attribute a;
        if (no >= mft.records.size() || !ntfs::FindAttribute(mft.Record(no), ntfs::kAttrData, stream, &a))
            return (*why = QStringLiteral("no $DATA in record %1").arg(no)), false;
        if (!a.isNonResident()) {
            *out = QByteArray(reinterpret_cast<const char*>(a.value()), int(a.valueLength()));
            return true;
        }
        if (a.isCompressed() || a.isEncrypted()) return (*why = "compressed"), false;
        if (a.lowestVcn() == 0) {
            dataSize = a.dataSize();
            initialized = a.initializedSize();
            clusters.resize(int(a.allocatedSize()));
        }
        RunReader r(src, a, quint32(cs));
        const qint64 n = a.highestVcn() - a.lowestVcn() + 1;
        if (n <= 0) continue;
        if (!r.BuildRuns() || (a.lowestVcn() + n) * cs > clusters.size())
            return (*why = QStringLiteral("bad extent in record %1").arg(no)), false;
        quint32 got = 0;
        if (!r.ReadClusters(0, quint32(n), clusters.data() + a.lowestVcn() * cs, quint32(n * cs), got) || got != n * cs)
            return (*why = QStringLiteral("short read in record %1").arg(no)), false;
    }
    if (dataSize < 0) return (*why = "no first extent"), false;
    *out = clusters.left(int(dataSize));
    if (initialized < dataSize) memset(out->data() + initialized, 0, size_t(dataSize - initialized));
    return true;
}

inline bool LoadMft(const QString& image, Mft* mft, qint64 base = 0)
{
    FileSource src(image, base);
    if (!src.isOpen()) return (mft->error = QStringLiteral("cannot open image")), false;
    uchar sector[512];
    if (!src.SeekTo(0) || src.ReadBytes(sector, 512) != 512) return (mft->error = "short boot sector read"), false;
    if (!ntfs::ParseBootSector(sector, 512, &mft->boot, &mft->error)) return false;
    const quint32 rs = mft->boot.fileRecordSize;
    QByteArray r0(int(rs), 0);
    if (!src.SeekTo(mft->boot.mftLcn * mft->boot.clusterSize) || src.ReadBytes(r0.data(), rs) != rs)
        return (mft->error = "short record 0 read"), false;
    if (!ntfs::ApplyFixups(reinterpret_cast<uchar*>(r0.data()), rs, &mft->error)) return false;
    mft->record0 = r0;
    ntfs::FileRecord rec0(mft->record0.data(), rs);
    ntfs::Attribute data;
    if (!ntfs::FindAttribute(rec0, ntfs::kAttrData, QString(), &data)) return (mft->error = "no $MFT $DATA"), false;
    RunReader reader(&src, data, mft->boot.clusterSize);
    if (!reader.BuildRuns()) return (mft->error = reader.ErrorText()), false;
    const qint64 size = data.dataSize();
    // With an attribute list record 0 maps only the MFT's start, which holds
    // the extension records that map the rest.
    const qint64 firstPart = qMin(size, (data.highestVcn() + 1) * mft->boot.clusterSize);
    mft->raw.resize(int(firstPart));
    quint32 done = 0;
    if (!reader.Read(0, mft->raw.data(), quint32(firstPart), done) || done != firstPart)
        return (mft->error = reader.ErrorText()), false;
    auto split = [mft, rs]() {
        const int count = int(mft->raw.size() / rs);
        mft->records.clear();
        mft->records.resize(count);
        for (int i = 0; i < count; ++i) {
            QByteArray r = mft->raw.mid(i * int(rs), int(rs));
            if (memcmp(r.constData(), "FILE", 4) != 0) continue;
            if (ntfs::ApplyFixups(reinterpret_cast<uchar*>(r.data()), rs)) mft->records[i] = r;
        }
    };
    split();
    if (firstPart < size) {
        QByteArray whole;
        if (!ReadFileData(*mft, &src, 0, QString(), &whole, &mft->error)) return false;
        mft->raw = whole;
        mft->viaAttributeList = true;
        split();
    }
    return true;
}

// The inode number sleuthkit gives a path.
inline int Inode(const QString& image, const QString& path)
{
    const QByteArray out = Run(QStringLiteral("ifind"), {"-n", path, image});
    bool ok = false;
    const int n = out.trimmed().toInt(&ok);
    return ok ? n : -1;
}


// Hand-made records for table tests.
namespace synth {

const quint32 kRecordSize = 1024;
const quint32 kFirstAttr = 0x38;

// An empty in-use record: header, update sequence at 0x30, end marker.
inline QByteArray EmptyRecord(quint16 usn = 0x0102)
{
    QByteArray r(int(kRecordSize), 0);
    uchar* p = reinterpret_cast<uchar*>(r.data());
    memcpy(p, "FILE", 4);
    PutLe16(p + ntfs::rec::UsaOffset, 0x30);
    PutLe16(p + ntfs::rec::UsaCount, 3);
    PutLe16(p + 0x30, usn);
    PutLe16(p + ntfs::rec::SequenceNumber, 1);
    PutLe16(p + ntfs::rec::AttrsOffset, kFirstAttr);
    PutLe16(p + ntfs::rec::Flags, ntfs::kRecordInUse);
    PutLe32(p + ntfs::rec::BytesAllocated, kRecordSize);
    PutLe32(p + kFirstAttr, ntfs::kAttrEnd);
    PutLe32(p + ntfs::rec::BytesInUse, kFirstAttr + 8);
    return r;
}

// Appends an attribute (header bytes given whole) before the end marker.
inline void AddAttribute(QByteArray& r, const QByteArray& attribute)
{
    uchar* p = reinterpret_cast<uchar*>(r.data());
    const quint32 end = GetLe32(p + ntfs::rec::BytesInUse) - 8;
    memcpy(p + end, attribute.constData(), size_t(attribute.size()));
    PutLe32(p + end + attribute.size(), ntfs::kAttrEnd);
    PutLe32(p + ntfs::rec::BytesInUse, end + quint32(attribute.size()) + 8);
}

inline QByteArray Resident(quint32 type, const QByteArray& value, const QString& name = QString())
{
    const int nameBytes = name.size() * 2;
    const int valueOfs = (0x18 + nameBytes + 7) & ~7;
    const int len = (valueOfs + value.size() + 7) & ~7;
    QByteArray a(len, 0);
    uchar* p = reinterpret_cast<uchar*>(a.data());
    PutLe32(p + ntfs::attr::Type, type);
    PutLe32(p + ntfs::attr::Length, quint32(len));
    p[ntfs::attr::NameLength] = uchar(name.size());
    PutLe16(p + ntfs::attr::NameOffset, 0x18);
    for (int i = 0; i < name.size(); ++i) PutLe16(p + 0x18 + 2 * i, name.at(i).unicode());
    PutLe32(p + ntfs::attr::ValueLength, quint32(value.size()));
    PutLe16(p + ntfs::attr::ValueOffset, quint16(valueOfs));
    memcpy(p + valueOfs, value.constData(), size_t(value.size()));
    return a;
}

// A non-resident attribute with `room` bytes for its run list (rounded up to 8).
inline QByteArray NonResident(quint32 type, const QByteArray& runs, qint64 lowest, qint64 highest, qint64 allocated,
                              int room = -1)
{
    if (room < 0) room = runs.size() + 1;
    const int len = (0x40 + room + 7) & ~7;
    QByteArray a(len, 0);
    uchar* p = reinterpret_cast<uchar*>(a.data());
    PutLe32(p + ntfs::attr::Type, type);
    PutLe32(p + ntfs::attr::Length, quint32(len));
    p[ntfs::attr::NonResident] = 1;
    PutLe16(p + ntfs::attr::NameOffset, 0x40);
    PutLe64(p + ntfs::attr::LowestVcn, quint64(lowest));
    PutLe64(p + ntfs::attr::HighestVcn, quint64(highest));
    PutLe16(p + ntfs::attr::RunListOffset, 0x40);
    PutLe64(p + ntfs::attr::AllocatedSize, quint64(allocated));
    PutLe64(p + ntfs::attr::DataSize, quint64(allocated));
    PutLe64(p + ntfs::attr::InitializedSize, quint64(allocated));
    memcpy(p + 0x40, runs.constData(), size_t(qMin(runs.size(), len - 0x40)));
    return a;
}

inline ntfs::Attribute FirstAttribute(QByteArray& r)
{
    ntfs::FileRecord rec(r.data(), quint32(r.size()));
    ntfs::AttributeWalker w(rec);
    ntfs::Attribute a;
    if (!w.Next(&a)) return ntfs::Attribute();
    return a;
}

} // namespace synth

} // namespace ntfsvol
