/*
 * Walks an NTFS image chain for a visitor, newest image first. Run opens each image through the
 * visitor, ReadLists reads its $MFT bitmap and number list (the newest image's also sets the
 * volume the record checks use), then the record stream is read and each record is judged and
 * handed to Record. After each image its numbers are marked taken, so the same numbers met in
 * older images are no longer Restorable. The walk ends after the image whose header level is 0, or
 * on the first failure.
 */
#include "engine/ntfs/chainwalk.h"

#include "engine/enginejob.h"
#include "engine/image/imagefile.h"
#include "engine/image/recordstream.h"

#include <QObject>

using namespace ntfs;

NtfsChainWalk::NtfsChainWalk(quint32 newestCount, quint32 recordSize, const QSet<qint32>* excluded)
    : m_nNewestCount(newestCount)
    , m_nRecordSize(recordSize)
    , m_pExcluded(excluded)
{
    // One bit per record number of the newest image; bits are set only after an image's stream is
    // done.
    m_Taken.resize(qsizetype(newestCount));
}

QString NtfsChainWalk::BitmapFaultText(MftBitmapRead read, const ImageFile& file)
{
    switch (read) {
    case MftBitmapRead::SeekFailed:
        return QObject::tr("Seek file failed!");
    case MftBitmapRead::Unpacked:
        return QObject::tr("Allocate memory for mft bitmap failed!");
    default:
        // Any other failed bitmap read; a system read error, when present, is reported instead of
        // the damage text.
        return ReadFaultText(file, QObject::tr("The $MFT bitmap of %1 is damaged!").arg(file.Name()));
    }
}

QString NtfsChainWalk::ReadFaultText(const ImageFile& file, const QString& damaged)
{
    const QString why = file.ErrorText();
    // An empty error text means the bytes were read but did not parse: damage, not a failed read.
    return why.isEmpty() ? damaged : WithReason(QObject::tr("Read image file failed!"), why);
}

bool NtfsChainWalk::ReadLists(Visitor& visitor, WalkImage& image)
{
    ImageFile& file = *image.file;
    const MftBitmapRead read = ReadMftBitmapAt(file, image.end().llMftBitmapPos, &image.bitmap);
    if (read != MftBitmapRead::Ok)
        return visitor.Fault(BitmapFaultText(read, file));
    if (!file.Seek(image.end().llMftNumbersPos, 0))
        return visitor.Fault(QObject::tr("Seek file failed!"));
    if (file.ReadMftNumbers(image.numbers).HasError())
        return visitor.Fault(
            ReadFaultText(file, QObject::tr("The MFT number list of %1 is damaged!").arg(file.Name())));
    // A zero record size means the caller has not already called SetVolume, so the newest image's
    // values are used.
    if (image.ordinal == 0 && m_Check.volume().recordSize == 0) {
        // The newest image describes the volume a restore rebuilds.
        NtfsRecordCheck::Volume v;
        v.clusterSize = image.end().dwClusterSize;
        v.recordSize = m_nRecordSize;
        // E.g. a 1 GiB partition with 4096-byte clusters gives 262144 clusters; a zero cluster
        // size gives 0 instead of a division by zero.
        v.clusters = v.clusterSize ? image.records.partition.llLength / v.clusterSize : 0;
        v.highestInUse = HighestRecordInUse(image.bitmap, m_nNewestCount);
        SetVolume(v);
    }
    return true;
}

