// Extraction of chosen files from an NTFS image chain into folders: a
// visitor of the chain's walk, which writes each chosen record's unnamed
// $DATA into a file.

#include "engine/ntfs/ntfsextract.h"

#include "disk/disklist.h"

#include "ondisk/lznt1.h"
#include "ondisk/ntfslayout.h"
#include "engine/image/recordstream.h"
#include "engine/ntfs/recordcheck.h"
#include "engine/ntfs/recordreader.h"
#include "engine/ntfs/chainwalk.h"
#include "ondisk/runlist.h"
#include "engine/enginejob.h"

#include <QFile>
#include <QHash>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ntfs;

namespace {

// Larger than any file NTFS holds on the volumes we image; keeps a damaged
// size from making an absurd file.
constexpr qint64 kMaxFileBytes = qint64(1) << 44;
constexpr qint64 kMaxAttributeList = 16 << 20;
constexpr int kMaxUnitClusters = 64;

QString Shown(const QString& name)
{
    QString s = name;
    s.replace(QChar(0), QStringLiteral("\\0"));
    return s.isEmpty() ? QStringLiteral("\"\"") : s;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The base record of extension record `record`, else 0.
quint32 BaseOfExtension(quint32 number, const char* record, bool inUse)
{
    if (!inUse || std::memcmp(record, "FILE", 4) != 0)
        return 0;
    const quint64 base = RefNumber(GetLe64(reinterpret_cast<const uchar*>(record) + rec::BaseRecord));
    return base == number ? 0 : quint32(base);
}

// The chosen file whose extension record `record` is, when its data belongs
// to the extraction (read from the raw record: the base reference lies
// before the first update-sequence position).
ExtractTarget* ExtensionOwner(ExtractOutput& out, quint32 number, const char* record, bool inUse)
{
    const quint32 base = BaseOfExtension(number, record, inUse);
    if (base == 0)
        return nullptr;
    ExtractTarget* t = out.Find(base);
    if (!t || t->unused || t->directory || t->swapFile || t->skipped)
        return nullptr;
    // Once its base record is read, only the extents it names count.
    if (t->baseSeen && !t->extents.contains(number))
        return nullptr;
    return t;
}

// The record stream as the extraction reads it: the chosen files' records
// are written out, everything else is passed over.
class ExtractRecords : public NtfsRecordReader
{
public:
    ExtractRecords(ImageChainReader& chain, quint32 clusterSize, quint32 recordSize, ExtractOutput& out)
        : NtfsRecordReader(chain, clusterSize, recordSize), m_Out(out)
    {
    }

    // Writes the entry's file from its record (or from an extension record
    // of it) and the data sets after it.
    bool ExtractRecord(const ExtractEntry& entry, const WalkRecord& record);
    // What the chosen records are judged against (the walk's).
    void SetCheck(const NtfsRecordCheck* check) { m_pCheck = check; }

private:
    bool ExtractNonResident(Attribute& a);
    // A folder asked for writes nothing; its index blocks are judged as a
    // restore judges them.
    bool JudgeIndexes();
    bool ReadAttributeList(Attribute& a, QByteArray& value);

    ExtractOutput& m_Out;
    const NtfsRecordCheck* m_pCheck = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------
// ExtractOutput

ExtractOutput::~ExtractOutput()
{
    CloseAll();
}

bool ExtractOutput::DestinationPath(const ExtractEntry& entry, QString* path, QString* why)
{
    const QString& name = entry.strName;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0))) {
        *why = QObject::tr("the name %1 is not a plain file name").arg(Shown(name));
        return false;
    }
    // NTFS allows 255 UTF-16 units, Linux 255 bytes: 100 Chinese characters
    // are 300 bytes in UTF-8.
    const qsizetype bytes = QFile::encodeName(name).size();
    if (bytes > NAME_MAX) {
        *why = QObject::tr("its name is %1 bytes long, longer than the %2 bytes a file name may have here")
                   .arg(bytes).arg(NAME_MAX);
        return false;
    }
    const QString& folder = entry.strDestFolder;
    if (folder.isEmpty() || folder.contains(QChar(0))
        || folder.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        *why = QObject::tr("the folder %1 is not a plain folder").arg(Shown(folder));
        return false;
    }
    *path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    return true;
}

