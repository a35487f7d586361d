#include "engine/ntfs/chaintest.h"

#include "engine/enginejob.h"
#include "engine/imagechain.h"
#include "engine/ntfs/recordreader.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

using namespace ntfs;

NtfsChainTest::NtfsChainTest(ImageChainReader& chain, quint32 newestCount, quint32 recordSize,
                             const QSet<qint32>& excluded)
    : m_Chain(chain)
    , m_nRecordSize(recordSize)
    , m_setExcluded(excluded)
    , m_vecVolumes(chain.ChainVolumes())
    , m_Walk(newestCount, recordSize, &m_setExcluded)
    , m_Passer(&m_File, [this] { return NextVolume(); })
{
}

bool NtfsChainTest::Run()
{
    ShowProcState(QObject::tr("Checking image file ..."));
    if (!m_Walk.Run(*this))
        return false;
    const QString extensions = m_Walk.ExtensionFault();
    if (!extensions.isEmpty())
        return Fault(extensions);
    return m_Tester.Finish(nullptr) || Fault(QString());
}

// A set the workers found wrong lies before whatever the walk met since: it
// is the one reported.
bool NtfsChainTest::Fault(const QString& why)
{
    DataSetTester::Failure set;
    if (!m_Tester.Finish(&set)) {
        const QString text = !set.volumeFault.isEmpty()  ? set.volumeFault
                           : !set.contentFault.isEmpty() ? set.contentFault
                                                         : NtfsRecordReader::DataSetFaultText(set.error, set.tag);
        if (!text.isEmpty())
            LogText(text, LOG_ERROR);
        if (set.damageAt >= 0) {
            ImageFile damaged;
            damaged.Open(set.damageFile, ImageOpenRead);
            damaged.MarkDamaged(set.damageAt);
            m_Chain.ReportDamage(&damaged);
        }
        return false;
    }
    if (!why.isEmpty())
        LogText(why, LOG_ERROR);
    m_Chain.ReportDamage(&m_File);
    return false;
}

bool NtfsChainTest::OpenVolume(int index)
{
    // Past the volumes found (a frame marked continued in the last one),
    // the failure names the volume that would have to follow.
    const QStringList& volumes = m_vecVolumes.at(m_nImage);
    const bool found = index < volumes.size();
    const QString path = found ? volumes.at(index) : VolumePath(volumes.value(0), index);
    ImageRecords r;
    const VolumeCheck check = found ? m_File.OpenVolume(path, r) : VolumeCheck::OpenFailed;
    if (check == VolumeCheck::OpenFailed)
        return Fault(QObject::tr("Open %1 file failed!").arg(path));
    if (check != VolumeCheck::Ok || int(r.header.wVolumeIndex) != index)
        return Fault(QObject::tr("Your select image file%1 is invalide ").arg(path));
    m_End = r.end;
    return true;
}

bool NtfsChainTest::NextVolume()
{
    if (!OpenVolume(m_nVolume + 1))
        return false;
    ++m_nVolume;
    return m_File.Seek(m_End.llBodyPos, 0) || Fault(QObject::tr("Seek image file failed!"));
}

// The Cancel button is heard through the progress callback, at once and then
// every tenth of a second; no work is reported, the bar is for the restore.
bool NtfsChainTest::Stopped()
{
    if (m_SinceAsked.isValid() && m_SinceAsked.elapsed() < 100)
        return false;
    m_SinceAsked.start();
    return !m_Chain.ReportProgress(0, QObject::tr("User cancel restore partition!"));
}

bool NtfsChainTest::OpenImage(int index, ImageFile** file, ImageRecords* records)
{
    m_nImage = index;
    if (index >= m_vecVolumes.size()) {
        // The chain found ends before the walk does: the image wanted is
        // the one the last image found extends.
        QString wanted;
        ImageFile last;
        ImageRecords found;
        const QString first = m_vecVolumes.isEmpty() ? QString() : m_vecVolumes.last().value(0);
        if (!first.isEmpty() && last.OpenVolume(first, found) == VolumeCheck::Ok)
            wanted = QFileInfo(first).dir().filePath(QFileInfo(found.header.strPrevFileName).fileName());
        return Fault(QObject::tr("Open %1 file failed!").arg(wanted));
    }
    // Every volume of the image first: the workers read sets across them.
    QVector<DataSetTester::Volume> volumes;
    for (int i = 0; i < m_vecVolumes[index].size(); ++i) {
        if (!OpenVolume(i))
            return false;
        volumes.append(DataSetTester::Volume{m_vecVolumes[index][i], m_End.llBodyPos});
    }
    m_nVolume = 0;
    const QString first = m_vecVolumes[index].value(0);
    if (m_File.OpenVolume(first, *records) != VolumeCheck::Ok)
        return Fault(QObject::tr("Your select image file%1 is invalide ").arg(first));
    m_End = records->end;
    m_Tester.BeginImage(volumes, m_File.Version());
    *file = &m_File;
    return true;
}