bool NtfsChainWalk::Run(Visitor& visitor)
{
    // One buffer is reused for every record, so WalkRecord::data is only valid during the
    // visitor's Record call.
    QByteArray buffer(int(m_nRecordSize), 0);
    char* const data = buffer.data();
    for (int index = 0;; ++index) {
        WalkImage image;
        image.ordinal = index;
        if (!visitor.OpenImage(index, &image.file, &image.records) || !ReadLists(visitor, image))
            return false;
        ImageFile& file = *image.file;
        const VolumeEndRecord& end = image.end();
        bool readStream = true;
        if (!visitor.BeginImage(image, &readStream))
            return false;
        if (readStream) {
            // E.g. an image of 5000 records in a chain whose newest holds 4000 reads at most 4000.
            const quint32 limit = qMin(end.dwRecordCount, m_nNewestCount);
            RecordStreamReader stream(&file, image.numbers, end.dwRecordCount, m_nRecordSize);
            if (!stream.Begin(end.llBodyPos))
                return visitor.Fault(stream.Error());
            // Each image is judged by its own rule, with the numbers found
            // afresh, exactly as the backup that wrote it did.
            SwapFileRule swapRule(image.version());
            bool ended = false;
            while (stream.Count() < limit && visitor.More(stream.Count())) {
                WalkRecord r;
                const RecordStreamReader::Step step = stream.Next(r.number, data);
                if (step == RecordStreamReader::Step::Error)
                    return visitor.Fault(stream.Error());
                if (step == RecordStreamReader::Step::End) {
                    ended = true;
                    break;
                }
                r.data = data;
                // The numbers of this image are not yet taken (they are marked after the stream),
                // so each one is judged only against newer images.
                r.restored = Restorable(r.number);
                FileRecord fr(data, m_nRecordSize);
                // A record not in use skips fix-ups, the header check, exclusion and extension
                // noting; excluded stays false.
                r.inUse = fr.hasFileMagic() && MftRecordInUse(image.bitmap, r.number);
                if (r.inUse) {
                    QString why;
                    if (!ApplyFixups(reinterpret_cast<uchar*>(data), m_nRecordSize, &why))
                        return visitor.Fault(QObject::tr("MFT record %1 is damaged: %2!").arg(r.number).arg(why));
                    r.kind = swapRule.Observe(r.number, fr);
                    const QString header = NtfsRecordCheck::HeaderFault(fr, m_nRecordSize, r.number);
                    if (!header.isEmpty())
                        return visitor.Fault(header);
                    // An extension record belongs to its base record's file.
                    const quint64 base = RefNumber(fr.baseRecord());
                    // Records below kFirstUserRecord are never excluded; a base reference of 0
                    // marks a base record, judged by its own number.
                    r.excluded = m_pExcluded && r.number >= kFirstUserRecord
                        && (m_pExcluded->contains(qint32(r.number)) || (base != 0 && m_pExcluded->contains(qint32(base))));
                    if (r.restored)
                        m_Extensions.Note(r.number, fr);
                }
                if (!visitor.Record(r))
                    return false;
            }
            // An image read to its last record is read to its end mark too,
            // so that no stored byte of it goes unchecked.
            if (!ended && stream.Count() == quint32(image.numbers.size())) {
                quint32 number = 0;
                if (stream.Next(number, data) != RecordStreamReader::Step::End)
                    return visitor.Fault(stream.Error().isEmpty() ? QObject::tr("Invalide image file!") : stream.Error());
            }
        }
        // Negative numbers and numbers past the newest image's count have no bit and are skipped.
        for (qint32 n : std::as_const(image.numbers))
            if (n >= 0 && quint32(n) < m_nNewestCount)
                m_Taken.setBit(qsizetype(n));
        // The full image closes the chain; the loop has no other successful exit.
        if (image.records.header.wLevel == 0)
            return true;
    }
}

QString NtfsChainWalk::ExtensionFault() const
{
    QString why;
    return m_Extensions.Check(m_nNewestCount, &why) ? QString() : why;
}

bool NtfsChainWalk::WalkItems(const WalkRecord& record, quint32 recordSize, int version,
                              const std::function<bool(Attribute&, StoredItem)>& item, QString* fault)
{
    FileRecord fr(record.data, recordSize);
    AttributeWalker walker(fr);
    Attribute a;
    while (walker.Next(&a)) {
        // A resident attribute's value lies in the record itself, so nothing stands behind it in
        // the stream.
        const StoredItem behind =
            a.isNonResident() ? ItemBehind(a, record.number, record.swapFile(), version) : StoredItem::None;
        if (!item(a, behind))
            return false;
    }
    // The walker stopped on a broken attribute rather than at the record's end.
    if (!walker.ok()) {
        *fault = QObject::tr("MFT record %1 is damaged: %2!").arg(record.number).arg(walker.error());
        return false;
    }
    return true;
}