void ExtractOutput::Add(const ExtractEntry& entry, const QString& path)
{
    ExtractTarget& t = m_targets[quint32(entry.nMftNo)];
    if (t.paths.contains(path))
        return;
    t.entries.append(entry);
    t.paths.append(path);
}

ExtractTarget* ExtractOutput::Find(quint32 mftNo)
{
    auto it = m_targets.find(mftNo);
    return it == m_targets.end() ? nullptr : &it.value();
}

bool ExtractOutput::Open(ExtractTarget& t)
{
    if (!t.fds.isEmpty())
        return true;
    if (t.skipped)
        return false;
    for (int i = 0; i < t.paths.size();) {
        const QString path = t.paths[i];
        // O_NOFOLLOW: a symlink already in the folder is not a way out of it.
        // O_EXCL unless the user agreed to replace: a file that appeared
        // after the question is not replaced either.
        const int keep = t.entries[i].bReplace ? O_TRUNC : O_EXCL;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | keep | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        QString why;
        struct stat st;
        if (fd < 0 && errno == EEXIST)
            why = QObject::tr("%1 already exists and is kept.").arg(path);
        else if (fd < 0)
            why = QObject::tr("Create file %1 failed: %2").arg(path, ErrnoText());
        else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            why = QObject::tr("%1 is not a plain file!").arg(path);
        if (why.isEmpty()) {
            t.fds.append(fd);
            ++i;
            continue;
        }
        // One file that cannot be made is no reason to stop the others.
        if (fd >= 0)
            ::close(fd);
        LogText(QObject::tr("%1 is skipped: %2").arg(Shown(t.entries[i].strName), why), LOG_ERROR);
        skippedNames << Shown(t.entries[i].strName);
        t.paths.removeAt(i);
        t.entries.removeAt(i);
    }
    t.skipped = t.fds.isEmpty();
    return !t.skipped;
}

bool ExtractOutput::WriteAt(ExtractTarget& t, qint64 offset, const char* data, qint64 length, QString* why)
{
    if (offset < 0 || length < 0 || offset > kMaxFileBytes - length) {
        *why = QObject::tr("The data of %1 lies beyond any file size!").arg(t.paths.value(0));
        return false;
    }
    for (int i = 0; i < t.fds.size(); ++i) {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(t.fds[i], data + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *why = QObject::tr("Write file %1 failed: %2").arg(t.paths[i], n < 0 ? ErrnoText() : QString());
                return false;
            }
            done += n;
        }
    }
    return true;
}

