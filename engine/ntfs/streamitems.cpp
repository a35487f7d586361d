#include "engine/ntfs/streamitems.h"

#include <QVector>

#include "ondisk/runlist.h"

using ntfs::Attribute;

// Whether the backup stored a data set for this attribute. Before version 4
// only an attribute's first extent counted, by its allocation; from 4 on each
// extent does, and one made only of holes has nothing to store. A run list
// that does not decode is taken as having data, so the reader looks for a
// set (and fails clearly if there is none) rather than skip one.
bool AttributeHasDataSet(const Attribute& attribute, quint32 mftNo, int imageVersion)
{
    if (attribute.isNull() || !attribute.isNonResident()) return false;
    if (imageVersion < 4 || attribute.lowestVcn() == 0) return attribute.allocatedSize() != 0;
    QVector<RunPair> pairs;
    const bool decoded = DecodeRunList(attribute, RunListTolerance::Strict, pairs, mftNo);
    for (const RunPair& p : pairs)
        if (!p.isHole() && p.length != 0) return true;
    return !decoded;
}

StreamItem AttributeStreamItem(const Attribute& attribute, quint32 mftNo, bool swapFile)
{
    // What the image holds for each attribute. The metadata files the restore
    // builds anew ($MFT's data and bitmap, $MFTMirr, $Bitmap) store nothing;
    // $BadClus's huge sparse stream is skipped; $Boot's first extent is the
    // boot block, stored apart; the page and hibernation files keep no data.
    const bool data = attribute.type() == ntfs::kAttrData;
    if (mftNo == ntfs::kMftBadClus) return StreamItem::Skipped;
    if (mftNo == ntfs::kMftMft && (data || attribute.type() == ntfs::kAttrBitmap)) return StreamItem::Nothing;
    if (data && (mftNo == ntfs::kMftMftMirr || mftNo == ntfs::kMftBitmap)) return StreamItem::Nothing;
    if (data && mftNo == ntfs::kMftBoot)
        return attribute.lowestVcn() == 0 ? StreamItem::BootBlock : StreamItem::Nothing;
    if (data && swapFile) return StreamItem::Nothing;
    return StreamItem::DataSet;
}

StoredItem ItemBehind(const Attribute& attribute, quint32 mftNo, bool swapFile, int imageVersion)
{
    switch (AttributeStreamItem(attribute, mftNo, swapFile)) {
    case StreamItem::BootBlock:
        return attribute.allocatedSize() != 0 ? StoredItem::BootBlock : StoredItem::None;
    case StreamItem::DataSet:
        return AttributeHasDataSet(attribute, mftNo, imageVersion) ? StoredItem::DataSet : StoredItem::None;
    default:
        return StoredItem::None;
    }
}