bool NtfsChainTest::BeginImage(const WalkImage& image, bool*)
{
    m_nVersion = image.version();
    m_nLevel = image.level();
    return true;
}

bool NtfsChainTest::Record(WalkRecord& record)
{
    if (Stopped())
        return false;
    if (m_Tester.Failed())
        return Fault(QString());
    if (!record.inUse)
        return true;
    // One walk of the attributes: each judged (when the restore writes the
    // record) and the item behind it passed over.
    const bool written = NtfsChainWalk::Written(record);
    const NtfsRecordCheck& check = m_Walk.Check();
    QString fault;
    const auto pass = [&](Attribute& a, StoredItem item) {
        if (written)
            fault = check.AttributeFault(a, record.number);
        return fault.isEmpty() && PassItem(record, a, item);
    };
    if (NtfsChainWalk::WalkItems(record, m_nRecordSize, m_nVersion, pass, &fault))
        return true;
    // PassItem has said itself why it stopped.
    return fault.isEmpty() ? false : Fault(fault);
}

bool NtfsChainTest::PassItem(const WalkRecord& record, Attribute& a, StoredItem item)
{
    if (item == StoredItem::BootBlock) {
        // $Boot's data becomes the target's boot sector: its block is judged
        // as the restore judges it.
        if (record.restored && m_File.Pos() != m_End.llBootBlockPos)
            return Fault(QObject::tr("boot code position is different!"));
        m_File.ReadBytes(m_baPacked);
        if (m_File.HasError())
            return Fault(QObject::tr("Read image file failed!"));
        if (!record.restored)
            return true;
        QByteArray boot;
        const QString bootFault = NtfsRecordReader::BootBlockFault(m_baPacked, a.allocatedSize(), &boot);
        return bootFault.isEmpty() || Fault(bootFault);
    }
    if (item != StoredItem::DataSet)
        return true;
    const int setVolume = m_nVolume;
    const qint64 setPos = m_File.Pos();
    const bool checked = m_File.Checked();
    // Checked sets: only the frame headers here, the bytes on the workers.
    // Others have only headers to judge.
    const bool passed = checked ? m_Passer.BeginHeld() && m_Passer.Skip(DataSetReader::SkipMode::Pass)
                                : m_Passer.Begin() && m_Passer.Skip(DataSetReader::SkipMode::Test);
    if (!passed)
        return Fault(NtfsRecordReader::DataSetFaultText(m_Passer.LastError(), record.number));
    std::shared_ptr<const DataSetTester::ContentCheck> check;
    if (a.type() == kAttrIndexAllocation && NtfsChainWalk::Written(record))
        check = IndexCheck(record, a);
    if (checked || check)
        m_Tester.Add(setVolume, setPos, record.number, m_nVolume == setVolume ? m_File.Pos() - setPos : 1 << 20,
                     std::move(check));
    return true;
}

// Index blocks are in data sets, which only the workers read here: the
// check goes with the set, and the worker that tests its frames decodes it
// and judges the blocks.
std::shared_ptr<const DataSetTester::ContentCheck> NtfsChainTest::IndexCheck(const WalkRecord& record,
                                                                            const Attribute& a) const
{
    NtfsRecordCheck::IndexLayout layout;
    if (!m_Walk.Check().IndexLayoutOf(FileRecord(record.data, m_nRecordSize), a, record.number, &layout))
        return nullptr;
    auto check = std::make_shared<DataSetTester::ContentCheck>();
    check->level = m_nLevel;
    check->bytes = layout.bytes;
    check->judge = [checker = m_Walk.Check(), layout](QByteArray& contents) {
        return checker.IndexBlocksFault(reinterpret_cast<uchar*>(contents.data()), contents.size(), layout);
    };
    return check;
}