bool ExtractOutput::Finish(ExtractTarget& t, quint32 clusterSize, QString* why)
{
    if (t.fds.isEmpty())
        return true;
    if (!t.haveSizes) {
        *why = QObject::tr("The image does not hold the start of %1!").arg(t.paths.value(0));
        return false;
    }
    const qint64 cs = clusterSize;
    if (t.unitClusters > 0) {
        // A unit with some clusters allocated holds LZNT1 data in them; a
        // fully allocated unit is stored as is, an empty one is a hole.
        std::sort(t.runs.begin(), t.runs.end(),
                  [](const ExtractRun& a, const ExtractRun& b) { return a.vcn < b.vcn; });
        const qint64 unitBytes = qint64(t.unitClusters) * cs;
        const qint64 units = (t.dataSize + unitBytes - 1) / unitBytes;
        std::vector<uchar> in(static_cast<size_t>(unitBytes));
        std::vector<uchar> out(static_cast<size_t>(unitBytes));
        int r = 0;
        for (qint64 u = 0; u < units; ++u) {
            const qint64 first = u * t.unitClusters;
            const qint64 end = first + t.unitClusters;
            while (r < t.runs.size() && t.runs[r].vcn + t.runs[r].length <= first)
                ++r;
            qint64 got = 0;
            for (int k = r; k < t.runs.size() && t.runs[k].vcn < end; ++k) {
                if (!t.runs[k].allocated)
                    continue;
                const qint64 from = qMax(first, t.runs[k].vcn);
                const qint64 to = qMin(end, t.runs[k].vcn + t.runs[k].length);
                const qint64 bytes = (to - from) * cs;
                if (bytes > unitBytes - got) { // extents that claim the same clusters
                    *why = QObject::tr("The run lists of %1 overlap!").arg(t.paths.value(0));
                    return false;
                }
                if (::pread(t.fds[0], in.data() + got, size_t(bytes), off_t(from * cs)) != bytes) {
                    // Clusters past the file's end were never written: zeros.
                    std::memset(in.data() + got, 0, size_t(bytes));
                }
                got += bytes;
            }
            if (got == 0 || got == unitBytes)
                continue;
            if (!Lznt1Decompress(in.data(), got, out.data(), unitBytes)) {
                *why = QObject::tr("The compressed data of %1 is damaged (compression unit %2)!")
                           .arg(t.paths.value(0)).arg(u);
                return false;
            }
            if (!WriteAt(t, u * unitBytes, reinterpret_cast<const char*>(out.data()), unitBytes, why))
                return false;
        }
    }
    for (int i = 0; i < t.fds.size(); ++i) {
        // Cutting at the initialized size and growing back to the data size
        // leaves zeros where NTFS reads zeros.
        if (::ftruncate(t.fds[i], off_t(t.initializedSize)) != 0
            || ::ftruncate(t.fds[i], off_t(t.dataSize)) != 0) {
            *why = QObject::tr("Write file %1 failed: %2").arg(t.paths[i], ErrnoText());
            return false;
        }
    }
    return true;
}

void ExtractOutput::CloseAll()
{
    for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
        for (int fd : std::as_const(it->fds))
            ::close(fd);
        it->fds.clear();
    }
}

// ---------------------------------------------------------------------------
// ExtractRecords: one record of a chosen file

bool ExtractRecords::ExtractRecord(const ExtractEntry& entry, const WalkRecord& record)
{
    TakeRecord(record);
    FileRecord fr(record.data, m_nRecordSize);
    const quint64 baseRef = fr.isValid() ? RefNumber(fr.baseRecord()) : 0;
    const quint32 key = baseRef ? quint32(baseRef) : m_nMftNo;
    ExtractTarget* t = m_Out.Find(key);
    const bool isBase = key == m_nMftNo;
    if (isBase && t)
        t->baseSeen = true;
    if (!record.inUse) {
        if (isBase && t) {
            t->unused = true;
            LogText(QObject::tr("%1 is not in use in %2; nothing is written.")
                        .arg(Shown(entry.strName), m_pImage->Name()), LOG_ERROR);
        }
        return true;
    }
    // A record of a chosen file is judged as a restore judges what it writes.
    if (t && m_pCheck) {
        const QString fault = m_pCheck->Fault(fr, m_nMftNo);
        if (!fault.isEmpty())
            return Fail(fault);
    }
    if (t && isBase && fr.isDirectory()) {
        t->directory = true;
        return JudgeIndexes();
    }
    if (!t || t->unused)
        return SkipAttributes();
    if (m_CurrentKind != SwapFileKind::None) {
        if (!t->swapFile)
            LogText(QObject::tr("%1 is the page or hibernation file, whose contents an image does not hold; "
                                "nothing is written.").arg(Shown(entry.strName)), LOG_WARNING);
        t->swapFile = true;
        return SkipAttributes();
    }
    // A file that cannot be created is passed over like a folder.
    if (t->skipped || (isBase && !m_Out.Open(*t)))
        return SkipAttributes();

    QString why;
    bool dataSeen = false;
    AttributeWalker walker(fr);
    Attribute a;
    while (walker.Next(&a)) {
        const bool unnamedData = a.type() == kAttrData && a.name().isEmpty();
        if (unnamedData && (a.isNonResident() || !dataSeen)) {
            // The file's contents; a record may hold several of its extents.
            dataSeen = true;
            if (a.isNonResident()) {
                if (!ExtractNonResident(a))
                    return false;
            } else if (isBase) {
                const qint64 n = a.valueLength();
                if (!m_Out.WriteAt(*t, 0, reinterpret_cast<const char*>(a.value()), n, &why))
                    return Fail(why);
                t->haveSizes = true;
                t->dataSize = t->initializedSize = t->allocatedSize = n;
                t->unitClusters = 0;
                if (!Progress(n))
                    return false;
            }
        } else if (a.type() == kAttrAttributeList && isBase) {
            QByteArray list;
            if (!a.isNonResident())
                list = QByteArray(reinterpret_cast<const char*>(a.value()), int(a.valueLength()));
            else if (!ReadAttributeList(a, list))
                return false;
            QVector<AttrListEntry> items;
            ParseAttributeList(reinterpret_cast<const uchar*>(list.constData()), quint32(list.size()), &items);
            for (const AttrListEntry& e : std::as_const(items)) {
                const quint32 n = quint32(RefNumber(e.mftRef));
                if (e.type == kAttrData && e.name.isEmpty() && n != m_nMftNo) {
                    t->extents.insert(n);
                    if (!m_Out.done.contains(n))
                        m_Out.pending.insert(n);
                }
            }
        } else if (a.isNonResident()) {
            if (!SkipAttributeData(a)) {
                if (!m_Chain.Cancelled())
                    LogText(QObject::tr("Process non-resident data error!"), LOG_ERROR);
                return false;
            }
        } else if (a.type() == kAttrFileName) {
            FileNameInfo n;
            if (ReadFileName(a, &n))
                OnFileName(m_nMftNo, n);
        }
    }
    if (!walker.ok())
        return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(m_nMftNo).arg(walker.error()));
    if (!isBase) {
        m_Out.done.insert(m_nMftNo);
        m_Out.pending.remove(m_nMftNo);
    }
    return true;
}

