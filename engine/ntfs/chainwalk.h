#pragma once
// The one walk of an NTFS image chain: the images newest first, as a restore
// reads them; for each its $MFT bitmap and MFT number list; then its record
// stream, each record with the rules that say what it is. Every reader of a
// chain (the test before the format, the read-ahead, the restore, the
// extraction) is a visitor of this walk and does only its own work per
// record; the rules live here, once:
//  - the stream follows the number list, at most as many records as both
//    this image and the newest one hold (RecordStreamReader);
//  - a record is restored from the newest image that lists it, and only
//    when the newest $MFT has room for it;
//  - a record is in use when it is a "FILE" record and its image's bitmap
//    says so: only then do items follow it in the stream, and only then are
//    its fix-ups applied and its header judged;
//  - the page and hibernation files are found by each image's own version
//    rule (SwapFileRule);
//  - a record left out of a restore is one asked for, or an extension
//    record of one (system files are never left out);
//  - extension records are noted, to be judged against their base records
//    once the whole chain is known (ExtensionRecordCheck);
//  - the record checks (NtfsRecordCheck) are made against the newest image:
//    its cluster size, its volume's size and its $MFT bitmap.

#include "engine/image/imagefile.h"
#include "engine/ntfs/extensioncheck.h"
#include "engine/ntfs/mftinfolist.h"
#include "engine/ntfs/recordcheck.h"
#include "engine/ntfs/streamitems.h"
#include "ondisk/ntfslayout.h"

#include <QBitArray>
#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>

// One image of the chain, its lists read.
struct WalkImage
{
    int ordinal = 0;      // place in the chain, newest first
    ImageFile* file = nullptr;
    ImageRecords records; // of its first volume
    QByteArray bitmap;    // its $MFT bitmap
    MftNumberList numbers;
    int version() const { return int(records.header.wVersion); }
    int level() const { return records.options.byCompressLevel; }
    const VolumeEndRecord& end() const { return records.end; }
};

// One record of a stream, the walk's rules applied.
struct WalkRecord
{
    quint32 number = 0;
    char* data = nullptr;  // the record; its fix-ups applied when it is in use
    bool inUse = false;    // items follow it in the stream
    bool restored = false; // the copy a restore writes (no newer image holds it)
    bool excluded = false; // left out of the restore
    ntfs::SwapFileKind kind = ntfs::SwapFileKind::None;
    bool swapFile() const { return kind != ntfs::SwapFileKind::None; }
};

class NtfsChainWalk
{
public:
    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        // Opens the first volume of image `index` (0: the newest, the one
        // given) and hands it over with its records; false ends the walk
        // (the visitor has said why).
        virtual bool OpenImage(int index, ImageFile** file, ImageRecords* records) = 0;
        // The image's lists are read; `readStream` (true) false leaves its
        // stream unread. False ends the walk (the visitor has said why).
        virtual bool BeginImage(const WalkImage& image, bool* readStream) = 0;
        // Before each record of the stream (`read` so far): false stops
        // reading this image's stream.
        virtual bool More(quint32 read)
        {
            Q_UNUSED(read);
            return true;
        }
        // A record of the stream; false ends the walk (the visitor has said why).
        virtual bool Record(WalkRecord& record) = 0;
        // What stops the walk, in the words every reader uses; false.
        virtual bool Fault(const QString& why) = 0;
    };

    // `newestCount` and `recordSize` are the newest image's; `excluded` (may
    // be null) the records a restore leaves out, from kFirstUserRecord on.
    NtfsChainWalk(quint32 newestCount, quint32 recordSize, const QSet<qint32>* excluded = nullptr);

    // Walks the chain until its full image (header level 0).
    bool Run(Visitor& visitor);

    // What the checks judge records against; set once the newest image's
    // lists are read (Run), or by the caller.
    void SetVolume(const NtfsRecordCheck::Volume& volume) { m_Check = NtfsRecordCheck(volume); }
    const NtfsRecordCheck& Check() const { return m_Check; }
    // The record a restore writes as it is: the checks apply.
    static bool Written(const WalkRecord& r) { return r.restored && r.inUse && !r.excluded; }
    // Whether record `mftNo` met from here on is the copy a restore writes.
    bool Restorable(quint32 mftNo) const
    {
        return mftNo < m_nNewestCount && !m_Taken.testBit(qsizetype(mftNo));
    }
    // Every extension record of the records restored belongs to a base
    // record that lists it: empty, else why not. After Run.
    QString ExtensionFault() const;

    // Hands each attribute of in-use `record` (of an image of `version`) to
    // `item` with what the stream holds behind it (None for a resident one);
    // false when `item` is, or when an attribute breaks the walk (`fault`
    // then says so).
    static bool WalkItems(const WalkRecord& record, quint32 recordSize, int version,
                          const std::function<bool(ntfs::Attribute&, StoredItem)>& item, QString* fault);

    // The image's $MFT bitmap could not be read: in the restore's words.
    static QString BitmapFaultText(MftBitmapRead read, const ImageFile& file);
    // `damaged`, or, when the system failed a read of `file`, that failure
    // with its reason: a read the system failed is no damage.
    static QString ReadFaultText(const ImageFile& file, const QString& damaged);

private:
    bool ReadLists(Visitor& visitor, WalkImage& image);

    const quint32 m_nNewestCount;
    const quint32 m_nRecordSize;
    const QSet<qint32>* m_pExcluded;
    QBitArray m_Taken; // numbers a newer image holds
    NtfsRecordCheck m_Check;
    ExtensionRecordCheck m_Extensions;
};