bool ExtractRecords::JudgeIndexes()
{
    const FileRecord fr(m_pRecord, m_nRecordSize);
    return WalkAttributes([&](Attribute& a) {
        NtfsRecordCheck::IndexLayout layout;
        if (!m_pCheck || ItemOf(a) != Item::DataSet || !m_pCheck->IndexLayoutOf(fr, a, m_nMftNo, &layout))
            return SkipAttributeData(a);
        if (!ReadDataSetHeader())
            return false;
        QByteArray contents;
        contents.reserve(int(layout.bytes));
        if (!ReadDataSet(layout.bytes, [&contents](const char* p, qint64 n) {
                contents.append(p, int(n));
                return true;
            }))
            return false;
        const QString fault =
            m_pCheck->IndexBlocksFault(reinterpret_cast<uchar*>(contents.data()), contents.size(), layout);
        return fault.isEmpty() ? Progress(a.allocatedSize()) : Fail(fault);
    });
}

// The value of a non-resident $ATTRIBUTE_LIST, from its data set.
bool ExtractRecords::ReadAttributeList(Attribute& a, QByteArray& value)
{
    value.clear();
    if (ItemOf(a) != Item::DataSet)
        return SkipAttributeData(a);
    QVector<RunPair> runs;
    if (!DecodeRunList(a, RunListTolerance::Strict, runs, m_nMftNo))
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    qint64 clusters = 0;
    for (const RunPair& r : std::as_const(runs)) {
        if (r.length <= 0)
            return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
        if (!r.isHole())
            clusters += r.length;
    }
    const qint64 expected = clusters * m_nClusterSize;
    if (expected > kMaxAttributeList || a.dataSize() < 0 || a.dataSize() > expected)
        return Fail(QObject::tr("The attribute list of MFT record %1 is damaged!").arg(m_nMftNo));
    if (!ReadDataSetHeader())
        return false;
    value.reserve(int(expected));
    if (!ReadDataSet(expected, [&value](const char* p, qint64 n) {
            value.append(p, int(n));
            return true;
        }))
        return false;
    value.truncate(int(a.dataSize()));
    return Progress(expected);
}

bool ExtractRecords::ExtractNonResident(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const quint64 baseRef = RefNumber(fr.baseRecord());
    ExtractTarget* t = m_Out.Find(baseRef ? quint32(baseRef) : m_nMftNo);
    if (!t || t->skipped)
        return SkipAttributeData(a);
    const qint64 cs = m_nClusterSize;
    QString why;
    if (a.lowestVcn() == 0) {
        const qint64 alloc = a.allocatedSize();
        const qint64 data = a.dataSize();
        const qint64 init = a.initializedSize();
        const bool compressed = a.isCompressed();
        const int unit = compressed ? (1 << qMin<int>(a.compressionUnit(), 16)) : 0;
        // The record checker has judged the sizes; this bound is the file's.
        if (alloc > kMaxFileBytes || unit > kMaxUnitClusters)
            return Fail(QObject::tr("The $DATA of MFT record %1 is damaged!").arg(m_nMftNo));
        t->haveSizes = true;
        t->dataSize = data;
        t->initializedSize = init;
        t->allocatedSize = alloc;
        t->unitClusters = unit;
        // An empty file: its (already created) file stays empty.
        if (alloc == 0)
            return true;
    }
    QVector<RunPair> pairs;
    if (!DecodeRunList(a, RunListTolerance::Strict, pairs, m_nMftNo))
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    QVector<ExtractRun> runs;
    qint64 vcn = a.lowestVcn();
    qint64 clusters = 0;
    for (const RunPair& r : std::as_const(pairs)) {
        if (r.length <= 0 || vcn < 0 || r.length > kMaxFileBytes / cs - vcn)
            return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
        runs.append({vcn, r.length, !r.isHole()});
        if (!r.isHole())
            clusters += r.length;
        vcn += r.length;
    }
    if (vcn - 1 > a.highestVcn())
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    t->runs += runs;

    if (ItemOf(a) != Item::DataSet) {
        if (clusters > 0)
            LogText(QObject::tr("MFT record %1: the image holds no data of this part of %2; it is written as zeros.")
                        .arg(m_nMftNo).arg(t->paths.value(0)), LOG_WARNING);
        return SkipAttributeData(a);
    }
    if (!m_Out.Open(*t))
        return SkipAttributeData(a);
    if (!ReadDataSetHeader())
        return false;
    // The data set holds the allocated clusters in run order; each goes to
    // its own place in the file.
    int run = -1;
    qint64 left = 0;
    qint64 at = 0;
    auto sink = [&](const char* p, qint64 n) -> bool {
        while (n > 0) {
            while (left == 0) {
                if (++run >= runs.size())
                    return Fail(QObject::tr("The data set of MFT record %1 is damaged!").arg(m_nMftNo));
                if (runs[run].allocated) {
                    at = runs[run].vcn * cs;
                    left = runs[run].length * cs;
                }
            }
            const qint64 take = qMin(n, left);
            if (!m_Out.WriteAt(*t, at, p, take, &why))
                return Fail(why);
            if (!Progress(take))
                return false;
            at += take;
            left -= take;
            p += take;
            n -= take;
        }
        return true;
    };
    return ReadDataSet(clusters * cs, sink);
}

// ---------------------------------------------------------------------------
// ExtractVisitor: the extraction's visit of the chain

namespace {

// Reads an image's stream only while it may still hold a chosen record (or
// an extension record of one), and only up to the last of them.
class ExtractVisitor : public NtfsChainWalk::Visitor
{
public:
    ExtractVisitor(ImageChainReader& chain, const NtfsChainWalk& walk, ExtractRecords& records, ExtractOutput& out,
                   QList<ExtractEntry>& wanted)
        : m_Chain(chain), m_Walk(walk), m_Records(records), m_Out(out), m_Wanted(wanted)
    {
    }

    bool OpenImage(int index, ImageFile** file, ImageRecords* records) override
    {
        return m_Chain.OpenChainImage(index, file, records);
    }

    bool BeginImage(const WalkImage& image, bool* readStream) override
    {
        if (!m_Records.InitDecompressor()) {
            LogText(QObject::tr("Initialize decompress failed!"), LOG_ERROR);
            return false;
        }
        m_Records.BeginImage(image.version());
        m_pNumbers = &image.numbers;
        m_setInList.clear();
        for (qint32 n : std::as_const(image.numbers))
            m_setInList.insert(quint32(n));
        // The chosen records this image holds leave the wanted list.
        m_setBases.clear();
        for (int i = m_Wanted.size() - 1; i >= 0; --i) {
            if (m_setInList.contains(quint32(m_Wanted[i].nMftNo))) {
                m_setBases.insert(quint32(m_Wanted[i].nMftNo));
                m_Wanted.removeAt(i);
            }
        }
        // A record still wanted may have extension records in this image:
        // then the whole stream is read.
        m_bWhole = !m_Wanted.isEmpty();
        m_nBasesLeft = m_setBases.size();
        *readStream = !m_setBases.isEmpty() || m_bWhole || PendingAhead(0);
        return true;
    }

    bool More(quint32 read) override
    {
        return m_bWhole || m_nBasesLeft > 0 || PendingAhead(read ? quint32(m_pNumbers->at(int(read) - 1)) : 0);
    }

    bool Record(WalkRecord& record) override
    {
        const quint32 number = record.number;
        const bool fresh = record.restored;
        const quint32 baseNo = BaseOfExtension(number, record.data, record.inUse);
        ExtractTarget* t = nullptr;
        bool done;
        if (fresh && m_setBases.contains(number) && baseNo) {
            // Part of another record's file, not a file of its own:
            // reported, and still read for that file when it is chosen.
            t = m_Out.Find(number);
            --m_nBasesLeft;
            t->extensionOf = baseNo;
            t->baseSeen = true;
            ExtractTarget* owner = m_Out.done.contains(number) ? nullptr
                                                               : ExtensionOwner(m_Out, number, record.data, record.inUse);
            if (owner) {
                ExtractEntry e = owner->entries.last();
                e.nMftNo = qint32(number);
                done = m_Records.ExtractRecord(e, record);
            } else {
                done = m_Records.SkipRecordData(record);
            }
        } else if (fresh && m_setBases.contains(number)) {
            t = m_Out.Find(number);
            --m_nBasesLeft;
            // Every file of a skipped record was already reported.
            done = t->skipped ? m_Records.SkipRecordData(record) : m_Records.ExtractRecord(t->entries.last(), record);
        } else if (fresh && !m_Out.done.contains(number)
                   && (t = ExtensionOwner(m_Out, number, record.data, record.inUse)) != nullptr) {
            ExtractEntry e = t->entries.last();
            e.nMftNo = qint32(number);
            done = m_Records.ExtractRecord(e, record);
        } else {
            done = m_Records.SkipRecordData(record);
        }
        return done;
    }

    bool Fault(const QString& why) override
    {
        LogText(why, LOG_ERROR);
        return false;
    }

private:
    // An extension record still to be found lies further on in this image.
    bool PendingAhead(quint32 after) const
    {
        for (quint32 n : std::as_const(m_Out.pending))
            if (n > after && m_setInList.contains(n) && m_Walk.Restorable(n))
                return true;
        return false;
    }

    ImageChainReader& m_Chain;
    const NtfsChainWalk& m_Walk;
    ExtractRecords& m_Records;
    ExtractOutput& m_Out;
    QList<ExtractEntry>& m_Wanted;
    const MftNumberList* m_pNumbers = nullptr;
    QSet<quint32> m_setInList;
    QSet<quint32> m_setBases;
    bool m_bWhole = false;
    int m_nBasesLeft = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// NtfsExtractor: the walk along the chain

NtfsExtractor::NtfsExtractor(QString imagePath, QList<ExtractEntry> entries, EngineJob& job)
    : ImageChainReader(imagePath, job)
    , m_lstEntries(entries)
{
}

NtfsExtractor::~NtfsExtractor() = default;

bool NtfsExtractor::ExtractFiles()
{
    const bool ok = ExtractAll();
    return ReportDamage() && ok;
}

bool NtfsExtractor::ExtractAll()
{
    if (!OpenImageFile())
        return false;
    if (m_Partition.byFsType != FS_NTFS) {
        LogText(QObject::tr("%1 does not hold an NTFS partition!").arg(m_strImagePath), LOG_ERROR);
        return false;
    }
    const quint32 cs = m_EndRecord.dwClusterSize;
    const quint32 recordSize = m_EndRecord.dwRecordSize;
    const quint32 newestCount = m_EndRecord.dwRecordCount;
    if (recordSize == 0) {
        LogText(QObject::tr("File Record size is zero!"), LOG_ERROR);
        return false;
    }
    if (cs < 512 || cs > 65536 || (cs & (cs - 1)) || recordSize != 1024 || newestCount == 0) {
        LogText(QObject::tr("Invalide image file!"), LOG_ERROR);
        return false;
    }

    // Names come from the image: one that could lead outside its folder is
    // left out and reported.
    ExtractOutput out;
    QStringList skipped;
    QList<ExtractEntry> wanted;
    QHash<QString, qint32> claimed;
    for (const ExtractEntry& e : std::as_const(m_lstEntries)) {
        QString path, why;
        if (!ExtractOutput::DestinationPath(e, &path, &why) || e.nMftNo < 0) {
            if (why.isEmpty())
                why = QObject::tr("record %1 does not exist").arg(e.nMftNo);
            LogText(QObject::tr("%1 is skipped: %2.").arg(Shown(e.strName), why), LOG_ERROR);
            skipped << Shown(e.strName);
            continue;
        }
        if (claimed.contains(path) && claimed.value(path) != e.nMftNo) {
            // Two records under one name would write into each other.
            LogText(QObject::tr("%1 is skipped: another file of the image has the same name.").arg(path), LOG_ERROR);
            skipped << Shown(e.strName);
            continue;
        }
        claimed.insert(path, e.nMftNo);
        out.Add(e, path);
        wanted.append(e);
    }

    ExtractRecords records(*this, cs, recordSize, out);
    ShowProcState(QObject::tr("Start restore files ..."));
    NtfsChainWalk walk(newestCount, recordSize);
    records.SetCheck(&walk.Check());
    ExtractVisitor visitor(*this, walk, records, out, wanted);
    const bool ok = walk.Run(visitor);

    // Every file gets its real size, also after a failure (what was written stays usable).
    QStringList incomplete;
    for (quint32 n : out.Numbers()) {
        ExtractTarget* t = out.Find(n);
        // A record that is not a file in use was asked for: nothing to write, and said so.
        if (t->extensionOf && !t->skipped) {
            LogText(QObject::tr("%1 is skipped: MFT record %2 is an extension record of record %3, not a file.")
                        .arg(Shown(t->entries.last().strName)).arg(n).arg(t->extensionOf), LOG_ERROR);
            skipped << Shown(t->entries.last().strName);
            continue;
        }
        if (t->unused && !t->skipped) {
            skipped << Shown(t->entries.last().strName);
            continue;
        }
        QString why;
        if (ok && !out.Finish(*t, cs, &why)) {
            LogText(why, LOG_ERROR);
            incomplete << Shown(t->entries.last().strName);
        }
        if (ok && t->baseSeen && !t->unused && !t->directory && !t->swapFile && !t->skipped) {
            for (quint32 e : std::as_const(t->extents)) {
                if (out.pending.contains(e)) {
                    incomplete << Shown(t->entries.last().strName);
                    break;
                }
            }
        }
    }
    out.CloseAll();
    if (!ok)
        return false;
    skipped << out.skippedNames;
    QStringList missing;
    for (const ExtractEntry& e : std::as_const(wanted))
        missing << Shown(e.strName);
    if (!missing.isEmpty())
        LogText(QObject::tr("The image does not hold %1!").arg(missing.join(QStringLiteral(", "))), LOG_ERROR);
    if (!incomplete.isEmpty())
        LogText(QObject::tr("The image does not hold all of %1!").arg(incomplete.join(QStringLiteral(", "))), LOG_ERROR);
    if (!skipped.isEmpty())
        LogText(QObject::tr("Not extracted: %1.").arg(skipped.join(QStringLiteral(", "))), LOG_ERROR);
    return missing.isEmpty() && incomplete.isEmpty() && skipped.isEmpty();
}
